// The dashboard in Chromium against `zarvo --serve`: a return of three
// accounts sharing a phone number shows the case's counts, the measured size
// and the shared phone number in the connections table, with its filter; the
// Meta return added to it counts the calls its reader lists; a
// case restored from a parse checkpoint, one of its profiles with an IP-log
// store, shows the address all three used once the program has compared and
// attributed their logs, and its network is drawn and copied.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, metaParseResult, openFromSection, placeCheckpoint, programAndBrowser, programWithAsnDatabase, showReaderFilters } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-dashboard-"));
const returnZip = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/dashboard_return.py"), work], { encoding: "utf8" }).trim();
const metaZip = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/meta_return.py"), path.join(work, "meta")], { encoding: "utf8" }).trim();
after(() => rmSync(work, { recursive: true, force: true }));

const dashboard = (page) => page.getByRole("region", { name: "Dashboard" });
const figure = (panel, label) => panel.locator(".dashboard-figure", { has: panel.page().getByText(label, { exact: true }) }).locator("strong");

describe("the dashboard of a case", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [returnZip, metaZip] } }, (started) => ({ zarvo, browser } = started));

  test("an empty case shows neither summary and Export is disabled", async () => {
    const { page } = browser;
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await dashboard(page).waitFor();
    assert.equal(await dashboard(page).getByRole("region", { name: "Parse Job Summary" }).count(), 0);
    assert.equal(await dashboard(page).getByRole("region", { name: "Evidence Summary" }).count(), 0);
    assert.equal(await dashboard(page).getByRole("button", { name: "Export" }).isDisabled(), true);
    // Every tool card opens its tool: none says it is missing from this version.
    const tools = dashboard(page).getByRole("region", { name: "Tools" });
    assert.deepEqual(
      await tools.getByRole("heading", { level: 3 }).allTextContents(),
      ["Map", "Cellular Analysis", "Tower Dump", "Cell Site Database", "IMEI Checker", "Apple Warrant Download", "Lookup IG Profile by Account #"],
    );
    assert.equal(await tools.getByText(/not available in this version/).count(), 0);
  });

  test("three accounts sharing a number: the counts, the size and a Phone row", async () => {
    const { page } = browser;
    await dashboard(page).getByRole("button", { name: "Open File" }).click();
    const summary = dashboard(page).getByRole("region", { name: "Parse Job Summary" });
    await summary.waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => !document.querySelector(".parse-strip"), undefined, { timeout: 120_000 });
    assert.equal(await figure(summary, "Total Profiles").textContent(), "3");
    await page.waitForFunction(() => ![...document.querySelectorAll(".dashboard-figure strong")].some((e) => e.textContent === "Measuring..."));
    assert.match(await figure(summary, "Total File Size").textContent(), /^\d+(\.\d)? (B|KB)$/);
    assert.notEqual(await figure(summary, "Total File Size").textContent(), "0 B");

    const evidence = dashboard(page).getByRole("region", { name: "Evidence Summary" });
    assert.equal(await figure(evidence, "Names").textContent(), "3");
    assert.equal(await figure(evidence, "Phone Numbers").textContent(), "1", "one number, however it is written");

    const connections = dashboard(page).getByRole("region", { name: "Shared Evidence Connections" });
    const phoneRow = connections.getByRole("row").filter({ has: page.getByRole("cell", { name: "Phone", exact: true }) });
    await phoneRow.waitFor();
    for (const name of ["Hana Example", "Ivan Example", "Jo Example"]) assert.match(await phoneRow.textContent(), new RegExp(name));

    await connections.getByRole("searchbox", { name: "Search identifiers or profiles" }).fill("no such account");
    await connections.getByText("No shared evidence connections match these filters.").waitFor();
    await connections.getByRole("button", { name: "Clear search" }).click();
    await phoneRow.waitFor();
    await connections.getByRole("combobox", { name: "Filter by what was matched on" }).selectOption("Phone");
    await connections.getByText("1 of 1").waitFor();
    await connections.getByRole("button", { name: "Visualize Network" }).click();
    const network = page.getByRole("dialog", { name: "Shared Evidence Network" });
    await network.getByText("1 shared identifier · Phone").waitFor();
    assert.equal(await network.locator(".network-box").count(), 3);
    await network.getByRole("button", { name: "Close", exact: true }).click();
    await connections.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "dashboard-connections.png");
  });

  test("the Meta return added: Calls counts the call its reader lists, the call record and its chat line being one call", async () => {
    const { page } = browser;
    await dashboard(page).getByRole("button", { name: "Open File" }).click();
    const alice = page.getByRole("complementary", { name: "Case sidebar" }).locator(".profile-button", { hasText: "alice.example" });
    await alice.waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => !document.querySelector(".parse-strip"), undefined, { timeout: 120_000 });
    const evidence = dashboard(page).getByRole("region", { name: "Evidence Summary" });
    await eventually(async () => (await figure(evidence, "Calls").textContent()) !== "Counting...", "the calls counted");
    const dashboardCalls = await figure(evidence, "Calls").textContent();
    await evidence.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "dashboard-evidence-calls.png");

    await alice.click();
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    const reader = page.locator(".message-reader");
    await showReaderFilters(page, true);
    await reader.getByRole("checkbox", { name: /^Calls \(\d+\)$/ }).waitFor();
    assert.equal(await reader.getByRole("checkbox", { name: `Calls (${dashboardCalls})`, exact: true }).count(), 1, "the reader's count is the dashboard's");
    assert.equal(dashboardCalls, "1");
    await keepScreenshot(page, "reader-calls.png");
  });
});

// Three accounts of the Meta fixture result sharing a number written three
// ways and an address: the first holds it in an IP-log store, the others in
// their rows, the second in the same second as the store's use.
const ADDRESS = "24.0.0.23";
const storePath = path.join(work, "alice-ips.sqlite");
execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/case_stores.py"), path.join(here, "../../backend/schema"), work], {
  input: JSON.stringify({
    "alice-ips.sqlite": {
      schema: "ip_logs",
      rows: [
        { ip: ADDRESS, kind: "Login", source: "Instagram", time: "2023-03-04T05:06:07Z", time_sort: "2023-03-04T05:06:07", payload: { ip: ADDRESS, kind: "Login", time: "2023-03-04T05:06:07Z" } },
        { ip: "24.0.0.99", kind: "Login", source: "Instagram", time: "2023-03-05T05:06:07Z", time_sort: "2023-03-05T05:06:07", payload: { ip: "24.0.0.99", kind: "Login", time: "2023-03-05T05:06:07Z" } },
      ],
    },
  }),
});

function checkpointResult() {
  const result = metaParseResult();
  const phones = ["+1 555 010 0199", "(555) 010-0199", "15550100199"];
  const times = [null, "2023-03-04T05:06:07Z", "2023-03-04T07:06:07Z"];
  result.profiles.forEach((profile, at) => {
    profile.phones = [phones[at]];
    delete profile.meta_message_store;
    if (at === 0) profile.ip_log_store = { path: storePath, count: 2, format: "sqlite" };
    else profile.ip_logs = [{ ip: ADDRESS, time: times[at], source: "Login" }];
  });
  return result;
}

const readClipboard = (page, type) =>
  page.evaluate(async (wanted) => {
    const [item] = await navigator.clipboard.read();
    const blob = await item.getType(wanted);
    if (wanted !== "image/png") return blob.text();
    const bitmap = await createImageBitmap(blob);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return [bitmap.width, bitmap.height, btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(""))];
  }, type);

describe("a case restored from a parse checkpoint", () => {
  let zarvo;
  let browser;
  const program = programWithAsnDatabase(work, [{ network: "24.0.0.0/8", asn: 7922, organization: "Example Cable Communications" }]);
  programAndBrowser({ program }, (started) => ({ zarvo, browser } = started));

  test("the shared address is compared, attributed and drawn, and the network copies as a 16:9 picture and a summary", async () => {
    const { page, context } = browser;
    placeCheckpoint(zarvo.dataRoot, path.join(work, "meta-return"), JSON.stringify(checkpointResult()));
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(zarvo.pageUrl()).origin });
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    const evidence = dashboard(page).getByRole("region", { name: "Evidence Summary" });
    await evidence.waitFor();
    assert.equal(await figure(evidence, "Phone Numbers").textContent(), "1");

    const connections = dashboard(page).getByRole("region", { name: "Shared Evidence Connections" });
    const phoneRow = connections.getByRole("row").filter({ has: page.getByRole("cell", { name: "Phone", exact: true }) });
    await phoneRow.waitFor();
    assert.equal(await phoneRow.locator("td:nth-child(3) > div").count(), 3);
    const ipRow = connections.getByRole("row").filter({ has: page.getByRole("cell", { name: "IP", exact: true }) });
    await ipRow.waitFor();
    const ipText = await ipRow.textContent();
    assert.match(ipText, new RegExp(ADDRESS.replaceAll(".", "\\.")));
    assert.match(ipText, /Example Cable Communications/);
    assert.match(ipText, /closest use the same second apart/);
    assert.equal(await ipRow.locator("td:nth-child(3) > div").count(), 3, "the store's profile is among the three");
    assert.equal(await ipRow.locator("td:nth-child(3) > div").first().getAttribute("title"), "1 use, Mar 4, 2023 UTC");
    await connections.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "dashboard-ip-connections.png");

    await connections.getByRole("button", { name: "Visualize Network" }).click();
    const network = page.getByRole("dialog", { name: "Shared Evidence Network" });
    await network.getByRole("img", { name: "Diagram of 2 shared identifiers and the profiles they link" }).waitFor();
    assert.ok((await network.locator(".network-pill").count()) >= 2);
    assert.equal(await network.locator(".network-pill.ip").count(), 1);
    assert.equal(await network.locator(".network-box").count(), 3);
    await network.locator(".network-pill.ip").click();
    const details = network.getByRole("dialog", { name: `Details of ${ADDRESS}` });
    await details.getByText("Shared by 3 profiles").waitFor();
    await keepScreenshot(page, "dashboard-network.png");
    await page.keyboard.press("Escape");
    await details.waitFor({ state: "detached" });

    const copy = network.getByRole("button", { name: "Copy ▾" });
    await copy.click();
    await page.getByRole("menuitem", { name: "Connections 16:9" }).click();
    await network.getByRole("button", { name: "Connections 16:9 copied" }).waitFor();
    const [width, height, png] = await readClipboard(page, "image/png");
    if (process.env.ZARVO_E2E_ARTEFACTS) writeFileSync(path.join(process.env.ZARVO_E2E_ARTEFACTS, "network-copied-16x9.png"), Buffer.from(png, "base64"));
    assert.ok(width > 800, `a picture at twice the screen's pixels, ${width} wide`);
    assert.equal(height, Math.round(width / (16 / 9)));

    await copy.waitFor();
    await copy.click();
    await page.getByRole("menuitem", { name: "Summary" }).click();
    await network.getByRole("button", { name: "Summary copied" }).waitFor();
    const summary = await readClipboard(page, "text/plain");
    const lines = summary.split("\n");
    assert.equal(lines[0], "Shared Evidence Network");
    assert.equal(lines[1], "2 shared identifiers link 3 accounts across 1 provider.");
    assert.match(lines[2], /^Generated \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\.$/);
    assert.ok(lines.includes(`Shared IP: ${ADDRESS}`), summary);
    assert.ok(lines.some((line) => line.startsWith("  - Network operator: Example Cable Communications")), summary);
    assert.ok(lines.some((line) => / both used it at 2023-03-04 05:06:07 UTC\.$/.test(line)), summary);
    assert.match(await readClipboard(page, "text/html"), /font-family:Aptos,Calibri,sans-serif/);
  });
});
