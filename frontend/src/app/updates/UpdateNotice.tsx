// The update notice: the dialog host, mounted once for the window's whole
// life, which schedules the checks and hears the download's progress; the
// dialog it draws; and the badge the top bar and the dashboard show.
import { useEffect, useId } from "react";
import { useShellEvent } from "../../shell";
import { instantOfReading, readDateText } from "../../model/dateText";
import { formatCalendarDate } from "../../model/zones";
import { Modal } from "../../ui/dialogs/Modal";
import { releaseNotes } from "./releaseNotes";
import {
  RECHECK_AFTER_MS,
  UPDATE_PROGRESS_EVENT,
  checkForUpdate,
  closeUpdateDialog,
  downloadUpdate,
  installUpdate,
  isUpdateAvailable,
  openUpdateDialog,
  takeUpdateProgress,
  updateState,
  useUpdateState,
  type UpdateProgress,
} from "./updateStore";

/** How long after the page starts the first check runs. */
export const FIRST_CHECK_DELAY_MS = 1500;

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

/** "1.25 GB", "143 MB", or empty when there is no size. */
export function formatDownloadSize(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes)) return "";
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(2)} GB`;
  return `${Math.round(bytes / MIB).toLocaleString()} MB`;
}

const PUBLISHED = new Intl.DateTimeFormat("en-US", { year: "numeric", month: "long", day: "numeric" });

/** "March 4, 2025", or empty when the text is no date. */
export function formatPublishedDate(text: string): string {
  const reading = readDateText(text);
  if (!reading) return "";
  // A date alone is that calendar day wherever the reader is.
  if (reading.isoDateOnly) return formatCalendarDate(reading.wall);
  const ms = instantOfReading(reading);
  return Number.isFinite(ms) ? PUBLISHED.format(ms) : "";
}

export function UpdateBadge() {
  const s = useUpdateState();
  if (!isUpdateAvailable(s) || s.dismissedThisSession || !s.status) return null;
  const version = s.status.latestVersion;
  return (
    <button type="button" className="update-badge" title={`Zarvo ${version} is available`} onClick={openUpdateDialog}>
      <span className="update-badge-label">UPDATE</span> {version}
    </button>
  );
}

/** Always mounted; draws the dialog while it is open. */
export function UpdateDialogHost() {
  useEffect(() => {
    const first = window.setTimeout(() => {
      if (!updateState().hasChecked) void checkForUpdate(false);
    }, FIRST_CHECK_DELAY_MS);
    const onFocus = () => {
      const s = updateState();
      if (s.hasChecked && Date.now() - s.lastCheckedAt >= RECHECK_AFTER_MS) void checkForUpdate(false);
    };
    window.addEventListener("focus", onFocus);
    return () => {
      window.clearTimeout(first);
      window.removeEventListener("focus", onFocus);
    };
  }, []);
  useShellEvent<UpdateProgress>(UPDATE_PROGRESS_EVENT, takeUpdateProgress);
  const s = useUpdateState();
  return s.isOpen ? <UpdateDialog /> : null;
}

function UpdateDialog() {
  const titleId = useId();
  const s = useUpdateState();
  const { status, phase, received, total, error } = s;
  const available = isUpdateAvailable(s);
  const busy = phase === "downloading" || phase === "installing";
  const percent = total > 0 ? Math.min(100, Math.round((received / total) * 100)) : 0;
  const published = available && status ? formatPublishedDate(status.publishedAt) : "";
  const size = available && status ? formatDownloadSize(status.sizeBytes) : "";
  const notes = status?.notes.trim() ?? "";

  return (
    <Modal labelledBy={titleId} className="update-dialog" onEscape={busy ? "stays open" : closeUpdateDialog}>
      <h2 id={titleId}>{available ? "Update Available" : "Zarvo is Up to Date"}</h2>
      {status && <p className="update-versions">{available ? `Version ${status.latestVersion} - you have ${status.currentVersion}` : `Version ${status.currentVersion}`}</p>}
      {status && !status.ok && (
        <p className="update-problem" role="alert">
          The update server could not be reached, so there is no way to tell whether a newer version exists. {status.error}
        </p>
      )}
      {available && (
        <>
          {(published || size) && (
            <p className="update-facts">
              {published && `Published ${published}`}
              {published && size && " · "}
              {size && `${size} download`}
            </p>
          )}
          {notes && (
            <>
              <h3 className="update-notes-caption">What changed</h3>
              <div className="update-notes">{releaseNotes(notes)}</div>
            </>
          )}
          {phase === "downloading" && (
            <div className="update-progress">
              <div className="update-progress-track">
                <div className="update-progress-fill" style={{ width: `${percent}%` }} />
              </div>
              <p role="status">
                Downloading {percent}%{total > 0 && ` - ${formatDownloadSize(received) || "0 MB"} of ${formatDownloadSize(total)}`}
              </p>
            </div>
          )}
          {phase === "downloaded" && (
            <p className="update-ready">
              The installer has been downloaded, and its checksum matches the one published for this release. Installing closes Zarvo, so save your work first.
            </p>
          )}
        </>
      )}
      {error && (
        <p className="update-problem" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        {!available && (
          <button type="button" disabled={s.isChecking} onClick={() => void checkForUpdate(true)}>
            {s.isChecking ? "Checking..." : "Check again"}
          </button>
        )}
        <button type="button" disabled={busy} onClick={closeUpdateDialog}>
          {available ? "Remind me later" : "Close"}
        </button>
        {available && phase !== "downloaded" && (
          <button type="button" className="primary" disabled={busy} onClick={() => void downloadUpdate()}>
            {phase === "downloading" ? "Downloading..." : "Download update"}
          </button>
        )}
        {available && phase === "downloaded" && (
          <button type="button" className="primary" onClick={() => void installUpdate()}>
            Install and restart
          </button>
        )}
      </div>
    </Modal>
  );
}
