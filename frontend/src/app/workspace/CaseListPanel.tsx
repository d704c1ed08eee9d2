// The "Cases" panel: the saved cases with what each holds, the open one
// marked, in the order the user chose, and the actions on them.
import { useId, useMemo, useState } from "react";
import { formatInstantInZone } from "../../model/zones";
import { formatSize } from "../../ui/dialogs/formats";
import { readSetting, writeSetting } from "../../storage/settings";
import { CASE_LIST_SORT_KEY, CASE_LIST_SORTS, readCaseListSort, shownName, sortCases, type CaseListSort, type ListedCase } from "./caseList";
import { UNSAVED_WORKSPACE_ID, type SavedCaseMeta } from "../../storage/caseSave";
import { plural } from "../../exports/exportChoices";

interface CaseListPanelProps {
  /** Null until the list was read. */
  cases: ListedCase[] | null;
  /** Why the last read of the list failed. */
  error: string | null;
  openId: string | null;
  zone: string;
  onOpen: (meta: SavedCaseMeta) => void;
  onRename: (meta: SavedCaseMeta) => void;
  onRemove: (meta: SavedCaseMeta) => void;
  onReveal: (meta: SavedCaseMeta) => void;
  onMerge: (chosen: SavedCaseMeta[]) => void;
}

/** A count the list really gave; a record without one shows none. */
const countable = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

function savedAtText(updatedAt: string, zone: string): string {
  const ms = Date.parse(updatedAt);
  return Number.isNaN(ms) ? "Unknown" : formatInstantInZone(ms, zone);
}

export function CaseListPanel({ cases, error, openId, zone, onOpen, onRename, onRemove, onReveal, onMerge }: CaseListPanelProps) {
  const headingId = useId();
  const [sort, setSortState] = useState<CaseListSort>(() => readCaseListSort(readSetting(CASE_LIST_SORT_KEY)));
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const shown = useMemo(() => (cases ? sortCases(cases, sort) : []), [cases, sort]);
  const chosenCases = shown.filter((meta) => chosen.has(meta.id));

  const setSort = (next: CaseListSort) => {
    setSortState(next);
    writeSetting(CASE_LIST_SORT_KEY, next);
  };
  const toggle = (id: string) =>
    setChosen((held) => {
      const next = new Set(held);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  return (
    <section className="case-list" aria-labelledby={headingId}>
      <div className="case-list-head">
        <h2 id={headingId}>Cases</h2>
        <label>
          Sort by{" "}
          <select value={sort} onChange={(event) => setSort(readCaseListSort(event.target.value))}>
            {CASE_LIST_SORTS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          disabled={chosenCases.length < 2}
          title={chosenCases.length < 2 ? "Tick two or more cases to merge them." : undefined}
          onClick={() => {
            onMerge(chosenCases);
            setChosen(new Set());
          }}
        >
          {chosenCases.length >= 2 ? `Merge ${chosenCases.length} Cases` : "Merge Cases"}
        </button>
      </div>
      {error && (
        <p className="dialog-error" role="alert">
          {`The saved cases could not be listed: ${error}`}
        </p>
      )}
      {cases === null && !error && <p className="dialog-note">Reading the saved cases…</p>}
      {cases !== null && cases.length === 0 && <p className="dialog-note">No saved cases yet. Save Case keeps the open work as a case.</p>}
      {shown.length > 0 && (
        <ul className="case-rows">
          {shown.map((meta) => {
            const name = shownName(meta);
            const isOpen = meta.id === openId;
            return (
              <li key={meta.id} className={isOpen ? "case-row open" : "case-row"} aria-label={name} aria-current={isOpen ? "true" : undefined}>
                <input type="checkbox" aria-label={`Choose ${name} to merge`} checked={chosen.has(meta.id)} onChange={() => toggle(meta.id)} />
                <div className="case-row-facts">
                  <div className="case-row-name">
                    <strong>{name}</strong>
                    {isOpen && <span className="badge">Open</span>}
                  </div>
                  <div className="case-row-meta">
                    {meta.caseNumber ? <span>{`Case ${meta.caseNumber}`}</span> : null}
                    {/* The unsaved workspace was never saved: the time it keeps is only its last snapshot's. */}
                    {meta.id !== UNSAVED_WORKSPACE_ID && <span>{`Saved ${savedAtText(meta.updatedAt, zone)}`}</span>}
                    {countable(meta.profileCount) && countable(meta.providerCount) && (
                      <span>{`${plural(meta.profileCount, "profile", "profiles")} · ${plural(meta.providerCount, "provider", "providers")}`}</span>
                    )}
                    <span>{formatSize(meta.sizeBytes)}</span>
                  </div>
                </div>
                <div className="case-row-actions">
                  <button type="button" className="primary" disabled={isOpen} onClick={() => onOpen(meta)}>
                    Open
                  </button>
                  {meta.id !== UNSAVED_WORKSPACE_ID && (
                    <button type="button" onClick={() => onRename(meta)}>
                      Rename
                    </button>
                  )}
                  <button type="button" onClick={() => onReveal(meta)}>
                    Show in Folder
                  </button>
                  <button type="button" className="danger" onClick={() => onRemove(meta)}>
                    Remove
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
