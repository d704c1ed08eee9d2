// The bookmark categories every bookmarking screen files into: the open case's
// own list, else the saved list that every new case offers. "important" is
// always there and always first. Saving and restoring a case completes these
// lists by the store's own rules (../storage/caseStore).
import type { BookmarkCategory } from "../model/sections";
import { CASE_CATEGORIES_KEY, SAVED_CATEGORIES_KEY } from "../storage/caseScope";
import { caseStore } from "../storage/caseStore";

export type { BookmarkCategory };

export const CASE_CATEGORIES_CHANGED = "zarvo:project-bookmark-categories-changed";
export const SAVED_CATEGORIES_CHANGED = "zarvo:saved-bookmark-categories-changed";

export const IMPORTANT: BookmarkCategory = { id: "important", label: "Important", color: "#f59e0b" };

const HEX_COLOUR = /^#[0-9a-f]{6}$/i;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parsedEntry(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** A stored list (bare or {categories}) with unreadable entries dropped and "important" first. */
export function readCategoryList(text: string | null): BookmarkCategory[] {
  const value = parsedEntry(text);
  const list = Array.isArray(value) ? value : isPlainObject(value) ? value.categories : undefined;
  const read: BookmarkCategory[] = [];
  for (const entry of Array.isArray(list) ? list : []) {
    if (!isPlainObject(entry) || typeof entry.id !== "string" || entry.id === "") continue;
    if (read.some((c) => c.id === entry.id)) continue;
    const label = typeof entry.label === "string" && entry.label.trim() ? entry.label.trim() : entry.id;
    const color = typeof entry.color === "string" && HEX_COLOUR.test(entry.color) ? entry.color : "#64748b";
    read.push({ id: entry.id, label, color });
  }
  return withImportantFirst(read);
}

function withImportantFirst(list: BookmarkCategory[]): BookmarkCategory[] {
  const important = list.find((c) => c.id === IMPORTANT.id) ?? IMPORTANT;
  return [important, ...list.filter((c) => c.id !== IMPORTANT.id)];
}

export const savedCategories = () => readCategoryList(caseStore.get(SAVED_CATEGORIES_KEY));

/** Whether the open case keeps a list of its own (else it offers the saved one). */
export const caseHasOwnCategories = () => caseStore.get(CASE_CATEGORIES_KEY) !== null;

export const caseCategories = () => (caseHasOwnCategories() ? readCategoryList(caseStore.get(CASE_CATEGORIES_KEY)) : savedCategories());

const listText = (categories: BookmarkCategory[]) => JSON.stringify({ schemaVersion: 1, categories: withImportantFirst(categories) });

export function writeCaseCategories(categories: BookmarkCategory[]): void {
  caseStore.set(CASE_CATEGORIES_KEY, listText(categories));
  window.dispatchEvent(new Event(CASE_CATEGORIES_CHANGED));
}

/** Fails when local storage cannot keep it: the saved list lives nowhere else. */
export function writeSavedCategories(categories: BookmarkCategory[]): void {
  caseStore.set(SAVED_CATEGORIES_KEY, listText(categories));
  window.dispatchEvent(new Event(SAVED_CATEGORIES_CHANGED));
}

/** "Suspect" → "suspect", made unique among the ids given. */
export function newCategoryId(label: string, taken: readonly BookmarkCategory[]): string {
  const base =
    label
      .trim()
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "") || "category";
  const ids = new Set(taken.map((c) => c.id));
  if (!ids.has(base)) return base;
  let n = 2;
  while (ids.has(`${base}-${n}`)) n++;
  return `${base}-${n}`;
}

export const LABEL_MISSING = "Give the category a name.";
export const LABEL_TAKEN = "Another category already has that name.";
export const COLOUR_INVALID = "Choose a color such as #dc2626.";

/** The problem with a label or colour for a category of the list, or null. */
export function categoryProblem(list: readonly BookmarkCategory[], label: string, color: string, ownId?: string): string | null {
  const name = label.trim();
  if (!name) return LABEL_MISSING;
  if (list.some((c) => c.id !== ownId && c.label.toLowerCase() === name.toLowerCase())) return LABEL_TAKEN;
  if (!HEX_COLOUR.test(color)) return COLOUR_INVALID;
  return null;
}

/** The list with the category in place of the one of its id, or added at the end. */
export function withCategory(list: readonly BookmarkCategory[], category: BookmarkCategory): BookmarkCategory[] {
  return list.some((c) => c.id === category.id) ? list.map((c) => (c.id === category.id ? category : c)) : [...list, category];
}

/** Every value that holds bookmarks: a case-scoped entry with a "bookmarks" object. */
function bookmarkEntries(): Array<[string, Record<string, unknown> & { bookmarks: Record<string, unknown> }]> {
  const found: Array<[string, Record<string, unknown> & { bookmarks: Record<string, unknown> }]> = [];
  for (const [key, text] of Object.entries(caseStore.collect())) {
    if (key === CASE_CATEGORIES_KEY) continue;
    const value = parsedEntry(text);
    if (isPlainObject(value) && isPlainObject(value.bookmarks)) found.push([key, value as Record<string, unknown> & { bookmarks: Record<string, unknown> }]);
  }
  return found;
}

const idsOf = (assigned: unknown): string[] => (Array.isArray(assigned) ? assigned : [assigned]).filter((id): id is string => typeof id === "string");

/** How many bookmarks of the open case use the category. */
export function bookmarksUsing(categoryId: string): number {
  let count = 0;
  for (const [, value] of bookmarkEntries()) for (const assigned of Object.values(value.bookmarks)) if (idsOf(assigned).includes(categoryId)) count++;
  return count;
}

/** Takes the category off every bookmark of the open case; an item left with none is no longer bookmarked. */
export function dropCategoryFromBookmarks(categoryId: string): void {
  for (const [key, value] of bookmarkEntries()) {
    let changed = false;
    const bookmarks: Record<string, unknown> = {};
    for (const [item, assigned] of Object.entries(value.bookmarks)) {
      const ids = idsOf(assigned);
      if (!ids.includes(categoryId)) {
        bookmarks[item] = assigned;
        continue;
      }
      changed = true;
      const left = ids.filter((id) => id !== categoryId);
      if (left.length) bookmarks[item] = left;
    }
    if (changed) caseStore.set(key, JSON.stringify({ ...value, bookmarks }));
  }
}

/**
 * Files an item of a reader's bookmark entry (`storeKey`, a case-scoped key)
 * into a category, adding the category to the case's list first when the case
 * lacks it and the saved list has it. Answers false when neither knows it.
 */
export function bookmarkItem(storeKey: string, itemId: string, categoryId: string): boolean {
  const shown = caseCategories();
  let category = shown.find((c) => c.id === categoryId);
  if (!caseHasOwnCategories() || !category) {
    category ??= savedCategories().find((c) => c.id === categoryId);
    if (!category) return false;
    writeCaseCategories(withCategory(shown, category));
  }
  const value = parsedEntry(caseStore.get(storeKey));
  const entry = isPlainObject(value) ? value : {};
  const bookmarks = isPlainObject(entry.bookmarks) ? entry.bookmarks : {};
  const ids = idsOf(bookmarks[itemId]);
  if (ids.includes(categoryId)) return true;
  caseStore.set(storeKey, JSON.stringify({ ...entry, categories: caseCategories(), bookmarks: { ...bookmarks, [itemId]: [...ids, categoryId] } }));
  return true;
}

/** How many items each bookmark entry of the open case holds, by the entry's key. */
export function bookmarkCountsByEntry(): Map<string, number> {
  const counts = new Map<string, number>();
  for (const [key, value] of bookmarkEntries()) {
    const items = Object.values(value.bookmarks).filter((assigned) => idsOf(assigned).length > 0).length;
    if (items > 0) counts.set(key, items);
  }
  return counts;
}

/** The categories each item of a reader's bookmark entry is filed in; items without any are left out. */
export function bookmarksIn(storeKey: string): Map<string, string[]> {
  const value = parsedEntry(caseStore.get(storeKey));
  const bookmarks = isPlainObject(value) && isPlainObject(value.bookmarks) ? value.bookmarks : {};
  const items = new Map<string, string[]>();
  for (const [item, assigned] of Object.entries(bookmarks)) {
    const ids = idsOf(assigned);
    if (ids.length > 0) items.set(item, ids);
  }
  return items;
}

/**
 * Takes an item of a reader's bookmark entry out of one category, or out of
 * all of them when none is named; an item left in none is no longer bookmarked.
 */
export function unbookmarkItem(storeKey: string, itemId: string, categoryId?: string): void {
  const value = parsedEntry(caseStore.get(storeKey));
  if (!isPlainObject(value) || !isPlainObject(value.bookmarks) || !(itemId in value.bookmarks)) return;
  const ids = idsOf(value.bookmarks[itemId]);
  if (categoryId !== undefined && !ids.includes(categoryId)) return;
  const bookmarks = { ...value.bookmarks };
  const left = categoryId === undefined ? [] : ids.filter((id) => id !== categoryId);
  if (left.length > 0) bookmarks[itemId] = left;
  else delete bookmarks[itemId];
  caseStore.set(storeKey, JSON.stringify({ ...value, bookmarks }));
}
