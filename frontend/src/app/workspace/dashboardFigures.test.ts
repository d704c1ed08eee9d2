import { describe, expect, test } from "vitest";
import { installMockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { evidenceSummary, formatProcessingTime, formatSize, knownSourceSize, readerCallCount } from "./dashboardFigures";
import { startCaseTemplate } from "../../model/caseFile";
import { matchedOnCounts, networkRefusal, searchConnections } from "../../connections/connectionsTable";

describe("the evidence summary", () => {
  test("one number written with and without the leading 1 counts once; short numbers are not counted", () => {
    const a = profileOf({ contact: { phoneNumbers: ["5550100199", "12345"] } });
    const b = profileOf({
      contact: { phoneNumbers: ["+1 (555) 010-0199"] },
      billingProfiles: [{ phoneNumbers: ["15550100199", "5550100200"] }, { phoneNumbers: [] }],
    });
    const summary = evidenceSummary([a, b]);
    expect(summary.phoneNumbers).toBe(2);
    expect(summary.billingProfiles).toBe(1);
  });

  test("names, addresses and push tokens are counted once across profiles, without case", () => {
    const a = profileOf({
      contact: { name: " Jane Roe ", names: ["jane roe", "J. Roe"], emails: ["Jane <JANE@example.com>"] },
      devices: [{ id: "d1", pushTokens: ["ABC", "abc"] }],
    });
    const b = profileOf({
      contact: { emails: ["jane@example.com", "not an address"] },
      billingProfiles: [{ email: "pay@example.com", phoneNumbers: [] }],
      devices: [{ id: "d2", pushTokens: ["def"] }],
    });
    const summary = evidenceSummary([a, b]);
    expect(summary).toMatchObject({ names: 2, emailAddresses: 2, pushTokens: 2, devices: 2, billingProfiles: 1 });
  });

  test("messages and calls take each profile's first non-zero figure", () => {
    const stored = profileOf({
      raw: { meta_message_store: { path: "/s/m.sqlite", count: 40 }, record_counts: { messages: 3, calls: 0 }, calls: [{}, {}] },
    });
    const inline = profileOf({ raw: { record_counts: { messages: 0 }, textnow_messages: [{}, {}, {}], textnow_calls: [{}] } });
    expect(evidenceSummary([stored, inline])).toMatchObject({ messages: 43, calls: 3 });
  });

  test("calls are the reader's own count first: a store's Calls category, or the calls of the communications held", async () => {
    const shell = installMockShell();
    shell.handle("count_message_store_in_range", (args) => {
      if (args.path === "/s/broken.sqlite") throw "Failed to count SQLite messages: disk I/O error";
      return JSON.stringify({
        ok: true,
        total: 12,
        apps: [],
        categories: [
          { label: "Messages", count: 9 },
          { label: "Calls", count: 1 },
        ],
      });
    });
    // A call record and the chat line of the same call are two rows of the parse, one call of the store.
    const stored = profileOf({ raw: { meta_message_store: { path: "/s/m.sqlite", count: 13 }, record_counts: { messages: 13 }, calls: [{}, {}] } });
    const held = profileOf({
      provider: "meta",
      raw: { meta_communications: [{ body: "hi" }, { body: "You missed an audio call", category: "Calls" }, { artifact_type: "call" }] },
    });
    const broken = profileOf({ raw: { meta_message_store: { path: "/s/broken.sqlite", count: 3 }, record_counts: { calls: 4 } } });
    const none = profileOf({ raw: { textnow_calls: [{}] } });
    const counts = new Map<unknown, number>();
    for (const profile of [stored, held, broken, none]) counts.set(profile, await readerCallCount(profile));
    expect([...counts.values()]).toEqual([1, 2, 0, 0]);
    expect(evidenceSummary([stored, held, broken, none], (profile) => counts.get(profile) ?? 0).calls).toBe(1 + 2 + 4 + 1);

    // A store is counted once; one that failed is asked again.
    await readerCallCount(stored);
    await readerCallCount(broken);
    expect(shell.callsOf("count_message_store_in_range").map((args) => args.path)).toEqual(["/s/m.sqlite", "/s/broken.sqlite", "/s/broken.sqlite"]);
  });
});

test.each([
  [0, "0 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [5 * 1024 ** 3, "5.0 GB"],
  [3 * 1024 ** 5, "3072.0 TB"],
])("%d bytes read %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

test.each([
  [0, "-"],
  [59.6, "0:01:00"],
  [3725, "1:02:05"],
])("%d seconds read %s", (seconds, text) => expect(formatProcessingTime(seconds)).toBe(text));

test("a held size counts only for the same paths in the same order", () => {
  const base = startCaseTemplate();
  const held = { ...base, sourcePaths: ["/a", "/b"], dashboardSummary: { processingTimeSeconds: 0, sourceSizeBytes: 9, sourceSizePaths: ["/a", "/b"] } };
  expect(knownSourceSize(held)).toBe(9);
  expect(knownSourceSize({ ...held, sourcePaths: ["/b", "/a"] })).toBeUndefined();
  expect(knownSourceSize({ ...held, sourcePaths: ["/a"] })).toBeUndefined();
});

describe("the shared identifiers", () => {
  const ref = { provider: "meta", providerLabel: "FACEBOOK ACCOUNT", profileId: "1", profileIdLabel: "Facebook ID", displayName: "Hana" };
  const connection = (label: string, value: string) => ({ id: `${label}:${value}`, type: "x", label, value, profileRefs: [ref] });

  test("75 connections can be drawn, 76 are refused with the reason", () => {
    expect(networkRefusal(75)).toBeNull();
    expect(networkRefusal(76)).toEqual({
      title: "Too many connections to draw",
      message:
        "76 shared identifiers is more than the network view can draw clearly. Narrow the list to 75 or fewer with the Matched On or Accounts filters, or the search box, then choose Visualize Network again.",
    });
  });

  test("Matched On counts drop the leading word, most frequent first, then by name", () => {
    const list = [connection("Shared Phone", "1"), connection("Shared Email", "a"), connection("Shared Phone", "2"), connection("Shared IP", "x")];
    expect(matchedOnCounts(list)).toEqual([
      { label: "Phone", count: 2 },
      { label: "Email", count: 1 },
      { label: "IP", count: 1 },
    ]);
    expect(searchConnections(list, "  HANA ").length).toBe(4);
    expect(searchConnections(list, "email").map((c) => c.value)).toEqual(["a"]);
  });
});
