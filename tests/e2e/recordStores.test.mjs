// A profile's stores read whole inside the page the program serves, through
// the real reading commands: record stores written from the back end's schema
// (a large one with a copy of itself, a compact one, a missing one), the
// stores the back end writes for the test Meta return, and Export IPs saved
// through the real save dialog answer and write_text_file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { bundleForPage, keepFailureArtefacts, openTestProbe, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, "../..");
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-record-stores-"));
const savedCsv = path.join(work, "saved", "zarvodesk-ip-export.csv");
mkdirSync(path.dirname(savedCsv));

/** Stores written by the fixture builder from the back end's schema files. */
function writeStores(spec) {
  execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), work], {
    input: JSON.stringify(spec),
  });
}

const bundle = () =>
  bundleForPage(
    {
      "readWholeRecordStore, readWholeIpLog, hydrateCaseForExport, withOwnerKeys": "model/storeReading.ts",
      buildCaseFile: "model/case/buildCase.ts",
      blankWorkspace: "model/caseFile.ts",
      exportIps: "exports/exportIps.ts",
    },
    `const page = globalThis as any;
    page.__zarvoStores = { readWholeRecordStore, readWholeIpLog, hydrateCaseForExport, withOwnerKeys, buildCaseFile, blankWorkspace };
    page.__zarvoReadStore = (descriptor: any) =>
      readWholeRecordStore(descriptor).then(
        ({ rows, failedPaths }) => ({ count: rows.length, first: rows[0], last: rows[rows.length - 1], failedPaths }),
        (error: Error) => ({ error: error.message }),
      );
    page.__zarvoExportIps = async (caseFile: any, zone: any) => {
      const reports: string[] = [];
      const runner = {
        start: (title: string, detail: string) => reports.push("start " + title + " / " + detail),
        finish: () => reports.push("finish"),
        success: (message: string, path?: string) => reports.push("success " + message + " " + path),
        failure: (message: string) => reports.push("failure " + message),
      };
      await exportIps(caseFile, runner, zone);
      return reports;
    };`,
  );

let zarvo;
let browser;
keepFailureArtefacts(() => ({ zarvo, browser }));
let page;
before(async () => {
  const script = bundle();
  zarvo = await startZarvo({ dialogScript: { dialog_save: [savedCsv] } });
  browser = await startBrowser();
  page = browser.page;
  await openTestProbe(page, zarvo, script);
});
after(async () => {
  await browser?.stop();
  await zarvo?.stop();
  rmSync(work, { recursive: true, force: true });
});

describe("record stores read whole", () => {
  before(() => {
    writeStores({
      "notes.sqlite": {
        schema: "records",
        rows: [{ payload: { id: "{n}", title: "Note {n}", time: "2024-01-01T00:00:00Z" }, identity: "{n}", repeat: 120000 }],
        tables: { store_meta: [{ key: "owner_key", value: "owner-notes" }] },
      },
      "compact.sqlite": {
        schema: "records",
        rows: [{ payload: { app: 1, kind: "visit" } }, { payload: { app: 7 } }],
      },
    });
    // An earlier parse's copy of the same store, under another name.
    copyFileSync(path.join(work, "notes.sqlite"), path.join(work, "notes-copy.sqlite"));
  });

  test("120,000 rows with an earlier copy: every row once; the owner keys then join the copy away", async () => {
    const notes = path.join(work, "notes.sqlite");
    const copy = path.join(work, "notes-copy.sqlite");
    const descriptor = { path: notes, field: "ufdr_notes", count: 120000, store_count: 120000, earlier: [{ path: copy, count: 120000 }] };
    const read = await page.evaluate((d) => globalThis.__zarvoReadStore(d), descriptor);
    assert.deepEqual(read, {
      count: 120000,
      first: { bucket: "", record: { id: "1", title: "Note 1", time: "2024-01-01T00:00:00Z" } },
      last: { bucket: "", record: { id: "120000", title: "Note 120000", time: "2024-01-01T00:00:00Z" } },
      failedPaths: [],
    });
    const joined = await page.evaluate(async (d) => {
      const { withOwnerKeys, blankWorkspace } = globalThis.__zarvoStores;
      const profile = { id: "p", provider: "cellebrite", raw: { ufdr_notes_store: d } };
      const next = await withOwnerKeys({ ...blankWorkspace(), providers: [{ key: "cellebrite", displayName: "Phone", icon: "", profiles: [profile] }] });
      return next?.providers[0].profiles[0].raw.ufdr_notes_store;
    }, descriptor);
    assert.deepEqual(joined, { path: notes, field: "ufdr_notes", count: 120000, owner_key: "owner-notes" });
  });

  test("a compact store's shared values and dictionary; a dictionary index past its end stays a number", async () => {
    const descriptor = {
      path: path.join(work, "compact.sqlite"),
      field: "apple_photos",
      shared: { device: "phone" },
      dictionary: { app: ["Mail", "Maps", "Notes", "Photos", "Safari"] },
    };
    const read = await page.evaluate((d) => globalThis.__zarvoReadStore(d), descriptor);
    assert.deepEqual([read.count, read.first.record, read.last.record], [2, { device: "phone", app: "Maps", kind: "visit" }, { device: "phone", app: 7 }]);
  });

  test("a missing store file fails the read with its path", async () => {
    const missing = path.join(work, "missing.sqlite");
    const read = await page.evaluate((d) => globalThis.__zarvoReadStore(d), { path: missing, field: "ufdr_notes", count: 3 });
    assert.deepEqual(read, { error: `Record store ${missing} could not be read.` });
  });
});

describe("the stores of the parsed Meta return", () => {
  test("the IP log reads whole, the case hydrates, and a missing e-mail store ends the hydration with its message", async () => {
    const archive = execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/meta_return.py"), path.join(work, "meta")], { encoding: "utf8" }).trim();
    const missingEmails = path.join(work, "no-emails.sqlite");
    const outcome = await page.evaluate(async ({ returnPath, missingEmails }) => {
      const { readWholeIpLog, hydrateCaseForExport, buildCaseFile } = globalThis.__zarvoStores;
      const result = await window.zarvoTestProbe.invokeJson("parse_workbook", { path: returnPath });
      const caseFile = buildCaseFile(result);
      const account = caseFile.providers.flatMap((g) => g.profiles).find((p) => p.id === "17841400000000001");
      const store = account.raw.ip_log_store;
      const logged = await readWholeIpLog(store.path);
      const hydrated = await hydrateCaseForExport(caseFile);
      const full = hydrated.providers.flatMap((g) => g.profiles).find((p) => p.id === "17841400000000001");
      const withMissing = {
        ...caseFile,
        providers: caseFile.providers.map((g) => ({
          ...g,
          profiles: g.profiles.map((p) =>
            p === account
              ? { ...p, emailEvidenceStore: { path: missingEmails, count: 2, format: "sqlite", schemaVersion: 1, previewCount: 0, googleAccountIds: [], topDomains: [] } }
              : p,
          ),
        })),
      };
      const failure = await hydrateCaseForExport(withMissing).then(() => "hydrated", (e) => e.message);
      return {
        storeCount: store.count,
        logged: logged.map((row) => [row.ip, row.port ?? "", row.dateTime ?? ""]),
        hydratedIps: full.ipAddresses.length,
        failure,
      };
    }, { returnPath: archive, missingEmails });
    assert.ok(outcome.storeCount > 0, "the Meta return has an IP log store");
    assert.equal(outcome.logged.length, outcome.storeCount);
    assert.deepEqual(outcome.logged.find(([ip]) => ip === "198.51.100.8"), ["198.51.100.8", "4433", "2023-03-02T09:30:00Z"]);
    assert.equal(outcome.hydratedIps, outcome.storeCount);
    assert.match(outcome.failure, /no-emails\.sqlite/);
    assert.doesNotMatch(outcome.failure, /^hydrated$/);
  });
});

test("Export IPs saves the quoted sheet through the save dialog answer and write_text_file", async () => {
  writeStores({
    "ips.sqlite": {
      schema: "ip_logs",
      rows: [
        { ip: "10.0.0.5", port: "443", time: "2024-01-05T10:00:00Z", time_sort: "2024-01-05T10:00:00", payload: { ip: "10.0.0.5", port: "443", time: "2024-01-05T10:00:00Z", source: "Login" } },
        { ip: "2001:db8::1", time: "2024-01-06T10:00:00Z", time_sort: "2024-01-06T10:00:00", payload: { ip: "2001:db8::1", time: "2024-01-06T10:00:00Z" } },
      ],
    },
  });
  const attributed = [];
  await page.route("**/ipc/attribute_ip_addresses", async (route) => {
    attributed.push(JSON.parse(route.request().postData() ?? "null"));
    await route.continue();
  });
  const profile = {
    id: "42", provider: "meta", providerLabel: "INSTAGRAM ACCOUNT", profileIdLabel: "Account ID", displayName: "Alice", primaryIdentifier: "alice",
    confidence: "high", contact: { names: [], usernames: [], emails: [], phoneNumbers: [], addresses: [] }, identifiers: [], billingProfiles: [], devices: [],
    ipAddresses: [], googleVoice: [], activityAggregates: [], metaMachines: [], locationRecords: [], emailEvidence: [],
    raw: { ip_log_store: { path: path.join(work, "ips.sqlite"), count: 2 } },
  };
  const reports = await page.evaluate(
    (p) => globalThis.__zarvoExportIps({ ...globalThis.__zarvoStores.blankWorkspace(), providers: [{ key: "meta", displayName: "Meta", icon: "", profiles: [p] }] }, { value: "America/New_York", label: "Eastern" }),
    profile,
  );
  await page.unroute("**/ipc/attribute_ip_addresses");
  assert.deepEqual(reports, [
    "start Exporting IP Addresses / Building CSV export from all parsed profiles...",
    "finish",
    "success All IPs CSV exported successfully. No ASN database is installed with Zarvo, so the network operator column is " +
      `empty. Put one at resources/geoip/dbip-asn-lite.mmdb beside the program and start Zarvo again. ${savedCsv}`,
  ]);
  assert.deepEqual(attributed.map((body) => body.addresses ?? body), [["10.0.0.5", "2001:db8::1"]]);
  const owner = "Alice / Account ID: 42";
  assert.equal(
    readFileSync(savedCsv, "utf8"),
    [
      '"Date/Time (Eastern)","Date/Time (UTC)","IP","ISP / Network Operator","Return Source","Record Detail","Profile ID (Name / Account #)"',
      `"January 5, 2024, 5:00:00 AM EST","January 5, 2024, 10:00:00 AM UTC","10.0.0.5:443","","Meta","","${owner}"`,
      `"January 6, 2024, 5:00:00 AM EST","January 6, 2024, 10:00:00 AM UTC","2001:db8::1","","Meta","","${owner}"`,
    ].join("\r\n"),
  );
});
