// The case's own details: shown in the sidebar, on the dashboard and in exports.
import { useId, useState, type FormEvent } from "react";
import type { CaseDetails } from "../../model/types";
import { Modal } from "../../ui/dialogs/Modal";
import { caseNameProblem } from "../../storage/caseNames";
import { settingKeys, startingTitle, writeSetting } from "../../storage/settings";

const TITLES = ["Case Agent", "Investigator", "Analyst"] as const;
const OTHER = "Other…";

interface CaseDetailsEditorProps {
  details: CaseDetails;
  /** Answers a problem to show under the name, or null once the details are taken. */
  onSave: (details: CaseDetails) => Promise<string | null> | string | null;
  onClose: () => void;
}

export function CaseDetailsEditor({ details, onSave, onClose }: CaseDetailsEditorProps) {
  const titleId = useId();
  const ids = { number: useId(), name: useId(), agency: useId(), title: useId(), other: useId(), person: useId(), notes: useId() };
  const initialTitle = startingTitle(details);
  const known = (TITLES as readonly string[]).includes(initialTitle);
  const [form, setForm] = useState({ ...details });
  const [choice, setChoice] = useState(known ? initialTitle : OTHER);
  const [otherTitle, setOtherTitle] = useState(known ? "" : initialTitle);
  const [answer, setAnswer] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const title = choice === OTHER ? otherTitle.trim() : choice;
  const nameChanged = form.caseName.trim() !== details.caseName.trim();
  const problem = nameChanged ? caseNameProblem(form.caseName) : null;
  const shownProblem = problem ?? answer;
  const set = (field: keyof CaseDetails) => (value: string) => {
    setAnswer(null);
    setForm((f) => ({ ...f, [field]: value }));
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (problem || saving) return;
    const next: CaseDetails = { ...form, caseName: form.caseName.trim(), investigatorTitle: title || undefined };
    if (title) writeSetting(settingKeys.investigatorTitle, title);
    setSaving(true);
    try {
      const refused = await onSave(next);
      if (refused) setAnswer(refused);
      else onClose();
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal labelledBy={titleId} className="case-details-editor" onEscape={onClose}>
      <form onSubmit={submit}>
        <h2 id={titleId}>Edit Case Details</h2>
        <p className="dialog-note">These details appear in the sidebar, on the dashboard and in exports. Notes are shown on the dashboard.</p>
        <label htmlFor={ids.number}>Case Number</label>
        <input id={ids.number} value={form.caseNumber} onChange={(e) => set("caseNumber")(e.target.value)} autoFocus />

        <label htmlFor={ids.name}>Case Name</label>
        <input
          id={ids.name}
          value={form.caseName}
          placeholder="Operation Lantern"
          aria-invalid={shownProblem ? true : undefined}
          onChange={(e) => set("caseName")(e.target.value)}
        />
        {shownProblem ? (
          <p className="dialog-error" role="alert">
            {shownProblem}
          </p>
        ) : (
          <p className="dialog-note">Used as the name when you save the case.</p>
        )}

        <label htmlFor={ids.agency}>Agency</label>
        <input id={ids.agency} value={form.agency} onChange={(e) => set("agency")(e.target.value)} />

        <label htmlFor={ids.title}>Your Title</label>
        <select id={ids.title} value={choice} onChange={(e) => setChoice(e.target.value)}>
          {[...TITLES, OTHER].map((t) => (
            <option key={t}>{t}</option>
          ))}
        </select>
        {choice === OTHER && <input id={ids.other} aria-label="Type your title" placeholder="Type your title" value={otherTitle} onChange={(e) => setOtherTitle(e.target.value)} />}
        <p className="dialog-note">Your title is remembered for your next cases. Change it here at any time.</p>

        <label htmlFor={ids.person}>{title || "Investigator"}</label>
        <input id={ids.person} value={form.investigator} onChange={(e) => set("investigator")(e.target.value)} />

        <label htmlFor={ids.notes}>Notes</label>
        <textarea id={ids.notes} rows={4} placeholder="Optional case notes..." value={form.notes} onChange={(e) => set("notes")(e.target.value)} />

        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={Boolean(problem) || saving}>
            {saving ? "Saving…" : "Save"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
