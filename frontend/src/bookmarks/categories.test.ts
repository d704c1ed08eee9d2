import { caseStore } from "../storage/caseStore";
import {
  bookmarkItem,
  bookmarksUsing,
  CASE_CATEGORIES_CHANGED,
  caseCategories,
  categoryProblem,
  COLOUR_INVALID,
  dropCategoryFromBookmarks,
  IMPORTANT,
  LABEL_MISSING,
  LABEL_TAKEN,
  newCategoryId,
  readCategoryList,
  SAVED_CATEGORIES_CHANGED,
  writeCaseCategories,
  writeSavedCategories,
} from "./categories";

const CASE_KEY = "zarvodesk.project-bookmark-categories.v1";
const SAVED_KEY = "zarvodesk.communication-bookmark-categories.v1";
const MESSAGES_KEY = "zarvodesk.communication-bookmarks.v1:meta:100";
const suspect = { id: "suspect", label: "Suspect", color: "#dc2626" };
const victim = { id: "victim", label: "Victim", color: "#16a34a" };

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
});

test.each<[string, string | null, string[]]>([
  ["nothing stored", null, ["important"]],
  ["unreadable text", "{", ["important"]],
  ["a bare list", JSON.stringify([suspect]), ["important", "suspect"]],
  ["important moved first", JSON.stringify({ categories: [suspect, { ...IMPORTANT, label: "Key" }] }), ["important", "suspect"]],
  ["entries without an id, and repeats, dropped", JSON.stringify({ categories: [{ label: "x" }, suspect, suspect, 7] }), ["important", "suspect"]],
])("a stored list: %s", (_, text, ids) => {
  expect(readCategoryList(text).map((c) => c.id)).toEqual(ids);
});

test("an unreadable label or colour is replaced, a kept label of important stays", () => {
  const list = readCategoryList(
    JSON.stringify([
      { id: "x", color: "red" },
      { ...IMPORTANT, label: "Key" },
    ]),
  );
  expect(list).toEqual([
    { ...IMPORTANT, label: "Key" },
    { id: "x", label: "x", color: "#64748b" },
  ]);
});

test("a case without a list of its own offers the saved one; its own list wins once written, and closing keeps the saved one", () => {
  const events: string[] = [];
  for (const e of [CASE_CATEGORIES_CHANGED, SAVED_CATEGORIES_CHANGED]) window.addEventListener(e, () => events.push(e));
  writeSavedCategories([suspect]);
  expect(caseCategories()).toEqual([IMPORTANT, suspect]);
  expect(JSON.parse(localStorage.getItem(SAVED_KEY)!)).toEqual({ schemaVersion: 1, categories: [IMPORTANT, suspect] });

  writeCaseCategories([victim]);
  expect(caseCategories()).toEqual([IMPORTANT, victim]);
  expect(events).toEqual([SAVED_CATEGORIES_CHANGED, CASE_CATEGORIES_CHANGED]);

  caseStore.clear();
  expect(localStorage.getItem(CASE_KEY)).toBeNull();
  expect(caseCategories()).toEqual([IMPORTANT, suspect]);
});

test.each<[string, string[], string]>([
  ["Suspect", [], "suspect"],
  ["  Person of Interest! ", [], "person-of-interest"],
  ["Suspect", ["suspect", "suspect-2"], "suspect-3"],
  ["???", [], "category"],
])("the id of %j among %j is %j", (label, taken, id) => {
  expect(
    newCategoryId(
      label,
      taken.map((t) => ({ id: t, label: t, color: "#000000" })),
    ),
  ).toBe(id);
});

test.each<[string, string, string | undefined, string | null]>([
  ["Witness", "#2563eb", undefined, null],
  ["  ", "#2563eb", undefined, LABEL_MISSING],
  ["suspect", "#2563eb", undefined, LABEL_TAKEN],
  ["SUSPECT", "#2563eb", "suspect", null],
  ["Witness", "blue", undefined, COLOUR_INVALID],
])("label %j colour %j (own id %j): %j", (label, color, ownId, problem) => {
  expect(categoryProblem([IMPORTANT, suspect], label, color, ownId)).toBe(problem);
});

describe("bookmarks that use a category", () => {
  beforeEach(() => {
    caseStore.set(MESSAGES_KEY, JSON.stringify({ categories: [], bookmarks: { m1: ["suspect", "important"], m2: "suspect", m3: ["victim"] } }));
    caseStore.set("zarvodesk.media-bookmarks.v1:meta:100", JSON.stringify({ bookmarks: { p1: ["suspect"] } }));
  });

  test("are counted across the readers' entries", () => {
    expect(bookmarksUsing("suspect")).toBe(3);
    expect(bookmarksUsing("victim")).toBe(1);
    expect(bookmarksUsing("witness")).toBe(0);
  });

  test("lose it when it goes; an item left with none is no longer bookmarked; other entries stay as they were", () => {
    const before = caseStore.get("zarvodesk.media-bookmarks.v1:meta:100");
    dropCategoryFromBookmarks("victim");
    expect(JSON.parse(caseStore.get(MESSAGES_KEY)!).bookmarks).toEqual({ m1: ["suspect", "important"], m2: "suspect" });
    expect(caseStore.get("zarvodesk.media-bookmarks.v1:meta:100")).toBe(before);
    dropCategoryFromBookmarks("suspect");
    expect(JSON.parse(caseStore.get(MESSAGES_KEY)!).bookmarks).toEqual({ m1: ["important"] });
    expect(bookmarksUsing("suspect")).toBe(0);
  });
});

describe("bookmarking an item", () => {
  test("files it once, and a category the case lacks is taken from the saved list into the case's", () => {
    writeSavedCategories([suspect]);
    writeCaseCategories([victim]);
    expect(bookmarkItem(MESSAGES_KEY, "m1", "suspect")).toBe(true);
    expect(bookmarkItem(MESSAGES_KEY, "m1", "suspect")).toBe(true);
    expect(bookmarkItem(MESSAGES_KEY, "m1", "important")).toBe(true);
    expect(caseCategories().map((c) => c.id)).toEqual(["important", "victim", "suspect"]);
    expect(JSON.parse(caseStore.get(MESSAGES_KEY)!).bookmarks).toEqual({ m1: ["suspect", "important"] });
  });

  test("a new case writes the saved list it offered as its own", () => {
    writeSavedCategories([suspect]);
    bookmarkItem(MESSAGES_KEY, "m1", "important");
    expect(JSON.parse(caseStore.get(CASE_KEY)!).categories).toEqual([IMPORTANT, suspect]);
  });

  test("into a category neither list knows does nothing", () => {
    expect(bookmarkItem(MESSAGES_KEY, "m1", "gone")).toBe(false);
    expect(caseStore.get(MESSAGES_KEY)).toBeNull();
    expect(caseStore.get(CASE_KEY)).toBeNull();
  });
});
