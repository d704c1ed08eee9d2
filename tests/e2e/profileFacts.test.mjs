// A profile's devices, IP rows, activity, locations and first and last seen,
// built inside the page the program serves: the table of cases in two
// machine zones, and the test Meta return parsed by the real back end
// through the page's own command call.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { bundleForPage, openTestProbe, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

const bundle = () =>
  bundleForPage(
    {
      runNormaliseCases: "model/case/normalise.cases.ts",
      PROFILE_FACT_CASES: "model/profile/profileFacts.cases.ts",
      buildCaseFile: "model/case/buildCase.ts",
    },
    "(globalThis as any).__zarvoProfileFacts = () => runNormaliseCases(PROFILE_FACT_CASES);\n" +
      "(globalThis as any).__zarvoBuildCase = (result: any) => buildCaseFile(result);",
  );

/** The fixture builder's main test return, written into `folder`. */
function writeMetaReturn(folder) {
  const printed = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/meta_return.py"), folder], { encoding: "utf8" });
  return printed.trim();
}

describe("profile facts in the browser engine", () => {
  let zarvo;
  let script;
  let work;
  before(async () => {
    script = bundle();
    work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-profile-facts-"));
    zarvo = await startZarvo();
  });
  after(async () => {
    await zarvo?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  for (const timezoneId of ["UTC", "Asia/Kolkata"]) {
    test(`every case reads as expected in ${timezoneId}`, async () => {
      const browser = await startBrowser({ timezoneId });
      try {
        await browser.page.goto(zarvo.pageUrl());
        await browser.page.evaluate(script);
        const failures = await browser.page.evaluate(() => globalThis.__zarvoProfileFacts());
        assert.deepEqual(failures, []);
      } finally {
        await browser.stop();
      }
    });
  }

  test("the parsed Meta return builds its account's devices, cookies, IP rows, location and seen times", async () => {
    const archive = writeMetaReturn(work);
    const browser = await startBrowser({ timezoneId: "America/Los_Angeles" });
    try {
      const { page } = browser;
      await openTestProbe(page, zarvo, script);
      const built = await page.evaluate(async (returnPath) => {
        const result = await window.zarvoTestProbe.invokeJson("parse_workbook", { path: returnPath });
        const caseFile = globalThis.__zarvoBuildCase(result);
        const account = caseFile.providers.flatMap((group) => group.profiles).find((p) => p.id === "17841400000000001");
        return {
          devices: account.devices.map((d) => [d.model, d.modelIdentifier, d.make, d.osVersion]),
          machines: account.metaMachines,
          ips: account.ipAddresses.map((row) => [row.ip, row.type, row.port ?? "", row.dateTime]),
          locations: account.locationRecords.map((r) => [r.label, r.dateTime, r.latitude, r.longitude, r.sourceLabel]),
          seen: [account.firstSeen, account.firstSeenSource, account.lastSeen, account.lastSeenSource],
        };
      }, archive);
      assert.deepEqual(built.devices, [["iPhone 14 Pro", "iPhone", "Apple", "17.1"]]);
      assert.deepEqual(built.machines, [{
        cookie: "cookie-abc",
        seenCount: "2",
        seen: ["2023-03-01T08:00:00Z", "2023-03-05T08:00:00Z"],
        firstSeen: "2023-03-01T08:00:00Z",
        user: "alice.example",
      }]);
      // Newest first; the address whose time the return left unrecorded comes last.
      assert.deepEqual(built.ips, [
        ["198.51.100.8", "Ip Addresses", "4433", "2023-03-02T09:30:00Z"],
        ["198.51.100.7", "Ip Addresses", "", "2023-03-01T08:00:00Z"],
        ["203.0.113.9", "Registration", "", "2019-05-04T10:11:12Z"],
        ["2001:db8::1", "Ip Addresses", "", "not recorded"],
      ]);
      assert.deepEqual(built.locations, [["Last Location", "2023-03-05T08:00:00Z", 40.7128, -74.006, "META Return"]]);
      assert.deepEqual(built.seen, ["2019-05-04T10:11:12Z", "Registration", "2023-05-05T05:05:05Z", "Searches"]);
    } finally {
      await browser.stop();
    }
  });
});
