// The key combinations that file the item under the pointer into a category.
// They are kept on this machine as the Windows virtual-key codes the program's
// key filter speaks, and the program gets the whole list at start and after
// every change, without the categories the open case does not have.
import { invokeCommand } from "../shell";
import { caseStore } from "../storage/caseStore";
import { caseCategories } from "./categories";

export const SHORTCUTS_KEY = "zarvodesk.bookmark-shortcuts.v1";
export const SHORTCUTS_CHANGED = "zarvo:bookmark-shortcuts-changed";

export interface KeyCombination {
  vk: number;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
}

export interface BookmarkShortcut extends KeyCombination {
  categoryId: string;
}

const isFlag = (value: unknown): value is boolean => typeof value === "boolean";

export function readShortcuts(): BookmarkShortcut[] {
  let value: unknown;
  try {
    value = JSON.parse(caseStore.get(SHORTCUTS_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const read: BookmarkShortcut[] = [];
  for (const s of value) {
    if (typeof s !== "object" || s === null) continue;
    const { categoryId, vk, ctrl, alt, shift } = s as Record<string, unknown>;
    if (typeof categoryId !== "string" || !Number.isInteger(vk) || (vk as number) < 1 || (vk as number) > 0xffffffff) continue;
    if (!isFlag(ctrl) || !isFlag(alt) || !isFlag(shift)) continue;
    if (read.some((r) => r.categoryId === categoryId)) continue;
    read.push({ categoryId, vk: vk as number, ctrl, alt, shift });
  }
  return read;
}

/** Fails when local storage cannot keep the list. */
export function saveShortcuts(list: BookmarkShortcut[]): void {
  caseStore.set(SHORTCUTS_KEY, JSON.stringify(list.map(({ categoryId, vk, ctrl, alt, shift }) => ({ categoryId, vk, ctrl, alt, shift }))));
  window.dispatchEvent(new Event(SHORTCUTS_CHANGED));
}

export const sameKeys = (a: KeyCombination, b: KeyCombination) => a.vk === b.vk && a.ctrl === b.ctrl && a.alt === b.alt && a.shift === b.shift;

/** The list the program gets: the shortcuts of the categories the open case has. */
export function shortcutsForCase(): BookmarkShortcut[] {
  const held = new Set(caseCategories().map((c) => c.id));
  return readShortcuts().filter((s) => held.has(s.categoryId));
}

/** Hands the program the list; a failure leaves the keys as they were. */
export function sendBookmarkShortcuts(list: BookmarkShortcut[] = shortcutsForCase()): Promise<void> {
  return invokeCommand("set_bookmark_shortcuts", { shortcuts: list }).then(
    () => {},
    () => {},
  );
}

// Names of the keys a stored shortcut can have, as the program names them
// when it captures one (a stored code has no keypad mark: the navigation keys
// take the names of the block's own keys).
const NAMED_KEYS: Record<number, string> = {
  0x08: "Backspace",
  0x09: "Tab",
  0x0d: "Enter",
  0x1b: "Esc",
  0x20: "Space",
  0x21: "Page Up",
  0x22: "Page Down",
  0x23: "End",
  0x24: "Home",
  0x25: "Left",
  0x26: "Up",
  0x27: "Right",
  0x28: "Down",
  0x2d: "Insert",
  0x2e: "Delete",
  0x6a: "Num *",
  0x6b: "Num +",
  0x6d: "Num -",
  0x6f: "Num /",
  0xba: ";",
  0xbb: "=",
  0xbc: ",",
  0xbd: "-",
  0xbe: ".",
  0xbf: "/",
  0xc0: "`",
  0xdb: "[",
  0xdc: "\\",
  0xdd: "]",
  0xde: "'",
};

export function keyName(vk: number): string {
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5a)) return String.fromCharCode(vk);
  if (vk >= 0x60 && vk <= 0x69) return `Num ${vk - 0x60}`;
  if (vk >= 0x70 && vk <= 0x87) return `F${vk - 0x6f}`;
  return NAMED_KEYS[vk] ?? `Key ${vk}`;
}

/** "Ctrl+Shift+1": the modifiers, then the key. */
export function combinationText(keys: KeyCombination, key: string = keyName(keys.vk)): string {
  return [keys.ctrl && "Ctrl", keys.alt && "Alt", keys.shift && "Shift", key].filter(Boolean).join("+");
}
