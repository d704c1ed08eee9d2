// The conversation views a profile's reader has open beside its main list,
// and which one it shows: kept by the workspace while the case is open, so a
// profile opened again finds its reader as it was left.

/** A conversation view opened beside the main list (an app's messages, a media item's thread). */
export interface SubView {
  id: string;
  label: string;
  /** How many communications it holds, when known as it opens. */
  count?: number;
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

/** A media item's thread opened from the gallery. */
export interface ThreadOpening {
  messageId: string;
  threadId: string;
  threadName: string;
  mediaId: string;
  mediaName: string;
}

/** "<thread> / <media name>", a name past 44 characters cut to its first 31, "..." and its last 10. */
export function threadViewLabel(thread: string, mediaName: string): string {
  const chars = [...mediaName];
  const name = chars.length > 44 ? `${chars.slice(0, 31).join("")}...${chars.slice(-10).join("")}` : mediaName;
  return `${thread} / ${name}`;
}

/** The sub-view a media item's thread opens in, at the message it was sent in. */
export const threadSubView = (opened: ThreadOpening): SubView => ({
  id: `thread:${opened.threadId}:${opened.mediaId}`,
  label: threadViewLabel(opened.threadName || opened.threadId, opened.mediaName),
  filterKind: "thread",
  filterValue: opened.threadId,
  initialAnchor: opened.messageId,
});
