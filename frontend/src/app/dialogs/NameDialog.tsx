// Naming a map or a view before it is saved or renamed.
import { useId, useRef, useState, type FormEvent } from "react";
import { keyHandler } from "./keyboard";
import { Modal } from "./Modal";
import { confirmOverwrite } from "./overwrite";

interface NameDialogProps {
  title: string;
  note?: string;
  initialName?: string;
  saveLabel?: string;
  taken?: string[];
  /** The kind named in the overwrite question. */
  kind?: string;
  onSave: (name: string) => void;
  onCancel: () => void;
}

export function NameDialog({
  title,
  note,
  initialName = "",
  saveLabel = "Save",
  taken = [],
  kind,
  onSave,
  onCancel,
}: NameDialogProps) {
  const titleId = useId();
  const [name, setName] = useState(initialName);
  const field = useRef<HTMLInputElement>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (!trimmed) return;
    if (await confirmOverwrite(trimmed, taken, kind)) onSave(trimmed);
    else field.current?.select();
  };

  return (
    <Modal labelledBy={titleId} onBackdrop={onCancel} className="name-dialog">
      <form
        onSubmit={submit}
        onKeyDown={keyHandler(undefined, onCancel)}
        // A right click here is for the field, not for a map underneath.
        onContextMenu={(event) => event.stopPropagation()}
      >
        <h2 id={titleId}>{title}</h2>
        {note && <p className="dialog-note">{note}</p>}
        <input
          ref={field}
          aria-label="Name"
          autoFocus
          maxLength={120}
          placeholder="Scene and route, Area canvass..."
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <div className="dialog-buttons">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={name.trim() === ""}>
            {saveLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}
