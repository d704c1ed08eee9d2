// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { EmailEvidenceRecord } from "../model/types";
import { filterInlineEmails, ownerAddresses, storePageArgs, type EmailFilters } from "./emailList";

const record = (id: string, dateUtc: string | undefined, from: string, subject: string): EmailEvidenceRecord => ({
  id,
  entryType: "message",
  googleAccountIds: [],
  allEmails: [],
  domains: [],
  allIps: [],
  publicIps: [],
  privateOtherIps: [],
  ...(dateUtc ? { dateUtc } : {}),
  from,
  subject,
});

const RECORDS = [
  record("a", "2024-01-02T10:00:00Z", "Alice@Example.com", "Invoice"),
  record("b", undefined, "shop@example.net", "Undated note"),
  record("c", "2024-01-01T10:00:00Z", "shop@example.net", "Receipt"),
  record("d", "2024-01-03T10:00:00Z", "news@example.net", "INVOICE due"),
];
const owners = ownerAddresses([" alice@example.com ", "not-an-address", "ALICE@example.com"]);
const all: EmailFilters = { search: "", direction: "all", newestFirst: true };
const none = { from: "", to: "" };
const ids = (records: EmailEvidenceRecord[]) => records.map((r) => r.id);

describe("the page's own e-mail records", () => {
  it.each([
    ["newest first, undated last", all, none, undefined, ["d", "a", "c", "b"]],
    ["oldest first, undated still last", { ...all, newestFirst: false }, none, undefined, ["c", "a", "d", "b"]],
    ["search ignores case", { ...all, search: " invoice " }, none, undefined, ["d", "a"]],
    ["outgoing: sent from an own address in any case", { ...all, direction: "outgoing" }, none, undefined, ["a"]],
    ["incoming: every other", { ...all, direction: "incoming" }, none, undefined, ["d", "c", "b"]],
    ["a range leaves undated records out, its end inclusive", all, { from: "2024-01-01T10:00:00", to: "2024-01-02T10:00:00" }, undefined, ["a", "c"]],
    ["bookmarked only", all, none, new Set(["b", "c"]), ["c", "b"]],
  ] as const)("%s", (_, filters, range, only, expected) => {
    expect(ids(filterInlineEmails(RECORDS, filters, range, owners, only))).toEqual(expected);
  });

  it("without own addresses a direction narrows nothing, as in the store", () => {
    expect(ids(filterInlineEmails(RECORDS, { ...all, direction: "outgoing" }, none, []))).toEqual(["d", "a", "c", "b"]);
  });
});

describe("a store page's arguments", () => {
  it("sends the bounds as UTC, the direction only when chosen, and the ids only when narrowed", () => {
    const args = storePageArgs("/s.sqlite", 50, { search: " Cat ", direction: "all", newestFirst: false }, { from: "2024-01-01T00:00:00", to: "" }, owners);
    expect(args).toEqual({
      path: "/s.sqlite",
      offset: 50,
      limit: 50,
      reverse: false,
      search: "Cat",
      fromDate: "2024-01-01T00:00:00Z",
      toDate: "",
      exclude: [],
      direction: "",
      owners: ["alice@example.com"],
    });
    expect(storePageArgs("/s.sqlite", 0, { ...all, direction: "incoming" }, none, owners, []).ids).toEqual([]);
  });
});
