// The conversation views a profile's reader has open beside its main list,
// and which one it shows: kept by the workspace while the case is open, so a
// profile opened again finds its reader as it was left.

/** A conversation view opened beside the main list (an app's messages, a media item's thread). */
export interface SubView {
  id: string;
  label: string;
  count: number;
  filterKind: string;
  filterValue: string;
  /** The message the view opens at, when it was opened on one. */
  initialAnchor?: string;
}

export interface HeldViews {
  list: SubView[];
  /** The view the reader shows; null while the page shows instead. */
  active: string | null;
}

export const heldViews = (): HeldViews => ({ list: [], active: null });

/** Opening a sub-view adds it to the end of the list, or moves it there when open already. */
export const withSubView = (list: readonly SubView[], view: SubView): SubView[] => [...list.filter((held) => held.id !== view.id), view];
