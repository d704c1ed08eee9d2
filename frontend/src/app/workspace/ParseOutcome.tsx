// The strip over the work area once a parse has finished, and the Files Not
// Read dialog it opens: folders no parser read can be parsed as a chosen
// provider, or left unread as case warnings.
import { useEffect, useId, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { filesNotReadText, lastPart, stripLine, unreadCount, type Unread, type UnreadGroup } from "./parseOutcome";

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function ParseOutcomeStrip({
  summary,
  unread,
  onReview,
  onDashboard,
  onDismiss,
}: {
  summary: string | null;
  unread: Unread;
  onReview: () => void;
  onDashboard: () => void;
  onDismiss: () => void;
}) {
  const count = unreadCount(unread.groups);
  return (
    <section className="parse-outcome" aria-label="Parse outcome">
      <div className="parse-strip-line">
        <strong>Parsing finished</strong>
        <span>{stripLine(summary, count)}</span>
      </div>
      <div className="dialog-buttons">
        {count > 0 && (
          <button type="button" className="primary" onClick={onReview}>
            {`Review ${count} Unread ${plural(count, "File", "Files")}`}
          </button>
        )}
        <button type="button" onClick={onDashboard}>
          Dashboard
        </button>
        <button type="button" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
    </section>
  );
}

export interface ChosenFolder {
  group: UnreadGroup;
  provider: string;
}

function sampleLine(group: UnreadGroup): string {
  const names = group.files.slice(0, 2).map(lastPart).join(", ");
  return group.count > 2 ? `${names}, ...` : names;
}

function rowTitle(group: UnreadGroup): string {
  const lines = [group.target, ...group.files];
  if (group.count > group.files.length) lines.push(`and ${group.count - group.files.length} more`);
  return lines.join("\n");
}

/** The choice that hands a cell-site list to the cell site database rather than to a parser. */
const TO_CELL_SITES = "cell-site-database";

/** The main button's words for what the choices do. */
function decideText(parsed: number, lists: number): string {
  const parse = `Parse ${parsed} ${plural(parsed, "Folder", "Folders")}`;
  const add = `${lists} ${plural(lists, "List", "Lists")}`;
  if (parsed > 0 && lists > 0) return `${parse}, Add ${add}`;
  if (lists > 0) return `Add ${add} to the Cell Site Database`;
  return parsed > 0 ? parse : "Leave Unread";
}

export function FilesNotReadDialog({
  unread,
  onClose,
  onDecide,
  findCellSiteLists,
}: {
  unread: Unread;
  onClose: () => void;
  /** The folders to parse, those to leave unread, and the cell-site lists for the cell site database. */
  onDecide: (chosen: ChosenFolder[], left: UnreadGroup[], lists: UnreadGroup[]) => void;
  /** Which of the folders and files are cell-site lists. */
  findCellSiteLists: (targets: string[]) => Promise<string[]>;
}) {
  const titleId = useId();
  const [choice, setChoice] = useState<Record<string, string>>(() =>
    Object.fromEntries(unread.groups.map((g) => [g.target, g.looksLike && unread.providers.some((p) => p.id === g.looksLike) ? g.looksLike : ""])),
  );
  // A cell-site list is offered to the cell site database, and starts there: a parser's guess for it is no return.
  const [lists, setLists] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    let live = true;
    findCellSiteLists(unread.groups.map((g) => g.target)).then(
      (found) => {
        if (!live || found.length === 0) return;
        setLists(new Set(found));
        setChoice((last) => ({ ...last, ...Object.fromEntries(found.map((target) => [target, TO_CELL_SITES])) }));
      },
      () => {},
    );
    return () => {
      live = false;
    };
    // The groups are the dialog's for as long as it is open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const toCellSites = unread.groups.filter((g) => lists.has(g.target) && choice[g.target] === TO_CELL_SITES);
  const chosen = unread.groups.filter((g) => choice[g.target] && choice[g.target] !== TO_CELL_SITES).map((group) => ({ group, provider: choice[group.target] }));
  const left = unread.groups.filter((g) => !choice[g.target]);
  const count = unreadCount(unread.groups);
  return (
    <Modal labelledBy={titleId} className="files-not-read" onBackdrop={onClose} onEscape={onClose}>
      <h2 id={titleId}>Files Not Read</h2>
      <p>{filesNotReadText(count)}</p>
      <table className="record-table">
        <thead>
          <tr>
            <th>Folder</th>
            <th>Files</th>
            <th>Parse As</th>
          </tr>
        </thead>
        <tbody>
          {unread.groups.map((group) => (
            <tr key={group.target} title={rowTitle(group)}>
              <td>{group.name}</td>
              <td>
                {group.count} <span className="muted">{sampleLine(group)}</span>
              </td>
              <td>
                <select
                  aria-label={`Parse ${group.name} as`}
                  value={choice[group.target] ?? ""}
                  onChange={(event) => setChoice((last) => ({ ...last, [group.target]: event.target.value }))}
                >
                  <option value="">Leave unread</option>
                  {lists.has(group.target) && <option value={TO_CELL_SITES}>Cell Site Database</option>}
                  {unread.providers.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.id === group.looksLike && !lists.has(group.target) ? `${p.label} (looks like this)` : p.label}
                    </option>
                  ))}
                </select>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {unread.copies && unread.copies.length > 0 && (
        <section aria-label="Read through their copies">
          <h3>Read Through Their Copies</h3>
          <p>{`${unread.copies.length} ${plural(unread.copies.length, "file was", "files were")} not read ${plural(unread.copies.length, "itself: a copy of it", "themselves: a copy of each")} was read in its place.`}</p>
          <ul className="files-read-through">
            {unread.copies.map((copy) => (
              <li key={copy.path} title={copy.path}>
                <strong>{lastPart(copy.path)}</strong>
                {`: ${copy.reason}`}
              </li>
            ))}
          </ul>
        </section>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          Decide Later
        </button>
        <button type="button" className="primary" onClick={() => onDecide(chosen, left, toCellSites)}>
          {decideText(chosen.length, toCellSites.length)}
        </button>
      </div>
    </Modal>
  );
}
