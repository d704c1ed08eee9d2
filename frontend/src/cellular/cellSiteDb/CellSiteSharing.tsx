// Moving lists between computers from the cell-site window: the texts of an
// export's and an import's results, and the panel that shows what an export
// file holds against this database before the ticked lists are brought in.
import { useId } from "react";
import { formatFreed } from "../../ui/dialogs/formats";
import { listCarrierName } from "./cellSiteDatabase";

export const SHARE_EXTENSION = "zarvocells";
export const SHARE_FILTERS = [{ name: "Zarvo cell site lists", extensions: [SHARE_EXTENSION] }];

const counted = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function exportResultText(result: { cancelled?: boolean; lists?: unknown; cells?: unknown; size?: unknown; path?: unknown } | null): string {
  if (!result || result.cancelled) return "Canceled; no file was written.";
  return `Exported ${counted(num(result.lists), "list", "lists")} with ${counted(num(result.cells), "cell", "cells")} to ${String(result.path ?? "")} (${formatFreed(num(result.size))}).`;
}

export function shareImportText(result: { cancelled?: boolean; added?: unknown; already?: unknown; cells?: unknown; new_places?: unknown } | null): string {
  if (!result || result.cancelled) return "Canceled; nothing was added.";
  const added = Array.isArray(result.added) ? result.added.filter((l): l is string => typeof l === "string") : [];
  const already = num(result.already);
  const parts = [
    added.length
      ? `Added ${counted(added.length, "list", "lists")} (${added.join(", ")}): ${counted(num(result.cells), "cell", "cells")}, ${counted(num(result.new_places), "new place", "new places")}.`
      : "No list was added.",
  ];
  if (already) parts.push(`${counted(already, "list was", "lists were")} in the database already.`);
  return parts.join(" ");
}

/** One list of an export file as the preview compares it with the database. */
export interface SharedListPreview {
  index: number;
  status: "held" | "same_date" | "new";
  held_label: string;
  carrier: string;
  as_of: string;
  label: string;
  cells: number;
}

export function previewStatusText(list: SharedListPreview): string {
  if (list.status === "held") return `Held: ${list.held_label}`;
  if (list.status === "same_date") return `The database holds ${list.held_label} for this date`;
  return "New";
}

export interface SharePreviewPanelProps {
  file: string;
  lists: SharedListPreview[];
  chosen: number[];
  busy: boolean;
  onChoose: (chosen: number[]) => void;
  onImport: () => void;
  onCancel: () => void;
}

export function SharePreviewPanel({ file, lists, chosen, busy, onChoose, onImport, onCancel }: SharePreviewPanelProps) {
  const headingId = useId();
  return (
    <section className="cell-site-form" aria-labelledby={headingId}>
      <h3 id={headingId}>Import Database</h3>
      <p className="dialog-note" title={file}>{`${file}: ${counted(lists.length, "list", "lists")}.`}</p>
      <table className="cell-site-lists" aria-label="Lists in the file">
        <thead>
          <tr>
            <th>Import</th>
            <th>Carrier</th>
            <th>Date</th>
            <th>Label</th>
            <th>Cells</th>
            <th>In This Database</th>
          </tr>
        </thead>
        <tbody>
          {lists.map((l) => (
            <tr key={l.index}>
              <td>
                <input
                  type="checkbox"
                  aria-label={`Import ${l.label}`}
                  checked={chosen.includes(l.index)}
                  onChange={(e) => onChoose(e.target.checked ? [...chosen, l.index].sort((a, b) => a - b) : chosen.filter((i) => i !== l.index))}
                />
              </td>
              <td>{listCarrierName(l.carrier)}</td>
              <td>{l.as_of}</td>
              <td>{l.label}</td>
              <td>{num(l.cells).toLocaleString("en-US")}</td>
              <td>{previewStatusText(l)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="dialog-buttons">
        <button type="button" onClick={onCancel}>
          Don't Import
        </button>
        <button type="button" className="primary" disabled={busy || chosen.length === 0} onClick={onImport}>
          Import
        </button>
      </div>
    </section>
  );
}
