// @vitest-environment node
import { describe, expect, test } from "vitest";
import { profileOf } from "../../test-fixtures/profile";
import { blankWorkspace } from "../caseFile";
import type { CaseAttribution } from "../returnAttribution";
import { combinationReports, combineSavedCases, newerCaseFor, parseOfPath, recordReturnParse, unionReturnParses, type SavedCasesCombination } from "./savedCases";
import type { CaseFile, Profile, ReturnParse } from "../types";

const parse = (path: string, parsedAt: string, version = "1.0.0"): ReturnParse => ({ path, parsedAt, version });

function caseOf(profiles: Profile[], sourcePaths: string[], returnParses: ReturnParse[]): CaseFile {
  return { ...blankWorkspace(), providers: [{ key: "meta", displayName: "Meta", icon: "", profiles }], sourcePaths, returnParses };
}

const attributed = (entries: [string, string[]][], unsure: string[] = []): CaseAttribution => ({
  returns: new Map(entries),
  unsure: new Set(unsure),
});

describe("return parses", () => {
  test("one entry per path, the latest; entries without path or time dropped", () => {
    expect(
      unionReturnParses(
        [parse("/r/A", "2024-01-01T00:00:00Z"), parse("", "2024-01-01T00:00:00Z"), parse("/r/b", "")],
        [parse("/R/a/", "2024-02-01T00:00:00Z", "2"), parse("/r/c", "2023-01-01T00:00:00Z")],
      ),
    ).toEqual([parse("/R/a/", "2024-02-01T00:00:00Z", "2"), parse("/r/c", "2023-01-01T00:00:00Z")]);
    const recorded = recordReturnParse(caseOf([], [], [parse("/r/a", "2030-01-01T00:00:00Z")]), "/r/a", "3", new Date("2024-01-01T00:00:00Z"));
    expect(recorded.returnParses).toEqual([parse("/r/a", "2030-01-01T00:00:00Z")]);
  });

  test("the parse of a path is the latest related one; the newer of two cases", () => {
    const first = caseOf([], [], [parse("/r/folder", "2024-01-01T00:00:00Z"), parse("/r/folder/inner", "2024-03-01T00:00:00Z")]);
    const second = caseOf([], [], [parse("/r/folder", "2024-02-01T00:00:00Z")]);
    expect(parseOfPath(first, "/r/folder")?.parsedAt).toBe("2024-03-01T00:00:00Z");
    expect(newerCaseFor(first, second, "/r/folder")).toBe("first");
    expect(newerCaseFor(second, first, "/r/folder")).toBe("second");
    expect(newerCaseFor(first, caseOf([], [], []), "/r/folder/inner/x")).toBe("first");
    expect(newerCaseFor(caseOf([], [], []), second, "/r/folder")).toBe("second");
    expect(newerCaseFor(first, second, "/r/elsewhere")).toBeUndefined();
    expect(newerCaseFor(second, { ...second }, "/r/folder")).toBe("first");
  });
});

describe("combining two saved cases", () => {
  const alice = (name: string) => profileOf({ id: "42", provider: "meta", displayName: name });

  test("two cases that parsed one return keep the newer profile and report it as replaced", () => {
    const older = caseOf([alice("Alice (old)")], ["/r/meta.zip"], [parse("/r/meta.zip", "2024-01-01T00:00:00Z", "0.9")]);
    const newer = caseOf([alice("Alice")], ["/r/meta.zip"], [parse("/r/meta.zip", "2024-05-06T07:00:00Z", "1.2")]);
    const sides = [older, newer].map((caseFile) => ({ caseFile, attribution: attributed([["meta:42", ["/r/meta.zip"]]]) }));
    const before = structuredClone([older, newer]);
    const result = combineSavedCases(sides[0], sides[1]);
    expect([older, newer]).toEqual(before);
    expect(result.first.providers[0].profiles).toEqual([]);
    expect(result.second.providers[0].profiles.map((p) => p.displayName)).toEqual(["Alice"]);
    expect(result.replaced).toEqual([{ profile: newer.providers[0].profiles[0], path: "/r/meta.zip", kept: newer.returnParses[0], dropped: older.returnParses[0] }]);
    expect(combinationReports([result])).toEqual([
      "One profile was in more than one case from the same return. The newer parse (parsed 2024-05-06 by Zarvo 1.2) was kept and the older left out: Alice.",
    ]);
  });

  test("mixed, undated and only in the older parse are kept and reported", () => {
    const first = caseOf(
      [alice("Alice"), profileOf({ id: "7", provider: "meta", profileIdLabel: "" }), profileOf({ id: "8", provider: "meta", displayName: "Carol" })],
      ["/r/shared", "/r/own"],
      [parse("/r/shared", "2024-01-01T00:00:00Z")],
    );
    const second = caseOf([alice("Alice"), profileOf({ id: "8", provider: "meta" })], ["/r/shared", "/r/undated"], [parse("/r/shared", "2024-02-01T00:00:00Z")]);
    const result = combineSavedCases(
      {
        caseFile: first,
        attribution: attributed([
          ["meta:42", ["/r/shared", "/r/own"]],
          ["meta:7", ["/r/shared"]],
          ["meta:8", ["/r/undated"]],
        ]),
      },
      {
        caseFile: second,
        attribution: attributed([
          ["meta:42", ["/r/shared"]],
          ["meta:8", ["/r/undated"]],
        ]),
      },
    );
    expect(result.first.providers[0].profiles.map((p) => p.id)).toEqual(["42", "7", "8"]);
    expect(result.second.providers[0].profiles.map((p) => p.id)).toEqual(["42", "8"]);
    expect(combinationReports([result])).toEqual([
      "One profile holds an older parse of a shared return together with a return the other case does not have, and could not be taken apart. Both parses were combined, so records may appear twice: Alice. Right-click and choose Reparse… to rebuild.",
      "For one profile neither case recorded when the shared return was parsed, so Zarvo could not tell which is newer and combined them: Carol. Right-click and choose Reparse… to rebuild.",
      "One profile is in the older parse of a shared return and not in the newer: Account 7. It was kept. If the newer parse was right to leave it out, remove it.",
    ]);
  });

  test("many names: six shown and the rest counted; plural texts", () => {
    const profiles = Array.from({ length: 8 }, (_, i) => profileOf({ id: String(i), displayName: `P${i}` }));
    const combination: SavedCasesCombination = {
      first: caseOf([], [], []),
      second: caseOf([], [], []),
      replaced: profiles.map((profile) => ({ profile, path: "/r" })),
      mixed: [],
      undated: [],
      onlyOlder: profiles.slice(0, 2),
    };
    expect(combinationReports([combination])).toEqual([
      "8 profiles were in more than one case from the same return. The newer parse was kept and the older left out: P0; P1; P2; P3; P4; P5; and 2 more.",
      "2 profiles are in the older parse of a shared return and not in the newer: P0; P1. They were kept. If the newer parse was right to leave them out, remove them.",
    ]);
  });
});
