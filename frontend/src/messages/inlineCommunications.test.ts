import { describe, expect, it } from "vitest";
import type { Profile } from "../model/types";
import { textNowMessages } from "./inlineCommunications";
import { NO_FILTER } from "./readerQuery";
import { filteredInMemory, memorySource } from "./sources";

const profile = (raw: Record<string, unknown>) =>
  ({ provider: "textnow", id: "tn", contact: { phoneNumbers: ["+1 (555) 010-7777"] }, raw }) as unknown as Profile;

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
