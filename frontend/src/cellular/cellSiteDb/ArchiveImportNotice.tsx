// The corner notice of an archive run while its dialog is closed: which list
// of how many is being added and its stage, then how the run ended, with the
// way back to the dialog.
import "./cellSites.css";
import { dismissArchiveRun, openArchiveImport, runSummary, useArchiveRun, type ArchiveRun } from "./archiveImport";
import { progressLines } from "./CellSiteWorkNotice";

export default function ArchiveImportNotice() {
  const run = useArchiveRun();
  if (!run) return null;
  return (
    <aside className="archive-import-notice" aria-label="Adding lists from the archive">
      <RunStatus run={run} />
      <div className="dialog-buttons">
        <button type="button" onClick={openArchiveImport}>
          {run.ended ? "Show the Results" : "Show"}
        </button>
        {run.ended && (
          <button type="button" onClick={dismissArchiveRun}>
            Dismiss
          </button>
        )}
      </div>
    </aside>
  );
}

/** How the run stands: its summary, and while it goes on the list being added and its stage. */
export function RunStatus({ run }: { run: ArchiveRun }) {
  return (
    <>
      <p role="status">{runSummary(run)}</p>
      {!run.ended && (
        <p className="cell-site-progress dialog-note">
          {progressLines(run.progress).map((line, i) => (
            <span key={i}>{line}</span>
          ))}
        </p>
      )}
    </>
  );
}
