// The dialog that shows a message among the messages around it.
import { useEffect, useRef } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { messageId, sentText, sharedPost } from "./MessageRow";
import { type StoredMessage } from "./readerQuery";
import { type ContextWindow } from "./storeCommands";

/** A shared post's text and address on one line; empty when the message shares nothing. */
function shareLine(m: StoredMessage): string {
  const { text, url } = sharedPost(m);
  return [text, url].filter(Boolean).join(" · ");
}

export function ContextDialog({
  context,
  zone,
  onClose,
  onShow,
}: {
  context: { of: StoredMessage; window?: ContextWindow; error?: string };
  zone: string;
  onClose: () => void;
  onShow: (m: StoredMessage) => void;
}) {
  const target = useRef<HTMLLIElement>(null);
  useEffect(() => {
    target.current?.scrollIntoView({ block: "center" });
  }, [context.window]);
  const of = context.of;
  return (
    <Modal label="Message context" className="context-dialog" onBackdrop={onClose} onEscape={onClose}>
      <h2>Message context</h2>
      <p className="dialog-note">{`Around the message of ${String(of.author ?? "an unknown author")} at ${sentText(of, zone)}, in its thread.`}</p>
      {context.error ? (
        <p role="alert">{context.error}</p>
      ) : !context.window ? (
        <p>Reading the messages around it…</p>
      ) : (
        <ol className="context-list">
          {context.window.messages.map((m, i) => (
            <li
              key={`${i}:${messageId(m)}`}
              ref={i === context.window!.targetIndex ? target : undefined}
              className={i === context.window!.targetIndex ? "context-target" : undefined}
              data-message-id={messageId(m)}
            >
              <strong>{String(m.author ?? "")}</strong> <time>{sentText(m, zone)}</time>
              <p>{String(m.body ?? "")}</p>
              {shareLine(m) && <p className="chat-share">{shareLine(m)}</p>}
            </li>
          ))}
        </ol>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={() => onShow(of)}>
          Show in List
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}

/**
 * How far below the top of the scroll box a row brought into view is put: a
 * third of the way down, and below the controls that stay over the list
 * while it scrolls, however many lines they take.
 */
