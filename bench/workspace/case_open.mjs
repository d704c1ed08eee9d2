// Opening a saved case whose text is 300,000,000 characters from the Cases
// panel in Debian's Chromium against `zarvo --serve`, until its dashboard is
// drawn, against read_saved_project and JSON.parse of the same case in the
// same page:
//   node bench/workspace/case_open.mjs path/to/zarvo [characters]
// (after npm ci in frontend/; measure with a Release build). Prints both
// times and the ratio.
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";

const [program, charsArg] = process.argv.slice(2);
if (!program) {
  console.error("usage: node bench/workspace/case_open.mjs path/to/zarvo [characters]");
  process.exit(2);
}
process.env.ZARVO_BIN = path.resolve(program);
const { dismissBetaNotice, eventually, startBrowser, startZarvo } = await import("../../tests/e2e/harness.mjs");

const chars = Number(charsArg ?? 300_000_000);
const PROFILES = 1000;
const GROUPS = ["meta", "google", "snapchat", "discord"];

/** A saved case in the layout the save flow writes, filled by the profiles' notes to about `chars`. */
function caseText() {
  const each = Math.floor((chars - 2_000_000) / PROFILES);
  const profile = (i) => ({
    id: String(100000 + i),
    provider: "google",
    providerLabel: "GOOGLE ACCOUNT",
    profileIdLabel: "GAIA ID",
    displayName: `Account ${i}`,
    primaryIdentifier: `account${i}@example.com`,
    confidence: "high",
    identifiers: [{ type: "email", label: "Email", value: `account${i}@example.com` }],
    billingProfiles: [],
    devices: [],
    ipAddresses: [],
    googleVoice: [],
    activityAggregates: [],
    metaMachines: [],
    locationRecords: [],
    emailEvidence: [],
    contact: { names: [`Account ${i}`], usernames: [], emails: [`account${i}@example.com`], phoneNumbers: [], addresses: [] },
    raw: { notes: "n".repeat(each) },
  });
  const now = new Date().toISOString();
  const details = { caseNumber: "24-300", caseName: "Large", agency: "", investigator: "", notes: "", timeZone: "UTC" };
  const metadata = { id: "Large", name: "Large", createdAt: now, updatedAt: now, sourcePaths: ["/cases/large"], providerCount: 1, profileCount: PROFILES, caseNumber: "24-300" };
  const activeCase = {
    caseDetails: details,
    searchTerms: [],
    providers: GROUPS.map((key) => ({ key, displayName: key, icon: "", profiles: key === "google" ? Array.from({ length: PROFILES }, (_, i) => profile(i)) : [] })),
    warnings: [],
    connections: [],
    dashboardSummary: { processingTimeSeconds: 60 },
    sourcePaths: ["/cases/large"],
    sourceRelocations: [],
    returnParses: [],
    updatedAt: now,
  };
  return JSON.stringify({
    communicationBookmarks: {},
    mediaMode: "referenced",
    metadata,
    portable: false,
    schemaVersion: 1,
    snapshot: { activeCase, caseDetails: details, ownsUnsavedWorkspace: false, project: metadata },
  });
}

const zarvo = await startZarvo();
const browser = await startBrowser();
try {
  mkdirSync(zarvo.savedCasesDir, { recursive: true });
  const file = path.join(zarvo.savedCasesDir, "Large.json");
  writeFileSync(file, caseText());
  console.log(`saved case: ${statSync(file).size} bytes`);

  const { page } = browser;
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(zarvo.pageUrl("?test-probe"));
  await page.waitForFunction(() => window.zarvoTestProbe !== undefined);
  await dismissBetaNotice(page);
  const row = page.getByRole("region", { name: "Cases" }).getByRole("listitem", { name: "Large", exact: true });
  await row.waitFor({ timeout: 60_000 });

  // Opening: from the click until the case's dashboard is drawn, its row marked open and the overlay gone.
  let start = Date.now();
  await row.getByRole("button", { name: "Open" }).click();
  await eventually(
    () =>
      page.evaluate(
        () =>
          document.querySelector(".case-row.open strong")?.textContent === "Large" &&
          !document.querySelector(".busy-overlay") &&
          document.querySelectorAll(".profile-button").length > 0,
      ),
    "the opened case's dashboard",
    600_000,
  );
  const openMs = Date.now() - start;

  // The same case read and parsed, nothing more.
  start = Date.now();
  const profiles = await page.evaluate(async () => {
    const value = await window.zarvoTestProbe.invokeJson("read_saved_project", { projectId: "Large" });
    return value.snapshot.activeCase.providers.reduce((sum, group) => sum + group.profiles.length, 0);
  });
  const readMs = Date.now() - start;
  if (profiles !== PROFILES) throw new Error(`read ${profiles} profiles`);

  console.log(`open from the Cases panel until the dashboard is drawn: ${openMs} ms`);
  console.log(`read_saved_project + JSON.parse: ${readMs} ms`);
  console.log(`ratio: ${(openMs / readMs).toFixed(2)}`);
} finally {
  await browser.stop();
  await zarvo.stop();
}
