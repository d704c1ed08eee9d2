// Adding lists from the archive the carriers' lists are kept in: the folder
// and the carriers to take, one row per dated folder the program found (those
// the database holds are marked, not offered), and the run that adds the
// ticked ones with a row for each list as it ends.
import "./cellSites.css";
import { useCallback, useEffect, useId, useState } from "react";
import { openDialog } from "../../shell";
import { formatFreed } from "../../ui/dialogs/formats";
import { Modal } from "../../ui/dialogs/Modal";
import { errorText } from "../../util/errorText";
import { planArchive, readArchiveCarriers, startArchiveRun, stopArchiveRun, useArchiveRun, writeArchiveCarriers, type ArchiveRun, type PlannedList } from "./archiveImport";
import { LIST_CARRIERS, listCarrierName, readCellSiteDbSettings, writeCellSiteDbSettings } from "./cellSiteDatabase";
import { RunStatus } from "./ArchiveImportNotice";

type Plan = { state: "none" } | { state: "planning" } | { state: "planned"; lists: PlannedList[] } | { state: "failed"; error: string };

export default function ArchiveImportDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const [settings, setSettings] = useState(readCellSiteDbSettings);
  const [carriers, setCarriers] = useState(readArchiveCarriers);
  const [plan, setPlan] = useState<Plan>({ state: "none" });
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [problem, setProblem] = useState("");
  const run = useArchiveRun();
  const running = run !== null && !run.ended;

  const look = useCallback(async (root: string, chosen: string[]) => {
    setPlan({ state: "planning" });
    try {
      const lists = await planArchive(readCellSiteDbSettings().folder, root, chosen);
      setPlan({ state: "planned", lists });
      setTicked(new Set(lists.filter((l) => !l.in_database).map((l) => l.folder)));
    } catch (failure) {
      setPlan({ state: "failed", error: errorText(failure) });
    }
  }, []);

  // The archive is looked at on opening, and again once a run has ended, so the lists it added read as held.
  const ended = run?.ended ?? false;
  useEffect(() => {
    if (!running && settings.archive.trim()) void look(settings.archive, carriers);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ended]);

  const chooseArchive = async () => {
    setProblem("");
    try {
      const picked = await openDialog({ title: "Choose the Cell Site List Archive", directory: true, multiple: false, defaultPath: settings.archive || undefined });
      const folder = Array.isArray(picked) ? picked[0] : picked;
      if (!folder) return;
      const next = { ...readCellSiteDbSettings(), archive: folder };
      writeCellSiteDbSettings(next);
      setSettings(next);
      void look(folder, carriers);
    } catch (failure) {
      setProblem(errorText(failure));
    }
  };

  const toggleCarrier = (carrier: string, on: boolean) => {
    const next = on ? [...carriers, carrier] : carriers.filter((c) => c !== carrier);
    writeArchiveCarriers(next);
    setCarriers(next);
  };

  const lists = plan.state === "planned" ? plan.lists : [];
  const chosen = lists.filter((l) => !l.in_database && ticked.has(l.folder));

  return (
    <Modal labelledBy={titleId} className="cell-site-window archive-import" onEscape={onClose}>
      <h2 id={titleId}>Add Lists from an Archive</h2>
      <p className="dialog-note">A folder for each carrier, and in it a dated folder for each list (for instance ATT, then 2026.03).</p>
      <div className="cell-site-fields">
        <label htmlFor={`${titleId}-archive`}>Archive folder:</label>
        <input id={`${titleId}-archive`} readOnly size={50} value={settings.archive} title={settings.archive || undefined} />
        <button type="button" aria-label="Choose Archive Folder" onClick={() => void chooseArchive()} disabled={running}>
          Choose…
        </button>
      </div>
      <fieldset className="archive-carriers" disabled={running}>
        <legend>Carriers to take</legend>
        {LIST_CARRIERS.map((c) => (
          <label key={c}>
            <input type="checkbox" checked={carriers.includes(c)} onChange={(e) => toggleCarrier(c, e.target.checked)} /> {listCarrierName(c)}
          </label>
        ))}
      </fieldset>
      {problem && <p className="dialog-error">{problem}</p>}
      <div className="dialog-buttons archive-look">
        <button type="button" onClick={() => void look(settings.archive, carriers)} disabled={running || plan.state === "planning"}>
          Look at the Archive
        </button>
      </div>
      {plan.state === "planning" && <p className="dialog-note">Looking at the archive…</p>}
      {plan.state === "failed" && <p className="dialog-error">{plan.error}</p>}
      {plan.state === "planned" && lists.length === 0 && <p className="dialog-note">No dated list folders were found for these carriers.</p>}
      {lists.length > 0 && (
        <div className="cell-site-table-scroll">
          <table className="cell-site-lists" aria-label="Lists in the archive">
            <thead>
              <tr>
                <th>Add</th>
                <th>Carrier</th>
                <th>Date</th>
                <th>Name</th>
                <th>Files</th>
                <th>Size</th>
                <th>Online Only</th>
                <th>Passed Over</th>
              </tr>
            </thead>
            <tbody>
              {lists.map((l) => (
                <tr key={l.folder} title={l.folder}>
                  <td>
                    {l.in_database ? (
                      "In database"
                    ) : (
                      <input
                        type="checkbox"
                        aria-label={`Add ${l.label}`}
                        disabled={running}
                        checked={ticked.has(l.folder)}
                        onChange={(e) =>
                          setTicked((t) => {
                            const next = new Set(t);
                            if (e.target.checked) next.add(l.folder);
                            else next.delete(l.folder);
                            return next;
                          })
                        }
                      />
                    )}
                  </td>
                  <td>{listCarrierName(l.carrier)}</td>
                  <td>{l.as_of}</td>
                  <td>{l.label}</td>
                  <td>{l.files.length}</td>
                  <td>{formatFreed(l.bytes)}</td>
                  <td>{l.online_bytes > 0 ? formatFreed(l.online_bytes) : "On this computer"}</td>
                  <td title={l.skipped.map((s) => `${s.path}: ${s.reason}`).join("\n") || undefined}>{l.skipped.length}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {run && <RunResults run={run} />}
      <div className="dialog-buttons">
        {running ? (
          <button type="button" onClick={stopArchiveRun} disabled={run.job === null || run.stopping}>
            {run.stopping ? "Stopping…" : "Cancel"}
          </button>
        ) : (
          <button type="button" className="primary" disabled={chosen.length === 0} onClick={() => startArchiveRun(readCellSiteDbSettings().folder, chosen)}>
            {chosen.length === 1 ? "Add 1 List" : `Add ${chosen.length} Lists`}
          </button>
        )}
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}

function RunResults({ run }: { run: ArchiveRun }) {
  return (
    <section className="archive-run" aria-label="Adding the lists">
      <RunStatus run={run} />
      {run.results.some(Boolean) && (
        <table className="cell-site-lists" aria-label="Lists added">
          <tbody>
            {run.results.map(
              (r, i) =>
                r && (
                  <tr key={i}>
                    <td>{r.label}</td>
                    <td className={r.error ? "dialog-error" : undefined}>{r.text}</td>
                  </tr>
                ),
            )}
          </tbody>
        </table>
      )}
    </section>
  );
}
