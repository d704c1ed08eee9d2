// The live selections of items that an open screen offers for export (the
// message readers' ticked messages). Process-wide and never saved: a reader
// that closes takes its selection with it.

export const EXPORT_SELECTION_CHANGED = "zarvo:export-selection-changed";

export interface ExportSelection {
  ownerId: string;
  profileKey: string;
  profileLabel: string;
  providerLabel: string;
  section: "communications";
  sectionLabel: string;
  itemIds: string[];
}

const entries = new Map<string, ExportSelection>();

const sameSelection = (a: ExportSelection, b: ExportSelection) =>
  a.profileKey === b.profileKey && a.section === b.section && a.itemIds.length === b.itemIds.length && a.itemIds.every((id, i) => id === b.itemIds[i]);

export const ExportSelectionRegistry = {
  /** An empty or missing selection removes the owner's entry; an unchanged one changes nothing. */
  set(ownerId: string, selection: ExportSelection | null | undefined): void {
    const held = entries.get(ownerId);
    if (!selection || selection.itemIds.length === 0) {
      if (!held) return;
      entries.delete(ownerId);
    } else {
      if (held && sameSelection(held, selection)) return;
      entries.set(ownerId, { ...selection, ownerId, itemIds: [...selection.itemIds] });
    }
    window.dispatchEvent(new Event(EXPORT_SELECTION_CHANGED));
  },
  /** The entries in the order they were first set. */
  list(): ExportSelection[] {
    return [...entries.values()];
  },
};
