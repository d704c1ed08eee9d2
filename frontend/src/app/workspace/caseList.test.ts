import { describe, expect, test } from "vitest";
import { blankCaseDetails, blankWorkspace } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import { profileOf } from "../../test-fixtures/profile";
import { INVALID_CASE_DATA } from "../../storage/caseStore";
import { defaultMergeName, holdsOutdatedLyftParse, mergeCaseEntries, mergedDetails, mergedFromOf, mergedProcessingTime, openedCase, sortCases, type MergeSide } from "./caseList";
import type { SavedCaseMeta } from "../../storage/caseSave";
import { mergeSummary } from "./MergeDetails";

const meta = (id: string, updatedAt: string, name = id): SavedCaseMeta => ({
  id,
  name,
  createdAt: updatedAt,
  updatedAt,
  sourcePaths: [],
  providerCount: 0,
  profileCount: 0,
});

const withGroup = (key: string, displayName: string, profiles: Profile[], extra: Partial<CaseFile> = {}): CaseFile => ({
  ...blankWorkspace(),
  providers: [{ key, displayName, icon: "", profiles }],
  ...extra,
});

describe("the case list's order", () => {
  const cases = [meta("b", "2024-03-01T00:00:00Z"), meta("__unsaved_workspace__", "2024-05-01T00:00:00Z", "x"), meta("A", "2024-01-01T00:00:00Z")];
  test.each([
    ["newest", ["__unsaved_workspace__", "b", "A"]],
    ["oldest", ["A", "b", "__unsaved_workspace__"]],
    // By the name shown: the reserved id reads "Unsaved Workspace", letters without case.
    ["name", ["A", "b", "__unsaved_workspace__"]],
  ] as const)("%s", (sort, ids) => {
    expect(sortCases(cases, sort).map((c) => c.id)).toEqual(ids);
  });
});

describe("opening a case file", () => {
  const project = (extra: Record<string, unknown> = {}) => ({
    metadata: meta("Smith", "2024-01-01T00:00:00Z"),
    snapshot: { activeCase: { ...blankWorkspace(), caseDetails: blankCaseDetails() }, caseDetails: { ...blankCaseDetails(), caseName: "Smith" } },
    communicationBookmarks: { "zarvodesk.profile-names.v1": '{"meta:1":"Harbour"}' },
    ...extra,
  });

  test("takes the snapshot's details and the entries", () => {
    const opened = openedCase(project());
    expect(opened.caseFile.caseDetails.caseName).toBe("Smith");
    expect(opened.entries).toEqual({ "zarvodesk.profile-names.v1": '{"meta:1":"Harbour"}' });
    expect(opened.metadata.id).toBe("Smith");
  });

  test.each([
    ["no snapshot", { snapshot: null }, "The saved case holds no workspace to open."],
    ["no metadata", { metadata: { id: 3 } }, "The saved case has no readable name or id."],
    ["an entry that is not case work", { communicationBookmarks: { "zarvo.theme": "1" } }, INVALID_CASE_DATA],
    ["an entry that is not JSON", { communicationBookmarks: { "zarvodesk.profile-names.v1": "{" } }, INVALID_CASE_DATA],
  ])("refuses %s", (_what, extra, message) => {
    expect(() => openedCase(project(extra))).toThrow(message);
  });

  test("an older case's message bookmarks, keyed by store paths, are read back once under each store's place", () => {
    const store = (path: string) => ({ path, count: 2 });
    const active = withGroup("meta", "Meta", [
      profileOf({ id: "42", provider: "meta", raw: { meta_message_store: store("/cases/New.data/index-b.sqlite") } }),
      profileOf({ id: "7", provider: "discord", raw: { discord_message_store: store("/cases/New.data/index-d.sqlite") } }),
      profileOf({ id: "9", provider: "media", raw: { media_message_store: store("/cases/New.data/index-m.sqlite") } }),
    ]);
    const key = (owner: string) => `zarvodesk.communication-bookmarks.v1:${owner}`;
    const filed = (bookmarks: Record<string, unknown>) => JSON.stringify({ categories: [{ id: "important" }], bookmarks });
    const opened = openedCase(
      project({
        snapshot: { activeCase: active },
        communicationBookmarks: {
          // Left by the save out of the Unsaved Workspace and by a rename: m1 was taken off since.
          [key("/work/__unsaved_workspace__.data/index-a.sqlite")]: filed({ m1: ["important"] }),
          [key("/cases/Smith.data/index-b.sqlite")]: filed({ m1: ["important"], m2: ["important"] }),
          [key("/cases/New.data/index-b.sqlite")]: filed({ m2: ["important"] }),
          // A store's path and its place, both held: one entry of both.
          [key("/cases/New.data/index-d.sqlite")]: filed({ d1: ["important"] }),
          [key("discord:7:discord_message_store")]: filed({ d1: ["suspect"], d2: ["important"] }),
          // No reader files this store's bookmarks under its place; a profile without a store files under itself.
          [key("/cases/New.data/index-m.sqlite")]: filed({ x: ["important"] }),
          [key("meta:42")]: filed({ i1: ["important"] }),
          "zarvodesk.media-bookmarks.v1:meta:42": filed({ p1: ["important"] }),
        },
      }),
    );
    expect(Object.fromEntries(Object.entries(opened.entries).map(([k, text]) => [k, JSON.parse(text).bookmarks]))).toEqual({
      [key("meta:42:meta_message_store")]: { m2: ["important"] },
      [key("discord:7:discord_message_store")]: { d1: ["suspect", "important"], d2: ["important"] },
      [key("/cases/New.data/index-m.sqlite")]: { x: ["important"] },
      [key("meta:42")]: { i1: ["important"] },
      "zarvodesk.media-bookmarks.v1:meta:42": { p1: ["important"] },
    });
  });

  test.each([
    [{ lyft_rides: [] }, true],
    [{ lyft_parser_revision: 9 }, true],
    [{ lyft_parser_revision: 10, lyft_rides: [] }, false],
    [{ other: 1 }, false],
  ])("a Lyft profile with %o is outdated: %s", (raw, outdated) => {
    expect(holdsOutdatedLyftParse(withGroup("lyft", "Lyft", [profileOf({ provider: "lyft", raw })]))).toBe(outdated);
  });
});

describe("the records of a merge", () => {
  test.each([
    [["A", "B"], "Merged - A + B"],
    [["A", "B", "C"], "Merged - A + B + C"],
    [["A", "B", "C", "D"], "Merged - A + B + 2 more"],
    [["Case: one", "Two?"], "Merged - Case - one + Two"],
  ])("default name of %o", (names, expected) => {
    expect(defaultMergeName(names)).toBe(expected);
  });

  test("merged cases: earlier merges first, by id once, then each case with its profiles", () => {
    const alice = profileOf({ provider: "meta", id: "1", displayName: "Alice", profileIdLabel: "Instagram ID" });
    const bare = profileOf({ provider: "meta", id: "2", displayName: "", primaryIdentifier: "", profileIdLabel: "Facebook ID" });
    const sides: MergeSide[] = [
      { meta: meta("M", ""), caseFile: withGroup("meta", "Meta", [alice], { mergedFrom: [{ id: "old", name: "Old" }] }), entries: {} },
      { meta: meta("N", ""), caseFile: withGroup("meta", "", [bare], { mergedFrom: [{ id: "old", name: "Old again" }] }), entries: {} },
    ];
    expect(mergedFromOf(sides)).toEqual([
      { id: "old", name: "Old" },
      { id: "M", name: "M", profiles: [{ provider: "Meta", name: "Alice", idLabel: "Instagram ID", id: "1" }] },
      { id: "N", name: "N", profiles: [{ provider: bare.providerLabel || "meta", name: "", idLabel: "Facebook ID", id: "2" }] },
    ]);
  });

  test("details: distinct values without case, first title, notes apart; processing times rounded, never below 0", () => {
    const details = [
      { ...blankCaseDetails(), caseNumber: "24-1", agency: "PD", investigator: "Kim", notes: "one" },
      { ...blankCaseDetails(), caseNumber: "24-1 ", agency: "pd", investigator: "Lee", investigatorTitle: "Detective", notes: " " },
      { ...blankCaseDetails(), caseNumber: "24-2", notes: "two" },
    ];
    expect(mergedDetails(details, "Merged")).toMatchObject({
      caseNumber: "24-1, 24-2",
      agency: "PD",
      investigator: "Kim, Lee",
      investigatorTitle: "Detective",
      caseName: "Merged",
      notes: "one\n\ntwo",
    });
    const timed = (seconds: number) => ({ ...blankWorkspace(), dashboardSummary: { processingTimeSeconds: seconds, sourceSizeBytes: 9 } });
    expect(mergedProcessingTime([timed(1.6), timed(-5), timed(Number.NaN), timed(3)])).toBe(5);
  });

  test("case work: one side's keys as they are; both sides' merged deeply, the first winning plain values", () => {
    const first = {
      "zarvodesk.a.v1": JSON.stringify({ bookmarks: [{ id: 1, c: "x" }, "same"], label: "first", nested: { keep: 1 } }),
      "zarvodesk.only-first.v1": "1",
      "zarvodesk.broken.v1": "{",
    };
    const second = {
      "zarvodesk.a.v1": JSON.stringify({ bookmarks: [{ id: 1, c: "y" }, { messageId: "m2" }, "same"], label: "second", nested: { more: 2 } }),
      "zarvodesk.only-second.v1": "2",
      "zarvodesk.broken.v1": "{}",
    };
    const merged = mergeCaseEntries(first, second);
    expect(JSON.parse(merged["zarvodesk.a.v1"])).toEqual({
      bookmarks: [{ id: 1, c: "x" }, "same", { messageId: "m2" }],
      label: "first",
      nested: { keep: 1, more: 2 },
    });
    expect(merged["zarvodesk.only-first.v1"]).toBe("1");
    expect(merged["zarvodesk.only-second.v1"]).toBe("2");
    expect(merged["zarvodesk.broken.v1"]).toBe("{");
  });
});

test.each([
  [[{ id: "a", name: "A", profiles: [] }], "1 case, 0 profiles"],
  [
    [
      { id: "a", name: "A", profiles: [{ provider: "Meta", name: "", idLabel: "ID", id: "1" }] },
      { id: "b", name: "B", profiles: [] },
    ],
    "2 cases, 1 profile",
  ],
  // Cases merged before profile lists were recorded give no profile count.
  [
    [
      { id: "a", name: "A", profiles: [] },
      { id: "b", name: "B" },
    ],
    "2 cases",
  ],
])("merge summary of %o", (mergedFrom, text) => {
  expect(mergeSummary(mergedFrom)).toBe(text);
});
