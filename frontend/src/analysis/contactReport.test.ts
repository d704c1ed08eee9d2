import { beforeEach, describe, expect, it } from "vitest";
import { caseStore } from "../storage/caseStore";
import { isCaseScopedKey } from "../storage/caseScope";
import { contactsCsv, readContactReport, readProgress, readReviewMarks, reviewKey, shownContacts, snippetParts, writeReviewMarks, type ContactFind } from "./contactReport";

const find = (value: string, extra: Partial<Record<string, unknown>> = {}) => ({
  value,
  key: value.replace(/\D/g, "") || value,
  count: 1,
  sources: ["Thread A"],
  contexts: [],
  footer_count: 0,
  toll_free: false,
  first: "",
  last: "",
  examples: [],
  senders: [],
  ...extra,
});

describe("readContactReport", () => {
  it("reads the program's lists in their order and keeps at most five examples", () => {
    const example = { item_id: "m1", time: "2024-01-02T03:04:05Z", who: "ann", thread: "t1", snippet: "Call me at [2125551234]" };
    const report = readContactReport({
      analyzed: 7,
      phones: [find("(212) 555-1234", { examples: Array(7).fill(example), toll_free: true, senders: [{ who: "ann", direction: "incoming", count: 2 }] }), find("(800) 555-0000")],
      addresses: [],
    });
    expect(report.analyzed).toBe(7);
    expect(report.phones.map((c) => c.value)).toEqual(["(212) 555-1234", "(800) 555-0000"]);
    expect(report.phones[0].examples).toHaveLength(5);
    expect(report.phones[0].examples[0]).toEqual({ itemId: "m1", time: example.time, who: "ann", thread: "t1", snippet: example.snippet });
    expect(report.phones[0].tollFree).toBe(true);
    expect(report.phones[0].senders).toEqual([{ who: "ann", direction: "incoming", count: 2 }]);
  });

  it.each([null, "text", { phones: [] }, { addresses: [], phones: "x" }])("refuses an answer that is no report: %j", (reply) => {
    expect(() => readContactReport(reply)).toThrow("The Smart Analysis answer could not be read.");
  });

  it("reads only progress events that carry a job and phase", () => {
    expect(readProgress({ job: "j", phase: "reading", done: 3, total: 9 })).toEqual({ job: "j", phase: "reading", done: 3, total: 9 });
    expect(readProgress({ phase: "reading" })).toBeUndefined();
    expect(readProgress("reading")).toBeUndefined();
  });
});

describe("snippetParts", () => {
  it.each([
    ["Call me at [(212) 555-1234] tonight", { before: "Call me at ", marked: "(212) 555-1234", after: " tonight" }],
    ["[123 Main St] is it", { before: "", marked: "123 Main St", after: " is it" }],
    ["no marks here", { before: "no marks here", marked: "", after: "" }],
    ["open [ only", { before: "open [ only", marked: "", after: "" }],
  ])("splits %j", (snippet, parts) => {
    expect(snippetParts(snippet)).toEqual(parts);
  });
});

describe("shownContacts", () => {
  const list = readContactReport({
    analyzed: 3,
    phones: [
      find("(212) 555-1234", { count: 2, first: "2024-03-01T00:00:00Z", last: "2024-03-05T00:00:00Z" }),
      find("(310) 555-9876", { count: 5, first: "", last: "" }),
      find("(646) 555-0101", { count: 2, first: "2024-01-01T00:00:00Z", last: "2024-06-01T00:00:00Z" }),
    ],
    addresses: [],
  }).phones;
  const values = (l: ContactFind[]) => l.map((c) => c.value);

  it("finds a number by its digits however it is typed", () => {
    expect(values(shownContacts(list, "212-555", "program"))).toEqual(["(212) 555-1234"]);
    expect(values(shownContacts(list, "(310)", "program"))).toEqual(["(310) 555-9876"]);
    expect(values(shownContacts(list, "  ", "program"))).toHaveLength(3);
  });

  it.each([
    ["program", ["(212) 555-1234", "(310) 555-9876", "(646) 555-0101"]],
    ["count", ["(310) 555-9876", "(212) 555-1234", "(646) 555-0101"]],
    ["first", ["(646) 555-0101", "(212) 555-1234", "(310) 555-9876"]],
    ["last", ["(646) 555-0101", "(212) 555-1234", "(310) 555-9876"]],
  ] as const)("sorts by %s with undated contacts last and ties in the program's order", (sort, expected) => {
    expect(values(shownContacts(list, "", sort))).toEqual(expected);
  });
});

describe("contactsCsv", () => {
  it("writes every cell quoted with the screen's columns, times in the case zone and the review mark", () => {
    const [phone] = readContactReport({
      analyzed: 1,
      phones: [
        find("(212) 555-1234", {
          count: 3,
          contexts: ["mobile"],
          toll_free: false,
          first: "2024-03-01T12:00:00Z",
          last: "2024-03-01T12:00:00Z",
          senders: [{ who: 'Ann "A"', direction: "incoming", count: 3 }],
        }),
      ],
      addresses: [],
    }).phones;
    const csv = contactsCsv("phones", [phone], "UTC", new Set([phone.key]));
    const [head, row, ...rest] = csv.split("\r\n");
    expect(rest).toEqual([]);
    expect(head).toBe('"Phone Number","Count","Contexts","Sources","Toll-Free","Footer Count","First Seen","Last Seen","Senders","Reviewed"');
    expect(row.startsWith('"(212) 555-1234","3","mobile","Thread A","No","0","')).toBe(true);
    expect(row).toContain("2024");
    expect(row.endsWith('"Ann ""A"" (incoming): 3","Yes"')).toBe(true);
    expect(contactsCsv("addresses", [], "UTC", new Set()).split(",")[0]).toBe('"Address"');
  });
});

describe("review marks", () => {
  beforeEach(() => localStorage.clear());

  it("are kept with the case, per list, and an emptied list leaves no entry", () => {
    const phones = reviewKey("/case/store.sqlite", "phones");
    const addresses = reviewKey("/case/store.sqlite", "addresses");
    expect(isCaseScopedKey(phones)).toBe(true);
    expect(phones.startsWith("zarvodesk.filter-review-marks.v1:")).toBe(true);
    writeReviewMarks(phones, new Set(["2125551234"]));
    expect([...readReviewMarks(phones)]).toEqual(["2125551234"]);
    expect(readReviewMarks(addresses).size).toBe(0);
    expect(caseStore.collectForSave()[phones]).toBe('["2125551234"]');
    writeReviewMarks(phones, new Set());
    expect(caseStore.get(phones)).toBeNull();
  });

  it("read a damaged entry as no marks", () => {
    const key = reviewKey("p", "phones");
    caseStore.set(key, "{not json");
    expect(readReviewMarks(key).size).toBe(0);
    caseStore.set(key, '[1, "x"]');
    expect([...readReviewMarks(key)]).toEqual(["x"]);
  });
});
