// @vitest-environment node
import { expect, test } from "vitest";
import { exportNote, PHONE_RECORD_SECTIONS, phoneRecordCsvName, rangeNote, RECORD_SECTION_TITLES, tableNote, type LoadState } from "./recordStores";

test("the 20 phone-record tables end with Deleted and Source", () => {
  expect(PHONE_RECORD_SECTIONS).toHaveLength(20);
  for (const section of PHONE_RECORD_SECTIONS) expect(section.columns.slice(-2).map((c) => c.label)).toEqual(["Deleted", "Source"]);
  expect(RECORD_SECTION_TITLES.slice(-20).map(([key]) => key)).toEqual(PHONE_RECORD_SECTIONS.map((s) => s.key));
});

test.each<[number, number, LoadState, string, string]>([
  [
    1200,
    4500,
    "loading",
    "Loading 4,500 records... Search and filters cover the first 1,200 until they arrive.",
    "Reading every record from the store - Export CSV will be available when they have loaded",
  ],
  [
    1200,
    4500,
    "failed",
    "Only 1,200 of 4,500 records could be read from the store. Search and filters cover those 1,200.",
    "Not every record could be read from the store, so the table cannot be exported whole",
  ],
  [4500, 4500, "loading", "", ""],
  [10, 4500, "loaded", "", ""],
])("read %d of %d, %s: the table and export notes", (read, total, state, table, exported) => {
  expect([tableNote(read, total, state), exportNote(read, total, state)]).toEqual([table, exported]);
});

test.each<[number | undefined, LoadState, string]>([
  [undefined, "failed", "Only 10 of 2,000 records could be read from the store, and none of those is in the range."],
  [3, "failed", "Only 10 of 2,000 records could be read from the store, and none of those is in the range; the store counts 3 that are."],
  [undefined, "loading", "Loading 2,000 records... those in the range will show when they arrive."],
  [1, "loading", "Loading 2,000 records... 1 is in the range, and will show when they arrive."],
  [1500, "loading", "Loading 2,000 records... 1,500 are in the range, and will show when they arrive."],
])("the range note with %s in the range, %s", (inRange, state, note) => {
  expect(rangeNote(10, 2000, inRange, state)).toBe(note);
});

test.each([
  [{ displayName: 'Ann: "A/B" <x>?. ' }, "Web History", "Ann A B x-Web History.csv"],
  [{ displayName: " ", primaryIdentifier: "+1555\u0007\tphone..." }, "Notes", "+1555 phone-Notes.csv"],
  [{ id: "dev-1" }, "Calendar", "dev-1-Calendar.csv"],
  [{}, "Other Records", "Phone-Other Records.csv"],
])("the CSV name of %o's %s table", (profile, title, name) => {
  expect(phoneRecordCsvName(profile, title)).toBe(name);
});
