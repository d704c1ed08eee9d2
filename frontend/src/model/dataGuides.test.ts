// @vitest-environment node
import { describe, expect, test } from "vitest";
import { buildCaseFile } from "./case/buildCase";
import { APPLE_GUIDE, FACEBOOK_GUIDE, INSTAGRAM_GUIDE, SNAPCHAT_GUIDE, WHATSAPP_GUIDE } from "./builtInGuides";
import { isValidDataGuide, joinedDataGuides, mergeDataGuides } from "./dataGuides";
import type { CaseFile, DataGuide } from "./types";
import { asRecord } from "./values";

const guideOf = (source: string | undefined, ...names: string[]): DataGuide => ({
  ...(source ? { source } : {}),
  reports: Object.fromEntries(names.map((name) => [name, { sheet: name, fields: {} }])),
});

describe("mergeDataGuides", () => {
  test("the return's guide gains the built-in reports it lacks, named in its source", () => {
    const merged = mergeDataGuides(guideOf("Built in", "machines", "Emails"), guideOf("The return", "Machines"));
    expect(Object.keys(asRecord(merged?.reports))).toEqual(["Machines", "Emails"]);
    expect(merged?.source).toBe("The return; Emails from Built in");
    expect(mergeDataGuides(guideOf(undefined, "Emails"), guideOf(undefined, "Machines"))?.source).toBe("Return's data guide; Emails from Zarvo's built-in guide");
  });

  test("a return guide that has every built-in report is used unchanged", () => {
    const returned = guideOf("The return", " EMAILS ", "Machines");
    expect(mergeDataGuides(guideOf("Built in", "emails"), returned)).toBe(returned);
  });

  test.each<[string, unknown, unknown, unknown[], string | undefined]>([
    ["an empty return guide", guideOf("Built in", "A"), { reports: {} }, [], "Built in"],
    ["no built-in guide", undefined, guideOf("Return", "A"), [], "Return"],
    ["neither", null, { reports: [] }, [{ source: "x" }, guideOf("Fallback", "B")], "Fallback"],
    ["nothing valid at all", undefined, undefined, [], undefined],
  ])("%s: the first valid guide", (_, builtIn, returned, fallbacks, source) => {
    expect(mergeDataGuides(builtIn, returned, ...fallbacks)?.source).toBe(source);
  });

  test("an empty reports object is not a valid guide", () => {
    expect([isValidDataGuide({ reports: {} }), isValidDataGuide({ reports: { A: {} } }), isValidDataGuide("x")]).toEqual([false, true, false]);
  });
});

test("joined profiles take the incoming profile's guides first and show their merge", () => {
  const a = { returnDataGuide: guideOf("A's return", "Machines"), defaultDataGuide: guideOf("Built in", "Emails") };
  const b = { returnDataGuide: { reports: {} } };
  expect(joinedDataGuides(a, b)).toEqual({
    returnDataGuide: a.returnDataGuide,
    defaultDataGuide: a.defaultDataGuide,
    dataGuide: {
      ...a.returnDataGuide,
      source: "A's return; Emails from Built in",
      reports: { Machines: { sheet: "Machines", fields: {} }, Emails: { sheet: "Emails", fields: {} } },
    },
  });
  const shown = guideOf("Shown", "X");
  expect(joinedDataGuides({ dataGuide: shown }, {})).toEqual({ dataGuide: shown });
});

describe("built-in guides", () => {
  test.each<[string, DataGuide, number]>([
    ["Apple", APPLE_GUIDE, 8],
    ["Facebook", FACEBOOK_GUIDE, 24],
    ["Instagram", INSTAGRAM_GUIDE, 19],
    ["WhatsApp", WHATSAPP_GUIDE, 7],
    ["Snapchat", SNAPCHAT_GUIDE, 21],
  ])("%s names its reports; each field is keyed by position and header and the missing ones are noted", (_, guide, reports) => {
    const entries = Object.values(asRecord(guide.reports)).map(asRecord);
    expect(entries).toHaveLength(reports);
    for (const report of entries) {
      for (const [key, field] of Object.entries(asRecord(report.fields))) {
        const { position, header } = asRecord(field);
        expect(key).toBe(`${position}:${String(header).toLowerCase()}`);
      }
    }
  });

  test("positions, sheets and the examples of the providers' guides", () => {
    const registrations = asRecord(asRecord(APPLE_GUIDE.reports)["Registrations_Account"]);
    expect(Object.keys(asRecord(registrations.fields))).toEqual(["A:serial number", "B:imei number"]);
    expect(registrations.sheet).toBe("Registrations_Account");
    expect(registrations.notes).toEqual(["Zarvo's built-in guide explains 2 of this report's 39 fields; the return's own guide explains the others when it carries one."]);
    const ip = asRecord(asRecord(FACEBOOK_GUIDE.reports)["Registration Ip"]);
    expect(asRecord(ip.fields)).toMatchObject({ "1:registration ip": { header: "Registration IP", position: "1" } });
    expect(ip.notes).toEqual([]);
    const calls = asRecord(asRecord(SNAPCHAT_GUIDE.reports)["Call Logs"]);
    expect([calls.sheet, Object.keys(asRecord(calls.fields))[0]]).toEqual(["call_logs.csv", "1:call_id"]);
    expect(asRecord(asRecord(SNAPCHAT_GUIDE.reports)["Story"]).description).toBe("NO RESPONSIVE DATA FOUND");
  });
});

describe("guides of built profiles", () => {
  const built = (profile: Record<string, unknown>, result: Record<string, unknown> = {}) =>
    (buildCaseFile({ ...result, profiles: [profile] }) as CaseFile).providers.flatMap((group) => group.profiles)[0];

  test("a WhatsApp profile without a return guide shows the built-in one unchanged", () => {
    const profile = built({ provider: "whatsapp", phone_numbers: ["+15550100"] });
    expect([profile.dataGuide, profile.defaultDataGuide, profile.returnDataGuide]).toEqual([WHATSAPP_GUIDE, WHATSAPP_GUIDE, undefined]);
  });

  test.each([
    ["facebook", FACEBOOK_GUIDE],
    ["instagram", INSTAGRAM_GUIDE],
  ])("a Meta profile of %s gets that service's guide, merged into the return's", (service, builtIn) => {
    const returned = guideOf("The return", "Machines");
    const profile = built({ provider: "meta", meta_ids: ["1"], services: [service] }, { data_guide: returned });
    expect(profile.defaultDataGuide).toBe(builtIn);
    expect(profile.returnDataGuide).toEqual(returned);
    expect(Object.keys(asRecord(profile.dataGuide?.reports))[0]).toBe("Machines");
    expect(String(profile.dataGuide?.source)).toMatch(/^The return; Ncmec Reports, /);
  });

  test("a provider without a built-in guide has none", () => {
    const profile = built({ provider: "google", gaia_id: "1" });
    expect([profile.dataGuide, profile.defaultDataGuide]).toEqual([undefined, undefined]);
  });
});
