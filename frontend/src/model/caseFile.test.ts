// @vitest-environment node
import { profileOf } from "../test-fixtures/profile";
import {
  addParseDuration,
  blankWorkspace,
  hasProfiles,
  newProfileKeys,
  readProfileNames,
  restoreProcessingTime,
  sameSearchTerm,
  startCaseTemplate,
  withProfileName,
} from "./caseFile";
import { PROVIDER_TABLE, providerDisplayName, providerInfo } from "./providers";
import { citationText, sameSource, toSourceRef } from "./sourceRef";
import type { CaseFile } from "./types";

const NOW = new Date(Date.UTC(2025, 1, 3, 4, 5, 6));

describe("empty cases", () => {
  test("the start template holds twelve empty groups with their table names", () => {
    const start = startCaseTemplate(NOW);
    expect(start.providers.map((group) => [group.key, group.displayName, group.icon])).toEqual([
      ["apple", "APPLE", "A"],
      ["google", "GOOGLE", "G"],
      ["meta", "META", "M"],
      ["whatsapp", "WHATSAPP", "WA"],
      ["textnow", "TEXTNOW", "TN"],
      ["tiktok", "TIKTOK", "TT"],
      ["snapchat", "SNAPCHAT", "SC"],
      ["discord", "DISCORD", "DC"],
      ["x", "X", "X"],
      ["kick", "KICK", "KI"],
      ["lyft", "LYFT", "LY"],
      ["media", "Media", "ME"],
    ]);
    expect(start.caseDetails).toEqual({ caseNumber: "", caseName: "", agency: "", investigator: "", notes: "" });
    expect(hasProfiles(start)).toBe(false);
  });

  test("the blank workspace keeps the given details and holds fifteen groups", () => {
    const details = { caseNumber: "24-001", caseName: "Harbor", agency: "County", investigator: "Det. Ray", notes: "" };
    const blank = blankWorkspace(details, NOW);
    expect(blank.providers.map((group) => group.key)).toEqual([
      "apple",
      "google",
      "meta",
      "whatsapp",
      "textnow",
      "tiktok",
      "snapchat",
      "discord",
      "x",
      "kick",
      "lyft",
      "berla",
      "flock",
      "mobile_device",
      "media",
    ]);
    expect(blank).toMatchObject({
      caseDetails: details,
      searchTerms: [],
      warnings: [],
      connections: [],
      dashboardSummary: { processingTimeSeconds: 0 },
      sourcePaths: [],
      updatedAt: "2025-02-03T04:05:06.000Z",
    });
    expect(blank.createdAt).toBeUndefined();
    expect(blank.caseDetails).not.toBe(details);
    expect(blankWorkspace(undefined, NOW).caseDetails.caseName).toBe("");
  });
});

describe("provider table", () => {
  test("an unknown key is shown as UNKNOWN", () => {
    expect(providerDisplayName("myspace")).toBe("UNKNOWN");
    expect(providerDisplayName("tdas")).toBe("TD / AS RESULTS");
  });

  test("keys are unique; Flock and Flow share an icon text", () => {
    expect(new Set(PROVIDER_TABLE.map((info) => info.key)).size).toBe(PROVIDER_TABLE.length);
    expect([providerInfo("flock")?.icon, providerInfo("flow")?.icon]).toEqual(["FL", "FL"]);
  });
});

test("keys a newer case holds that the older one does not", () => {
  const withProfiles = (...ids: string[]): CaseFile => {
    const start = startCaseTemplate(NOW);
    return {
      ...start,
      providers: start.providers.map((group) => (group.key === "google" ? { ...group, profiles: ids.map((id) => profileOf({ id, provider: "google" })) } : group)),
    };
  };
  expect([...newProfileKeys(withProfiles("1"), withProfiles("1", "2"))]).toEqual(["google:2"]);
  expect(hasProfiles(withProfiles("1"))).toBe(true);
});

describe("the investigator's profile names", () => {
  test("a long name is cut to 120 characters, never inside a character", () => {
    const names = withProfileName({}, "meta:1", `  ${"a".repeat(150)}  `);
    expect(names?.["meta:1"]).toHaveLength(120);
    const emoji = withProfileName({}, "meta:1", "😀".repeat(130));
    expect(Array.from(emoji?.["meta:1"] ?? "")).toHaveLength(120);
    expect(emoji?.["meta:1"]).toBe("😀".repeat(120));
  });

  test("a blank name removes the entry, and removing the last one leaves nothing", () => {
    const names = { "meta:1": "Boss", "google:2": "Sister" };
    expect(withProfileName(names, "meta:1", "   ")).toEqual({ "google:2": "Sister" });
    expect(withProfileName({ "meta:1": "Boss" }, "meta:1", "")).toBeUndefined();
    expect(names).toEqual({ "meta:1": "Boss", "google:2": "Sister" });
  });

  test("stored names are read with anything unusable dropped", () => {
    expect(readProfileNames({ "a:1": " Boss ", "a:2": "", "a:3": 7 })).toEqual({ "a:1": "Boss" });
    expect(readProfileNames("not an object")).toEqual({});
    expect(readProfileNames(["x"])).toEqual({});
  });
});

describe("processing time", () => {
  const measured: CaseFile = {
    ...startCaseTemplate(NOW),
    dashboardSummary: { processingTimeSeconds: 10, sourceSizeBytes: 5, sourceSizePaths: ["/r.zip"] },
  };

  test.each([
    [2.6, 13],
    [2.4, 12],
    [-5, 10],
    [Number.NaN, 10],
  ])("adding a parse of %s s gives %s s and drops the measured source size", (seconds, total) => {
    expect(addParseDuration(measured, seconds).dashboardSummary).toEqual({ processingTimeSeconds: total });
    expect(measured.dashboardSummary.processingTimeSeconds).toBe(10);
  });

  test("restoring raises to a larger known duration and otherwise leaves the case as it is", () => {
    expect(restoreProcessingTime(measured, 41.7).dashboardSummary).toEqual({
      processingTimeSeconds: 42,
      sourceSizeBytes: 5,
      sourceSizePaths: ["/r.zip"],
    });
    expect(restoreProcessingTime(measured, 9)).toBe(measured);
    expect(restoreProcessingTime(measured, 10.2)).toBe(measured);
  });
});

test("search terms are the same after trimming, lower-casing and collapsing white space", () => {
  expect(sameSearchTerm({ type: " Email ", value: "A@X.com" }, { type: "email", value: "a@x.com " })).toBe(true);
  expect(sameSearchTerm({ type: "name", value: "John  Smith" }, { type: "name", value: "john smith" })).toBe(true);
  expect(sameSearchTerm({ type: "phone", value: "1" }, { type: "email", value: "1" })).toBe(false);
});

describe("source references", () => {
  test("the citation joins the present parts in their fixed order", () => {
    const ref = toSourceRef({
      provider: "Google",
      notes: "from the export",
      field_name: "Email",
      row_id: "r-9",
      page: 2,
      row_number: "14",
      table_name: "Accounts",
      worksheet: "Subscriber",
      file_name: "subscriber.xlsx",
    });
    expect(ref?.provider).toBe("google");
    expect(citationText(ref)).toBe("subscriber.xlsx | Subscriber | Table: Accounts | row 14 | page 2 | Row: r-9 | Column: Email | from the export");
  });

  test("camel-case descriptors, plain file names and a page of 0", () => {
    expect(toSourceRef({ fileName: "a.csv", rowNumber: 3, page: 0 }, "meta")).toEqual({
      provider: "meta",
      fileName: "a.csv",
      rowNumber: 3,
    });
    expect(toSourceRef(" records.html ", "meta")).toEqual({ provider: "meta", fileName: "records.html" });
    expect(toSourceRef("")).toBeUndefined();
    expect(toSourceRef(["a"])).toBeUndefined();
  });

  test("references are the same when their citations match ignoring case; empty ones never are", () => {
    expect(sameSource({ provider: "a", fileName: "X.csv", rowNumber: 1 }, { provider: "b", fileName: "x.CSV", rowNumber: 1 })).toBe(true);
    expect(sameSource({ provider: "a", fileName: "x.csv" }, { provider: "a", fileName: "x.csv", rowNumber: 1 })).toBe(false);
    expect(sameSource({ provider: "a" }, { provider: "a" })).toBe(false);
  });
});
