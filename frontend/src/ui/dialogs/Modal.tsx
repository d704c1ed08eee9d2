import type { MouseEvent, ReactNode } from "react";
import { createPortal } from "react-dom";
import { useEscape } from "../escape";

interface ModalProps {
  /** The id of the element that names the dialog. */
  labelledBy?: string;
  /** The dialog's name when no element of it says it. */
  label?: string;
  describedBy?: string;
  role?: "dialog" | "alertdialog";
  /** A click on the dimmed area around the dialog. */
  onBackdrop?: () => void;
  /**
   * What Escape does while no dialog opened after this one is open: what the
   * dialog's Cancel or Close does, or nothing at all ("stays open") while a
   * task runs or a question must be answered. Either way an open dialog takes
   * the key, so nothing beneath it ever closes.
   */
  onEscape: (() => void) | "stays open";
  className?: string;
  /** Kept in the page but not shown (a window put aside while the user looks elsewhere). */
  hidden?: boolean;
  children: ReactNode;
}

const stayOpen = () => {};

/**
 * A dialog above everything else. It is drawn into the document body, which
 * carries the theme and text scale, so it looks the same wherever it opens.
 * The drop target recognises an open dialog by its backdrop class and role.
 */
export function Modal({ labelledBy, label, describedBy, role = "dialog", onBackdrop, onEscape, className, hidden, children }: ModalProps) {
  // A window put aside does not answer Escape.
  useEscape(!hidden && (onEscape === "stays open" ? stayOpen : onEscape));
  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onBackdrop?.();
  };
  return createPortal(
    <div className="modal-backdrop" onMouseDown={onMouseDown} hidden={hidden}>
      <div
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-label={labelledBy ? undefined : label}
        aria-describedby={describedBy}
        className={className ? `modal ${className}` : "modal"}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}

/** Text split into the paragraphs its blank lines mark. */
export function Paragraphs({ text, className }: { text: string; className?: string }) {
  const parts = text
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean);
  return (
    <>
      {parts.map((part, i) => (
        <p key={i} className={className}>
          {part}
        </p>
      ))}
    </>
  );
}
