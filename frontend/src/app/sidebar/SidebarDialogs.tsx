// The sidebar's own dialogs: naming a profile, and the new profiles that the
// current filter leaves out after a parse.
import { useId } from "react";
import { profileKey } from "../../model/caseFile";
import type { Profile } from "../../model/types";
import { Modal } from "../../ui/dialogs/Modal";
import { NameDialog } from "../../ui/dialogs/NameDialog";
import { nameProfile } from "../../storage/profileNames";

export function ProfileNameDialog({ profile, label, name, onClose }: { profile: Profile; label: string; name?: string; onClose: () => void }) {
  const key = profileKey(profile);
  return (
    <NameDialog
      title={name ? `Rename ${label}` : `Name ${label}`}
      note="Shown at the top of its card in the sidebar, and saved with the case."
      initialName={name}
      fieldLabel="Profile name"
      placeholder="Suspect's phone, Victim's Instagram..."
      remove={name ? { label: "Remove Name", run: () => (nameProfile(key, ""), onClose()) } : undefined}
      onSave={(text) => {
        nameProfile(key, text);
        onClose();
      }}
      onCancel={onClose}
    />
  );
}

interface HiddenProps {
  hidden: Array<{ group: string; label: string }>;
  search: string;
  dates: boolean;
  onKeep: () => void;
  onClear: () => void;
}

export function HiddenProfilesDialog({ hidden, search, dates, onKeep, onClear }: HiddenProps) {
  const titleId = useId();
  const message =
    hidden.length === 1
      ? "1 newly parsed profile is hidden by the current filter. It won't be visible in the sidebar until the filter is adjusted or cleared."
      : `${hidden.length} newly parsed profiles are hidden by the current filter. They won't be visible in the sidebar until the filter is adjusted or cleared.`;
  const filter = [search ? `search “${search}”` : "", dates ? "Start/End dates" : ""].filter(Boolean).join(" and ");
  return (
    <Modal labelledBy={titleId} className="hidden-profiles" onEscape={onKeep}>
      <h2 id={titleId}>New Profiles Hidden by Filter</h2>
      <p>{message}</p>
      <ul>
        {hidden.map(({ group, label }, i) => (
          <li key={i}>
            <strong>{group}</strong> {label}
          </li>
        ))}
      </ul>
      <p>{`Current filter: ${filter}`}</p>
      <div className="dialog-buttons">
        <button type="button" onClick={onKeep}>
          Keep Filter
        </button>
        <button type="button" className="primary" autoFocus onClick={onClear}>
          Clear Filter
        </button>
      </div>
    </Modal>
  );
}
