// @vitest-environment node
import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../shell/mock";
import { flush } from "../test/flush";
import { profileOf } from "../test-fixtures/profile";
import { adjustSections, cacheKeyOf, communicationApps, countProfileInRange, inMemoryCounts, inRangeTest, NO_RANGE_RESULT, RangeCountCache, type RangeBounds } from "./rangeCounts";

let shell: MockShell;
let cache: RangeCountCache;
beforeEach(() => {
  shell = installMockShell();
  cache = new RangeCountCache();
});

const JUNE: RangeBounds = { from: "2024-06-01T00:00:00", to: "2024-06-30T23:59:59" };

describe("in-memory counts", () => {
  test.each([
    ["the end's last millisecond counts", "2024-06-30T23:59:59.999Z", true],
    ["one millisecond later does not", "2024-07-01T00:00:00.000Z", false],
    ["the start itself counts", "2024-06-01T00:00:00Z", true],
    ["a trailing UTC reads as Z", "2024-06-15 10:00:00 UTC", true],
    ["a time marked zone unresolved never counts", "2024-06-15 10:00 (source time; zone unresolved)", false],
    ["text that is no time", "sometime in June", false],
  ])("%s", (_, value, expected) => {
    expect(inRangeTest(JUNE)(value)).toBe(expected);
  });

  test("an open start or end bounds one side only", () => {
    expect(inRangeTest({ from: "", to: "2024-06-30T23:59:59" })("1999-01-01T00:00:00Z")).toBe(true);
    expect(inRangeTest({ from: "2024-06-01T00:00:00", to: "" })("2099-01-01T00:00:00Z")).toBe(true);
  });

  test("sections kept in memory are counted by their own time fields", () => {
    const profile = profileOf({
      provider: "meta",
      locationRecords: [{ dateTime: "2024-06-02T00:00:00Z" }, { dateTime: "2023-01-01T00:00:00Z" }],
      ipAddresses: [
        { ip: "1.1.1.1", count: 1, lastSeen: "2024-06-10T00:00:00Z" },
        { ip: "2.2.2.2", count: 1, firstSeen: "2020-01-01T00:00:00Z" },
      ],
      raw: {
        meta_communications: [{ sent: "2024-06-03T00:00:00Z" }, { sent: "2024-08-03T00:00:00Z" }],
        mobile_address_book: [{ name: "undated" }, { modified: "2024-06-05T00:00:00Z" }, { created: "2010-01-01T00:00:00Z" }],
        media_index: [
          { mime: "image/jpeg", date_taken: "2024-06-04T00:00:00Z" },
          { file_name: "clip.MOV", sent: "2024-06-04T00:00:00Z" },
          { file_name: "notes.txt", sent: "2024-06-04T00:00:00Z" },
        ],
      },
    });
    expect(inMemoryCounts(profile, JUNE)).toEqual({
      locations: 1,
      "address-book": 2,
      emails: 0,
      communications: 1,
      "ip-activity": 1,
      media: 2,
    });
  });
});

const storeProfile = () =>
  profileOf({
    provider: "meta",
    raw: {
      meta_message_store: { path: "/cases/A/Messages.sqlite", count: 40, apps: [{ label: "Instagram", count: 40 }] },
      ip_log_store: { path: "/cases/A/ip.sqlite", count: 9 },
    },
  });

describe("store counts and their cache", () => {
  test("each store is counted once per range and total however many ask, and the result is assembled from the cache", async () => {
    shell.handle("count_message_store_in_range", () =>
      JSON.stringify({
        ok: true,
        total: 7,
        apps: [{ label: "Instagram", count: 7 }],
        categories: [
          { label: "Messages", count: 7 },
          { label: "Calls", count: 0 },
        ],
      }),
    );
    shell.handle("read_ip_log_store_page", () => JSON.stringify({ ok: true, total: 0, logs: [] }));
    const profile = storeProfile();

    const first = countProfileInRange(profile, JUNE, cache);
    expect(first.pending).toBe(true);
    expect(first.pendingKeys.sort()).toEqual(["communications", "ip-activity"]);
    countProfileInRange(profile, JUNE, cache);
    await flush();

    const done = countProfileInRange(profile, JUNE, cache);
    expect(shell.callsOf("count_message_store_in_range")).toEqual([{ path: "/cases/A/Messages.sqlite", fromDate: JUNE.from, toDate: JUNE.to }]);
    expect(shell.callsOf("read_ip_log_store_page")).toEqual([
      { path: "/cases/A/ip.sqlite", offset: 0, limit: 1, search: null, fromDate: JUNE.from, toDate: JUNE.to, sortDirection: "asc" },
    ]);
    expect(done).toMatchObject({ pending: false, counts: { communications: 7, "ip-activity": 0 }, categories: [{ label: "Messages", count: 7 }] });

    const adjusted = adjustSections(
      [
        { key: "contact", label: "Basic Info", count: 3 },
        { key: "ip-activity", label: "IP Activity", count: 9 },
        { key: "communications", label: "Communications", count: 40 },
      ],
      done,
    );
    expect(adjusted).toEqual([
      { key: "contact", label: "Basic Info", count: 3 },
      { key: "communications", label: "Communications", count: 7, fullCount: 40 },
    ]);

    // Another range is another count.
    countProfileInRange(profile, { from: "2024-07-01T00:00:00", to: "" }, cache);
    expect(shell.callsOf("count_message_store_in_range")).toHaveLength(2);
  });

  test("a store the range count refuses gets its total through the matching ids, without apps", async () => {
    shell.handle("count_message_store_in_range", () => {
      throw "Range counts are only kept for SQLite message stores";
    });
    shell.handle("read_message_store_matching_ids", () => JSON.stringify({ ok: true, total: 12, ids: [], limited: true }));
    const profile = profileOf({ provider: "meta", raw: { meta_message_store: { path: "/c/m.jsonl", count: 30, metadata_path: "/c/m.index.json" } } });
    countProfileInRange(profile, JUNE, cache);
    await flush();
    await flush();
    expect(shell.callsOf("read_message_store_matching_ids")[0]).toMatchObject({
      path: "/c/m.jsonl",
      metadataPath: "/c/m.index.json",
      limit: 0,
      fromDate: JUNE.from,
      directionFilter: "all",
    });
    const result = countProfileInRange(profile, JUNE, cache);
    expect(result).toMatchObject({ counts: { communications: 12 }, apps: null, failedKeys: [] });
  });

  test("a count that fails keeps the section at its full count and lists it as failed", async () => {
    shell.handle("read_ip_log_store_page", () => JSON.stringify({ ok: false, error: "database disk image is malformed" }));
    const profile = profileOf({ provider: "google", raw: { ip_log_store: { path: "/c/ip.sqlite", count: 9 } } });
    countProfileInRange(profile, JUNE, cache);
    await flush();
    const result = countProfileInRange(profile, JUNE, cache);
    expect(result).toMatchObject({ pending: false, failedKeys: ["ip-activity"], counts: { "ip-activity": 9 } });
    expect(adjustSections([{ key: "ip-activity", label: "IP Activity", count: 9 }], result)).toEqual([{ key: "ip-activity", label: "IP Activity", count: 9, fullCount: 9 }]);
  });

  test("a phone extraction's record stores go in one call, each answer matched by position or path", async () => {
    shell.handle("count_record_stores_in_range", () =>
      JSON.stringify([
        { path: "/c/NOTES.sqlite", in_range: 3, total: 10 },
        { path: "/c/web.sqlite", error: "no such table: records" },
        { path: "/c/notes-old.sqlite", in_range: 2, total: 5 },
      ]),
    );
    const profile = profileOf({
      provider: "mobile_device",
      raw: {
        ufdr_notes_store: {
          field: "ufdr_notes",
          path: "/c/notes.sqlite",
          count: 10,
          earlier: [
            { path: "/c/notes-old.sqlite", count: 5 },
            { path: "/C/Notes.sqlite", count: 10 },
          ],
          extra_rows: [{ time: "2024-06-09T00:00:00Z" }, { time: "2022-01-01T00:00:00Z" }],
        },
        ufdr_web_history_store: { field: "ufdr_web_history", path: "/c/web.sqlite", count: 4 },
        ufdr_searches: [{ time: "2024-06-09T00:00:00Z" }],
      },
    });
    expect(countProfileInRange(profile, JUNE, cache).pendingKeys).toEqual(expect.arrayContaining(["device-records", "device-records:ufdr_notes"]));
    await flush();
    expect(shell.callsOf("count_record_stores_in_range")).toEqual([{ paths: ["/c/web.sqlite", "/c/notes.sqlite", "/c/notes-old.sqlite"], fromDate: JUNE.from, toDate: JUNE.to }]);
    const result = countProfileInRange(profile, JUNE, cache);
    expect(result.pending).toBe(false);
    expect(result.failedKeys).toEqual(["device-records:ufdr_web_history"]);
    expect(result.counts).toMatchObject({
      "device-records:ufdr_notes": 3 + 2 + 1,
      "device-records:ufdr_web_history": 4,
      "device-records:ufdr_searches": 1,
      "device-records": 11,
    });
  });

  test("the cache keeps at most its limit, evicting the oldest settled entries and never a pending one", () => {
    const small = new RangeCountCache(3);
    small.set("pending-1", { status: "pending" });
    small.set("a", { status: "done", value: 1 });
    small.set("b", { status: "done", value: 2 });
    small.touch("a");
    small.set("c", { status: "failed" });
    small.set("d", { status: "done", value: 4 });
    expect(small.peek("pending-1")).toEqual({ status: "pending" });
    expect(small.peek("b")).toBeUndefined();
    expect(small.peek("a")).toBeUndefined();
    expect(small.size).toBe(3);
  });

  test("cache keys normalise the path's slashes and case", () => {
    expect(cacheKeyOf("ip", " C:\\Cases\\\\IP.sqlite ", 9, JUNE)).toBe(`ip|c:/cases/ip.sqlite|9|${JUNE.from}|${JUNE.to}`);
  });
});

describe("section lists and apps", () => {
  test("without a range the list and the counts stay as they are", () => {
    const list = [{ key: "emails", label: "Emails", count: 4 }];
    expect(adjustSections(list, NO_RANGE_RESULT)).toEqual(list);
    expect(countProfileInRange(storeProfile(), { from: "", to: "" }, cache)).toBe(NO_RANGE_RESULT);
    expect(shell.calls.filter((c) => c.command !== "append_frontend_diagnostic")).toEqual([]);
  });

  test("a lone app equal to the total is dropped; ranged apps replace the store's once known", () => {
    const profile = storeProfile();
    expect(communicationApps(profile, NO_RANGE_RESULT, 40)).toEqual([]);
    const apple = profileOf({
      provider: "apple",
      raw: {
        communication_message_store: {
          path: "/c/m.sqlite",
          count: 5,
          apps: [
            { label: "messages", count: 3 },
            { label: "Apple Messages", count: 1 },
            { label: "WhatsApp", count: 1 },
          ],
        },
      },
    });
    expect(communicationApps(apple, NO_RANGE_RESULT, 5)).toEqual([
      { label: "Apple Messages", count: 4 },
      { label: "WhatsApp", count: 1 },
    ]);
    const ranged = {
      ...NO_RANGE_RESULT,
      ranged: true,
      apps: [
        { label: "WhatsApp", count: 1 },
        { label: "Messages", count: 0 },
      ],
    };
    expect(communicationApps(apple, ranged, undefined)).toEqual([]);
    expect(
      communicationApps(
        apple,
        {
          ...ranged,
          apps: [
            { label: "WhatsApp", count: 1 },
            { label: "Messages", count: 2 },
          ],
        },
        3,
      ),
    ).toEqual([
      { label: "WhatsApp", count: 1 },
      { label: "Apple Messages", count: 2 },
    ]);
  });
});
