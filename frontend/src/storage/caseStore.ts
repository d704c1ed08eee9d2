// Every screen reads and writes local storage through this store, so the rule
// of which keys belong to the case is applied in one place. Case-scoped keys
// live in an in-memory overlay first and in local storage only as a mirror: a
// full or missing local storage never loses what the investigator did in the
// open case, because the overlay and the saved case keep it.
import { CASE_CATEGORIES_KEY, SAVED_CATEGORIES_KEY, isCaseScopedKey } from "./caseScope";

/** Sent on the page's window whenever a case-scoped key changes. */
export const CASE_STATE_CHANGED = "zarvo:bookmarks-changed";

export const INVALID_CASE_DATA = "Invalid case bookmark data.";

/** Case-scoped key to its stored text, as a saved case carries them. */
export type CaseEntries = Record<string, string>;

interface Category {
  id: string;
  [field: string]: unknown;
}

const REMOVED = Symbol("removed");

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function parsed(text: string | undefined): unknown {
  if (text === undefined) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A category list stored either bare or as {categories: [...]}. */
function categoryList(value: unknown): Category[] {
  const list = Array.isArray(value) ? value : isPlainObject(value) ? value.categories : undefined;
  if (!Array.isArray(list)) return [];
  return list.filter((c): c is Category => isPlainObject(c) && typeof c.id === "string");
}

/** The category ids that bookmarks of these entries point at (one id, or a list of ids, per item). */
function usedCategoryIds(entries: CaseEntries): Set<string> {
  const used = new Set<string>();
  for (const [key, text] of Object.entries(entries)) {
    if (key === CASE_CATEGORIES_KEY || key === SAVED_CATEGORIES_KEY) continue;
    const value = parsed(text);
    if (!isPlainObject(value) || !isPlainObject(value.bookmarks)) continue;
    for (const assigned of Object.values(value.bookmarks)) {
      for (const id of Array.isArray(assigned) ? assigned : [assigned]) if (typeof id === "string") used.add(id);
    }
  }
  return used;
}

/** The case's list with every used category it lacks appended from the saved ones, or undefined when none is missing. */
function completedCategories(caseList: Category[], saved: Category[], used: Set<string>, never: ReadonlySet<string> = new Set()): Category[] | undefined {
  const held = new Set(caseList.map((c) => c.id));
  const missing = saved.filter((c) => used.has(c.id) && !held.has(c.id) && !never.has(c.id));
  const unique = missing.filter((c, i) => missing.findIndex((o) => o.id === c.id) === i);
  return unique.length ? [...caseList, ...unique] : undefined;
}

/** Every "categories" list of the entries, by id, a later one replacing an earlier one. */
function categoryUnion(entries: CaseEntries): Category[] {
  const byId = new Map<string, Category>();
  for (const text of Object.values(entries)) {
    const value = parsed(text);
    if (!isPlainObject(value) || !Array.isArray(value.categories)) continue;
    for (const category of categoryList(value.categories)) byId.set(category.id, category);
  }
  return [...byId.values()];
}

const categoriesText = (categories: Category[]) => JSON.stringify({ schemaVersion: 1, categories });

/** A saved case's entries as a restore takes them; fails with "Invalid case bookmark data." otherwise. */
export function checkedEntries(entries: unknown): CaseEntries {
  if (!isPlainObject(entries)) throw new Error(INVALID_CASE_DATA);
  const incoming: CaseEntries = {};
  for (const [key, value] of Object.entries(entries)) {
    if (!isCaseScopedKey(key) && key !== SAVED_CATEGORIES_KEY) throw new Error(INVALID_CASE_DATA);
    if (typeof value !== "string" || parsed(value) === undefined) throw new Error(INVALID_CASE_DATA);
    incoming[key] = value;
  }
  return incoming;
}

export class CaseStore {
  private readonly overlay = new Map<string, string | typeof REMOVED>();

  constructor(
    private readonly storage: () => Storage | null = pageStorage,
    private readonly page: EventTarget = window,
  ) {}

  get(key: string): string | null {
    const held = this.overlay.get(key);
    if (held !== undefined) return held === REMOVED ? null : held;
    try {
      return this.storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  /** A machine-wide key that cannot be written throws; a case-scoped one never does. */
  set(key: string, text: string): void {
    if (!isCaseScopedKey(key)) {
      this.requireStorage().setItem(key, text);
      return;
    }
    this.overlay.set(key, text);
    try {
      this.storage()?.setItem(key, text);
    } catch {
      // The overlay holds it for the session, and the saved case keeps it.
    }
    this.changed();
  }

  remove(key: string): void {
    if (!isCaseScopedKey(key)) {
      this.requireStorage().removeItem(key);
      return;
    }
    this.overlay.set(key, REMOVED);
    try {
      this.storage()?.removeItem(key);
    } catch {
      // The overlay's mark is what every reader sees.
    }
    this.changed();
  }

  /** The case-scoped entries as they stand: the mirror's keys, then the overlay on top. */
  collect(): CaseEntries {
    const entries: CaseEntries = {};
    try {
      const storage = this.storage();
      const keys: string[] = [];
      for (let i = 0; storage && i < storage.length; i++) {
        const key = storage.key(i);
        if (key !== null && isCaseScopedKey(key)) keys.push(key);
      }
      for (const key of keys) {
        const value = this.get(key);
        if (value !== null) entries[key] = value;
      }
    } catch {
      // An unreadable mirror leaves the overlay.
    }
    for (const [key, value] of this.overlay) {
      if (value === REMOVED) delete entries[key];
      else entries[key] = value;
    }
    return entries;
  }

  /**
   * The entries a save writes into the case: as collected, with every saved
   * category that a bookmark of the case uses added to the case's own list, so
   * the case opens with its categories on a machine that never saved them.
   */
  collectForSave(): CaseEntries {
    const entries = this.collect();
    const completed = completedCategories(
      categoryList(parsed(entries[CASE_CATEGORIES_KEY])),
      categoryList(parsed(this.get(SAVED_CATEGORIES_KEY) ?? undefined)),
      usedCategoryIds(entries),
    );
    if (completed) entries[CASE_CATEGORIES_KEY] = categoriesText(completed);
    return entries;
  }

  /**
   * Replaces the case-scoped state by a saved case's entries. Bad data is
   * refused before anything is touched.
   */
  restore(entries: unknown): void {
    const incoming = checkedEntries(entries);

    for (const key of Object.keys(this.collect())) this.remove(key);

    // The saved categories of the machine that wrote the case only complete
    // the case's own list; the machine-wide list here is never replaced.
    const saved = incoming[SAVED_CATEGORIES_KEY];
    delete incoming[SAVED_CATEGORIES_KEY];
    if (saved !== undefined) {
      const caseList = CASE_CATEGORIES_KEY in incoming ? categoryList(parsed(incoming[CASE_CATEGORIES_KEY])) : categoryUnion(incoming);
      const completed = completedCategories(caseList, categoryList(parsed(saved)), usedCategoryIds(incoming), new Set(["important"]));
      incoming[CASE_CATEGORIES_KEY] = categoriesText(completed ?? caseList);
    }

    for (const [key, value] of Object.entries(incoming)) this.set(key, value);
  }

  clear(): void {
    this.restore({});
  }

  /**
   * After a save copied the case's stores into the saved case: tower-dump
   * entries point at the copies, and an entry still keyed by a store path
   * moves to the copy's path (a copy left under the old path would count twice).
   */
  remapStorePaths(paths: Record<string, string>, towerDumpWindowOpen: boolean): void {
    const moved = new Map(Object.entries(paths));
    if (!towerDumpWindowOpen) {
      for (const [key, text] of Object.entries(this.collect())) {
        if (!key.includes("tower-dump.v1")) continue;
        const value = parsed(text);
        if (!isPlainObject(value) || typeof value.store !== "string") continue;
        const copy = moved.get(value.store);
        if (copy !== undefined) this.set(key, JSON.stringify({ ...value, store: copy }));
      }
    }
    for (const [key, text] of Object.entries(this.collect())) {
      for (const [from, to] of moved) {
        if (from === "" || !key.endsWith(from)) continue;
        this.set(key.slice(0, key.length - from.length) + to, text);
        this.remove(key);
        break;
      }
    }
  }

  private requireStorage(): Storage {
    const storage = this.storage();
    if (!storage) throw new Error("Local storage is not available.");
    return storage;
  }

  private changed(): void {
    this.page.dispatchEvent(new Event(CASE_STATE_CHANGED));
  }
}

/** The page's one store. */
export const caseStore = new CaseStore();
