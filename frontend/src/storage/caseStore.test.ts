import { CASE_CATEGORIES_KEY, SAVED_CATEGORIES_KEY, isCaseScopedKey } from "./caseScope";
import { CASE_STATE_CHANGED, CaseStore, INVALID_CASE_DATA, type CaseEntries } from "./caseStore";

/** A local storage that can be told to refuse writes, like a full one. */
class MemoryStorage implements Storage {
  readonly map = new Map<string, string>();
  full = false;
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.full) throw new DOMException("quota", "QuotaExceededError");
    this.map.set(key, value);
  }
  removeItem(key: string) {
    if (this.full) throw new DOMException("quota", "QuotaExceededError");
    this.map.delete(key);
  }
  clear() {
    this.map.clear();
  }
}

let storage: MemoryStorage;
let page: EventTarget;
let changes: number;
let store: CaseStore;

beforeEach(() => {
  storage = new MemoryStorage();
  page = new EventTarget();
  changes = 0;
  page.addEventListener(CASE_STATE_CHANGED, () => changes++);
  store = new CaseStore(() => storage, page);
});

const bookmarks = (marks: Record<string, string | string[]>, categories?: unknown[]) => JSON.stringify({ categories: categories ?? [], bookmarks: marks });

test.each<[string, boolean]>([
  ["zarvodesk.communication-bookmarks.v1:meta:123", true],
  ["zarvodesk.meta-communication-bookmarks.v1:meta:1", true],
  ["zarvodesk.textnow-communications-bookmarks.v1:55", true],
  ["zarvodesk.email-bookmarks.v1:google:9:emails", true],
  ["zarvodesk.content-review-bookmarks.v1", true],
  [CASE_CATEGORIES_KEY, true],
  ["zarvodesk.filter-review-marks.v1:contacts", true],
  ["zarvodesk.device-combinations.v1:apple:1:imei", true],
  ["zarvodesk.map-places.v1", true],
  ["zarvodesk.map-places.v1:locations-legend", true],
  ["zarvodesk.map-drawings.v1:cellular", true],
  ["zarvodesk.saved-maps.v1", true],
  ["zarvodesk.profile-maps.v1:google:1", true],
  ["zarvodesk.cellular-map.v1", true],
  ["zarvodesk.tower-dump.v1:op:7:card", true],
  ["zarvodesk.profile-names.v1", true],
  ["zarvodesk.geofence.v1", true],
  // the family and its marker followed by anything but a colon
  ["zarvodesk.map-drawings.v1x", false],
  ["zarvodesk.map-drawings.v12:cellular", false],
  ["zarvodesk.saved-maps.v2", false],
  // the categories every new case offers stay on the machine
  [SAVED_CATEGORIES_KEY, false],
  // machine-wide keys that merely resemble a family
  ["zarvodesk.bookmark-shortcuts.v1", false],
  ["zarvodesk.map-place-size-defaults.v1", false],
  ["zarvodesk.theme-mode.v1", false],
  ["zarvo.geofence-filters.v1", false],
  ["zarvo.map-places.v1", false],
  ["quarnel.saved-maps.v1", false],
])("%s is case-scoped: %s", (key, scoped) => {
  expect(isCaseScopedKey(key)).toBe(scoped);
});

describe("reading and writing", () => {
  const caseKey = "zarvodesk.saved-maps.v1";
  const machineKey = "zarvodesk.theme-mode.v1";

  test("a case-scoped key goes to the overlay and the mirror, and tells the page", () => {
    store.set(caseKey, "[1]");
    expect([store.get(caseKey), storage.getItem(caseKey), changes]).toEqual(["[1]", "[1]", 1]);
    store.remove(caseKey);
    expect([store.get(caseKey), storage.getItem(caseKey), changes]).toEqual([null, null, 2]);
  });

  test("a full local storage never loses case state, and still tells the page", () => {
    storage.full = true;
    store.set(caseKey, "[1]");
    expect(store.get(caseKey)).toBe("[1]");
    expect(store.collect()).toEqual({ [caseKey]: "[1]" });
    expect(changes).toBe(1);
  });

  test("a key removed in the overlay stays removed even when the mirror could not forget it", () => {
    storage.map.set(caseKey, "[old]");
    storage.full = true;
    store.remove(caseKey);
    expect(storage.getItem(caseKey)).toBe("[old]");
    expect(store.get(caseKey)).toBeNull();
    expect(store.collect()).toEqual({});
  });

  test("a machine-wide key goes straight to local storage, its failure reaches the caller, nothing is announced", () => {
    store.set(machineKey, "light");
    expect(storage.getItem(machineKey)).toBe("light");
    storage.full = true;
    expect(() => store.set(machineKey, "dark")).toThrow();
    expect(() => store.remove(machineKey)).toThrow();
    expect(store.get(machineKey)).toBe("light");
    expect(changes).toBe(0);
  });

  test("without local storage, case state still holds and machine-wide writes fail", () => {
    const bare = new CaseStore(() => null, page);
    bare.set(caseKey, "[2]");
    expect(bare.get(caseKey)).toBe("[2]");
    expect(bare.get(machineKey)).toBeNull();
    expect(() => bare.set(machineKey, "light")).toThrow("Local storage is not available.");
  });

  test("collecting takes the mirror's case-scoped keys, then the overlay on top", () => {
    storage.map.set("zarvodesk.map-places.v1", "[1]");
    storage.map.set("zarvodesk.geofence.v1", "{}");
    storage.map.set(machineKey, "light");
    storage.map.set(SAVED_CATEGORIES_KEY, "[]");
    store.set("zarvodesk.map-places.v1", "[2]");
    store.remove("zarvodesk.geofence.v1");
    storage.full = true;
    store.set("zarvodesk.cellular-map.v1", "{}");
    expect(store.collect()).toEqual({ "zarvodesk.map-places.v1": "[2]", "zarvodesk.cellular-map.v1": "{}" });
  });
});

describe("restoring a saved case's entries", () => {
  beforeEach(() => {
    storage.map.set("zarvodesk.map-places.v1", '["old place"]');
    storage.map.set(SAVED_CATEGORIES_KEY, '[{"id":"mine"}]');
    storage.map.set("zarvodesk.theme-mode.v1", "light");
  });

  test.each<[string, unknown]>([
    ["a key that is not the case's", { "zarvodesk.theme-mode.v1": '"dark"' }],
    ["a value that is not JSON", { "zarvodesk.map-places.v1": "{places" }],
    ["a value that is not a text", { "zarvodesk.map-places.v1": [1] }],
    ["one bad entry among good ones", { "zarvodesk.saved-maps.v1": "[]", "zarvo.time-zone.v1": '"UTC"' }],
    ["entries that are not an object", ["zarvodesk.saved-maps.v1"]],
    ["no entries object at all", null],
  ])("%s is refused and nothing changes", (_, entries) => {
    const before = new Map(storage.map);
    expect(() => store.restore(entries)).toThrow(INVALID_CASE_DATA);
    expect(storage.map).toEqual(before);
    expect(store.get("zarvodesk.map-places.v1")).toBe('["old place"]');
    expect(changes).toBe(0);
  });

  test("the case's entries replace every case-scoped key; machine-wide keys stay", () => {
    store.set("zarvodesk.cellular-map.v1", "{}");
    store.restore({ "zarvodesk.saved-maps.v1": '["a"]' });
    expect(store.collect()).toEqual({ "zarvodesk.saved-maps.v1": '["a"]' });
    expect(storage.getItem("zarvodesk.map-places.v1")).toBeNull();
    expect(storage.getItem("zarvodesk.theme-mode.v1")).toBe("light");
    expect(storage.getItem(SAVED_CATEGORIES_KEY)).toBe('[{"id":"mine"}]');
  });

  test("clearing leaves no case-scoped key in local storage and keeps the saved categories", () => {
    store.set("zarvodesk.tower-dump.v1:operations", "[]");
    store.clear();
    expect([...storage.map.keys()].filter(isCaseScopedKey)).toEqual([]);
    expect(store.collect()).toEqual({});
    expect(storage.getItem(SAVED_CATEGORIES_KEY)).toBe('[{"id":"mine"}]');
  });

  const red = { id: "red", label: "Red", color: "#f00" };
  const blue = { id: "blue", label: "Blue", color: "#00f" };
  const important = { id: "important", label: "Important", color: "#fa0" };
  const unused = { id: "unused", label: "Unused", color: "#0f0" };
  const savedList = JSON.stringify({ categories: [red, blue, important, unused] });
  const caseList = (categories: unknown[]) => JSON.stringify({ schemaVersion: 1, categories });

  test.each<[string, CaseEntries, unknown[]]>([
    [
      "the case's own list gains the used categories it lacks, never 'important' or unused ones",
      {
        [CASE_CATEGORIES_KEY]: caseList([red]),
        "zarvodesk.communication-bookmarks.v1:meta:1": bookmarks({ m1: "red", m2: ["blue", "important"], m3: "unused-missing" }),
        [SAVED_CATEGORIES_KEY]: savedList,
      },
      [red, blue],
    ],
    [
      "without a case list, the entries' own category lists are joined by id, the later winning",
      {
        "zarvodesk.media-bookmarks.v1:meta:1": bookmarks({ a: "red" }, [{ ...red, label: "Old red" }]),
        "zarvodesk.email-bookmarks.v1:google:2:emails": bookmarks({ b: "red" }, [red]),
        [SAVED_CATEGORIES_KEY]: savedList,
      },
      [red],
    ],
    [
      "a bookmark inside a category list itself does not count as use",
      {
        [CASE_CATEGORIES_KEY]: JSON.stringify({ schemaVersion: 1, categories: [], bookmarks: { x: "blue" } }),
        [SAVED_CATEGORIES_KEY]: JSON.stringify({ categories: [blue], bookmarks: { y: "blue" } }),
      },
      [],
    ],
  ])("%s", (_, entries, expected) => {
    store.restore(entries);
    const written = JSON.parse(store.get(CASE_CATEGORIES_KEY)!);
    expect(written).toEqual({ schemaVersion: 1, categories: expected });
    // The saved categories of the machine that wrote the case are never taken over.
    expect(storage.getItem(SAVED_CATEGORIES_KEY)).toBe('[{"id":"mine"}]');
    expect(store.collect()).not.toHaveProperty(SAVED_CATEGORIES_KEY);
  });

  test("without the saved categories the case's list is taken as it is", () => {
    store.restore({ [CASE_CATEGORIES_KEY]: '{"categories":[]}' });
    expect(store.get(CASE_CATEGORIES_KEY)).toBe('{"categories":[]}');
  });
});

describe("collecting for a save", () => {
  test("categories the case's bookmarks use are added from this machine's saved ones", () => {
    storage.map.set(
      SAVED_CATEGORIES_KEY,
      JSON.stringify([
        { id: "red", label: "Red" },
        { id: "blue", label: "Blue" },
      ]),
    );
    store.set(CASE_CATEGORIES_KEY, JSON.stringify({ schemaVersion: 1, categories: [{ id: "blue", label: "Blue" }] }));
    store.set("zarvodesk.media-bookmarks.v1:meta:1", bookmarks({ a: ["red", "blue"] }));
    const entries = store.collectForSave();
    expect(JSON.parse(entries[CASE_CATEGORIES_KEY])).toEqual({
      schemaVersion: 1,
      categories: [
        { id: "blue", label: "Blue" },
        { id: "red", label: "Red" },
      ],
    });
    // What the page holds is left as it was; only the saved copy is completed.
    expect(JSON.parse(store.get(CASE_CATEGORIES_KEY)!).categories).toHaveLength(1);
  });

  test("with nothing missing the entries are the collected ones", () => {
    store.set("zarvodesk.media-bookmarks.v1:meta:1", bookmarks({ a: "red" }));
    expect(store.collectForSave()).toEqual(store.collect());
  });
});

describe("after a save copied the stores", () => {
  const moved = { "/work/stores/a.sqlite": "/cases/x.data/a.sqlite" };

  test("tower-dump entries point at the copies and path-keyed entries move to the copy's path", () => {
    store.set("zarvodesk.tower-dump.v1:op:1", JSON.stringify({ store: "/work/stores/a.sqlite", name: "North" }));
    store.set("zarvodesk.tower-dump.v1:op:2", JSON.stringify({ store: "/elsewhere.sqlite" }));
    store.set("zarvodesk.communication-bookmarks.v1:/work/stores/a.sqlite", "{}");
    store.remapStorePaths(moved, false);
    expect(store.collect()).toEqual({
      "zarvodesk.tower-dump.v1:op:1": JSON.stringify({ store: "/cases/x.data/a.sqlite", name: "North" }),
      "zarvodesk.tower-dump.v1:op:2": JSON.stringify({ store: "/elsewhere.sqlite" }),
      "zarvodesk.communication-bookmarks.v1:/cases/x.data/a.sqlite": "{}",
    });
  });

  test("an open tower-dump window keeps its operations as they are", () => {
    const op = JSON.stringify({ store: "/work/stores/a.sqlite" });
    store.set("zarvodesk.tower-dump.v1:op:1", op);
    store.remapStorePaths(moved, true);
    expect(store.get("zarvodesk.tower-dump.v1:op:1")).toBe(op);
  });
});
