import { describe, expect, test } from "vitest";
import { CELL_LIST_NOTE, recordRows, returnCarrier, returnRows, sectionNotes, statusRows, subscriberRows } from "./cellularSection";
import { orderSearchLocations } from "../model/towerDumpModel";

describe("the subscriber panel", () => {
  test("known fields in their order whatever order the return gave, other fields after by their key, hidden ones left out", () => {
    const rows = subscriberRows({
      payment_type: "Prepaid",
      zip_plus_four: "60601-0001",
      name: "A. Person",
      imei: "351234567890123",
      status_history: [{ date: "2024-01-02", reason: "Suspended" }],
      emails: ["a@example.com", "", "b@example.com"],
      account: 1234567,
      business: "  ",
    });
    expect(rows).toEqual([
      ["Name", "A. Person"],
      ["Account", (1234567).toLocaleString()],
      ["Payment Type", "Prepaid"],
      ["Emails", "a@example.com; b@example.com"],
      ["Zip Plus Four", "60601-0001"],
    ]);
  });

  test("a subscriber with only an IMEI and a status history has no fields to list", () => {
    const subscriber = { imei: "351234567890123", status_history: [{ date: "2024-01-02", reason: "Suspended" }] };
    expect(subscriberRows(subscriber)).toEqual([]);
    expect(statusRows(subscriber)).toEqual([["2024-01-02", "Suspended"]]);
  });
});

describe("the return's panel, counts and notes", () => {
  const raw = {
    phone_label: "(555) 010-1111",
    imei: "351234567890123",
    devices: [{ imei: "351234567890123", model: "Phone X" }, "356789012345678"],
    imsis: ["310410123456789"],
    subscriber: { name: "A. Person" },
    cellular_return: {
      carrier: "att",
      matter_id: "M-1",
      production_date: "2024-05-03",
      query_from: "2024-04-01",
      query_to: "2024-04-30",
      times: "UTC",
      reports: ["Usage", "Cell Sites"],
      notes: ["Two reports had no header"],
      skipped: ["notes.pdf"],
    },
    cellular_summary: { voice: 12, ta: 3, sms: 0 },
    cell_index: [{ cell: "1" }, { cell: "2" }],
    carrier_cells: [{ cell: "1" }],
  };

  test("the carrier of a tower-dump device is its own; others the provider's", () => {
    expect(returnCarrier("att", raw)).toBe("AT&T");
    expect(returnCarrier("tdas", { carrier: "tmobile" })).toBe("T-Mobile");
  });

  test("rows with a value, the requested period with its zone or 'as written'", () => {
    expect(returnRows(raw, (t) => `<${t}>`)).toEqual([
      ["Target", "(555) 010-1111"],
      ["Subscriber", "A. Person"],
      ["Matter ID", "M-1"],
      ["Produced", "<2024-05-03>"],
      ["Records Requested", "<2024-04-01> to <2024-04-30> (as written)"],
      ["Record Times", "UTC in the return; shown in the case's time zone"],
      ["Reports Read", "Usage, Cell Sites"],
      ["Device", "Phone X"],
      ["IMEI", "351234567890123; 356789012345678"],
      ["IMSI", "310410123456789"],
    ]);
    expect(recordRows(raw, (t) => t)).toEqual([
      ["Voice", "12"],
      ["Timing Advance", "3"],
      ["Cells Used", "2"],
      ["Carrier's Cell List", "1 cell, as of the production date"],
    ]);
  });

  test("each note a sentence, skipped items 'Not read', and always the list note last", () => {
    expect(sectionNotes(raw)).toEqual(["Two reports had no header.", "Not read: notes.pdf.", CELL_LIST_NOTE]);
    expect(sectionNotes({})).toEqual([CELL_LIST_NOTE]);
  });
});

test("tower-dump search locations by start, end, then name with numbers by value and capitals aside", () => {
  const at = (h: number) => `2024-05-01T${String(h).padStart(2, "0")}:00:00Z`;
  const ordered = orderSearchLocations([
    { name: "site 10", from_utc: at(9), to_utc: at(10) },
    { name: "Site 9", from_utc: at(9), to_utc: at(10) },
    { name: "a", from_utc: at(9), to_utc: at(11) },
    { name: "z", from_utc: at(8), to_utc: at(12) },
  ]);
  expect(ordered.map((l) => l.name)).toEqual(["z", "Site 9", "site 10", "a"]);
});
