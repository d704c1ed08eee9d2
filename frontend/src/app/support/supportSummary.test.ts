import { startCaseTemplate } from "../../model/caseFile";
import { profileOf } from "../../test-fixtures/profile";
import { caseSummaryOf, defaultSupportLogName, storePathsOf } from "./supportSummary";

test("store paths: every store text once, in the walk's order, cycles and long paths left out", () => {
  const shared = { messageStore: "/c/m.sqlite" };
  const cyclic: Record<string, unknown> = { ips: "/c/IP.SQLITE" };
  cyclic.self = cyclic;
  const long = `/${"x".repeat(1017)}.jsonl`; // 1,024 characters
  const longest = `/${"y".repeat(1016)}.jsonl`;
  expect(storePathsOf([{ a: shared, b: [shared, "/c/threads.JSONL", "/c/notes.txt", long, longest, 5, null], c: cyclic, d: "/c/m.sqlite" }])).toEqual([
    "/c/m.sqlite",
    "/c/IP.SQLITE",
    longest,
    "/c/threads.JSONL",
  ]);
  expect(storePathsOf([])).toEqual([]);
});

test("the case summary of an empty, never-saved workspace and of one with profiles", () => {
  expect(caseSummaryOf(startCaseTemplate(), null)).toEqual({
    open: false,
    caseName: null,
    caseId: null,
    saveState: "never saved",
    profiles: [],
  });
  const caseFile = {
    ...startCaseTemplate(),
    providers: [
      {
        key: "meta",
        displayName: "Meta",
        icon: "",
        profiles: [profileOf({ id: "1001", displayName: "", raw: { stores: { messages: "/r/messages.sqlite" } } }), profileOf({ id: "1002", displayName: "Jo" })],
      },
    ],
  };
  const summary = caseSummaryOf(caseFile, { id: "case-7", name: "Smith", changed: true });
  expect(summary).toMatchObject({ open: true, caseName: "Smith", caseId: "case-7", saveState: "changes not saved" });
  expect(summary.profiles).toEqual([
    { provider: "meta", profile: "1001", stores: ["/r/messages.sqlite"] },
    { provider: "meta", profile: "Jo", stores: [] },
  ]);
  expect(caseSummaryOf(caseFile, { id: "case-7", name: "Smith", changed: false }).saveState).toBe("saved");
});

test("the default file name is in local time with two-digit parts", () => {
  expect(defaultSupportLogName(new Date(2025, 2, 4, 9, 7))).toBe("Zarvo Support Log 2025-03-04 0907.zip");
});
