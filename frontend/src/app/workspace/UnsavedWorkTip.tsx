import { useId, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { writeFlag } from "../../storage/settings";

export const UNSAVED_TIP_DISMISSED_KEY = "zarvodesk.unsaved-work-tip-dismissed.v1";

/** Once per unsaved workspace: the records are not in a case until it is named. */
export function UnsavedWorkTip({ onClose, onSave }: { onClose: () => void; onSave: () => void }) {
  const titleId = useId();
  const [never, setNever] = useState(false);
  const leave = (then: () => void) => () => {
    if (never) writeFlag(UNSAVED_TIP_DISMISSED_KEY, true);
    then();
  };
  return (
    <Modal labelledBy={titleId} className="beta-notice" onEscape={leave(onClose)}>
      <h2 id={titleId}>Tip: save this work as a case</h2>
      <p>
        The records are in the Unsaved Workspace: they are not in a case yet. Save Case gives them a case name, and what you do from then on is saved into the case as you work.
      </p>
      <label className="check">
        <input type="checkbox" checked={never} onChange={(e) => setNever(e.target.checked)} /> Don't show again
      </label>
      <div className="dialog-buttons">
        <button type="button" autoFocus onClick={leave(onClose)}>
          OK
        </button>
        <button
          type="button"
          className="primary"
          onClick={leave(() => {
            onClose();
            onSave();
          })}
        >
          Save Case…
        </button>
      </div>
    </Modal>
  );
}
