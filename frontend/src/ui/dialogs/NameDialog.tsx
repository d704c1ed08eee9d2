// Naming a map, a view or a profile.
import { useId, useRef, useState, type FormEvent } from "react";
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
  placeholder?: string;
  fieldLabel?: string;
  /** Offered as "{label}" beside Cancel, for a name that can be taken away. */
  remove?: { label: string; run: () => void };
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
  placeholder = "Scene and route, Area canvass...",
  fieldLabel = "Name",
  remove,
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
    <Modal labelledBy={titleId} onBackdrop={onCancel} onEscape={onCancel} className="name-dialog">
      <form
        onSubmit={submit}
        // A right click here is for the field, not for a map underneath.
        onContextMenu={(event) => event.stopPropagation()}
      >
        <h2 id={titleId}>{title}</h2>
        {note && <p className="dialog-note">{note}</p>}
        <input ref={field} aria-label={fieldLabel} autoFocus maxLength={120} placeholder={placeholder} value={name} onChange={(event) => setName(event.target.value)} />
        <div className="dialog-buttons">
          {remove && (
            <button type="button" className="danger" onClick={remove.run}>
              {remove.label}
            </button>
          )}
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
