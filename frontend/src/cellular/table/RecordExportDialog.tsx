// "Export Records": the table's records to a workbook, all of them or the
// rows ticked for it, with the columns and colour coding chosen here (kept on
// this computer at every change), or as lines of text on the clipboard.
import { useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { errorText } from "../../util/errorText";
import type { MapRow } from "../model/mapRecords";
import { saveDataUrlFile } from "../model/pictures";
import {
  copyRecordLines,
  DEFAULT_RECORD_EXPORT,
  readRecordExportConfig,
  RECORD_EXPORT_COLUMNS,
  recordExportTable,
  saveRecordExportConfig,
  type RecordExportConfig,
  type RecordExportOptions,
} from "./recordExports";
import { dataUrl, writeWorkbook, XLSX_MIME } from "./workbook";

const plural = (n: number, word: string) => `${n.toLocaleString()} ${word}${n === 1 ? "" : "s"}`;

/** "Cellular Records <YYYY-MM-DD>.xlsx" of today's UTC date. */
export const recordsFileName = (now = new Date()) => `Cellular Records ${now.toISOString().slice(0, 10)}.xlsx`;

/** The rows written to a workbook where the user chooses: the status line and whether it was written; null when cancelled. */
export async function exportRecords(
  rows: readonly MapRow[],
  options: RecordExportOptions,
  config = readRecordExportConfig(),
): Promise<{ message: string; written: boolean } | null> {
  try {
    const path = await saveDataUrlFile(recordsFileName(), [{ name: "Excel workbook", extensions: ["xlsx"] }], () => {
      const table = recordExportTable(rows, config, options);
      return dataUrl(writeWorkbook([{ name: "Records", header: table.header, rows: table.cells }]), XLSX_MIME);
    });
    return path === null ? null : { message: `Exported ${plural(rows.length, "record")} to ${path}`, written: true };
  } catch (error) {
    return { message: `The records could not be exported: ${errorText(error)}`, written: false };
  }
}

/** The records as lines of text on the clipboard, coloured as the export settings say; the status line. */
export async function copyLines(rows: readonly MapRow[], options: RecordExportOptions): Promise<string> {
  try {
    await copyRecordLines(rows, options, readRecordExportConfig().colorCode);
    return `Copied ${plural(rows.length, "row")} as lines of text: paste them into a document.`;
  } catch (error) {
    return `The rows could not be copied: ${errorText(error)}`;
  }
}

export function RecordExportDialog(props: { rows: readonly MapRow[]; options: RecordExportOptions; onSelect: () => void; onClose: () => void }) {
  const [config, setConfig] = useState<RecordExportConfig>(readRecordExportConfig);
  const [configuring, setConfiguring] = useState(false);
  const [status, setStatus] = useState("");
  const [busy, setBusy] = useState(false);
  const change = (next: Partial<RecordExportConfig>) => {
    const merged = { ...config, ...next };
    setConfig(merged);
    saveRecordExportConfig(merged);
  };
  const none = props.rows.length === 0 || config.columns.length === 0;
  const run = async (work: () => Promise<string | null>) => {
    setBusy(true);
    const message = await work();
    setBusy(false);
    if (message !== null) setStatus(message);
  };

  return (
    <Modal labelledBy="cellular-export-title" className="cellular-export-dialog" onBackdrop={props.onClose} onEscape={props.onClose}>
      <div>
        <h2 id="cellular-export-title">Export Records</h2>
        <div className="cellular-export-actions">
          <button
            type="button"
            disabled={none || busy}
            title="Every record in the table now, with its filters and in its order, to an Excel workbook"
            onClick={() => void run(async () => (await exportRecords(props.rows, props.options, config))?.message ?? null)}
          >
            {`Export All Table Results (${props.rows.length.toLocaleString()})`}
          </button>
          <button type="button" disabled={none || busy} title="Tick the rows to export in the table, then export or copy them" onClick={props.onSelect}>
            Select Rows for Export
          </button>
          <button
            type="button"
            disabled={none || busy}
            title="Every record in the table as lines of text under each target's number, to paste into a document"
            onClick={() => void run(() => copyLines(props.rows, props.options))}
          >
            Copy All Rows
          </button>
          <button type="button" disabled={none || busy} aria-expanded={configuring} onClick={() => setConfiguring((c) => !c)}>
            Configure…
          </button>
        </div>
        <div className="cellular-export-colors">
          <label title="Each party's color from Manage Names, on their number and name">
            <input type="checkbox" checked={config.colorCode} onChange={(e) => change({ colorCode: e.target.checked })} />
            Color code records
          </label>
          <label>
            <input type="radio" name="cellular-export-color" checked={config.colorMode === "font"} disabled={!config.colorCode} onChange={() => change({ colorMode: "font" })} />
            Font
          </label>
          <label title="The cell filled with the name's color, its text black or white so it reads. Copy Rows always uses the font.">
            <input type="radio" name="cellular-export-color" checked={config.colorMode === "fill"} disabled={!config.colorCode} onChange={() => change({ colorMode: "fill" })} />
            Cell Fill
          </label>
        </div>
        {configuring && <ColumnChooser columns={config.columns} onChange={(columns) => change({ columns })} />}
        {status && (
          <p className="cellular-export-status" role="status">
            {status}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={props.onClose}>
            Close
          </button>
        </div>
      </div>
    </Modal>
  );
}

const labelOf = (id: string) => RECORD_EXPORT_COLUMNS.find((c) => c.id === id)?.label ?? id;

function ColumnChooser({ columns, onChange }: { columns: readonly string[]; onChange: (columns: string[]) => void }) {
  const [dragged, setDragged] = useState<number | null>(null);
  const move = (from: number, to: number) => {
    if (to < 0 || to >= columns.length || from === to) return;
    const next = [...columns];
    const [id] = next.splice(from, 1);
    next.splice(to, 0, id);
    onChange(next);
  };
  const hidden = RECORD_EXPORT_COLUMNS.filter((c) => !columns.includes(c.id));
  return (
    <div className="cellular-export-columns">
      <div className="cellular-export-columns-head">
        <h3>{`Columns, in order (${columns.length})`}</h3>
        <button type="button" title={`${DEFAULT_RECORD_EXPORT.columns.map(labelOf).join(", ")} - in every case`} onClick={() => onChange([...DEFAULT_RECORD_EXPORT.columns])}>
          Reset Columns to Default
        </button>
      </div>
      <ol aria-label="Columns exported">
        {columns.map((id, i) => (
          <li
            key={id}
            draggable
            onDragStart={() => setDragged(i)}
            onDragOver={(e) => e.preventDefault()}
            onDrop={() => {
              if (dragged !== null) move(dragged, i);
              setDragged(null);
            }}
            onKeyDown={(e) => {
              if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
              e.preventDefault();
              move(i, e.key === "ArrowUp" ? i - 1 : i + 1);
            }}
          >
            <label>
              <input
                type="checkbox"
                checked
                disabled={columns.length === 1}
                title={columns.length === 1 ? "The last column cannot be left out" : "Leave this column out"}
                onChange={() => onChange(columns.filter((c) => c !== id))}
              />
              {labelOf(id)}
            </label>
            <button type="button" aria-label={`Move ${labelOf(id)} up`} disabled={i === 0} onClick={() => move(i, i - 1)}>
              ▲
            </button>
            <button type="button" aria-label={`Move ${labelOf(id)} down`} disabled={i === columns.length - 1} onClick={() => move(i, i + 1)}>
              ▼
            </button>
          </li>
        ))}
      </ol>
      {hidden.length > 0 && (
        <>
          <h3>Not shown</h3>
          <ul aria-label="Columns not exported">
            {hidden.map((c) => (
              <li key={c.id}>
                <label>
                  <input type="checkbox" checked={false} onChange={() => onChange([...columns, c.id])} />
                  {c.label}
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

/** The bar over the table while rows are ticked for export. */
export function SelectionBar(props: {
  ticked: readonly MapRow[];
  total: number;
  options: RecordExportOptions;
  onTickAll: () => void;
  onUntickAll: () => void;
  /** Export written: its status, and row selection ends. */
  onDone: (message: string) => void;
  onNotice: (message: string) => void;
  onCancel: () => void;
}) {
  const count = props.ticked.length;
  return (
    <div className="cellular-export-bar" role="group" aria-label="Select rows for export">
      <strong>Select rows for export:</strong>
      <span>{`${count.toLocaleString()} of ${props.total.toLocaleString()} ticked. Tick rows in the first column.`}</span>
      <button type="button" onClick={props.onTickAll}>
        Tick All Shown
      </button>
      <button type="button" onClick={props.onUntickAll}>
        Untick All
      </button>
      <button
        type="button"
        disabled={count === 0}
        onClick={() =>
          void exportRecords(props.ticked, props.options).then((outcome) => {
            if (outcome?.written) props.onDone(outcome.message);
            else if (outcome) props.onNotice(outcome.message);
          })
        }
      >
        {`Export ${count.toLocaleString()} Row${count === 1 ? "" : "s"}`}
      </button>
      <button type="button" disabled={count === 0} onClick={() => void copyLines(props.ticked, props.options).then(props.onNotice)}>
        Copy Rows
      </button>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
    </div>
  );
}
