// Events in This Area on the cellular map, in Chromium against `zarvo --serve`:
// a case of two AT&T numbers, one with calls on a tower and on another far
// north of it, one with 3,001 calls on the first tower. The search opened
// from the map's right-click menu maps and lists only what it finds, copies
// its summary as text and HTML, and puts back what was mapped; a search that
// finds more than 3,000 records leaves the map as it was until "Map them
// anyway".
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { eventually, keepScreenshot, programAndBrowser } from "./harness.mjs";
import { TOWER, carrierProfile, mapWindow, numberToggles, openCellularMap, placeCarrierReturns, records, voice } from "./cellularCase.mjs";

// C1 faces east from the tower; F1 stands about 11 km north of it. The searches are centred north of C1's tower,
// outside its sector (whose menu a right-click there would open) yet close enough for its edge to reach the circle.
const near = { cell: "C1", ...TOWER, azimuth: 90, beamwidth: 120 };
const far = { cell: "F1", latitude: TOWER.latitude + 0.1, longitude: TOWER.longitude, azimuth: 90, beamwidth: 120 };
const many = Array.from({ length: 3001 }, (_, i) => voice(`m${i}`, new Date(Date.UTC(2024, 3, 1) + i * 60_000).toISOString().replace(".000", ""), "C1"));

describe("Events in This Area", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-area-"));
  placeCarrierReturns(dataRoot, [
    carrierProfile(
      "15550101111",
      [
        voice("a1", "2024-03-01T10:00:00Z", "C1"),
        voice("a2", "2024-03-01T10:30:00Z", "C1"),
        voice("a3", "2024-03-01T12:00:00Z", "C1"),
        voice("f1", "2024-03-01T11:00:00Z", "F1"),
        voice("f2", "2024-03-01T11:10:00Z", "F1"),
      ],
      [near, far],
    ),
    carrierProfile("15550102222", many, [near]),
  ]);
  programAndBrowser({ dataRoot }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const panel = (page) => mapWindow(page).getByRole("dialog", { name: "Events in This Area" });
  const summaryText = async (page) => (await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? "";
  const countText = async (page) => (await records(page).locator(".cellular-records-count").textContent()) ?? "";
  async function showOnly(page, number) {
    for (const button of await numberToggles(page).all()) {
      const wanted = (await button.textContent()).includes(number);
      if ((await button.getAttribute("aria-pressed")) !== String(wanted)) await button.click();
    }
  }
  // Where the tower numbers stand once the map has settled on them: the same in two looks some way apart.
  async function towerCentres(page) {
    const look = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".map-window .cellular-site-number")]
          .map((e) => [e.textContent, e.getBoundingClientRect().toJSON()])
          .map(([n, r]) => [n, r.x + r.width / 2, r.y + r.height / 2]),
      );
    let before = JSON.stringify(await look());
    return eventually(async () => {
      await page.waitForTimeout(400);
      const now = await look();
      const settled = now.length > 0 && JSON.stringify(now) === before;
      before = JSON.stringify(now);
      return settled && now;
    }, "the map settled on its towers");
  }
  let clickAt;
  async function searchHere(page) {
    await page.mouse.click(clickAt.x, clickAt.y, { button: "right" });
    await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Events in This Area…" }).click();
    await panel(page).waitFor();
  }

  test("a search maps and lists only what it finds, copies its summary, and puts back what was mapped", async () => {
    const { page, context } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(zarvo.pageUrl()).origin });
    await openCellularMap(page, zarvo);
    await eventually(async () => (await numberToggles(page).count()) === 2, "both numbers");
    await showOnly(page, "010-1111");
    await eventually(async () => (await countText(page)) === "5 records, 0 mapped", "the first number's records");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "2 cell sites from 5 mapped records", "both towers mapped");
    // A twentieth of the way from the near tower to the far one: about 550 m north, its sector's edge some 280 m off.
    const centres = await towerCentres(page);
    const [, x1, y1] = centres.find(([n]) => n === "1");
    const [, x2, y2] = centres.find(([n]) => n === "2");
    clickAt = { x: x1 + (x2 - x1) / 20, y: y1 + (y2 - y1) / 20 };

    await searchHere(page);
    // The stored defaults: a quarter mile, by reach, less precise locations left out.
    assert.equal(await panel(page).getByLabel("Radius", { exact: true }).inputValue(), "0.25");
    assert.equal(await panel(page).getByLabel("Unit").inputValue(), "mi");
    assert.ok(await panel(page).getByLabel("Sector, arc or estimate reaches the area").isChecked());
    assert.ok(await panel(page).getByLabel("Leave out locations less precise than the radius").isChecked());
    await panel(page).getByText("3 records of 1 number, listed in the table.").waitFor();
    assert.match(
      await panel(page).locator(".cellular-area-searched").textContent(),
      /^Searched across the active filters: the 5 records the table's filters leave \(1 number put away in the legend\); locations less precise than 0\.25 miles left out\. Records searched: .+ to .+\.$/,
    );
    await eventually(async () => (await summaryText(page)) === "1 cell site from 3 mapped records", "only the matches mapped");
    assert.equal(await countText(page), "3 records, 3 mapped");
    await records(page).getByText("Only the 3 records Events in This Area found are listed. Close its panel to list them all.").waitFor();
    const circle = mapWindow(page).locator(".leaflet-cellular-area-pane path");
    assert.equal(await circle.count(), 2, "the circle and its centre dot");
    assert.equal(await circle.first().getAttribute("stroke"), "#d97706");
    assert.equal(await circle.first().getAttribute("stroke-dasharray"), "8 6");
    await mapWindow(page).locator(".cellular-area-label").getByText("0.25 miles").waitFor();
    await mapWindow(page).getByText("Cellular events near location").waitFor();

    // Tower in the area: the tower is about 550 m away, outside a quarter mile.
    await panel(page).getByLabel("Tower in the area").check();
    await panel(page).getByText("No records in the area.").waitFor();
    // Typed a key at a time: "0" and "0." are not radii, and the field keeps them while the half mile is typed.
    const radius = panel(page).getByLabel("Radius", { exact: true });
    await radius.fill("");
    await radius.pressSequentially("0.5");
    await panel(page).getByText("3 records of 1 number, listed in the table.").waitFor();
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvo.cellular-area-search.v1"))), {
      radius: 804.672,
      unit: "mi",
      by: "tower",
      precise: true,
    });
    for (let i = 0; i < 2; i++) {
      await mapWindow(page).getByRole("button", { name: "Zoom in" }).click();
      await page.waitForTimeout(400);
    }
    await keepScreenshot(page, "cellular-area-panel.png");

    await panel(page).getByRole("button", { name: "Copy Summary" }).click();
    await panel(page).getByText("Copied. Paste it into a report or an email.").waitFor();
    const clipboard = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      return { text: await (await item.getType("text/plain")).text(), html: await (await item.getType("text/html")).text() };
    });
    const lines = clipboard.text.split("\n");
    assert.match(lines[0], /^Events within 0\.50 miles of \d+\.\d{6}, -\d+\.\d{6}$/);
    assert.equal(lines[1], "Matched by the tower standing in the area.");
    assert.equal(lines[4], "(555) 010-1111: 3 records");
    // 10:00 and 10:30 are one visit, 12:00 another.
    assert.match(lines[6], / to .+ \(2 records\)$/);
    assert.match(lines[7], /^ {2}\S.* \(1 record\)$/);
    assert.match(lines[9], /Voice Call, outgoing, \(555\) 010-9876 {2}- {2}Tower 0\.3\d mi from the center$/);
    assert.match(clipboard.html, /<th [^>]*>Visit from<\/th>/);
    assert.match(clipboard.html, /<b>\(555\) 010-1111<\/b>: 3 records/);

    // A map saved while the search is open keeps its circle.
    await mapWindow(page).getByRole("button", { name: "Save Map" }).click();
    const naming = page.getByRole("dialog", { name: "Name this map" });
    await naming.getByLabel("Name").fill("Near the tower");
    await naming.getByRole("button", { name: "Save" }).click();
    const saved = mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "Near the tower", exact: true });
    await saved.waitFor();
    const [kept] = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).views;
    assert.deepEqual({ ...kept.areaCircle, latitude: 0, longitude: 0 }, {
      latitude: 0,
      longitude: 0,
      radius: 804.672,
      unit: "mi",
      searched: await panel(page).locator(".cellular-area-searched").textContent(),
    });

    await panel(page).getByRole("button", { name: "Put Back What Was Mapped" }).click();
    await panel(page).waitFor({ state: "detached" });
    await eventually(async () => (await summaryText(page)) === "2 cell sites from 5 mapped records", "the map as it was");
    assert.equal(await countText(page), "5 records, 5 mapped");
    assert.equal(await circle.count(), 0);

    await saved.click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 3 mapped records", "the saved map's records");
    assert.equal(await circle.count(), 2, "the saved map's circle");
    await mapWindow(page).locator(".cellular-area-label").getByText("0.50 miles").waitFor();
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await eventually(async () => (await circle.count()) === 0, "the circle cleared with the map");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "2 cell sites from 5 mapped records", "every record mapped again");
  });

  test("more than 3,000 found leaves the map as it was until Map them anyway", async () => {
    const { page } = browser;
    await showOnly(page, "010-2222");
    await eventually(async () => (await countText(page)) === "3,001 records, 0 mapped", "the second number's records");
    await records(page).locator("tbody tr[data-key]").first().getByRole("checkbox").check();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 1 mapped record", "one record ticked");
    // Just north of the tower, wherever the map went to show it: inside the half mile kept from the last search.
    const [[, x, y]] = await towerCentres(page);
    clickAt = { x, y: y - 20 };

    // A place of the case a little farther north, to centre the search on; its marker stands above it, clear of the point searched.
    await page.mouse.click(clickAt.x, clickAt.y - 15, { button: "right" });
    await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Add a place" }).click();
    const editor = page.getByRole("dialog", { name: "Add a place" });
    await editor.getByLabel("Name").fill("Corner <Store>");
    await editor.getByRole("button", { name: "Add Place" }).click();
    await editor.waitFor({ state: "detached" });

    await searchHere(page);
    const centreOn = panel(page).getByLabel("Center on");
    assert.deepEqual(await centreOn.locator("option").allTextContents(), ["The point clicked", "Corner <Store>"]);
    await centreOn.selectOption({ label: "Corner <Store>" });
    await panel(page).getByText(/^Corner <Store>: \d+\.\d{6}, -\d+\.\d{6}$/).waitFor();
    assert.equal(await centreOn.inputValue() !== "", true, "the place stays chosen");
    await panel(page).getByText(/^More than 3,000 records were found, too many to map at once, so the map is as it was\. Narrow the radius or the table's filters, or/).waitFor();
    await page.waitForTimeout(500);
    assert.equal(await summaryText(page), "1 cell site from 1 mapped record");
    await panel(page).getByRole("button", { name: "Map them anyway" }).click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 3001 mapped records", "every match mapped");
    await panel(page).getByText("3,001 records of 1 number, listed in the table.").waitFor();

    // Closing keeps what was found mapped and lists every record again.
    await panel(page).getByRole("button", { name: "Close" }).click();
    await panel(page).waitFor({ state: "detached" });
    assert.equal(await summaryText(page), "1 cell site from 3001 mapped records");
    assert.equal(await records(page).getByText(/Events in This Area found/).count(), 0);
  });
});
