// @vitest-environment node
import { profileOf } from "../../test-fixtures/profile";
import { bestProfileFor, emailRecordBelongsTo, toEmailEvidenceRecord, toEmailEvidenceStore } from "./emailEvidence";
import type { EmailEvidenceRecord } from "../types";

const record = (fields: Record<string, unknown>): EmailEvidenceRecord => toEmailEvidenceRecord(fields);

test("an entry without an id is named by its file, row, date and subject", () => {
  expect(record({ source_name: "Inbox", source_row: "12", subject: "Hi", entry_type: "HEADER", googleAccountIds: ["1", "1"] })).toEqual({
    id: ":12::Hi",
    entryType: "header",
    sourceName: "Inbox",
    sourceFile: "Inbox",
    sourceRow: 12,
    subject: "Hi",
    googleAccountIds: ["1"],
    allEmails: [],
    domains: [],
    allIps: [],
    publicIps: [],
    privateOtherIps: [],
  });
  expect(record({}).entryType).toBe("unknown");
});

test.each([
  [{ path: "/e.sqlite", count: 0 }, undefined],
  [{ path: " ", count: 4 }, undefined],
  [{ path: "/e.sqlite", count: "x" }, undefined],
  [
    { path: "/e.sqlite", count: 4, schemaVersion: 2, previewCount: 3 },
    { schemaVersion: 2, previewCount: 3 },
  ],
])("store descriptor %j", (descriptor, expected) => {
  const store = toEmailEvidenceStore(descriptor);
  if (expected === undefined) expect(store).toBeUndefined();
  else expect(store).toMatchObject(expected);
});

describe("which profile a record belongs to", () => {
  const google = profileOf({ provider: "google", id: "111", contact: { emails: ["jo@gmail.com"] } });
  const meta = profileOf({
    provider: "meta",
    id: "42",
    primaryIdentifier: "Owner <sam@x.com>",
    identifiers: [{ label: "Email", value: "alt@x.com", type: "email" }],
  });

  test.each([
    ["a Google account id of the profile", { google_account_ids: ["111"] }, google, true],
    ["another Google account id, even with the profile's address", { google_account_ids: ["222"], from: "jo@gmail.com" }, google, false],
    ["the profile's address in a list", { all_emails: ["JO@gmail.com"] }, google, true],
    ["an e-mail identifier of the profile", { to: "Alt <alt@x.com>" }, meta, true],
    ["its primary identifier's address, in the source name", { source_name: "mailbox of sam@x.com" }, meta, true],
    ["no address of the profile", { from: "other@x.com" }, meta, false],
  ])("%s", (_, fields, profile, belongs) => {
    expect(emailRecordBelongsTo(record(fields), profile)).toBe(belongs);
  });

  test("a profile with no address matches nothing", () => {
    expect(emailRecordBelongsTo(record({ from: "" }), profileOf({ provider: "x" }))).toBe(false);
  });
});

describe("the best profile for a set of records", () => {
  const jo = profileOf({ provider: "google", id: "111", contact: { emails: ["jo@gmail.com"] } });
  const sam = profileOf({ provider: "google", id: "222", contact: { emails: ["sam@gmail.com"] } });
  const meta = profileOf({ provider: "meta", id: "42", contact: { emails: ["m@x.com"] } });

  test("the Google account the records name", () => {
    expect(bestProfileFor([record({ google_account_ids: ["222"] })], [jo, sam])).toBe(sam);
  });

  test("a mailbox named after an address outweighs single mentions", () => {
    const records = [record({ from: "jo@gmail.com" }), record({ from: "jo@gmail.com" }), record({ source_file: "Takeout/sam@gmail.com/All mail.mbox", to: "someone@x.com" })];
    expect(bestProfileFor(records, [jo, sam])).toBe(sam);
  });

  test("ties go to the earlier candidate; without any score the only Google candidate, else the only candidate", () => {
    const tie = [record({ from: "jo@gmail.com" }), record({ from: "sam@gmail.com" })];
    expect(bestProfileFor(tie, [jo, sam])).toBe(jo);
    const nobody = [record({ from: "nobody@x.com" })];
    expect(bestProfileFor(nobody, [meta, sam])).toBe(sam);
    expect(bestProfileFor(nobody, [meta])).toBe(meta);
    expect(bestProfileFor(nobody, [jo, sam])).toBeUndefined();
  });

  test("records naming a Google account no candidate is are still placed by their addresses", () => {
    expect(bestProfileFor([record({ google_account_ids: ["999"], from: "m@x.com" })], [jo, meta])).toBe(meta);
  });
});
