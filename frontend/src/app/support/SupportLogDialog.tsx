// The Save Support Log dialog: the user's account of what happened, the
// choice to hide names, and the file the program writes the bundle to.
import { useId, useState } from "react";
import { describeFailure, invokeCommand, revealPath, saveDialog } from "../../shell";
import { Modal } from "../../ui/dialogs/Modal";
import { defaultSupportLogName, type CaseSummary, type SettingsSummary } from "./supportSummary";

interface SupportLogDialogProps {
  /** Called only when the user saves, so the summaries tell the moment of saving. */
  caseSummary: () => CaseSummary;
  settings: () => SettingsSummary;
  onClose: () => void;
}

export function SupportLogDialog({ caseSummary, settings, onClose }: SupportLogDialogProps) {
  const titleId = useId();
  const noteId = useId();
  const [note, setNote] = useState("");
  const [hideNames, setHideNames] = useState(false);
  const [saving, setSaving] = useState(false);
  const [savedPath, setSavedPath] = useState("");
  const [error, setError] = useState("");

  const save = async () => {
    setError("");
    let destination: string | null;
    try {
      destination = await saveDialog({
        defaultPath: defaultSupportLogName(new Date()),
        filters: [{ name: "Zip file", extensions: ["zip"] }],
      });
    } catch (failure) {
      setError(describeFailure(failure));
      return;
    }
    if (!destination) return;
    setSaving(true);
    try {
      await invokeCommand("save_support_log", {
        destination,
        note,
        hideNames,
        caseSummary: caseSummary(),
        settings: settings(),
      });
      setSavedPath(destination);
    } catch (failure) {
      setError(describeFailure(failure));
    } finally {
      setSaving(false);
    }
  };

  const openFolder = async () => {
    try {
      await revealPath(savedPath);
    } catch (failure) {
      setError(describeFailure(failure));
    }
  };

  return (
    <Modal labelledBy={titleId} className="support-log-dialog" onEscape={saving ? "stays open" : onClose}>
      <h2 id={titleId}>Save Support Log</h2>
      {savedPath ? (
        <>
          <p role="status">{`Saved to ${savedPath}. Email this file to support.`}</p>
          {error && <p className="dialog-error">{error}</p>}
        </>
      ) : (
        <>
          <p>Saves Zarvo's recent logs, its version and a check of the open case to a zip file. Zarvo sends nothing: you email the file to support yourself.</p>
          <label htmlFor={noteId}>What happened?</label>
          <textarea id={noteId} rows={5} placeholder="What were you doing, and what went wrong?" value={note} onChange={(e) => setNote(e.target.value)} />
          <label className="check">
            <input type="checkbox" checked={hideNames} onChange={(e) => setHideNames(e.target.checked)} /> Hide file and folder names
          </label>
          <p className="dialog-note">
            {hideNames
              ? "Folder, file, case and account names are replaced with placeholders. Support may then not be able to tell which file a problem is in."
              : "The file can contain case, account and file names. Send it only by a route your agency allows for case material."}
          </p>
          {error && <p className="dialog-error">{error}</p>}
        </>
      )}
      <div className="dialog-buttons">
        {savedPath ? (
          <>
            <button type="button" onClick={() => void openFolder()}>
              Open Folder
            </button>
            <button type="button" className="primary" onClick={onClose}>
              Done
            </button>
          </>
        ) : (
          <>
            <button type="button" disabled={saving} onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="primary" disabled={saving} onClick={() => void save()}>
              {saving ? "Saving..." : "Save..."}
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}
