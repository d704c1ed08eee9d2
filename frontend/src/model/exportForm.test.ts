// @vitest-environment node
import { describe, expect, test } from "vitest";
import { profileOf } from "../test-fixtures/profile";
import { blankWorkspace } from "./caseFile";
import { addressWithoutPort, caseIpCsv, caseIpTable, profileExportForm, withoutHeavyFields, zonedExportForm } from "./exportForm";
import type { CaseFile, Profile } from "./types";

const EASTERN = { value: "America/New_York", label: "Eastern" };
const UTC = { value: "UTC", label: "UTC" };

describe("profileExportForm", () => {
  test("heavy fields go at any depth, in any case; the rest of each exported list stays", () => {
    expect(
      withoutHeavyFields([
        { Message: "x", contentText: "y", note: { thumbnail_small: "t", Preview: "p", image_url: "u", photo_base64: "b", media_link: "kept", title: "kept" } },
        { attachments: [], local_path: "/p", video_bytes: 1, avatar: "a", url: "kept" },
      ]),
    ).toEqual([{ note: { media_link: "kept", title: "kept" } }, { url: "kept" }]);
    const form = profileExportForm(
      profileOf({
        raw: {
          meta_notes: [{ text: "kept", body_html: "<b>" }],
          discord_deleted_messages: [{ text: "gone", body: "gone", channel: "c" }],
          not_exported: [1],
          ufdr_notes_store: { path: "/n.sqlite", field: "ufdr_notes" },
        },
      }),
    );
    expect(form.raw).toEqual({
      meta_notes: [{ text: "kept" }],
      discord_deleted_messages: [{ channel: "c" }],
      record_counts: { messages: 0 },
    });
  });

  test("a phone-record section of 2500 rows exports the newest 2000 with a note naming 2000 of 2500", () => {
    const rows = Array.from({ length: 2500 }, (_, i) => ({
      id: String(i),
      time: i % 5 === 0 ? "" : new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString(),
      title: `Note ${i}`,
    }));
    const form = profileExportForm(profileOf({ raw: { ufdr_notes: rows } }));
    const kept = form.raw.ufdr_notes as typeof rows;
    expect(kept).toHaveLength(2000);
    // 2000 timed rows exist: the newest first, the untimed ones cut.
    expect([kept[0].id, kept[1].id, kept.every((row) => row.time !== "")]).toEqual(["2499", "2498", true]);
    expect(form.raw.device_record_totals).toEqual({ ufdr_notes: 2500 });
    const [section] = form.exportSections;
    expect(section).toMatchObject({
      key: "ufdr_notes",
      title: "Notes",
      headers: ["Modified", "Title"],
      plainText: true,
      timeColumns: [0],
      note: "Showing the newest 2000 of 2500 Notes records. The full set is in Zarvo, under Phone Records.",
    });
  });

  test("a section read only in part names its count without 'the newest'; an uncut list keeps its order", () => {
    const rows = [{ title: "undated" }, { time: "2024-01-01T00:00:00Z", title: "old", deleted: "Yes" }];
    const form = profileExportForm(profileOf({ raw: { ufdr_notes: rows, ufdr_notes_store: { path: "/n.sqlite", field: "ufdr_notes", count: 9 } } }));
    expect(form.exportSections[0]).toMatchObject({
      headers: ["Modified", "Title", "Deleted"],
      rows: [
        [undefined, "undated", undefined],
        ["2024-01-01T00:00:00Z", "old", "Yes"],
      ],
      note: "Showing 2 of 9 Notes records. The full set is in Zarvo, under Phone Records.",
    });
  });

  test("sections of other lists, objects and plain values; empty values give none", () => {
    const wide = Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`k${i}`, i]));
    const form = profileExportForm(
      profileOf({
        raw: {
          meta_names: [{ first_name: "Ann", last_name: "Lee" }, { first_name: "Bo" }],
          meta_request: { service: "instagram", case_number: "7" },
          meta_notes: [wide],
          x_likes: ["a", "b"],
          berla_vehicle: {},
          apple_notes: [],
          activity_aggregates: { ios_device_id: [{ value: "dev", dates: [] }], product: [{ value: "p", dates: ["2024"] }] },
        },
      }),
    );
    expect(form.exportSections.map(({ key, title, headers, rows }) => ({ key, title, headers, rows }))).toEqual([
      {
        key: "meta_names",
        title: "Meta Contact Details",
        headers: ["First Name", "Last Name"],
        rows: [
          ["Ann", "Lee"],
          ["Bo", undefined],
        ],
      },
      { key: "meta_notes", title: "Meta Notes", headers: ["Record", "Details"], rows: [[1, wide]] },
      {
        key: "meta_request",
        title: "Request",
        headers: ["Field", "Value"],
        rows: [
          ["service", "instagram"],
          ["case_number", "7"],
        ],
      },
      { key: "x_likes", title: "X Likes", headers: ["Value"], rows: [["a"], ["b"]] },
      { key: "activity:ios_device_id", title: "Ios Device Id", headers: ["Value", "Dates"], rows: [["dev", []]] },
    ]);
  });

  test("message counts, IP addresses with their ports folded in, and e-mail evidence without its texts", () => {
    const form = profileExportForm(
      profileOf({
        raw: { meta_message_store: { path: "/m.sqlite", count: 12 } },
        ipAddresses: [
          { ip: "10.0.0.5", port: "443", count: 1 },
          { ip: "2001:db8::1", count: 1 },
        ],
        emailEvidence: [
          { id: "1", entryType: "x", googleAccountIds: [], allEmails: [], domains: [], allIps: [], publicIps: [], privateOtherIps: [], contentText: "c", details: "d" },
        ],
        emailEvidenceStore: { path: "/e", count: 1, format: "sqlite", schemaVersion: 1, previewCount: 0, googleAccountIds: [], topDomains: [] },
      }),
    );
    expect(form.raw.record_counts).toEqual({ messages: 12 });
    expect(form.ipAddresses).toEqual([
      { ip: "10.0.0.5:443", count: 1 },
      { ip: "2001:db8::1", count: 1 },
    ]);
    expect(form.emailEvidence[0]).not.toHaveProperty("contentText");
    expect(form.emailEvidence[0]).not.toHaveProperty("details");
    expect(form).not.toHaveProperty("emailEvidenceStore");
  });
});

test("the zone-converted form writes the profile's times in the zone and leaves empty values alone", () => {
  const form = zonedExportForm(
    profileOf({
      firstSeen: "2024-01-05T10:00:00Z",
      devices: [{ id: "d", lastSync: "2024-07-01T12:00:00Z", firstRegistered: "" }],
      ipAddresses: [{ ip: "10.0.0.5", firstSeen: "2024-01-05 10:00:00", count: 1 }],
      raw: { lyft_rides: [{ ride_start: "2024-01-05T10:00:00Z", fare: "9" }], ufdr_notes: [{ time: "2024-01-05T10:00:00Z", title: "n" }] },
    }),
    EASTERN,
  );
  expect(form.exportTimeZoneLabel).toBe("Eastern");
  expect(form.firstSeen).toBe("January 5, 2024, 5:00:00 AM EST");
  expect(form.devices[0]).toEqual({ id: "d", lastSync: "July 1, 2024, 8:00:00 AM EDT", firstRegistered: "" });
  expect(form.ipAddresses[0]).toMatchObject({ dateTime: "January 5, 2024, 5:00:00 AM EST", firstSeen: "January 5, 2024, 5:00:00 AM EST" });
  expect(form.raw.lyft_rides).toEqual([{ ride_start: "January 5, 2024, 5:00:00 AM EST", fare: "9" }]);
  expect(form.exportSections[0].rows).toEqual([["January 5, 2024, 5:00:00 AM EST", "n"]]);
});

describe("the case's IP-address table", () => {
  const alice: Profile = profileOf({
    id: "42",
    provider: "meta",
    displayName: "Alice",
    profileIdLabel: "Account ID",
    ipAddresses: [
      { ip: "10.0.0.5", port: "443", dateTime: "2024-01-05T10:00:00Z", count: 1 },
      { ip: "10.0.0.5", port: "443", dateTime: "2024-01-05T10:00:00Z", count: 1, type: "again" },
      { ip: "not an address", count: 1 },
    ],
    emailEvidence: [
      {
        id: "m",
        entryType: "x",
        googleAccountIds: [],
        allEmails: [],
        domains: [],
        from: "a@x.com",
        subject: 'Hi, "you"',
        sourceFile: "mail.csv",
        dateUtc: "2024-01-06T00:00:00Z",
        allIps: ["2001:db8::1"],
        publicIps: ["2001:db8::1"],
        privateOtherIps: ["192.168.0.1"],
      },
    ],
    contact: { whatsappConnectionInfo: { lastIp: "8.8.8.8", lastSeen: "2024-01-07T00:00:00Z" } },
  });
  const caseFile: CaseFile = { ...blankWorkspace(), providers: [{ key: "meta", displayName: "Meta", icon: "", profiles: [alice] }] };

  test("in UTC: one time column, a row per distinct sighting, operators by the address without its port", () => {
    const table = caseIpTable(
      caseFile,
      new Map([
        ["10.0.0.5", "Example Net"],
        ["2001:db8::1", "V6 Net"],
      ]),
      UTC,
    );
    expect(table.headers).toEqual(["Date/Time (UTC)", "IP", "ISP / Network Operator", "Return Source", "Record Detail", "Profile ID (Name / Account #)"]);
    const owner = "Alice / Account ID: 42";
    const detail = 'From a@x.com | Subject: Hi, "you" | mail.csv';
    expect(table.rows).toEqual([
      ["January 5, 2024, 10:00:00 AM UTC", "10.0.0.5:443", "Example Net", "Meta", "", owner],
      ["January 6, 2024, 12:00:00 AM UTC", "2001:db8::1", "V6 Net", "Meta", detail, owner],
      ["January 6, 2024, 12:00:00 AM UTC", "192.168.0.1", "", "Meta", detail, owner],
      ["January 7, 2024, 12:00:00 AM UTC", "8.8.8.8", "", "Meta", "WhatsApp connection info", owner],
    ]);
    expect(caseIpCsv({ headers: ["A", "B"], rows: [['say "hi"', "two\nlines"]] })).toBe('"A","B"\r\n"say ""hi""","two\nlines"');
  });

  test("in Eastern: the local time column first, then UTC", () => {
    const table = caseIpTable(caseFile, new Map(), EASTERN);
    expect(table.headers.slice(0, 2)).toEqual(["Date/Time (Eastern)", "Date/Time (UTC)"]);
    expect(table.rows[0].slice(0, 3)).toEqual(["January 5, 2024, 5:00:00 AM EST", "January 5, 2024, 10:00:00 AM UTC", "10.0.0.5:443"]);
  });

  test.each([
    ["10.0.0.5:443", "10.0.0.5"],
    ["10.0.0.5", "10.0.0.5"],
    ["2001:db8::1", "2001:db8::1"],
  ])("the address of %s without its port is %s", (value, address) => {
    expect(addressWithoutPort(value)).toBe(address);
  });
});
