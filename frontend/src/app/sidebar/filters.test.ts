// @vitest-environment node
import { profileOf } from "../../test-fixtures/profile";
import type { Profile, ProviderGroup } from "../../model/types";
import { boundToUtc, dateRangeOf, holdsPhone, listedGroups, passesFilters, phoneQuery, profileTimes } from "./filters";

describe("the ten-digit phone rule", () => {
  test.each([
    ["(555) 010-0001", "5550100001"],
    ["+1 555.010.0001", "5550100001"],
    ["15550100001", "5550100001"],
    ["25550100001", ""],
    ["555 010 000", ""],
    ["555-010-0001 x", ""],
  ])("%s reads as %j", (typed, digits) => expect(phoneQuery(typed)).toBe(digits));

  test.each([
    ["+1 555 010 0001", true],
    ["tel +1.555.010.0001 home", true],
    ["(555) 010-0001", true],
    ["5550100001", true],
    ["+44 2055501000019", false],
    ["15550100001", false],
    ["555010000123", false],
  ])("%s holds it: %s", (text, held) => expect(holdsPhone(text, "5550100001")).toBe(held));
});

describe("a bound typed in the case zone, in UTC", () => {
  test.each([
    ["2024-07-01T12:00", "UTC", "2024-07-01T12:00:00"],
    ["2024-07-01T12:00:30", "America/New_York", "2024-07-01T16:00:30"],
    ["2024-01-15T23:30:00", "America/Los_Angeles", "2024-01-16T07:30:00"],
    // Just after the spring change: the offset in force then, not the one of the naive reading.
    ["2024-03-10T03:30:00", "America/Chicago", "2024-03-10T08:30:00"],
    ["2024-11-03T00:30:00", "America/Denver", "2024-11-03T06:30:00"],
  ])("%s in %s is %s", (local, zone, utc) => expect(boundToUtc(local, zone)).toBe(utc));

  test.each(["2024-07-01", "07/01/2024 12:00", "2024-13-01T00:00", "2024-07-01T25:00", ""])("%j gives no bound", (text) => expect(boundToUtc(text, "UTC")).toBeUndefined());

  test("a set bound that does not read turns the range off; empty ends are open", () => {
    expect(dateRangeOf("nonsense", "", "UTC")).toBeNull();
    expect(dateRangeOf("", "2024-01-01T00:00:00", "UTC")).toEqual({ end: Date.UTC(2024, 0, 1) });
  });
});

describe("the times a profile holds", () => {
  test("date texts anywhere and epoch numbers only under time-named fields", () => {
    const profile = profileOf({
      raw: {
        note: "2023-03-01 08:00:00 UTC",
        sentence: "Seen on 2019-03-01 08:00:00 UTC",
        nested: [{ created_at: 1_700_000_000 }, { login: 1_600_000_000_000 }],
        count: 1_650_000_000,
        version: "17.1",
        month: "March 5, 2022",
        day_first: "05/03/2021",
        far: { sent: 5_000_000_000_000 },
      },
    });
    const times = [...profileTimes(profile).times].sort();
    expect(times).toEqual([Date.UTC(2023, 2, 1, 8), 1_700_000_000_000, 1_600_000_000_000, new Date(2022, 2, 5).getTime(), new Date(2021, 4, 3).getTime()].sort());
  });
});

const store = { path: "/runs/1/messages.sqlite", count: 3 };
const dated = (id: string, when: string, extra = {}) => profileOf({ id, displayName: id, raw: { when, ...extra } });

describe("which profiles the filters leave", () => {
  const range = dateRangeOf("2024-01-01T00:00:00", "2024-12-31T23:59:59", "UTC");
  test.each<[string, Profile, boolean]>([
    ["a date inside the range", dated("a", "2024-05-05 10:00:00 UTC"), true],
    ["only dates outside, no stores", dated("b", "2020-05-05 10:00:00 UTC"), false],
    ["only dates outside, with stores", dated("c", "2020-05-05 10:00:00 UTC", { meta_message_store: store }), false],
    ["stores and no dates at all", profileOf({ id: "d", raw: { meta_message_store: store } }), true],
    ["stores and a span around the range", profileOf({ id: "e", raw: { first: "2023-01-01", last: "2025-01-01", ip_log_store: store } }), true],
    ["no dates and no stores", profileOf({ id: "f", raw: {} }), false],
  ])("%s: %s", (_, profile, kept) => expect(passesFilters(profile, { search: "", range })).toBe(kept));

  test("the shown profile stays whatever the filters say", () => {
    const hidden = dated("b", "2020-05-05 10:00:00 UTC");
    expect(passesFilters(hidden, { search: "nothing like it", range, bookmarkedOnly: true, shownKey: "google:b" })).toBe(true);
  });

  test("search: the profile's text ignoring case, the phone rule, or a message search match of exactly this text", () => {
    const alice = profileOf({ id: "1", displayName: "Alice", contact: { phoneNumbers: ["+1 555 010 0001"] } });
    const frank = profileOf({ id: "2", displayName: "Frank", contact: { phoneNumbers: ["+44 2055501000019"] } });
    expect(passesFilters(alice, { search: "ALI" })).toBe(true);
    expect(passesFilters(alice, { search: "(555) 010-0001" })).toBe(true);
    expect(passesFilters(frank, { search: "(555) 010-0001" })).toBe(false);
    expect(passesFilters(frank, { search: "zebra" })).toBe(false);
    expect(passesFilters(frank, { search: "zebra", messageMatches: new Set(["google:2"]) })).toBe(true);
  });

  test("bookmarked only leaves out profiles without bookmarks", () => {
    const profile = profileOf({ id: "1" });
    expect(passesFilters(profile, { search: "", bookmarkedOnly: true, hasBookmarks: () => false })).toBe(false);
    expect(passesFilters(profile, { search: "", bookmarkedOnly: true, hasBookmarks: () => true })).toBe(true);
  });
});

describe("the listed groups", () => {
  const group = (key: string, displayName: string, names: string[]): ProviderGroup => ({
    key,
    displayName,
    icon: "",
    profiles: names.map((name, i) => profileOf({ provider: key, id: `${key}-${i}`, displayName: name })),
  });

  test("carriers first in their own order with tdas last, then the others by name; empty groups are not shown", () => {
    const providers = [
      group("tdas", "TD / AS RESULTS", ["dump"]),
      group("meta", "META", ["user10", "User2", "émile"]),
      group("verizon", "VERIZON", ["line"]),
      group("apple", "APPLE", []),
      group("att", "AT&T", ["line"]),
      group("discord", "DISCORD", ["d"]),
    ];
    const listed = listedGroups({ providers }, { search: "" });
    expect(listed.map((g) => g.key)).toEqual(["att", "verizon", "tdas", "discord", "meta"]);
    expect(listed.find((g) => g.key === "meta")!.profiles.map((p) => p.displayName)).toEqual(["émile", "User2", "user10"]);
  });
});
