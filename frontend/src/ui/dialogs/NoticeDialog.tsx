import { useId } from "react";
import { Modal, Paragraphs } from "./Modal";

export interface Notice {
  title: string;
  /** Paragraphs separated by a blank line. */
  message: string;
  action?: {
    label: string;
    run: () => void;
    /** The action replaces the OK button. */
    only?: boolean;
  };
}

export function NoticeDialog({ notice, onClose }: { notice: Notice; onClose: () => void }) {
  const titleId = useId();
  const { action } = notice;
  return (
    <Modal labelledBy={titleId} className="notice-dialog" onEscape={action?.only ? "stays open" : onClose}>
      <h2 id={titleId}>{notice.title}</h2>
      <Paragraphs text={notice.message} />
      <div className="dialog-buttons">
        {action && (
          <button
            type="button"
            className={action.only ? "primary" : "secondary"}
            onClick={() => {
              onClose();
              action.run();
            }}
          >
            {action.label}
          </button>
        )}
        {!action?.only && (
          <button type="button" className="primary" autoFocus onClick={onClose}>
            OK
          </button>
        )}
      </div>
    </Modal>
  );
}
