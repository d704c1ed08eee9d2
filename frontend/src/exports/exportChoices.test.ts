import type { CaseFile } from "../model/types";
import { profileOf } from "../test-fixtures/profile";
import { startCaseTemplate } from "../model/caseFile";
import {
  bookmarkFileCount,
  groupTick,
  readExportHeading,
  readHideRecipients,
  reducedCase,
  rememberExhibitOptions,
  selectedLine,
  type BookmarkChoice,
  type BookmarkMode,
} from "./exportChoices";
import type { ExportSelection } from "./selectionRegistry";

const choice = (profileKey: string, section: BookmarkChoice["section"], categoryId: string): BookmarkChoice => ({
  profileKey,
  section,
  categoryId,
});

describe("the number of files a bookmark export writes", () => {
  const bothInTwo = [choice("meta:1", "communications", "red"), choice("meta:1", "media", "red"), choice("meta:1", "communications", "blue"), choice("meta:1", "media", "blue")];
  test.each<[string, BookmarkChoice[], BookmarkMode, boolean, number]>([
    ["one report of everything", bothInTwo, "one-report", false, 1],
    ["one report split by type: one per ticked section", bothInTwo, "one-report", true, 2],
    ["one per category", bothInTwo, "individual", false, 2],
    ["one per category, split by type", bothInTwo, "individual", true, 4],
    ["one per category and account", [choice("meta:1", "emails", "red"), choice("google:2", "emails", "red")], "individual", false, 2],
    ["nothing ticked", [], "individual", true, 0],
  ])("%s", (_, choices, mode, split, files) => {
    expect(bookmarkFileCount(choices, mode, split)).toBe(files);
  });
});

test.each<[string[], string[], string]>([
  [["a", "b"], ["a", "b", "z"], "all"],
  [["a", "b"], ["b"], "some"],
  [["a", "b"], ["z"], "none"],
  [[], ["a"], "none"],
])("a group of %j with %j ticked is %s", (members, ticked, state) => {
  expect(groupTick(members, new Set(ticked))).toBe(state);
});

test("the reduced case keeps only ticked profiles and drops providers left empty", () => {
  const template = startCaseTemplate();
  const caseFile: CaseFile = {
    ...template,
    providers: [
      { key: "meta", displayName: "Meta", icon: "", profiles: [profileOf({ provider: "meta", id: "1" }), profileOf({ provider: "meta", id: "2" })] },
      { key: "google", displayName: "Google", icon: "", profiles: [profileOf({ provider: "google", id: "3" })] },
    ],
  };
  const reduced = reducedCase(caseFile, new Set(["meta:2"]));
  expect(reduced.providers.map((g) => [g.key, g.profiles.map((p) => p.id)])).toEqual([["meta", ["2"]]]);
  expect(caseFile.providers[0].profiles).toHaveLength(2);
});

test("the Export Selected line counts every item with thousands separators", () => {
  const entry = (profileLabel: string, n: number) => ({ profileLabel, itemIds: Array.from({ length: n }, (_, i) => String(i)) }) as ExportSelection;
  expect(selectedLine([entry("alice", 1)])).toBe("1 item selected in alice.");
  expect(selectedLine([entry("alice", 1200), entry("bob", 3)])).toBe("1,203 items selected in alice, bob.");
});

test("the exhibit heading is kept trimmed and removed when blank; hide-recipients is kept as 1 or not at all", () => {
  rememberExhibitOptions("  Case 24 exhibits ", true);
  expect([localStorage.getItem("zarvo.exportHeading"), localStorage.getItem("zarvo.exportHideRecipients")]).toEqual(["Case 24 exhibits", "1"]);
  expect([readExportHeading(), readHideRecipients()]).toEqual(["Case 24 exhibits", true]);
  rememberExhibitOptions("   ", false);
  expect([localStorage.getItem("zarvo.exportHeading"), localStorage.getItem("zarvo.exportHideRecipients")]).toEqual([null, null]);
  expect([readExportHeading(), readHideRecipients()]).toEqual(["", false]);
});
