// @vitest-environment node
import { expect, test } from "vitest";
import { profileOf } from "../../test-fixtures/profile";
import { inRangeTest } from "../rangeCounts";
import { numberKey, textNowCommunications, textNowTally } from "./textNowCommunications";

const OWN = "+1 (555) 010-0001";
const textNow = (raw: Record<string, unknown>) => profileOf({ provider: "textnow", id: "alice", raw: { textnow_numbers: [OWN], ...raw } });

test.each([
  ["15550100001", "5550100001"],
  ["+1 555 010 0001", "5550100001"],
  ["25550100001", "25550100001"],
  ["5550100001", "5550100001"],
])("the number %s is keyed as %s", (number, key) => {
  expect(numberKey(number)).toBe(key);
});

test("messages: which way each went, the other party, its thread and its text", () => {
  const list = textNowCommunications(
    textNow({
      textnow_messages: [
        { time: "2024-06-02T10:00:00Z", from: "+15550100001", to: "+15550109999", direction: "Outbound", body: "on my way" },
        { time: "2024-06-01T09:00:00Z", from: "+15550109999", to: "+15550100001", direction: "Received", body: "" },
        { time: "2024-06-03T11:00:00Z", from: "+15550100001", to: "", contact: "Bob", direction: "Sent", body: "gone", deleted: "true" },
        { time: "2024-06-04T12:00:00Z", from: "+15550100001", to: "+15550108888", direction: "from self" },
      ],
    }),
  );
  expect(list.map((item) => [item.sent.slice(8, 10), item.outgoing, item.party, item.threadId, item.body])).toEqual([
    ["01", false, "+15550109999", "textnow:5550109999", "(No message text)"],
    ["02", true, "+15550109999", "textnow:5550109999", "on my way"],
    ["03", true, "Bob", "textnow:bob", "gone\nDeleted"],
    ["04", true, "+15550108888", "textnow:5550108888", "(No message text)"],
  ]);
});

test("calls: outgoing when the caller is the profile's own number and the called number is not", () => {
  const list = textNowCommunications(
    textNow({
      textnow_calls: [
        { time: "2024-06-01T09:00:00Z", from: "15550100001", to: "+15550107777", duration: "125" },
        { time: "2024-06-01T08:00:00Z", from: "+15550107777", to: "+15550100001", duration: "" },
        { time: "2024-06-01T10:00:00Z", from: "+15550100001", to: "+15550100001", duration: "7" },
      ],
    }),
  );
  expect(list.map((item) => [item.kind, item.threadId, item.body])).toEqual([
    ["call", "textnow:5550107777", "Incoming call from +15550107777\nDuration: 0:00"],
    ["call", "textnow:5550107777", "Outgoing call to +15550107777\nDuration: 2:05"],
    ["call", "textnow:5550100001", "Incoming call from +15550100001\nDuration: 0:07"],
  ]);
});

test("without TextNow numbers the profile's phones are its own; the tally counts each kind in the range", () => {
  const profile = profileOf({
    provider: "textnow",
    contact: { phoneNumbers: ["555-010-0001"] },
    raw: {
      textnow_messages: [{ time: "2024-06-02T10:00:00Z", from: "5550100001", to: "5550102222", body: "x" }, { time: "2023-01-01T00:00:00Z" }],
      textnow_calls: [{ time: "2024-06-05T00:00:00Z", from: "5550100001", to: "5550102222" }],
    },
  });
  expect(textNowCommunications(profile).map((item) => item.party)).toEqual(["", "5550102222", "5550102222"]);
  expect(textNowTally(profile)).toEqual({ messages: 2, calls: 1 });
  expect(textNowTally(profile, inRangeTest({ from: "2024-06-01T00:00:00", to: "2024-06-30T23:59:59" }))).toEqual({ messages: 1, calls: 1 });
});
