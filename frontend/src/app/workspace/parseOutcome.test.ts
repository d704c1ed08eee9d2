// @vitest-environment node
import { startCaseTemplate } from "../../model/caseFile";
import { durationText, leaveUnread, outcomeSummary, stripLine, withUnreadOf, withoutUnreadWarnings, type UnreadGroup } from "./parseOutcome";

test.each([
  [0, "0s"],
  [59.4, "59s"],
  [60, "1m"],
  [125, "2m 5s"],
  [3600, "1h 0m"],
  [7530, "2h 5m"],
])("%s seconds read %s", (seconds, text) => expect(durationText(seconds)).toBe(text));

test.each([
  [1, 0, 12, "One profile rebuilt in 12s."],
  [2, 1, 61, "2 profiles rebuilt, one profile added in 1m 1s."],
  [0, 3, 5, "3 profiles added in 5s."],
  [0, 0, 5, "No new profiles; records were added to the ones already here in 5s."],
])("summary of %i rebuilt and %i added", (rebuilt, added, seconds, text) => expect(outcomeSummary(rebuilt, added, seconds)).toBe(text));

test("the strip's line says how many files were not read", () => {
  expect(stripLine(null, 0)).toBe("Nothing was parsed.");
  expect(stripLine("3 profiles added in 5s.", 1)).toBe("3 profiles added in 5s. 1 file was not read.");
  expect(stripLine(null, 7)).toBe("Nothing was parsed. 7 files were not read.");
});

describe("unread folders", () => {
  const result = {
    unread_files: [
      { target: "/c/notes", name: "notes", count: 7, files: ["/c/notes/a.txt", "/c/notes/b.csv", "/c/notes/c", "/c/notes/d", "/c/notes/e", "/c/notes/f"], looks_like: null },
      { target: "/c/x.zip!Docs", name: "Docs", count: 1, files: ["/c/x.zip!Docs/y.pdf"], looks_like: "google" },
      { target: "", count: 3 },
    ],
    unread_providers: [{ id: "google", label: "Google" }, { id: "google", label: "Google" }, { id: "" }],
    read_through_copies: [{ path: "/c/Results - Encrypted/m.zip.gpg", reason: "an encrypted copy of Results - Decrypted/m.zip, which is read instead" }, { path: "/c/x.zip" }],
  };

  test("are collected one per folder, and a later result replaces a folder's group", () => {
    const first = withUnreadOf({ groups: [], providers: [] }, result);
    expect(first.groups.map((g) => [g.target, g.count, g.looksLike])).toEqual([
      ["/c/notes", 7, null],
      ["/c/x.zip!Docs", 1, "google"],
    ]);
    expect(first.providers).toEqual([{ id: "google", label: "Google" }]);
    const again = withUnreadOf(first, { unread_files: [{ target: "/c/notes", name: "notes", count: 2, files: [] }], read_through_copies: result.read_through_copies });
    expect(again.groups.map((g) => g.count)).toEqual([2, 1]);
    // Files read through their copies are kept apart, once each, and count as no unread file.
    expect(again.copies).toEqual([result.read_through_copies[0]]);
  });

  test("left unread they warn once per folder, and parsing a folder takes its warning away", () => {
    const groups: UnreadGroup[] = withUnreadOf({ groups: [], providers: [] }, result).groups;
    const warned = leaveUnread(startCaseTemplate(), groups);
    expect(warned.warnings).toEqual(["Not read by any parser: 7 files in notes: a.txt, b.csv, c, d, e, ...", "Not read by any parser: 1 file in Docs: y.pdf"]);
    expect(leaveUnread(warned, groups)).toBe(warned);
    expect(withoutUnreadWarnings(warned, [groups[1]]).warnings).toEqual([warned.warnings[0]]);
  });
});
