// The dialog that gives a bookmark category its key combination, and its host
// in the workspace. The host also keeps the program's list of shortcuts up to
// date and files the item under the pointer when a shortcut is pressed.
import { useEffect, useId, useRef, useState } from "react";
import { invokeCommand, useShellEvent } from "../shell";
import { confirm } from "../ui/confirm";
import { Modal } from "../ui/dialogs/Modal";
import { CASE_STATE_CHANGED } from "../storage/caseStore";
import { CASE_CATEGORIES_CHANGED, caseCategories, SAVED_CATEGORIES_CHANGED, savedCategories, type BookmarkCategory } from "./categories";
import { openHelp } from "../exports/help/helpModel";
import { bookmarkUnderPointer } from "./pointerTarget";
import { combinationText, keyName, readShortcuts, sameKeys, saveShortcuts, sendBookmarkShortcuts, shortcutsForCase, SHORTCUTS_CHANGED, type KeyCombination } from "./shortcuts";

export const EDIT_BOOKMARK_SHORTCUT = "zarvo:edit-bookmark-shortcut";

export interface EditShortcutRequest {
  category: BookmarkCategory;
  categories: BookmarkCategory[];
}

/** Any screen opens the editor for one of the categories it shows. */
export function editBookmarkShortcut(request: EditShortcutRequest): void {
  window.dispatchEvent(new CustomEvent(EDIT_BOOKMARK_SHORTCUT, { detail: request }));
}

interface Captured extends KeyCombination {
  key: string;
}

function readCaptured(payload: unknown): Captured | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { vk, ctrl, alt, shift, key } = payload as Record<string, unknown>;
  if (!Number.isInteger(vk) || typeof ctrl !== "boolean" || typeof alt !== "boolean" || typeof shift !== "boolean") return null;
  return { vk: vk as number, ctrl, alt, shift, key: typeof key === "string" && key ? key : keyName(vk as number) };
}

function readRequest(detail: unknown): EditShortcutRequest | null {
  if (typeof detail !== "object" || detail === null) return null;
  const { category, categories } = detail as Record<string, unknown>;
  if (typeof category !== "object" || category === null || typeof (category as BookmarkCategory).id !== "string") return null;
  const list = Array.isArray(categories) ? (categories as BookmarkCategory[]) : [];
  return { category: category as BookmarkCategory, categories: list };
}

const labelOf = (id: string, categories: readonly BookmarkCategory[]) => categories.find((c) => c.id === id)?.label ?? caseCategories().find((c) => c.id === id)?.label ?? id;

export function BookmarkShortcutEditor({ request, onClose }: { request: EditShortcutRequest; onClose: () => void }) {
  const titleId = useId();
  const { category, categories } = request;
  const [chosen, setChosen] = useState<Captured | null>(() => {
    const held = readShortcuts().find((s) => s.categoryId === category.id);
    return held ? { ...held, key: keyName(held.vk) } : null;
  });
  const [error, setError] = useState<string | null>(null);

  // The program takes the next key combination pressed anywhere in the window
  // while the editor is open, and only then.
  useEffect(() => {
    void invokeCommand("capture_bookmark_shortcut", { active: true }).catch(() => {});
    return () => void invokeCommand("capture_bookmark_shortcut", { active: false }).catch(() => {});
  }, []);
  useShellEvent("bookmark-shortcut-captured", (payload) => {
    const captured = readCaptured(payload);
    if (captured) setChosen(captured);
  });

  const holder = chosen ? readShortcuts().find((s) => s.categoryId !== category.id && sameKeys(s, chosen)) : undefined;
  const text = chosen ? combinationText(chosen, chosen.key) : null;

  const save = async () => {
    if (holder && chosen) {
      const move = await confirm(`${text} is the shortcut of "${labelOf(holder.categoryId, categories)}". Move it to "${category.label}"?`, {
        title: "Move Shortcut?",
        okLabel: "Move",
      });
      if (!move) return;
    }
    const others = readShortcuts().filter((s) => s.categoryId !== category.id && !(chosen && sameKeys(s, chosen)));
    try {
      saveShortcuts(chosen ? [...others, { categoryId: category.id, vk: chosen.vk, ctrl: chosen.ctrl, alt: chosen.alt, shift: chosen.shift }] : others);
    } catch {
      setError("The shortcut could not be kept: local storage is full or unavailable.");
      return;
    }
    onClose();
  };

  return (
    <Modal labelledBy={titleId} className="shortcut-editor" onEscape={onClose}>
      <h2 id={titleId}>Bookmark Shortcut</h2>
      <p>
        <span className="swatch" style={{ background: category.color }} aria-hidden="true" /> <strong>{category.label}</strong>
      </p>
      <p>Press the key combination to use. Pressing it over a message, email or picture bookmarks it into this category.</p>
      <p className="shortcut-keys" role="status" aria-label="Key combination">
        {text ?? "No shortcut"}
      </p>
      {holder && <p className="dialog-note">{`${text} is the shortcut of "${labelOf(holder.categoryId, categories)}". Saving moves it here.`}</p>}
      {error && <p className="dialog-error">{error}</p>}
      <div className="dialog-buttons">
        <button type="button" onClick={() => openHelp("bm-shortcuts")}>
          Help
        </button>
        <button type="button" disabled={!chosen} onClick={() => setChosen(null)}>
          Clear
        </button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={() => void save()}>
          Save
        </button>
      </div>
    </Modal>
  );
}

/** Keeps the program's list in step with the stored shortcuts and the categories the case has. */
function useShortcutSync(): void {
  const sent = useRef<string | null>(null);
  useEffect(() => {
    const send = () => {
      const list = shortcutsForCase();
      const text = JSON.stringify(list);
      if (text === sent.current) return;
      sent.current = text;
      void sendBookmarkShortcuts(list);
    };
    send();
    const events = [SHORTCUTS_CHANGED, CASE_CATEGORIES_CHANGED, SAVED_CATEGORIES_CHANGED, CASE_STATE_CHANGED, "storage"];
    for (const event of events) window.addEventListener(event, send);
    return () => {
      for (const event of events) window.removeEventListener(event, send);
    };
  }, []);
}

export function BookmarkShortcutEditorHost() {
  const [request, setRequest] = useState<EditShortcutRequest | null>(null);
  useShortcutSync();
  useShellEvent<unknown>("bookmark-shortcut", (categoryId) => {
    if (typeof categoryId !== "string") return;
    const known = caseCategories().some((c) => c.id === categoryId) || savedCategories().some((c) => c.id === categoryId);
    if (known) bookmarkUnderPointer(categoryId);
  });
  useEffect(() => {
    const open = (event: Event) => {
      const wanted = readRequest((event as CustomEvent<unknown>).detail);
      if (wanted) setRequest(wanted);
    };
    window.addEventListener(EDIT_BOOKMARK_SHORTCUT, open);
    return () => window.removeEventListener(EDIT_BOOKMARK_SHORTCUT, open);
  }, []);
  return request ? <BookmarkShortcutEditor key={request.category.id} request={request} onClose={() => setRequest(null)} /> : null;
}
