// @vitest-environment node
import { beforeEach, describe, expect, test } from "vitest";
import { profileOf } from "../test-fixtures/profile";
import { installMockShell, type MockShell } from "../shell/mock";
import { clearFullCounts, recordCount, type RecordStoreRef } from "./recordStores";
import { clearOwnerKeys, hydrateCaseForExport, readWholeIpLog, readWholeRecordStore, withOwnerKeys } from "./storeReading";
import type { CaseFile, Profile } from "./types";
import { blankWorkspace } from "./caseFile";

let shell: MockShell;

/** Record stores answered from memory: path -> rows ({bucket, record}); a missing path fails. */
function serveRecordStores(stores: Record<string, { bucket?: string; record: unknown }[]>) {
  shell.handle("read_record_store_page", ({ path, offset, limit }) => {
    const rows = stores[path as string];
    if (!rows) throw `Record store not found: ${path}`;
    const page = rows.slice(offset as number, (offset as number) + (limit as number));
    return JSON.stringify({ ok: true, total: rows.length, records: page.map((row) => ({ bucket: row.bucket ?? "", record: row.record })) });
  });
}

const rowsOf = (count: number, make: (i: number) => unknown) => Array.from({ length: count }, (_, i) => ({ record: make(i) }));

function caseOf(...profiles: Profile[]): CaseFile {
  return { ...blankWorkspace(), providers: [{ key: "meta", displayName: "Meta", icon: "", profiles }] };
}

beforeEach(() => {
  shell = installMockShell();
  clearFullCounts();
  clearOwnerKeys();
});

describe("readWholeRecordStore", () => {
  test("reads pages of 2000 until the total, then caches the full count of a phone-record store set", async () => {
    serveRecordStores({ "/c/notes.sqlite": rowsOf(4500, (i) => ({ id: i, title: `n${i}` })) });
    const descriptor: RecordStoreRef = { path: "/c/notes.sqlite", field: "ufdr_notes", count: 10 };
    const { rows, failedPaths } = await readWholeRecordStore(descriptor);
    expect([rows.length, failedPaths]).toEqual([4500, []]);
    expect(shell.callsOf("read_record_store_page").map((args) => [args.offset, args.limit, args.bucket])).toEqual([
      [0, 2000, undefined],
      [2000, 2000, undefined],
      [4000, 2000, undefined],
    ]);
    expect(recordCount({ ufdr_notes_store: descriptor }, "ufdr_notes")).toBe(4500);
  });

  test("an earlier copy whose path differs only in slashes and case is one store", async () => {
    serveRecordStores({ "C:/Case/notes.sqlite": rowsOf(3, (i) => ({ id: i })) });
    const descriptor = { path: "C:/Case/notes.sqlite", field: "ufdr_notes", count: 3, earlier: [{ path: "c:\\\\case\\notes.SQLITE", count: 3 }] };
    const { rows } = await readWholeRecordStore(descriptor);
    expect(rows).toHaveLength(3);
    expect(shell.callsOf("read_record_store_page")).toHaveLength(1);
  });

  test("two copies with one owner key read only the first", async () => {
    serveRecordStores({ "/a.sqlite": rowsOf(2, (i) => ({ n: i })), "/b.sqlite": rowsOf(5, (i) => ({ n: i + 10 })) });
    const descriptor = {
      path: "/a.sqlite",
      field: "ufdr_notes",
      owner_key: "owner-1",
      earlier: [{ path: "/b.sqlite", owner_key: "owner-1" }],
    };
    const { rows } = await readWholeRecordStore(descriptor);
    expect(rows.map((row) => row.record)).toEqual([{ n: 0 }, { n: 1 }]);
    expect(shell.callsOf("read_record_store_page").map((args) => args.path)).toEqual(["/a.sqlite"]);
  });

  test("shared values lie under each row and dictionary indexes are looked up only inside the dictionary", async () => {
    serveRecordStores({
      "/d.sqlite": [{ record: { app: 1, kind: "a" } }, { record: { app: 7 } }, { record: { app: 1.5 } }, { record: "plain" }],
    });
    const descriptor = {
      path: "/d.sqlite",
      field: "apple_photos",
      shared: { device: "phone", kind: "shared" },
      dictionary: { app: ["Mail", "Maps", "Notes", "Photos", "Safari"] },
    };
    const { rows } = await readWholeRecordStore(descriptor);
    expect(rows.map((row) => row.record)).toEqual([
      { device: "phone", kind: "a", app: "Maps" },
      { device: "phone", kind: "shared", app: 7 },
      { device: "phone", kind: "shared", app: 1.5 },
      "plain",
    ]);
  });

  test("joined stores and extra rows keep each row once; phone-record rows are compared without their ids", async () => {
    serveRecordStores({
      "/new.sqlite": [{ record: { id: "1", title: "t", time: "2024" } }, { bucket: "b", record: { n: 1 } }],
      "/old.sqlite": [{ record: { id: "2", time: "2024", title: "t" } }, { record: { id: "3", title: "other" } }],
    });
    const phone = { path: "/new.sqlite", field: "ufdr_notes", earlier: [{ path: "/old.sqlite" }], extra_rows: [{ id: "9", title: "other" }] };
    expect((await readWholeRecordStore(phone)).rows).toEqual([
      { bucket: "", record: { id: "1", title: "t", time: "2024" } },
      { bucket: "b", record: { n: 1 } },
      { bucket: "", record: { id: "3", title: "other" } },
    ]);
    // Any other field compares whole rows, ids included, with keys sorted at every depth.
    serveRecordStores({ "/x.sqlite": [{ record: { id: 1, v: { a: 1, b: 2 } } }], "/y.sqlite": [{ record: { v: { b: 2, a: 1 }, id: 1 } }, { record: { id: 2 } }] });
    const other = { path: "/x.sqlite", field: "meta_relationships", earlier: [{ path: "/y.sqlite" }] };
    expect((await readWholeRecordStore(other)).rows.map((row) => row.record)).toEqual([{ id: 1, v: { a: 1, b: 2 } }, { id: 2 }]);
  });

  test("a store that fails is listed and skips the full-count cache; when all fail the read fails", async () => {
    serveRecordStores({ "/ok.sqlite": rowsOf(2, (i) => ({ n: i })) });
    const partly = { path: "/ok.sqlite", field: "ufdr_notes", count: 2, earlier: [{ path: "/gone.sqlite", count: 5 }] };
    expect(await readWholeRecordStore(partly)).toMatchObject({ failedPaths: ["/gone.sqlite"] });
    expect(recordCount({ ufdr_notes_store: partly }, "ufdr_notes")).toBe(7);
    await expect(readWholeRecordStore({ path: "/gone.sqlite", field: "ufdr_notes", earlier: [{ path: "/lost.sqlite" }] })).rejects.toThrow(
      "Record store /gone.sqlite, /lost.sqlite could not be read.",
    );
  });
});

describe("readWholeIpLog", () => {
  test("reads pages of 1000 oldest first and makes each row an IP row", async () => {
    const logs: Record<string, unknown>[] = Array.from({ length: 1500 }, (_, i) => ({ ip: `10.0.${i >> 8}.${i & 255}`, time: `t${i}` }));
    logs[0] = { ip: "10.0.0.5", port: "443", source: "Login", time: "2024-01-01T00:00:00Z", first_seen: " ", sessions: 3, source_ref: { file: "a" } };
    logs[1] = { ip: "10.0.0.6", type: "Web", sessions: 0, evidence_sources: ["x"], last_seen: "2024-02-01" };
    shell.handle("read_ip_log_store_page", ({ offset, limit }) =>
      JSON.stringify({ ok: true, total: 1500, logs: logs.slice(offset as number, (offset as number) + (limit as number)) }),
    );
    const rows = await readWholeIpLog("/ips.sqlite");
    expect(rows).toHaveLength(1500);
    expect(rows.slice(0, 3)).toEqual([
      { ip: "10.0.0.5", type: "Login", port: "443", dateTime: "2024-01-01T00:00:00Z", sessions: 3, source: { file: "a" }, count: 1 },
      { ip: "10.0.0.6", type: "Web", lastSeen: "2024-02-01", source: ["x"], count: 1 },
      { ip: "10.0.0.2", type: "Activity", dateTime: "t2", count: 1 },
    ]);
    expect(shell.callsOf("read_ip_log_store_page")).toEqual([
      { path: "/ips.sqlite", offset: 0, limit: 1000, sortDirection: "asc" },
      { path: "/ips.sqlite", offset: 1000, limit: 1000, sortDirection: "asc" },
    ]);
  });

  test.each([
    [
      "an empty page before the total",
      [
        { ok: true, total: 1500, logs: Array(1000).fill({ ip: "1.1.1.1" }) },
        { ok: true, total: 1500, logs: [] },
      ],
      "The IP log store ended before all of its entries were read.",
    ],
    ["a reply with its error", [{ ok: false, error: "Store busy" }], "Store busy"],
    ["a reply with ok false and no error", [{ ok: false }], "Unable to read the IP log store."],
  ])("%s fails", async (_, replies, message) => {
    let call = 0;
    shell.handle("read_ip_log_store_page", () => JSON.stringify(replies[call++]));
    await expect(readWholeIpLog("/ips.sqlite")).rejects.toThrow(message);
  });

  test("an empty store is read with one call", async () => {
    shell.handle("read_ip_log_store_page", () => JSON.stringify({ ok: true, total: 0, logs: [] }));
    await expect(readWholeIpLog("/ips.sqlite")).resolves.toEqual([]);
  });
});

describe("hydrateCaseForExport", () => {
  const emailStore = { path: "/e.sqlite", count: 2, format: "sqlite" as const, schemaVersion: 1, previewCount: 0, googleAccountIds: [], topDomains: [] };

  test("reads record stores, the IP log and the e-mail evidence of every profile", async () => {
    serveRecordStores({
      "/rel.sqlite": [
        { bucket: "friends", record: { name: "A" } },
        { bucket: "blocked", record: { name: "B" } },
      ],
    });
    shell.handle("read_ip_log_store_page", () => JSON.stringify({ ok: true, total: 1, logs: [{ ip: "10.0.0.5", port: "443" }] }));
    shell.handle("read_email_store_page", ({ offset }) =>
      JSON.stringify({
        ok: true,
        total: 2,
        records: offset === 0 ? [{ id: "m1", from: "a@x.com", all_ips: ["10.0.0.9"], source_file: "mail.csv", source_row: "4", content_text: "body" }, { entry_type: "Sent" }] : [],
      }),
    );
    const profile = profileOf({
      id: "42",
      raw: { meta_relationships_store: { path: "/rel.sqlite", field: "meta_relationships", count: 2 }, ip_log_store: { path: "/ips.sqlite", count: 1 } },
      emailEvidenceStore: emailStore,
    });
    const hydrated = (await hydrateCaseForExport(caseOf(profile))).providers[0].profiles[0];
    expect(hydrated.raw.meta_relationships).toEqual({ friends: [{ name: "A" }], blocked: [{ name: "B" }] });
    expect(hydrated.raw.meta_relationships_store).toMatchObject({ rows_read: 2 });
    expect(hydrated.ipAddresses).toEqual([{ ip: "10.0.0.5", type: "Activity", port: "443", count: 1 }]);
    expect(hydrated.emailEvidence).toEqual([
      {
        id: "m1",
        entryType: "unknown",
        sourceName: "mail.csv",
        sourceFile: "mail.csv",
        sourceRow: 4,
        from: "a@x.com",
        googleAccountIds: [],
        allEmails: [],
        domains: [],
        allIps: ["10.0.0.9"],
        publicIps: [],
        privateOtherIps: [],
      },
      { id: "1", entryType: "Sent", sourceName: "", googleAccountIds: [], allEmails: [], domains: [], allIps: [], publicIps: [], privateOtherIps: [] },
    ]);
    expect(shell.callsOf("read_email_store_page")[0]).toEqual({ path: "/e.sqlite", offset: 0, limit: 1000, reverse: false });
    // The case handed in is left as it was.
    expect(profile.raw.meta_relationships).toBeUndefined();
  });

  test.each<[string, () => void, Partial<Profile>, string]>([
    [
      "an unreadable record store",
      () => serveRecordStores({}),
      { raw: { ufdr_notes_store: { path: "/gone.sqlite", field: "ufdr_notes" }, apple_photos_store: { path: "/p.sqlite", field: "apple_photos" } } },
      "Stored records for ufdr_notes_store, apple_photos_store could not be read, so this export would be incomplete. Nothing was written.",
    ],
    [
      "an unreadable IP log",
      () =>
        shell.handle("read_ip_log_store_page", () => {
          throw "IP log store not found: /ips.sqlite";
        }),
      { displayName: "Alice", raw: { ip_log_store: { path: "/ips.sqlite" } } },
      "The IP log for Alice could not be read, so this export would be incomplete. Nothing was written. IP log store not found: /ips.sqlite",
    ],
    [
      "a missing e-mail store",
      () =>
        shell.handle("read_email_store_page", () => {
          throw "Email store not found: /e.sqlite";
        }),
      { emailEvidenceStore: emailStore },
      "Email store not found: /e.sqlite",
    ],
    [
      "an e-mail store that ends early",
      () => shell.handle("read_email_store_page", () => JSON.stringify({ ok: true, total: 2, records: [] })),
      { emailEvidenceStore: emailStore },
      "Stored email export ended before all records were read.",
    ],
    [
      "an e-mail reply without ok",
      () => shell.handle("read_email_store_page", () => JSON.stringify({ ok: false })),
      { emailEvidenceStore: emailStore },
      "Unable to read stored email evidence.",
    ],
  ])("%s ends the hydration with its message", async (_, serve, overrides, message) => {
    serve();
    await expect(hydrateCaseForExport(caseOf(profileOf({ id: "7", ...overrides })))).rejects.toThrow(message);
  });
});

describe("withOwnerKeys", () => {
  const descriptor = { path: "/a.sqlite", field: "ufdr_notes", count: 5, store_count: 3, earlier: [{ path: "/b.sqlite", count: 2 }] };

  test("asks once for the unknown owners and joins the descriptors that name one store twice", async () => {
    shell.handle("record_store_owner_keys", ({ paths }) => JSON.stringify((paths as string[]).map(() => "same-owner")));
    const caseFile = caseOf(profileOf({ id: "1", raw: { ufdr_notes_store: descriptor, ufdr_notes: [] } }));
    const next = await withOwnerKeys(caseFile);
    expect(shell.callsOf("record_store_owner_keys")).toEqual([{ paths: ["/a.sqlite", "/b.sqlite"] }]);
    expect(next?.providers[0].profiles[0].raw.ufdr_notes_store).toEqual({ path: "/a.sqlite", field: "ufdr_notes", count: 3, owner_key: "same-owner" });
    // The keys are remembered: the same case asks nothing again.
    await withOwnerKeys(caseFile);
    expect(shell.callsOf("record_store_owner_keys")).toHaveLength(1);
  });

  test.each([
    ["empty keys", () => JSON.stringify(["", ""])],
    ["no answer", () => JSON.stringify(null)],
    [
      "a failed call",
      () => {
        throw "no";
      },
    ],
  ])("%s change nothing", async (_, answer) => {
    shell.handle("record_store_owner_keys", answer);
    await expect(withOwnerKeys(caseOf(profileOf({ raw: { ufdr_notes_store: descriptor } })))).resolves.toBeUndefined();
  });
});
