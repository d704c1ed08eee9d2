import { caseStore } from "./caseStore";
import { migrateLegacySettings, readSetting, readTheme, settingKeys, textScaleFrom, writeSetting } from "./settings";

beforeEach(() => localStorage.clear());

test.each<[unknown, number]>([
  [null, 100],
  ["", 100],
  ["  ", 100],
  ["big", 100],
  ["Infinity", 100],
  ["87", 85],
  ["88", 90],
  ["200", 130],
  ["10", 85],
  [" 115 ", 115],
  [112.4, 110],
])("a stored text size of %j reads as %i", (stored, expected) => {
  expect(textScaleFrom(stored)).toBe(expected);
});

test.each<[string | null, string]>([
  ["light", "light"],
  ["dark", "dark"],
  ["Light", "dark"],
  [null, "dark"],
])("a stored theme of %j reads as %s", (stored, expected) => {
  if (stored !== null) localStorage.setItem(settingKeys.theme, stored);
  expect(readTheme()).toBe(expected);
});

test("a setting that cannot be written does not break its screen", () => {
  const set = vi.spyOn(caseStore, "set").mockImplementation(() => {
    throw new DOMException("quota", "QuotaExceededError");
  });
  expect(() => writeSetting(settingKeys.theme, "light")).not.toThrow();
  set.mockRestore();
  expect(readSetting(settingKeys.theme)).toBeNull();
});

describe("settings of an earlier version", () => {
  const enabled = settingKeys.instagramLookup;

  test.each<[string, Record<string, string>, string | null]>([
    ["the old switch is carried over", { "quarnel.instagram-lookup-enabled.v1": "false" }, "false"],
    ["the current switch wins over the old one", { "quarnel.instagram-lookup-enabled.v1": "true", [enabled]: "false" }, "false"],
    ["a lookup set up the old way stays on", { "zarvo.instagram-lookup-curl.v1": "curl -H x" }, "true"],
    ["the older curl key counts too", { "quarnel.instagram-lookup-curl.v1": "curl" }, "true"],
    ["a blank curl text is no lookup", { "quarnel.instagram-lookup-curl.v1": "  " }, null],
    ["a carried-over switch is not overridden by a curl text", { "quarnel.instagram-lookup-enabled.v1": "false", "zarvo.instagram-lookup-curl.v1": "curl" }, "false"],
    ["nothing to carry over", {}, null],
  ])("%s, and the old keys are gone", (_, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    migrateLegacySettings();
    expect(localStorage.getItem(enabled)).toBe(expected);
    const left = Object.keys(localStorage).filter((k) => k !== enabled);
    expect(left).toEqual([]);
  });
});
