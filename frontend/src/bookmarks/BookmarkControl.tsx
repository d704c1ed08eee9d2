// The bookmark control of a reader's item: the categories it is filed in,
// each removable, and the choice of one more.
import { useEffect, useRef, useState } from "react";
import { CASE_STATE_CHANGED } from "../storage/caseStore";
import { CASE_CATEGORIES_CHANGED, bookmarkItem, caseCategories, unbookmarkItem } from "./categories";
import "./bookmarks.css";

/** A value of the open case, read again on each of the events, on a change in another window and when `readsKey` changes. */
export function useCaseEntry<T>(read: () => T, events: readonly string[], readsKey = ""): T {
  const [value, setValue] = useState(read);
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => {
    const reread = () => setValue(latest.current());
    reread();
    for (const name of [...events, "storage"]) window.addEventListener(name, reread);
    return () => {
      for (const name of [...events, "storage"]) window.removeEventListener(name, reread);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [readsKey, ...events]);
  return value;
}

export function BookmarkControl({ storeKey, itemId, filed }: { storeKey: string; itemId: string; filed: readonly string[] }) {
  const categories = useCaseEntry(caseCategories, [CASE_CATEGORIES_CHANGED, CASE_STATE_CHANGED]);
  const [choice, setChoice] = useState(categories[0]?.id ?? "important");
  const open = categories.filter((c) => !filed.includes(c.id));
  const chosen = open.some((c) => c.id === choice) ? choice : open[0]?.id;
  return (
    <div className="item-bookmarks" role="group" aria-label="Bookmarks">
      {filed.map((id) => {
        const category = categories.find((c) => c.id === id);
        return (
          <button
            key={id}
            type="button"
            className="bookmark-pill"
            style={{ borderColor: category?.color ?? "#64748b" }}
            title="Remove this bookmark"
            onClick={() => unbookmarkItem(storeKey, itemId, id)}
          >
            {`${category?.label ?? id} ×`}
          </button>
        );
      })}
      {chosen && (
        <>
          <select aria-label="Bookmark category" value={chosen} onChange={(e) => setChoice(e.target.value)}>
            {open.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
          <button type="button" onClick={() => bookmarkItem(storeKey, itemId, chosen)}>
            Bookmark
          </button>
        </>
      )}
    </div>
  );
}
