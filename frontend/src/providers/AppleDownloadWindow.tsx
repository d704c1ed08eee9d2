// The Apple warrant download window: the link and passphrase from Apple's two
// e-mails and the folder to save the return in; while the run goes on its
// step and one row per file; then how it ended, with the way into the case.
// The passphrase lives in this window's state only: it goes to the program
// with the request and nowhere else.
import { useEffect, useId, useState } from "react";
import { invokeCommand, openDialog } from "../shell";
import { Modal, Paragraphs } from "../ui/dialogs/Modal";
import { errorText } from "../util/errorText";
import { progressText, resultLine, type AppleDownload } from "./appleDownload";
import "./providers.css";

export interface DestinationCheck {
  freeText: string;
  drive: string;
  problem: string;
  warnings: string[];
}

type Checked = { state: "none" } | { state: "checking" } | { state: "checked"; check: DestinationCheck } | { state: "failed"; error: string };

export function readDestinationCheck(reply: unknown): DestinationCheck {
  const r = (typeof reply === "object" && reply !== null ? reply : {}) as Record<string, unknown>;
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return {
    freeText: text(r.free_text),
    drive: text(r.drive),
    problem: text(r.problem),
    warnings: (Array.isArray(r.warnings) ? r.warnings : []).filter((w): w is string => typeof w === "string"),
  };
}

const STAGE_NAMES: Record<string, string> = {
  queued: "Waiting",
  downloading: "Downloading",
  verifying: "Verifying",
  decrypting: "Decrypting",
  extracting: "Unpacking",
  done: "Done",
  failed: "Failed",
  cancelled: "Cancelled",
};

export function AppleDownloadWindow({ download, onAddToCase, onHelp }: { download: AppleDownload; onAddToCase: (folder: string) => void; onHelp: () => void }) {
  const titleId = useId();
  const [passphrase, setPassphrase] = useState("");
  const [checked, setChecked] = useState<Checked>({ state: "none" });
  const [opening, setOpening] = useState("");
  const { run, progress, destination } = download;
  const running = run.state === "running";

  const check = async (folder: string) => {
    setChecked({ state: "checking" });
    try {
      setChecked({ state: "checked", check: readDestinationCheck(await invokeCommand("check_apple_download_destination", { destination: folder })) });
    } catch (error) {
      setChecked({ state: "failed", error: errorText(error) });
    }
  };
  // A folder chosen before the window was last closed is checked again: its space and rights may have changed.
  useEffect(() => {
    if (destination) void check(destination);
  }, [destination]);

  const chooseFolder = async () => {
    try {
      const chosen = await openDialog({ title: "Save the Apple return in", directory: true });
      const folder = Array.isArray(chosen) ? chosen[0] : chosen;
      if (folder) download.setDestination(folder);
    } catch (error) {
      setChecked({ state: "failed", error: errorText(error) });
    }
  };

  const openFolder = async (folder: string) => {
    setOpening("");
    try {
      await invokeCommand("open_with_system", { target: folder });
    } catch (error) {
      setOpening(errorText(error));
    }
  };

  const usable = checked.state === "checked" && !checked.check.problem;
  const canStart = !running && Boolean(destination) && usable;

  return (
    <Modal labelledBy={titleId} className="apple-download-window" onEscape={download.closeWindow}>
      <h2 id={titleId}>Apple Warrant Download</h2>
      <p>Paste the link from Apple's first email and the passphrase from its second, and choose where to save the return.</p>
      <div className="apple-download-form">
        <label>
          Download link
          <input type="text" value={download.link} disabled={running} onChange={(e) => download.setLink(e.target.value)} spellCheck={false} />
        </label>
        <label>
          Passphrase
          <input type="password" value={passphrase} disabled={running} onChange={(e) => setPassphrase(e.target.value)} autoComplete="off" />
        </label>
        <div className="apple-download-folder">
          <span>Save in</span>
          <span className="apple-download-path">{destination || "No folder chosen"}</span>
          <button type="button" disabled={running} onClick={() => void chooseFolder()}>
            Choose Folder...
          </button>
        </div>
        {checked.state === "checking" && <p className="dialog-note">Checking the folder...</p>}
        {checked.state === "failed" && <p className="dialog-error">{checked.error}</p>}
        {checked.state === "checked" && (
          <>
            {checked.check.problem ? (
              <p className="dialog-error">{checked.check.problem}</p>
            ) : (
              checked.check.freeText && (
                <p className="dialog-note">
                  {checked.check.freeText} free{checked.check.drive ? ` on ${checked.check.drive}` : ""}
                </p>
              )
            )}
            {checked.check.warnings.map((warning) => (
              <p key={warning} className="dialog-note">
                {warning}
              </p>
            ))}
          </>
        )}
        <p className="dialog-note">Running again with the same folder carries on where the last download stopped: finished files are kept.</p>
      </div>

      {(running || progress.files.length > 0) && (
        <section className="apple-download-progress" aria-label="Download progress">
          <h3>{progress.heading || "Starting..."}</h3>
          {progress.files.length > 0 && (
            <table>
              <colgroup>
                <col className="file" />
                <col className="data-type" />
                <col className="stage" />
                <col className="progress" />
                <col />
              </colgroup>
              <thead>
                <tr>
                  <th>File</th>
                  <th>Data Type</th>
                  <th>Stage</th>
                  <th>Progress</th>
                  <th>Error</th>
                </tr>
              </thead>
              <tbody>
                {progress.files.map((file) => (
                  <tr key={file.name}>
                    <td>{file.name}</td>
                    <td>{file.dataType}</td>
                    <td>{STAGE_NAMES[file.stage] ?? file.stage}</td>
                    <td>{progressText(file)}</td>
                    <td>{file.error}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </section>
      )}

      {run.state === "refused" && (
        <div className="dialog-error apple-download-refusal" role="alert">
          <Paragraphs text={run.error} />
        </div>
      )}
      {download.cancelProblem && <p className="dialog-error">{download.cancelProblem}</p>}
      {run.state === "finished" && (
        <section className="apple-download-result" aria-label="Download result">
          <h3>{run.result.cancelled ? "Download cancelled" : "Download finished"}</h3>
          <p>{resultLine(run.result)}</p>
          <p className="apple-download-path">{run.result.root}</p>
          {run.result.failures.length > 0 && (
            <ul className="apple-download-failures">
              {run.result.failures.map((failure) => (
                <li key={failure.fileName}>
                  {failure.fileName}
                  {failure.dataType ? ` (${failure.dataType})` : ""}: {failure.error}
                </li>
              ))}
            </ul>
          )}
          {run.result.notes.map((note) => (
            <p key={note} className="dialog-note">
              {note}
            </p>
          ))}
          {opening && <p className="dialog-error">{opening}</p>}
          <div className="dialog-buttons">
            <button type="button" onClick={() => void openFolder(run.result.root)}>
              Open Folder
            </button>
            <button
              type="button"
              className="primary"
              onClick={() => {
                download.closeWindow();
                onAddToCase(run.result.root);
              }}
            >
              Add to Case
            </button>
          </div>
        </section>
      )}

      <div className="dialog-buttons">
        <button type="button" onClick={onHelp}>
          Help
        </button>
        {running ? (
          <button type="button" onClick={() => void download.cancel()}>
            Cancel Download
          </button>
        ) : (
          <button type="button" className="primary" disabled={!canStart} onClick={() => void download.start({ link: download.link, passphrase, destination })}>
            Start Download
          </button>
        )}
        <button type="button" onClick={download.closeWindow}>
          Close
        </button>
      </div>
    </Modal>
  );
}

/** The dashboard's card: opens the window, and says so while a download runs with the window closed. */
export function AppleDownloadCard({ download }: { download: AppleDownload }) {
  const running = download.run.state === "running";
  return (
    <div className="panel tool-card">
      <h3>Apple Warrant Download</h3>
      <p>Downloads an Apple warrant return from the link and passphrase in Apple's two emails, and adds it to the case.</p>
      {running && <p className="dialog-note">{`Download in progress: ${download.progress.heading || "starting"}`}</p>}
      <button type="button" onClick={download.openWindow}>
        {running ? "Show Progress" : "Open"}
      </button>
    </div>
  );
}
