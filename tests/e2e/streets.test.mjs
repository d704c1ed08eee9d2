// Zarvo Streets and the 3D view in Chromium against `zarvo --serve`: the
// street map drawn from a street-map file on this computer (made here, served
// by the program's media streaming server) with Map Access off, its names
// drawn over the satellite pictures from the stand-in tile service, and a
// fixture scene's columns raised on the tilted map.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { eventually, keepFailureArtefacts, keepScreenshot, startBrowser, startZarvo } from "./harness.mjs";
import { mapOpener } from "./mapPage.mjs";
import { smallTown, vectorTile, writeStreetMapFile } from "./streetMapFile.mjs";
import { startTileServer } from "./tileServer.mjs";

const HERE = [-77.0365, 38.8977];
const town = smallTown(HERE);
const ACCESS = "zarvodesk.map-access-allowed.v1";
// House numbers of the county data along Main Street, source 0 of the service's list.
const HOUSE_NUMBERS = {
  addresses: [0, 1, 2].map((i) => ({ type: "Point", coordinates: [HERE[0] - 0.0006 + i * 0.0006, HERE[1] + 0.0002], properties: { n: `${1600 + 2 * i}`, s: 0 } })),
};

let zarvo;
let browser;
keepFailureArtefacts(() => ({ zarvo, browser }));
let tiles;
let streetMap;
let savedPicture;
before(async () => {
  const folder = mkdtempSync(join(tmpdir(), "zarvo-streets-"));
  streetMap = join(folder, "town.pmtiles");
  savedPicture = join(folder, "streets picture.png");
  writeStreetMapFile(streetMap, town);
  tiles = await startTileServer({
    vectorTile: (z, x, y) => (z >= 10 && z <= 15 ? vectorTile(town.layers, z, x, y) : null),
    addressTile: (z, x, y) => (z === 16 ? vectorTile(HOUSE_NUMBERS, z, x, y) : null),
    addressSources: [{ credit: "Fixture County", licence: "Public domain" }],
  });
  zarvo = await startZarvo({ dialogScript: { dialog_save: [savedPicture] } });
  browser = await startBrowser();
});
after(async () => {
  await browser?.stop();
  await zarvo?.stop();
  await tiles?.stop();
});

const openMap = mapOpener({ browser: () => browser, zarvo: () => zarvo, tiles: () => tiles });
const view = { center: [HERE[1], HERE[0]], zoom: 16 };

/** How many pixels of a GL canvas (the street map's unless named) are of each colour (as "r,g,b,a"), once it has drawn. */
function canvasColours(page, selector = ".leaflet-gl-layer canvas") {
  return page.evaluate((selector) => {
    const canvas = document.querySelector(selector);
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
  }, selector);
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

  // The map's own screenshot reads the street map's pixels: the lake is in the picture.
  await page.getByRole("button", { name: "Screenshot" }).click();
  const saved = page.getByRole("dialog", { name: "Screenshot Saved" });
  await saved.waitFor();
  await saved.getByRole("button", { name: "OK" }).click();
  const lake = await page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement("canvas");
    [c.width, c.height] = [img.naturalWidth, img.naturalHeight];
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < px.length; i += 4) if (Math.abs(px[i] - 0xa4) <= 6 && Math.abs(px[i + 1] - 0xcd) <= 6 && Math.abs(px[i + 2] - 0xee) <= 6) n++;
    return n;
  }, readFileSync(savedPicture).toString("base64"));
  assert.ok(lake > 1000, `${lake} lake pixels in the screenshot`);
});

test("satellite with street names draws light road and place names over the pictures, and house numbers with their credit from zoom 17", async () => {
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

  // From zoom 17 of the street map (18 of the flat one) the county's house numbers show, and their credit with them.
  assert.equal((await page.evaluate(() => window.zarvoTestProbe.renderedFeatures(["county_addresses"]))).length, 0);
  const attribution = page.locator(".leaflet-control-attribution");
  assert.doesNotMatch(await attribution.innerText(), /House numbers/);
  for (const zoom of [17, 18]) {
    await page.getByRole("button", { name: "Zoom in" }).click();
    await eventually(async () => (await page.evaluate(() => window.zarvoTestMapView?.zoom)) === zoom, `zoom ${zoom}`);
  }
  const numbers = await eventually(async () => {
    const found = await page.evaluate(() => window.zarvoTestProbe.renderedFeatures(["county_addresses"]));
    return found.length ? found : null;
  }, "the house numbers");
  // Labels that would collide with a street's name give way to it.
  assert.ok(numbers.every((f) => ["1600", "1602", "1604"].includes(f.properties.n)), JSON.stringify(numbers));
  await eventually(async () => (await attribution.innerText()).includes("House numbers: Fixture County (Public domain)"), "the house numbers' credit");
});

// ---- the 3D view

const square = (dLat, dLon, side) => [
  [HERE[1] + dLat, HERE[0] + dLon],
  [HERE[1] + dLat, HERE[0] + dLon + side],
  [HERE[1] + dLat + side, HERE[0] + dLon + side],
  [HERE[1] + dLat + side, HERE[0] + dLon],
];
const SCENE = {
  columns: [
    { id: "tower-a", positions: square(0, 0, 0.0015), height: 400, color: "#dc2626", group: "a" },
    // Already closed: drawn once, not closed again.
    { id: "tower-b", positions: [...square(-0.003, 0.003, 0.0012), square(-0.003, 0.003, 0.0012)[0]], height: 200, color: "#2563eb", group: "b" },
    // Two positions make no footprint.
    { id: "tower-c", positions: square(0.003, -0.003, 0.001).slice(0, 2), height: 300, color: "#16a34a", group: "a" },
  ],
  badges: [{ text: "A1", color: "#dc2626", group: "a", latitude: HERE[1] + 0.002, longitude: HERE[0] }],
  details: { a: { title: "Tower <b>A</b>", color: "#dc2626", lines: ["Used 40 times"] }, b: { title: "Tower B", color: "#2563eb", lines: [] } },
};
const GROUND = [0xe2, 0xe8, 0xf0];
const share = (counts, test) => {
  const all = Object.values(counts).reduce((a, b) => a + b, 0);
  return Object.entries(counts).filter(([k]) => test(k)).reduce((n, [, c]) => n + c, 0) / all;
};

test("3D: a scene's columns rise over the ground; the frame's + zooms the 3D view and hands the move back", async () => {
  tiles.requests.length = 0;
  const place = {
    id: "place-home", latitude: HERE[1] - 0.001, longitude: HERE[0] - 0.002, label: "<i>Home</i>", name: "Oak House",
    connector: true, icon: "house", color: "#16a34a", letters: "", letterFont: "sans", letterSize: 18, size: 44, labelSize: 15,
  };
  const page = await openMap(
    { points: [], view, view3d: SCENE },
    { storage: { "zarvo.street-tiles-path.v1": "", [ACCESS]: "false" }, caseEntries: { "zarvodesk.map-places.v1": JSON.stringify([place]) } },
  );
  await page.locator(".map-place-callout").waitFor();
  await page.getByRole("button", { name: "3D", exact: true }).click();
  // The place stands in the 3D view with its name; its flat callout is put away.
  const marker = page.locator(".map-3d-place");
  await marker.waitFor();
  assert.equal(await marker.getAttribute("title"), "Oak House");
  assert.equal(await marker.locator(".map-3d-place-label").innerText(), "Oak House");
  assert.equal(await page.locator(".map-place-callout").count(), 0);
  await page.locator(".map-3d-canvas canvas").waitFor();
  await page.getByText("Right-drag (or Ctrl-drag) to turn and tilt").waitFor();
  const drawn = await eventually(async () => {
    const found = await page.evaluate(() => window.zarvoTestProbe.renderedFeatures(["raised-columns"]));
    const ids = [...new Set(found.map((f) => f.properties.id))].sort();
    return ids.length ? ids : null;
  }, "the raised columns");
  assert.deepEqual(drawn, ["tower-a", "tower-b"]);
  const counts = await eventually(async () => {
    const c = await canvasColours(page, ".map-3d-canvas canvas");
    // Lit and shaded, the red column's faces are lighter and darker reds.
    const red = (k) => {
      const [r, g, b, a] = k.split(",").map(Number);
      return a === 255 && r > 150 && g < 90 && b < 90;
    };
    return c && share(c, red) > 0.002 ? c : null;
  }, "red column pixels");
  // Map Access is off: the rest is the plain ground.
  assert.ok(share(counts, (k) => near(k, GROUND)) > 0.5);
  assert.equal(await page.locator(".map-3d-badge").innerText(), "A1");
  await keepScreenshot(page, "map-3d-columns.png");

  // A badge opens its group's details, as text.
  await page.locator(".map-3d-badge").click();
  const details = page.locator(".maplibregl-popup .map-3d-details");
  assert.equal(await details.locator("strong").innerText(), "Tower <b>A</b>");
  assert.equal(await details.locator("b").count(), 0);

  const [before] = await page.evaluate(() => window.zarvoTestProbe.glMapViews());
  assert.ok(Math.abs(before.zoom - 14.5) < 1e-9 && Math.abs(before.pitch - 55) < 1e-9, JSON.stringify(before));
  await page.getByRole("button", { name: "Zoom in" }).click();
  const close = (a, b) => typeof a === "number" && Math.abs(a - b) < 1e-6;
  await eventually(async () => close((await page.evaluate(() => window.zarvoTestProbe.glMapViews()))[0]?.zoom, 15.5), "the 3D view zoomed");
  await eventually(async () => close(await page.evaluate(() => window.zarvoTestMapView?.zoom), 16.5), "the flat map one level above it");
  // Fit to view fits the 3D view to the map's one place: at most zoom 16, still tilted.
  await page.getByRole("button", { name: "Fit to view" }).click();
  await eventually(async () => {
    const [v] = await page.evaluate(() => window.zarvoTestProbe.glMapViews());
    return close(v?.zoom, 16) && close(v?.pitch, 55);
  }, "the 3D view fitted");
  await eventually(async () => close(await page.evaluate(() => window.zarvoTestMapView?.zoom), 17), "the flat map following");
  assert.deepEqual(tiles.requests, []);

  // Back on the flat map, the GL map is gone.
  await page.getByRole("button", { name: "3D", exact: true }).click();
  await page.locator(".map-3d").waitFor({ state: "detached" });
  assert.deepEqual(await page.evaluate(() => window.zarvoTestProbe.glMapViews()), []);
});

test("3D over Zarvo Streets from the street-map file draws its streets under the columns", async () => {
  const page = await openMap({ points: [], view, view3d: SCENE }, { storage: { "zarvo.street-tiles-path.v1": streetMap, [ACCESS]: "false" } });
  await page.locator(".leaflet-gl-layer canvas").waitFor();
  await page.getByRole("button", { name: "3D", exact: true }).click();
  const names = await eventually(async () => {
    const found = await page.evaluate(() => window.zarvoTestProbe.renderedFeatures(["roads_labels_major", "raised-columns"]));
    const inView = found.filter((f) => f.map === "map-3d-canvas");
    return inView.some((f) => f.layer === "raised-columns") && inView.some((f) => f.properties.name === "Main Street") ? inView : null;
  }, "the streets and the columns in the 3D view");
  assert.ok(names.length > 1);
  // The street map's lake shows in the tilted view.
  await eventually(async () => {
    const c = await canvasColours(page, ".map-3d-canvas canvas");
    return c && share(c, (k) => near(k, [0xa4, 0xcd, 0xee])) > 0.005;
  }, "the lake in the 3D view");
  await keepScreenshot(page, "map-3d-streets.png");
});

test("3D without Map Access shows only the ground; an empty scene shows its note", async () => {
  tiles.requests.length = 0;
  const note = "Tick towers under Top Towers on Map (Analytics, in the column) to raise them here.";
  const page = await openMap(
    { points: [], view, view3d: { columns: [], badges: [], details: {}, empty: note } },
    { style: "satellite", storage: { "zarvo.street-tiles-path.v1": "", [ACCESS]: "false" } },
  );
  await page.getByRole("button", { name: "3D", exact: true }).click();
  await page.getByRole("status").filter({ hasText: note }).waitFor();
  const counts = await eventually(async () => {
    const c = await canvasColours(page, ".map-3d-canvas canvas");
    // Drawn: no longer a clear canvas.
    return c && share(c, (k) => k.endsWith(",255")) > 0.9 ? c : null;
  }, "the 3D view drawn");
  // The tilted ground fills the view; only the sky above the horizon, if any, differs.
  assert.ok(share(counts, (k) => near(k, GROUND)) > 0.9, JSON.stringify(Object.entries(counts).sort((a, b) => b[1] - a[1]).slice(0, 5)));
  assert.deepEqual(tiles.requests, []);
  await keepScreenshot(page, "map-3d-empty.png");
});
