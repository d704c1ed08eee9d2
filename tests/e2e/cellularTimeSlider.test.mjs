// The Time Slider of the cellular map in Chromium against `zarvo --serve`:
// an AT&T number of the test's own, its calls on three towers far apart and a
// text, played onto the map with the map drawing only the records the bar
// says are on it, faded as they go; the steps, a group turned on, the view
// following, the dates of what is shown, callouts opened while shown, and
// closing and opening again.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { eventually, keepScreenshot, programAndBrowser } from "./harness.mjs";
import { checkLayout } from "./layoutCheck.mjs";
import { carrierProfile, mapWindow, openCellularMap, placeCarrierReturns, records, voice } from "./cellularCase.mjs";

const towers = [
  { cell: "A1", latitude: 41.88, longitude: -87.63, azimuth: 90, beamwidth: 120, site_name: "Lakeside" },
  { cell: "B1", latitude: 41.95, longitude: -87.7, azimuth: 200, beamwidth: 120, site_name: "North" },
  // Far out of the first view: following the records goes there.
  { cell: "C1", latitude: 42.6, longitude: -88.9, azimuth: 0, beamwidth: 120, site_name: "Far Field" },
];
const events = [
  { ...voice("v1", "2024-05-01T10:00:00Z", "A1"), duration: 90 },
  { ...voice("v2", "2024-05-01T10:20:00Z", "B1"), duration: 60 },
  { id: "s1", kind: "sms", direction: "outgoing", start: "2024-05-01T10:05:00Z", other: "15550109876", cells: [{ cell: "A1" }] },
  voice("v3", "2024-05-01T11:30:00Z", "C1"),
];

// The towers' number badges on the map, each with whether it lies inside the map's area.
const badges = (page) =>
  page.evaluate(() => {
    const area = document.querySelector(".map-window .map-area").getBoundingClientRect();
    return [...document.querySelectorAll(".cellular-site-number")].map((n) => {
      const b = n.getBoundingClientRect();
      return { number: n.textContent, inside: b.left > area.left && b.right < area.right && b.top > area.top && b.bottom < area.bottom };
    });
  });
// Whether the tower numbered so lies inside the map's area.
const towerInView = async (page, number) => (await badges(page)).some((b) => b.number === number && b.inside);
// Whether just so many towers are drawn, all inside the map's area.
const towersInView = async (page, count) => {
  const drawn = await badges(page);
  return drawn.length === count && drawn.every((b) => b.inside);
};

// A program and browser of the describe block's own over the test's carrier return, handed to `take` once started.
function startCase(name, take) {
  const dataRoot = mkdtempSync(path.join(tmpdir(), `zarvo-e2e-${name}-`));
  placeCarrierReturns(dataRoot, [carrierProfile("15550107777", events, towers)]);
  programAndBrowser({ dataRoot }, take);
  after(() => rmSync(dataRoot, { recursive: true, force: true }));
}

describe("the cellular map's Time Slider", () => {
  let zarvo;
  let browser;
  startCase("time-slider", (started) => ({ zarvo, browser } = started));

  const bar = (page) => mapWindow(page).getByRole("region", { name: "Time Slider" });
  const count = async (page) => (await bar(page).getByText(/ on the map$/).textContent()) ?? "";
  const summary = async (page) => (await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? "";
  // What the bar reports and what the map draws, read in one go: each call has a tower of its own.
  const reportAndMap = (page) =>
    page.evaluate(() => ({
      count: [...document.querySelectorAll(".playback-count")].map((n) => n.textContent)[0],
      towers: [...document.querySelectorAll(".cellular-site-number")].map((n) => n.textContent).sort(),
      opacities: [...document.querySelectorAll(".cellular-site-number-icon")].map((n) => Number(getComputedStyle(n).opacity)),
    }));


  test("the slider plays, the map showing only what it reports", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await openCellularMap(page, zarvo);
    await records(page).locator("tbody tr[data-key]").nth(3).waitFor();
    assert.equal(await summary(page), "0 cell sites from 0 mapped records");

    await mapWindow(page).getByRole("button", { name: "Time Slider" }).click();
    // Nothing is ticked, yet every call the table shows plays; the text waits for its group.
    await eventually(async () => (await count(page)) === "1 of 3 on the map", "the first call on the map");
    assert.match((await bar(page).locator(".playback-time").textContent()) ?? "", /10:00:00/);
    assert.deepEqual((await reportAndMap(page)).towers, ["1"]);
    assert.equal(await summary(page), "1 cell site from 1 mapped record");
    // The map goes to the first call's tower.
    await eventually(() => towerInView(page, "1"), "the first tower in view");

    await bar(page).getByRole("button", { name: "Options" }).click();
    const options = bar(page).getByRole("group", { name: "Time Slider options" });
    assert.equal(await options.getByText("Records stay 30 min (30 sec of playback)").count(), 1);
    await options.getByRole("checkbox", { name: "Messages (1)" }).check();
    await eventually(async () => (await count(page)) === "1 of 4 on the map", "the text joins the records played");
    // Ten minutes of the records a second: the hour and a half passes in nine seconds.
    await options.getByRole("slider").first().fill("9");
    assert.equal(await options.getByText("1 sec = 10 min").count(), 1);
    await keepScreenshot(page, "cellular-time-slider-options.png");

    // Paused now and then on the way: the map then draws just the records the bar counts, on their towers.
    const seen = new Set();
    for (;;) {
      await bar(page).getByRole("button", { name: "Play" }).click();
      await new Promise((resolve) => setTimeout(resolve, 700));
      const atEnd = (await bar(page).getByRole("button", { name: "Play" }).count()) === 1;
      if (!atEnd) await bar(page).getByRole("button", { name: "Pause" }).click();
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const now = await reportAndMap(page);
      const shown = Number(/^(\d+) of/.exec(now.count)?.[1]);
      const [, sites, mapped] = /^(\d+) cell sites? from (\d+) mapped records?$/.exec(await summary(page)).map(Number);
      assert.equal(mapped, shown, `${await summary(page)} for ${now.count}`);
      assert.equal(now.towers.length, sites);
      seen.add(now.count);
      if (atEnd) break;
    }
    assert.ok(seen.size >= 2, [...seen].join(" / "));
    assert.match((await bar(page).locator(".playback-time").textContent()) ?? "", /11:30:00/);
    // At the end only the last call shows, its tower numbered afresh among what is drawn.
    assert.equal(await count(page), "1 of 4 on the map");
    assert.deepEqual((await reportAndMap(page)).towers, ["1"]);
    // The map followed the records out to the far tower.
    await eventually(() => towerInView(page, "1"), "the far tower in view");
  });

  test("the steps show what was on the map then, faded, and the dates follow what is shown", async () => {
    const { page } = browser;
    await bar(page).getByRole("button", { name: "Back to the record before" }).click();
    await eventually(async () => /10:20:00/.test((await bar(page).locator(".playback-time").textContent()) ?? ""), "the second call's time");
    // The first call ended 18.5 minutes before: 1 - 18.5/30 x 0.85 is 0.48, shown at 0.5; the text at 10:05 is at 0.6.
    await eventually(async () => (await count(page)) === "3 of 4 on the map", "both calls and the text");
    // The map draws them a frame or two after the bar counts them.
    const now = await eventually(async () => {
      const read = await reportAndMap(page);
      return read.towers.length === 2 && read;
    }, "both towers drawn", 5_000);
    assert.deepEqual(now.towers, ["1", "2"]);
    assert.deepEqual(now.opacities.sort(), [0.6, 1]);
    // The map follows back to the second call's tower.
    await eventually(() => towerInView(page, "2"), "the second tower in view");
    const sectors = await page.evaluate(() =>
      [...document.querySelectorAll(".leaflet-cellular-sectors-pane path")].map((p) => Number(p.getAttribute("fill-opacity") ?? p.getAttribute("stroke-opacity"))),
    );
    assert.ok(sectors.some((o) => Math.abs(o - 0.22 * 0.6) < 1e-6), `a faded sector among ${sectors.join(", ")}`);
    await mapWindow(page).getByRole("radio", { name: "dates as the title" }).check();
    assert.match((await mapWindow(page).locator(".map-title").textContent()) ?? "", /10:00:00 AM to 10:20:00 AM/);
    await bar(page).getByRole("button", { name: "Options" }).click();
    for (let i = 0; i < 5; i++) await mapWindow(page).getByRole("button", { name: "Zoom out" }).click();
    await eventually(async () => (await page.locator(".leaflet-zoom-anim").count()) === 0, "the zoom done");
    await keepScreenshot(page, "cellular-time-slider.png");
    await mapWindow(page).getByRole("radio", { name: "numbers and carriers" }).check();

    // With Open callouts each tower on the map has its callout open, and only those.
    await bar(page).getByRole("button", { name: "Options" }).click();
    await bar(page).getByRole("checkbox", { name: "Open callouts" }).check();
    await eventually(async () => (await mapWindow(page).locator(".map-callout").count()) === 2, "a callout per tower shown");
    await bar(page).getByRole("button", { name: "On to the next record" }).click();
    await eventually(async () => /11:30:00/.test((await bar(page).locator(".playback-time").textContent()) ?? ""), "on to the last call");
    await eventually(async () => (await mapWindow(page).locator(".map-callout").count()) === 1, "the last call's callout alone");
    await bar(page).getByRole("checkbox", { name: "Open callouts" }).uncheck();
    await eventually(async () => (await mapWindow(page).locator(".map-callout").count()) === 0, "the callouts put away");
  });

  test("closing shows the ticked records again and the slider opens where it was left", async () => {
    const { page } = browser;
    await bar(page).getByRole("button", { name: "Back to the record before" }).click();
    await bar(page).getByRole("button", { name: "Close" }).click();
    await bar(page).waitFor({ state: "detached" });
    await eventually(async () => (await summary(page)) === "0 cell sites from 0 mapped records", "the ticked records (none) again");
    assert.equal((await reportAndMap(page)).towers.length, 0);
    await mapWindow(page).getByRole("button", { name: "Time Slider" }).click();
    await eventually(async () => /10:20:00/.test((await bar(page).locator(".playback-time").textContent()) ?? ""), "the time kept");
    // The choices stay on this computer.
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvo.cellular-playback.v1")));
    assert.equal(stored.rateIndex, 9);
    assert.deepEqual(stored.on, ["messages"]);
  });
});

describe("the cellular map at 1280x800 with the Time Slider and callouts open", () => {
  let zarvo;
  let browser;
  startCase("time-slider-small", (started) => ({ zarvo, browser } = started));

  test("keeps the bar, its options and the callouts inside the map and clear of its controls", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await openCellularMap(page, zarvo);
    // Every record mapped, the map fits to the three towers: none beside the controls.
    await records(page).locator("tbody tr[data-key]").nth(3).waitFor();
    await mapWindow(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(() => towersInView(page, 3), "the fit to the three towers");
    const fitted = await page.evaluate(() => ({
      controls: document.querySelector(".map-window .map-controls").getBoundingClientRect().left,
      towers: Math.max(...[...document.querySelectorAll(".cellular-site-number")].map((n) => n.getBoundingClientRect().right)),
    }));
    assert.ok(fitted.controls - fitted.towers >= 60, JSON.stringify(fitted));
    const bar = mapWindow(page).getByRole("region", { name: "Time Slider" });
    await mapWindow(page).getByRole("button", { name: "Time Slider" }).click();
    await bar.getByRole("button", { name: "Options" }).click();
    await bar.getByRole("radio", { name: "Keep map still" }).check();
    await bar.getByRole("checkbox", { name: "Open callouts" }).check();
    // On to the second call: the first call's tower and the second's have callouts open.
    await bar.getByRole("button", { name: "On to the next record" }).click();
    await eventually(async () => /10:20:00/.test((await bar.locator(".playback-time").textContent()) ?? ""), "the second call's time");
    await eventually(async () => (await mapWindow(page).locator(".map-callout").count()) === 2, "a callout per tower shown");
    await bar.getByRole("button", { name: "Options" }).click();
    // A fit now keeps the towers clear of the bar as well.
    await mapWindow(page).getByRole("button", { name: "Fit to view" }).click();
    const aboveBar = () =>
      page.evaluate(() => {
        const top = document.querySelector(".map-window .playback-bar").getBoundingClientRect().top;
        return [...document.querySelectorAll(".cellular-site-number")].every((n) => n.getBoundingClientRect().bottom <= top);
      });
    await eventually(async () => (await towersInView(page, 2)) && (await aboveBar()), "the fit to the two towers shown, above the bar", 10_000);
    // The callouts are placed again once the fit's animation ends: read them where they come to rest.
    const callouts = () =>
      page.evaluate(() =>
        document.querySelector(".map-window .leaflet-zoom-anim, .map-window .leaflet-pan-anim")
          ? "moving"
          : JSON.stringify([...document.querySelectorAll(".map-window .map-callout")].map((el) => el.getBoundingClientRect().toJSON())),
      );
    let last = "";
    await eventually(async () => {
      const now = await callouts();
      const still = now !== "moving" && now === last;
      last = now;
      if (!still) await new Promise((resolve) => setTimeout(resolve, 300));
      return still;
    }, "the callouts at rest after the fit", 10_000);
    await keepScreenshot(page, "cellular-time-slider-1280.png");
    // Every callout and the bar inside the map, left of its controls.
    const boxes = await page.evaluate(() => {
      const box = (el) => el.getBoundingClientRect().toJSON();
      return {
        area: box(document.querySelector(".map-window .map-area")),
        controls: box(document.querySelector(".map-window .map-controls")),
        parts: [...document.querySelectorAll(".map-window .map-callout, .map-window .playback-bar")].map(box),
      };
    });
    for (const part of boxes.parts) {
      assert.ok(part.left >= boxes.area.left && part.top >= boxes.area.top && part.bottom <= boxes.area.bottom, JSON.stringify({ part, area: boxes.area }));
      assert.ok(part.right <= boxes.controls.left, JSON.stringify({ part, controls: boxes.controls }));
    }
    // The fit keeps the towers clear of the "Map imagery is off" note over the map's top.
    await checkLayout(page, { name: "the cellular map with the Time Slider and callouts open" });
  });
});
