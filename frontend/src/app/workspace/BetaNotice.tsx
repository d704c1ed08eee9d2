import { useId, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { betaDismissedKey, writeFlag } from "../../storage/settings";

export function BetaNotice({ version, onClose }: { version: string; onClose: () => void }) {
  const titleId = useId();
  const [never, setNever] = useState(false);
  const close = () => {
    if (never) writeFlag(betaDismissedKey(version), true);
    onClose();
  };
  return (
    <Modal labelledBy={titleId} className="beta-notice" onEscape={close}>
      <h2 id={titleId}>Beta Notice</h2>
      <p>
        This is a beta version of a program under development. Always review the raw records returned from service providers and validate results presented within this program.
      </p>
      <p>Please provide feedback to the developer regarding design, bugs, and information the parser may be missing.</p>
      <label className="check">
        <input type="checkbox" checked={never} onChange={(e) => setNever(e.target.checked)} /> Don't show again
      </label>
      <div className="dialog-buttons">
        <button type="button" className="primary" autoFocus onClick={close}>
          OK
        </button>
      </div>
    </Modal>
  );
}
