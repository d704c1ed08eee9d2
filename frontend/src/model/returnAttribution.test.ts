// @vitest-environment node
import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { profileOf } from "../test-fixtures/profile";
import { blankWorkspace } from "./caseFile";
import { liveMerge, removePlannedProfiles, restorePlannedIds } from "./case/reparse";
import {
  attributeCase,
  attributeReturns,
  filesToLookFor,
  liesInside,
  parentFolder,
  pathsUsedOnlyBy,
  reparsePlan,
  returnPathKey,
  usedByAnotherProfile,
  type CaseAttribution,
} from "./returnAttribution";
import type { CaseFile, Profile } from "./types";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const sourced = (id: string, sources: unknown[], extra: Parameters<typeof profileOf>[0] = {}) => profileOf({ id, provider: "meta", raw: { sources }, ...extra });

function caseOf(profiles: Profile[], extra: Partial<CaseFile> = {}): CaseFile {
  return { ...blankWorkspace(), providers: [{ key: "meta", displayName: "Meta", icon: "", profiles }], ...extra };
}

const returnsOf = (caseFile: CaseFile) => caseFile.providers.flatMap((g) => g.profiles.map((p) => [p.id, p.sourceReturns]));

describe("return path keys", () => {
  test.each([
    ["C:/Cases/Return/", "c:\\cases\\return"],
    ["/home/jo/Returns/A", "\\home\\jo\\returns\\a"],
    ["\\\\server\\share\\r", "\\\\server\\share\\r"],
  ])("%s", (path, key) => expect(returnPathKey(path)).toBe(key));

  test("inside is by whole parts, in any case and slash", () => {
    expect(liesInside("/Cases/R1/file.zip", "/cases/r1")).toBe(true);
    expect(liesInside("/cases/r10/file.zip", "/cases/r1")).toBe(false);
    expect(liesInside("/cases/r1", "/cases/r1/")).toBe(false);
  });
});

describe("attributeReturns", () => {
  test("a folder of two returns gives each profile the return its files lie in", () => {
    const parsed = caseOf([
      sourced("a", [{ file: "/cases/folder/first/ret.zip!Instagram/records.html" }, "/cases/folder/first/other.zip"]),
      sourced("b", ["/cases/folder/Second/ret.zip!x.html"]),
    ]);
    const before = structuredClone(parsed);
    const attributed = attributeReturns(parsed, "/cases/folder/");
    expect(parsed).toEqual(before);
    expect(returnsOf(attributed)).toEqual([
      ["a", ["/cases/folder/first"]],
      ["b", ["/cases/folder/Second"]],
    ]);
  });

  test.each([
    ["a folder of one return stays the return", [["/cases/folder/only/a.zip"], ["/cases/folder/only/b.zip"]], ["/cases/folder", "/cases/folder"]],
    ["one sub-return when another profile has none", [["/cases/folder/only/a.zip"], []], ["/cases/folder/only", "/cases/folder"]],
    ["files in two returns give no sub-return", [["/cases/folder/x/a.zip", "/cases/folder/y/b.zip"], ["/cases/folder/x/c.zip"]], ["/cases/folder", "/cases/folder/x"]],
    ["a relative path with a separator is skipped", [["x/a.zip"], ["/cases/folder/y/b.zip"]], ["/cases/folder", "/cases/folder/y"]],
    ["Windows paths keep their separator", [["C:\\R\\one\\a.zip"], ["c:/r/two/b.zip"]], ["C:\\R\\one", "C:\\R\\two"]],
  ])("%s", (_name, files, expected) => {
    const root = String(files[0][0] ?? "").startsWith("C:") ? "C:\\R" : "/cases/folder";
    const attributed = attributeReturns(caseOf(files.map((list, i) => sourced(String(i), list))), root);
    expect(attributed.providers[0].profiles.map((p) => p.sourceReturns?.[0])).toEqual(expected);
  });
});

describe("attribution of a case", () => {
  const base = (profiles: Profile[]) => caseOf(profiles, { sourcePaths: ["/r/folder", "/r/other"] });

  test("returns a profile states are refined within a folder; the program is asked about the rest", async () => {
    shell.handle("returns_holding_files", () => [
      [false, true],
      [false, false],
    ]);
    const attribution = await attributeCase(
      base([
        sourced("a", ["/r/folder/one/x.zip"], { sourceReturns: ["/r/folder"] }),
        sourced("b", ["/r/folder/two/y.zip"], { sourceReturns: ["/r/folder"] }),
        sourced("c", ["/r/other/z.zip"]),
        sourced("d", ["/elsewhere/q.zip"]),
        profileOf({ id: "t", provider: "tdas", raw: {} }),
      ]),
    );
    expect(Object.fromEntries(attribution.returns)).toEqual({
      "meta:a": ["/r/folder/one"],
      "meta:b": ["/r/folder/two"],
      "meta:c": ["/r/other"],
      "meta:d": ["/r/folder", "/r/other"],
      "tdas:t": [],
    });
    expect([...attribution.unsure]).toEqual(["meta:d"]);
    expect(shell.callsOf("returns_holding_files")).toEqual([{ roots: ["/r/folder", "/r/other"], profiles: [["\\r\\other\\z.zip"], ["\\elsewhere\\q.zip"]] }]);
  });

  test("a failed lookup puts every unattributed profile in every return, unsure", async () => {
    shell.handle("returns_holding_files", () => {
      throw "failed";
    });
    const attribution = await attributeCase(base([sourced("c", ["/r/other/z.zip"])]));
    expect([attribution.returns.get("meta:c"), [...attribution.unsure]]).toEqual([["/r/folder", "/r/other"], ["meta:c"]]);
  });
});

describe("the reparse plan and what it uses", () => {
  const a = sourced("a", ["/r/one/a.zip!x.html", "/r/one/a.zip", "/r/one/a.zip!dir", "/r/one/b.zip!y.csv", "/elsewhere/z.zip"]);
  const b = sourced("b", ["/r/one/b.zip", "/r/two/c.zip"]);
  const c = sourced("c", ["/r/three/d.zip"]);
  const caseFile = caseOf([a, b, c], { sourcePaths: ["/r/two", "/r/one", "/r/three", "/r/one/inner"] });
  const attribution: CaseAttribution = {
    returns: new Map([
      ["meta:a", ["/r/one"]],
      ["meta:b", ["/r/one", "/r/two"]],
      ["meta:c", ["/r/three"]],
    ]),
    unsure: new Set(["meta:c"]),
  };

  test("chosen paths grow by the returns of the profiles they reach, in the case's order", () => {
    const plan = reparsePlan(caseFile, attribution, ["/r/one/inner", "/r/one"]);
    expect([plan.returns, plan.covered, plan.profiles.map((p) => p.profile.id)]).toEqual([["/r/two", "/r/one"], ["/r/one/inner"], ["a", "b"]]);
    expect(reparsePlan(caseFile, attribution, ["/r/three"]).profiles.map((p) => p.profile.id)).toEqual(["c"]);
  });

  test("a chosen path inside a return reaches a profile only when its sources lie in it", () => {
    expect(reparsePlan(caseFile, attribution, ["/r/one/nothing-here"]).profiles).toEqual([]);
  });

  test("the files to look for in a missing return, one per file", () => {
    const plan = reparsePlan(caseFile, attribution, ["/r/one"]);
    expect(filesToLookFor(plan, attribution, "/r/one")).toEqual(["/r/one/a.zip!x.html", "/r/one/b.zip!y.csv"]);
  });

  test("used by another profile, and the paths only one profile uses", () => {
    expect(usedByAnotherProfile(attribution, "/r/one/inner", "meta:a")).toBe(true);
    expect(usedByAnotherProfile(attribution, "/r/three", "meta:a")).toBe(true);
    expect(usedByAnotherProfile(attribution, "/r/three", "meta:c")).toBe(false);
    expect(pathsUsedOnlyBy(caseFile, attribution, "meta:b")).toEqual(["/r/two"]);
    expect(pathsUsedOnlyBy(caseFile, attribution, "meta:c")).toEqual([]);
  });

  test("removing the planned profiles and returns, then restoring their ids", () => {
    const plan = reparsePlan(caseFile, attribution, ["/r/one"]);
    const removed = removePlannedProfiles(caseFile, plan);
    expect([returnsOf(removed).map(([id]) => id), removed.sourcePaths]).toEqual([["c"], ["/r/three", "/r/one/inner"]]);
    const lookups = [{ looked_up_at: "t" }];
    const oldA = { ...a, raw: { ...a.raw, live_profile_lookups: lookups } };
    const planWithLookups = { ...plan, profiles: [{ providerKey: "meta", profile: oldA }, plan.profiles[1]] };
    const reparsed = caseOf([profileOf({ id: "a", provider: "meta" }), profileOf({ id: "B", provider: "meta" }), profileOf({ id: "new", provider: "meta" })]);
    const restored = restorePlannedIds(reparsed, planWithLookups);
    expect(restored.providers[0].profiles.map((p) => [p.id, p.raw.live_profile_lookups])).toEqual([
      ["a", lookups],
      ["b", undefined],
      ["new", undefined],
    ]);
  });
});

describe("live merge", () => {
  test("touched profiles from the result, the others from the live case; new live profiles kept unless taken out", () => {
    const lookups = [{ a: 1 }, { b: 2 }];
    const result = caseOf([
      profileOf({ id: "1", provider: "meta", displayName: "parsed" }),
      profileOf({ id: "2", provider: "meta", displayName: "stale" }),
      profileOf({ id: "3", provider: "meta" }),
    ]);
    const live = caseOf(
      [
        profileOf({ id: "1", provider: "meta", raw: { live_profile_lookups: lookups } }),
        profileOf({ id: "2", provider: "meta", displayName: "live" }),
        profileOf({ id: "4", provider: "meta" }),
        profileOf({ id: "5", provider: "meta" }),
      ],
      { caseDetails: { ...blankWorkspace().caseDetails, caseName: "Live" }, sourceRelocations: [{ from: "a", to: "b" }] },
    );
    live.providers.push({ key: "google", displayName: "Google", icon: "", profiles: [profileOf({ id: "g" })] });
    const merged = liveMerge(
      result,
      live,
      (p) => p.id === "1",
      (p) => p.id === "5",
    );
    expect(merged.providers.map((g) => [g.key, g.profiles.map((p) => [p.id, p.displayName])])).toEqual([
      [
        "meta",
        [
          ["1", "parsed"],
          ["2", "live"],
          ["4", ""],
        ],
      ],
      ["google", [["g", ""]]],
    ]);
    expect(merged.providers[0].profiles[0].raw.live_profile_lookups).toEqual(lookups);
    expect([merged.caseDetails.caseName, merged.sourceRelocations]).toEqual(["Live", [{ from: "a", to: "b" }]]);
  });
});

test.each([
  ["/cases/a.zip", "/cases"],
  ["/a.zip", null],
  ["C:\\cases\\a.zip", "C:\\cases"],
  ["C:\\a.zip", null],
  ["/cases/b/", "/cases"],
])("the folder above %s is %s", (path, parent) => {
  expect(parentFolder(path)).toBe(parent);
});
