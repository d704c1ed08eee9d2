// The analysis dialogs' tables leaving the program: a CSV file or a one-sheet
// workbook, through the records table's writers, where the user chooses.
import { CSV_FILTERS, TextFileSaver } from "../exports/textFileSaver";
import { errorText } from "../util/errorText";
import { saveDataUrlFile } from "./pictures";
import { csvText } from "./recordExports";
import { dataUrl, writeWorkbook, XLSX_MIME, type WorkbookCell } from "./workbook";

export interface AnalyticsTable {
  /** The file's name without its extension; the workbook's sheet. */
  file: string;
  sheet: string;
  header: readonly string[];
  rows: ReadonlyArray<ReadonlyArray<WorkbookCell>>;
}

const cellText = (cell: WorkbookCell): string => {
  const value = typeof cell === "object" && cell !== null ? cell.value : cell;
  return value === undefined || value === null ? "" : String(value);
};

/** "Saved <path>", the error's message, or null when the save dialog was cancelled. */
export async function saveTable(table: AnalyticsTable, as: "csv" | "xlsx"): Promise<string | null> {
  try {
    const path =
      as === "csv"
        ? await TextFileSaver.save(csvText(table.header, table.rows.map((row) => row.map(cellText))), `${table.file}.csv`, CSV_FILTERS)
        : await saveDataUrlFile(`${table.file}.xlsx`, [{ name: "Excel workbook", extensions: ["xlsx"] }], () =>
            dataUrl(writeWorkbook([{ name: table.sheet, header: table.header, rows: table.rows }]), XLSX_MIME),
          );
    return path === null ? null : `Saved ${path}`;
  } catch (error) {
    return errorText(error);
  }
}
