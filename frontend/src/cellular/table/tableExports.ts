// The analysis dialogs' tables leave the program as a CSV file or a one-sheet
// workbook, saved where the user chooses, with one status line for either.
import { TextFileSaver } from "../../exports/textFileSaver";
import type { FileFilter } from "../../shell";
import { errorText } from "../../util/errorText";
import { saveDataUrlFile } from "../model/pictures";
import { csvText } from "./recordExports";
import { dataUrl, writeWorkbook, XLSX_MIME } from "./workbook";

const CSV_FILTER: FileFilter[] = [{ name: "CSV", extensions: ["csv"] }];
const XLSX_FILTER: FileFilter[] = [{ name: "Excel workbook", extensions: ["xlsx"] }];

export interface TableExport {
  /** The proposed file name, without its extension. */
  name: string;
  sheet: string;
  header: readonly string[];
  /** A missing value is an empty cell. */
  rows: ReadonlyArray<ReadonlyArray<string | number | undefined>>;
}

export const saveTableCsv = (table: TableExport): Promise<string | null> =>
  TextFileSaver.save(
    csvText(
      table.header,
      table.rows.map((row) => row.map((cell) => (cell === undefined ? "" : String(cell)))),
    ),
    `${table.name}.csv`,
    CSV_FILTER,
  );

export const saveTableWorkbook = (table: TableExport): Promise<string | null> =>
  saveDataUrlFile(`${table.name}.xlsx`, XLSX_FILTER, () => dataUrl(writeWorkbook([{ name: table.sheet, header: table.header, rows: table.rows }]), XLSX_MIME));

/** "Saved <path>", the failure's message, or null when the save dialog was cancelled. */
export async function savedStatus(save: () => Promise<string | null>): Promise<string | null> {
  try {
    const path = await save();
    return path === null ? null : `Saved ${path}`;
  } catch (error) {
    return errorText(error);
  }
}
