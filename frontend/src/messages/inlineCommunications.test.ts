import { describe, expect, it } from "vitest";
import type { Profile } from "../model/types";
import { installMockShell } from "../shell/mock";
import { textNowMessages } from "./inlineCommunications";
import { NO_FILTER } from "./readerQuery";
import { filteredInMemory, memorySource, narrowedSource, storeSource } from "./sources";
import { timeJumpSent } from "./storeCommands";

const profile = (raw: Record<string, unknown>) => ({ provider: "textnow", id: "tn", contact: { phoneNumbers: ["+1 (555) 010-7777"] }, raw }) as unknown as Profile;

describe("TextNow communications", () => {
  it("take the other party's thread, the direction from the row and the profile's numbers, and the call's duration", () => {
    const shown = textNowMessages(
      profile({
        textnow_messages: [
          { time: "2024-01-01T10:00:00Z", from: "15550107777", to: "5550001111", direction: "Sent", body: "hi" },
          { time: "2024-01-01T10:01:00Z", from: "5550001111", to: "15550107777", direction: "in", body: "", deleted: "true" },
        ],
        textnow_calls: [
          { time: "2024-01-01T11:00:00Z", from: "5550107777", to: "5550002222", duration: "75" },
          { time: "2024-01-01T12:00:00Z", from: "5550002222", to: "5550107777", duration: "" },
        ],
      }),
    );
    expect(shown.map((m) => [m.thread_id, m.direction, m.body])).toEqual([
      ["textnow:5550001111", "outgoing", "hi"],
      ["textnow:5550001111", "incoming", "(No message text)\nDeleted"],
      ["textnow:5550002222", "outgoing", "Outgoing call to 5550002222\nDuration: 1:15"],
      ["textnow:5550002222", "incoming", "Incoming call from 5550002222\nDuration: 0:00"],
    ]);
  });
});

describe("an in-memory list", () => {
  const messages = [
    { id: "late", sent: "2024-03-01T00:00:00Z", thread_id: "a", body: "Hello" },
    { id: "undated", sent: "", thread_id: "a", body: "x" },
    { id: "early", sent: "2024-01-01T00:00:00Z", thread_id: "b", body: "hello there" },
  ];
  const query = (patch = {}, reverse = false) => ({ filter: { ...NO_FILTER, ...patch }, reverse, categories: [], targetTokens: [] });

  it.each([
    [{}, false, ["early", "late", "undated"]],
    [{}, true, ["late", "early", "undated"]],
    [{ search: "HELLO" }, false, ["early", "late"]],
    [{ threadId: "a" }, false, ["late", "undated"]],
    [{ fromDate: "2024-02-01" }, false, ["late"]],
    [{ toDate: "2024-01-01" }, false, ["early"]],
  ])("with %j (newest first: %s) lists %j, undated last", (patch, reverse, ids) => {
    expect(filteredInMemory(messages, query(patch, reverse)).map((m) => m.id)).toEqual(ids);
  });

  it("places a message by id and gives the context of its thread", async () => {
    const source = memorySource("k", messages);
    expect(await source.positionOf(query(), "late")).toBe(1);
    expect(await source.positionOf(query({ threadId: "b" }), "late")).toBeUndefined();
    const page = await source.readPage(query(), 0, 2);
    const window = await source.context(page.messages[1], false);
    expect(window?.messages.map((m) => m.id)).toEqual(["late", "undated"]);
    expect(window?.targetIndex).toBe(0);
  });
});

describe("a jump to a time", () => {
  // The reader's time box gives the case zone's wall clock without a zone; the
  // store's key refuses that form, so it goes as UTC with its "Z".
  it.each([
    ["2023-03-01T05:06", "America/New_York", "2023-03-01T10:06:00Z"],
    ["2023-07-01T05:06:07", "America/New_York", "2023-07-01T09:06:07Z"],
    ["2023-03-01T23:30", "America/Los_Angeles", "2023-03-02T07:30:00Z"],
    ["2023-03-01T10:06:00", "UTC", "2023-03-01T10:06:00Z"],
    // 02:30 does not exist that morning: it reads at the offset before the change.
    ["2024-03-10T02:30", "America/Chicago", "2024-03-10T08:30:00Z"],
  ])("%s in %s is sent as %s", (local, zone, sent) => {
    expect(timeJumpSent(local, zone)).toBe(sent);
  });

  it("is not sent for a text that is no date and time", () => {
    for (const text of ["", "2023-03-01", "yesterday", "2023-03-01 05:06"]) expect(timeJumpSent(text, "UTC")).toBeUndefined();
  });

  it("places the UTC time in a list held in memory", async () => {
    const source = memorySource("k", [
      { id: "a", sent: "2023-03-01T10:00:00Z" },
      { id: "b", sent: "2023-03-01T10:06:00Z" },
      { id: "c", sent: "2023-03-01T10:07:00Z" },
    ]);
    const query = (reverse: boolean) => ({ filter: NO_FILTER, reverse, categories: [], targetTokens: [] });
    expect(await source.positionAtTime(query(false), timeJumpSent("2023-03-01T05:06", "America/New_York")!)).toBe(1);
    expect(await source.positionAtTime(query(true), "2023-03-01T10:06:30Z")).toBe(1);
  });
});

describe("the list narrowed to the bookmarked messages", () => {
  const query = (patch = {}, reverse = false) => ({ filter: { ...NO_FILTER, ...patch }, reverse, categories: [], targetTokens: [] });
  const messages = [
    { id: "m1", sent: "2024-03-01T00:00:00Z", thread_id: "a", body: "one" },
    { id: "m2", sent: "2024-01-01T00:00:00Z", thread_id: "a", body: "two" },
    { id: "m3", sent: "2024-02-01T00:00:00Z", thread_id: "b", body: "three" },
  ];

  it("lists, filters and places only those, and reads the context of the whole source", async () => {
    const narrowed = narrowedSource(memorySource("k", messages), ["m1", "m2", "gone"]);
    expect(narrowed.key).toBe("k");
    const page = await narrowed.readPage(query(), 0, 10);
    expect([page.total, page.messages.map((m) => m.id)]).toEqual([2, ["m2", "m1"]]);
    expect((await narrowed.readPage(query({ search: "one" }), 0, 10)).messages.map((m) => m.id)).toEqual(["m1"]);
    expect(await narrowed.positionOf(query(), "m1")).toBe(1);
    expect(await narrowed.positionOf(query(), "m3")).toBeUndefined();
    expect(await narrowed.positionAtTime(query(), "2024-02-15T00:00:00Z")).toBe(1);
    // Its store index is its place in the whole source, so its thread is read around it.
    const window = await narrowed.context(page.messages[1], false);
    expect(window?.messages.map((m) => m.id)).toEqual(["m2", "m1"]);
    expect(window?.targetIndex).toBe(1);
  });

  it("reads a store's bookmarked messages once by their ids, and again after a failure", async () => {
    const shell = installMockShell();
    let fail = true;
    shell.handle("read_message_store_messages_by_ids", ({ ids }) => {
      if (fail) return { ok: false, error: "Failed to open message store: gone" };
      return { ok: true, messages: (ids as string[]).map((id, i) => ({ id, sent: `2024-0${3 - i}-01T00:00:00Z`, _store_index: 40 + i })), missing: 0 };
    });
    const narrowed = narrowedSource(storeSource({ path: "/s/m.sqlite", metadataPath: "", total: 90 }, "meta:1:meta_message_store"), ["m7", "m9"]);
    await expect(narrowed.readPage(query(), 0, 200)).rejects.toThrow("Failed to open message store: gone");
    fail = false;
    const page = await narrowed.readPage(query(), 0, 200);
    expect(page.messages.map((m) => [m.id, m._store_index])).toEqual([
      ["m9", 41],
      ["m7", 40],
    ]);
    await narrowed.readPage(query({}, true), 0, 200);
    expect(shell.callsOf("read_message_store_messages_by_ids")).toEqual([
      { path: "/s/m.sqlite", ids: ["m7", "m9"] },
      { path: "/s/m.sqlite", ids: ["m7", "m9"] },
    ]);
  });
});
