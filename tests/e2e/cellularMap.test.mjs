// The cellular map in Chromium against `zarvo --serve` with the real back end:
// the fixture AT&T and T-Mobile returns parsed from their folders, the map
// opened from the sidebar's Start Mapping with the profile shown first, its
// development notice at each opening until it is put away for good, the
// records listed under the map and Map All in Table drawing them on their
// cells with a sector entry per number in the legend.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, programAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-map-"));
execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/carrier_returns.py"), path.join(work, "returns")]);
const returnOf = (carrier) => path.join(work, "returns", carrier);
after(() => rmSync(work, { recursive: true, force: true }));

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const notice = (page) => page.getByRole("dialog", { name: "Cellular analysis is in development" });
const mapWindow = (page) => page.locator(".map-window");
const records = (page) => mapWindow(page).getByRole("region", { name: "Records" });

async function openFolder(page, group) {
  await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open Folder" }).click();
  await sidebar(page).getByRole("region", { name: group }).waitFor({ timeout: 120_000 });
  await page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"), undefined, {
    timeout: 120_000,
  });
}

async function startMapping(page) {
  await sidebar(page).getByRole("button", { name: "Start Mapping" }).click();
  await mapWindow(page).waitFor();
}

describe("the cellular map window", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [returnOf("att"), returnOf("tmobile")] } }, (started) => ({ zarvo, browser } = started));

  test("opens from Start Mapping with the numbers, lists their records and maps them all", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await openFolder(page, "AT&T");
    await page.getByRole("region", { name: "Dashboard" }).waitFor();
    await openFolder(page, "T-MOBILE");

    await startMapping(page);
    await notice(page).waitFor();
    await keepScreenshot(page, "cellular-map-notice.png");
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    await notice(page).waitFor({ state: "detached" });

    const numbers = mapWindow(page).getByRole("region", { name: "Sources" }).getByRole("button");
    await eventually(async () => (await numbers.count()) === 2, "both numbers in the side column");
    const labels = await numbers.allTextContents();
    assert.ok(labels.some((l) => l.endsWith("AT&T")), labels.join(" / "));
    assert.ok(labels.some((l) => l.endsWith("T-Mobile")), labels.join(" / "));

    const rows = records(page).locator("tbody tr");
    await eventually(async () => (await rows.count()) > 0, "the records listed");
    await eventually(async () => /^0 cell sites from 0 mapped records$/.test((await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? ""), "the summary");

    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => {
      const text = (await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? "";
      const match = /^(\d+) cell sites? from (\d+) mapped records?$/.exec(text);
      return match !== null && Number(match[1]) > 0 && Number(match[2]) > 0;
    }, "records mapped on their cells");
    const legendChips = mapWindow(page).locator(".legend-chip-sector");
    await eventually(async () => (await legendChips.count()) > 0, "the legend's sector entries");
    assert.ok((await mapWindow(page).locator(".leaflet-overlay-pane path").count()) > 0, "sectors are drawn");
    await keepScreenshot(page, "cellular-map-mapped.png");
  });

  test("the development notice shows at each opening until Don't show this again", async () => {
    const { page } = browser;
    await mapWindow(page).getByRole("button", { name: "Close" }).first().click();
    await mapWindow(page).waitFor({ state: "detached" });
    await startMapping(page);
    await notice(page).waitFor();
    await notice(page).getByRole("checkbox", { name: "Don't show this again" }).check();
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    await mapWindow(page).getByRole("button", { name: "Close" }).first().click();
    await mapWindow(page).waitFor({ state: "detached" });
    await startMapping(page);
    await records(page).locator("tbody tr").first().waitFor();
    assert.equal(await notice(page).count(), 0);
  });
});
