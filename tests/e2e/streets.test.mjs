// Zarvo Streets in Chromium against `zarvo --serve`: the street map drawn
// from a street-map file on this computer (made here, served by the program's
// media streaming server) with Map Access off, and its names drawn over the
// satellite pictures from the stand-in tile service.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { eventually, keepScreenshot, startBrowser, startZarvo } from "./harness.mjs";
import { mapOpener } from "./mapPage.mjs";
import { smallTown, vectorTile, writeStreetMapFile } from "./streetMapFile.mjs";
import { startTileServer } from "./tileServer.mjs";

const HERE = [-77.0365, 38.8977];
const town = smallTown(HERE);
const ACCESS = "zarvodesk.map-access-allowed.v1";

let zarvo;
let browser;
let tiles;
let streetMap;
before(async () => {
  streetMap = join(mkdtempSync(join(tmpdir(), "zarvo-streets-")), "town.pmtiles");
  writeStreetMapFile(streetMap, town);
  tiles = await startTileServer({ vectorTile: (z, x, y) => (z >= 10 && z <= 15 ? vectorTile(town.layers, z, x, y) : null) });
  zarvo = await startZarvo();
  browser = await startBrowser();
});
after(async () => {
  await browser?.stop();
  await zarvo?.stop();
  await tiles?.stop();
});

const openMap = mapOpener({ browser: () => browser, zarvo: () => zarvo, tiles: () => tiles });
const view = { center: [HERE[1], HERE[0]], zoom: 16 };

/** How many pixels of the street map's canvas are of each colour (as "r,g,b,a"), once it has drawn. */
function canvasColours(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector(".leaflet-gl-layer canvas");
    if (!canvas || canvas.width === 0) return null;
    const copy = document.createElement("canvas");
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext("2d");
    context.drawImage(canvas, 0, 0);
    const { data } = context.getImageData(0, 0, copy.width, copy.height);
    const counts = {};
    for (let i = 0; i < data.length; i += 4 * 7) {
      const key = `${data[i]},${data[i + 1]},${data[i + 2]},${data[i + 3]}`;
      counts[key] = (counts[key] ?? 0) + 1;
    }
    return counts;
  });
}

const near = (key, [r, g, b]) => {
  const [cr, cg, cb] = key.split(",").map(Number);
  return Math.abs(cr - r) <= 6 && Math.abs(cg - g) <= 6 && Math.abs(cb - b) <= 6;
};

test("from a street-map file Zarvo Streets draws with Map Access off, asking nothing of the tile service", async () => {
  tiles.requests.length = 0;
  const glyphs = [];
  const page0 = browser.page;
  const onResponse = (r) => {
    if (r.url().includes("/map-assets/fonts/")) glyphs.push({ url: decodeURIComponent(r.url()), status: r.status() });
  };
  page0.on("response", onResponse);
  const page = await openMap({ points: [], view }, { storage: { "zarvo.street-tiles-path.v1": streetMap, [ACCESS]: "false" } });
  await page.locator(".leaflet-gl-layer canvas").waitFor();
  assert.equal(await page.locator(".map-access-note").count(), 0);
  // The lake and the streets are drawn, not only the land colour.
  const colours = await eventually(async () => {
    const counts = await canvasColours(page);
    if (!counts) return null;
    const water = Object.entries(counts).filter(([k]) => near(k, [0xa4, 0xcd, 0xee])).reduce((n, [, c]) => n + c, 0);
    const road = Object.entries(counts).filter(([k]) => near(k, [0xfc, 0xd2, 0x7e]) || near(k, [0xff, 0xff, 0xff])).reduce((n, [, c]) => n + c, 0);
    return water > 50 && road > 20 ? { water, road } : null;
  }, "the lake and the streets drawn");
  assert.ok(colours.water > 50);
  // The labels' glyphs come from the program's own assets, spaces and all.
  await eventually(() => glyphs.some((g) => g.url.includes("/map-assets/fonts/Noto Sans Medium/") && g.status === 200), "a Medium glyph range");
  assert.ok(glyphs.every((g) => g.status === 200), JSON.stringify(glyphs.filter((g) => g.status !== 200)));
  page0.off("response", onResponse);
  // The named café shows its own icon.
  const cafes = await eventually(async () => {
    const found = await page.evaluate(() => window.zarvoTestProbe.renderedFeatures(["pois"]));
    return found.length ? found : null;
  }, "the café drawn");
  assert.deepEqual(cafes.map((f) => [f.properties.name, f.icon]), [["Blue Cup Cafe", "cafe"]]);
  await keepScreenshot(page, "map-zarvo-streets.png");
  assert.deepEqual(tiles.requests, []);
});

test("satellite with street names draws light road and place names over the pictures", async () => {
  const page = await openMap({ points: [], view }, { style: "satellite", storage: { "zarvo.street-tiles-path.v1": "", [ACCESS]: "true" } });
  await page.locator(".leaflet-zarvo-street-names-pane .leaflet-gl-layer canvas").waitFor();
  await eventually(async () => {
    const counts = await canvasColours(page);
    if (!counts) return false;
    // Only names are drawn: the rest of the canvas is clear, the letters white.
    const white = Object.entries(counts).filter(([k]) => near(k, [255, 255, 255]) && k.endsWith(",255")).reduce((n, [, c]) => n + c, 0);
    const clear = Object.entries(counts).filter(([k]) => k.endsWith(",0")).reduce((n, [, c]) => n + c, 0);
    return white > 20 && clear > white * 10;
  }, "white names on a clear canvas");
  const names = await page.evaluate(() => window.zarvoTestProbe.renderedFeatures(["roads_labels_major", "roads_labels_minor", "places_locality"]));
  assert.ok(names.some((n) => n.properties.name === "Main Street"), JSON.stringify(names.map((n) => n.properties.name)));
  assert.ok(tiles.requests.some((r) => /^\/vector\/v1\/15\/\d+\/\d+\.mvt\?c=2$/.test(r)));
  await keepScreenshot(page, "map-street-names-over-satellite.png");
});
