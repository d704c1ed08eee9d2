// The "Bookmarked Artifacts" filter: one switch for the whole page, so every
// screen narrows to bookmarked evidence together.
import { useSyncExternalStore } from "react";

export const BOOKMARKED_ONLY_CHANGED = "zarvo:bookmarked-only-changed";

let on = false;

export function bookmarkedOnly(): boolean {
  return on;
}

export function setBookmarkedOnly(value: boolean): void {
  if (on === value) return;
  on = value;
  window.dispatchEvent(new Event(BOOKMARKED_ONLY_CHANGED));
}

const subscribe = (notify: () => void) => {
  window.addEventListener(BOOKMARKED_ONLY_CHANGED, notify);
  return () => window.removeEventListener(BOOKMARKED_ONLY_CHANGED, notify);
};

export function useBookmarkedOnly(): boolean {
  return useSyncExternalStore(subscribe, bookmarkedOnly);
}
