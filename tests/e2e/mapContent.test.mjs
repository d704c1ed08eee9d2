// What an investigator puts on a map, in Chromium against `zarvo --serve`:
// clustered points and the areas that pick them out, drawings with their
// measurements, places found through the real geocoding command, and saved
// case maps, each kept with the case.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { answerMapAccessYourself, eventually, fixtureJson, keepFailureArtefacts, keepScreenshot, startBrowser, startFakeService, startZarvo } from "./harness.mjs";
import { mapOpener } from "./mapPage.mjs";
import { startTileServer } from "./tileServer.mjs";

const ALL_POINTS = 50_000;
const HERE = { latitude: 38.8977, longitude: -77.0365 };

let zarvo;
let browser;
keepFailureArtefacts(() => ({ zarvo, browser }));
let tiles;
let geocoder;
before(async () => {
  tiles = await startTileServer({ finestImagery: 16 });
  // The fuller address finds nothing; the next, shorter query finds the building.
  geocoder = await startFakeService({ "/search": [{ json: [] }, { json: fixtureJson("geocoder/search_grant_street.json") }] });
  zarvo = await startZarvo({ env: { ZARVO_GEOCODER_BASE_URL: geocoder.baseUrl } });
  browser = await startBrowser();
});
after(async () => {
  await browser?.stop();
  await zarvo?.stop();
  await geocoder?.stop();
  await tiles?.stop();
});

const openMap = mapOpener({ browser: () => browser, zarvo: () => zarvo, tiles: () => tiles });

/** Points on a grid a few kilometres across, away from the spots below. */
function spread(count, from = 0) {
  const side = Math.ceil(Math.sqrt(count));
  return Array.from({ length: count }, (_, i) => ({
    key: `s${from + i}`,
    latitude: HERE.latitude + 0.03 + 0.08 * (Math.floor(i / side) / side),
    longitude: HERE.longitude - 0.04 + 0.08 * ((i % side) / side),
    label: `Spread ${i + 1}`,
  }));
}

/** `count` points within a few metres of a spot east of here, `east` kilometres along. */
function spot(name, count, east) {
  return Array.from({ length: count }, (_, i) => ({
    key: `${name}${i}`,
    latitude: HERE.latitude + 0.00002 * Math.sin(i),
    longitude: HERE.longitude + east / 86.7 + 0.00002 * Math.cos(i),
    label: `${name} ${i + 1}`,
  }));
}

/** Where a position is drawn, from the view the fixture reports and the map area's box. */
async function screenPoint(page, latitude, longitude) {
  const { zoom, center } = await eventually(() => page.evaluate(() => window.zarvoTestMapView), "the map's view");
  const area = await page.locator(".map-area .leaflet-container").evaluate((el) => el.getBoundingClientRect().toJSON());
  const project = (lat, lon) => {
    const scale = 256 * 2 ** zoom;
    const s = Math.sin((lat * Math.PI) / 180);
    return { x: ((lon + 180) / 360) * scale, y: (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * scale };
  };
  const p = project(latitude, longitude);
  const c = project(center[0], center[1]);
  return { x: area.left + area.width / 2 + p.x - c.x, y: area.top + area.height / 2 + p.y - c.y };
}

const summary = (page) => page.locator(".map-summary").innerText();

test("2,000 points draw as markers; 2,001 cluster and say how to see them", async () => {
  let page = await openMap({ points: spread(2000), mapped: true });
  await eventually(async () => (await page.locator("path.map-point").count()) === 2000, "2,000 markers");
  assert.equal(await summary(page), "2,000 mapped points");

  page = await openMap({ points: spread(2001), mapped: true });
  await eventually(async () => (await page.locator(".marker-cluster").count()) > 0, "clusters");
  assert.equal(await page.locator("path.map-point").count(), 0);
  assert.equal(await summary(page), "2,001 points, clustered. Draw an area or show this view to see individual points.");
  await keepScreenshot(page, "map-clusters.png");
});

test("a circle around 3,001 of 50,000 keeps them clustered; one around 40 draws them with labels, 41 without", async () => {
  const points = [...spot("a", 3001, 0), ...spot("b", 40, 1), ...spot("c", 41, 2)];
  points.push(...spread(ALL_POINTS - points.length));
  const page = await openMap(
    { points, mapped: true, callouts: true, view: { center: [HERE.latitude, HERE.longitude + 1 / 86.7], zoom: 15 } },
    { viewport: { width: 1400, height: 860 } },
  );
  await eventually(async () => (await page.locator(".marker-cluster").count()) > 0, "clusters");

  const circleAround = async (east) => {
    await page.getByRole("button", { name: "Draw circle" }).click();
    const centre = await screenPoint(page, HERE.latitude, HERE.longitude + east / 86.7);
    await page.mouse.click(centre.x, centre.y);
    await page.mouse.move(centre.x + 40, centre.y, { steps: 4 });
    await page.mouse.click(centre.x + 60, centre.y);
  };

  await circleAround(0);
  await eventually(async () => /^3,001 of 50,000 in this circle - too many to draw individually, still clustered\. Narrow the area\. Radius \d+ m\.$/.test(await summary(page)), "the too-many summary");
  assert.equal(await page.locator("path.map-point").count(), 0);

  await circleAround(1);
  await eventually(async () => /^40 of 50,000 in this circle\. Radius \d+ m\.$/.test(await summary(page)), "forty in the circle");
  await eventually(async () => (await page.locator("path.map-point").count()) === 40, "forty markers");
  await eventually(async () => (await page.locator("[data-callout-key]").count()) === 40, "forty labels");
  await keepScreenshot(page, "map-circle-forty.png");

  await circleAround(2);
  await eventually(async () => (await page.locator("path.map-point").count()) === 41, "forty-one markers");
  assert.equal(await page.locator("[data-callout-key]").count(), 0);

  await page.getByRole("button", { name: "Clear", exact: true }).click();
  assert.match(await summary(page), /^50,000 points, clustered\./);
});

test("a view across the antimeridian keeps the points on both sides of it", async () => {
  const points = [
    { key: "west-of-line", latitude: 0.001, longitude: 179.995, label: "West of the line", time: "2026-03-01 10:00" },
    { key: "east-of-line", latitude: -0.001, longitude: -179.995 },
    { key: "far", latitude: 0, longitude: 0 },
    ...spread(2001),
  ];
  const page = await openMap({ points, mapped: true, view: { center: [0, 180], zoom: 13 } });
  await eventually(async () => (await page.evaluate(() => window.zarvoTestMapView?.zoom)) === 13, "the view");
  await page.getByRole("button", { name: "Points in this view" }).click();
  await eventually(async () => (await summary(page)) === "2 of 2,004 in this view.", "both points in the view");
  assert.equal(await page.locator("path.map-point").count(), 2);

  // A point without a label shows its time on hover; a click picks it and opens its popup.
  // Hovered again until the tooltip shows: a move made while the map still settles lands on nothing.
  let west;
  await eventually(async () => {
    west = await screenPoint(page, 0.001, 179.995);
    await page.mouse.move(west.x + 3, west.y);
    await page.mouse.move(west.x, west.y);
    return (await page.locator(".leaflet-tooltip").filter({ hasText: "2026-03-01 10:00" }).count()) > 0;
  }, "the point's tooltip on hover");
  await page.mouse.click(west.x, west.y);
  assert.equal(await page.locator(".map-point-popup").innerText(), "West of the line\n2026-03-01 10:00\nLocation");
  await eventually(async () => (await summary(page)) === "2 of 2,004 in this view. 1 point selected.", "the point selected");
});

test("a closed label comes back when its point is clicked; Show All brings back the rest", async () => {
  const points = [0, 1, 2].map((i) => ({ key: `p${i}`, latitude: HERE.latitude, longitude: HERE.longitude - 0.01 + i * 0.01, label: `Stop ${i + 1}` }));
  const page = await openMap({ points, mapped: true, callouts: true, view: { center: [HERE.latitude, HERE.longitude], zoom: 14 } });
  const labels = page.locator("[data-callout-key]");
  await eventually(async () => (await labels.count()) === 3, "three labels");
  for (const key of ["p0", "p2"]) await page.locator(`[data-callout-key="${key}"]`).getByRole("button", { name: "Close this label" }).click();
  await eventually(async () => (await summary(page)) === "3 mapped points. 2 labels closed; click a point to bring its label back.", "two closed");

  // A click on a point whose label is open picks nothing; one on a closed label's point brings it back.
  const open = await screenPoint(page, HERE.latitude, HERE.longitude);
  await page.mouse.click(open.x, open.y);
  const first = await screenPoint(page, HERE.latitude, HERE.longitude - 0.01);
  await page.mouse.click(first.x, first.y);
  await eventually(async () => (await summary(page)) === "3 mapped points. 1 label closed; click a point to bring its label back.", "one back");
  assert.deepEqual(await labels.evaluateAll((els) => els.map((el) => el.dataset.calloutKey).sort()), ["p0", "p1"]);
  assert.equal(await page.locator(".map-point-popup").count(), 0);

  const box = await page.locator(".map-area .leaflet-container").evaluate((el) => el.getBoundingClientRect().toJSON());
  await page.mouse.click(box.left + 60, box.top + box.height - 60, { button: "right" });
  await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Show All" }).click();
  await eventually(async () => (await labels.count()) === 3, "all three back");
  assert.equal(await summary(page), "3 mapped points");
});

// ---- the case map window: drawings, places and saved maps

const UNSAVED = "zarvodesk.map-drawings.v1:map";
const PLACES = "zarvodesk.map-places.v1";
const CASE_MAPS = "zarvodesk.saved-maps.v1";
const CASE = "Case 24-0117";

const openCaseMap = (mapId = null, options = {}) =>
  openMap({ mapId, caseName: CASE }, { open: "openCaseMap", viewport: { width: 1400, height: 860 }, ...options });

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);

/** The map area's box: drawings are made at offsets from its top left. */
const areaBox = (page) => page.locator(".map-area .leaflet-container").evaluate((el) => el.getBoundingClientRect().toJSON());

async function chooseTool(page, label) {
  await page.getByRole("button", { name: "Draw", exact: true }).click();
  await page.getByRole("dialog", { name: "Draw" }).getByRole("button", { name: label, exact: true }).click();
  await page.locator(".map-draw-layer").waitFor();
}

async function drawnKinds(page, count) {
  return eventually(async () => {
    const list = (await stored(page, UNSAVED)) ?? [];
    return list.length === count ? list : null;
  }, `${count} stored drawings`);
}

test("every tool draws a shape that is stored and back when the window opens again; a double-click ends a route without a second last point", async () => {
  let page = await openCaseMap(null, { caseEntries: {} });
  const box = await areaBox(page);
  const at = (x, y) => [box.left + x, box.top + y];
  const click = (x, y) => page.mouse.click(...at(x, y));

  // Measurements on for every new shape.
  await page.getByRole("button", { name: "Draw", exact: true }).click();
  await page.getByRole("dialog", { name: "Draw" }).getByRole("checkbox", { name: "Show measurement" }).check();
  await page.getByRole("button", { name: "Draw", exact: true }).click();

  await chooseTool(page, "Line");
  assert.match(await page.locator(".map-draw-hint").innerText(), /Click where the line starts, then where it ends\./);
  await click(150, 150);
  await click(400, 150);
  await drawnKinds(page, 1);

  await chooseTool(page, "Route");
  await click(150, 250);
  await click(300, 300);
  await page.mouse.dblclick(...at(450, 250));
  const route = (await drawnKinds(page, 2))[1];
  assert.equal(route.kind, "route");
  assert.equal(route.points.length, 3);

  await chooseTool(page, "Arrow");
  await click(150, 400);
  await click(400, 380);
  await drawnKinds(page, 3);

  await chooseTool(page, "Freehand");
  await page.mouse.move(...at(600, 150));
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(...at(600 + i * 15, 150 + (i % 2) * 20));
  await page.mouse.up();
  await drawnKinds(page, 4);

  await chooseTool(page, "Rectangle");
  await click(600, 250);
  await click(760, 350);
  await drawnKinds(page, 5);

  await chooseTool(page, "Square");
  await click(1000, 350);
  await click(900, 300);
  const square = (await drawnKinds(page, 6))[5];
  assert.equal(square.kind, "square");

  await chooseTool(page, "Polygon");
  await click(850, 450);
  await click(1000, 450);
  await click(950, 550);
  await click(852, 452);
  const polygon = (await drawnKinds(page, 7))[6];
  assert.equal(polygon.points.length, 3);

  await chooseTool(page, "Circle");
  await click(300, 600);
  await click(380, 600);
  const list = await drawnKinds(page, 8);
  assert.deepEqual(
    list.map((d) => d.kind),
    ["line", "route", "arrow", "freehand", "rectangle", "square", "polygon", "circle"],
  );
  assert.ok(list.every((d) => d.style.measure));
  assert.equal(list.find((d) => d.kind === "arrow").style.arrowEnds, "end");
  assert.equal(list.find((d) => d.kind === "line").style.arrowEnds, "none");
  await eventually(async () => (await page.locator(".map-drawing-tag").count()) === 8, "eight measurement tags");
  assert.match(await page.locator(".map-drawing-tag").first().innerText(), /^\d[\d,.]* (ft|mi)$/);
  await keepScreenshot(page, "map-drawings.png");

  await page.getByRole("button", { name: "Close", exact: true }).click();
  page = await openCaseMap(null, { reload: false });
  await eventually(async () => (await page.locator("path.map-drawing").count()) === 8, "the eight drawings in the window opened again");
});

test("Ctrl+D duplicates a shape 24 px right and down; deleting the last drawing removes its key", async () => {
  const page = await openCaseMap(null, { caseEntries: {} });
  const box = await areaBox(page);
  await chooseTool(page, "Line");
  await page.mouse.click(box.left + 200, box.top + 200);
  await page.mouse.click(box.left + 500, box.top + 200);
  await drawnKinds(page, 1);

  // A click on the line selects it; its handles show.
  await page.mouse.click(box.left + 350, box.top + 202);
  await page.locator(".map-handle-move").waitFor();
  await page.keyboard.press("Control+d");
  const [first, copy] = await drawnKinds(page, 2);
  assert.notEqual(copy.id, first.id);
  const drawn = page.locator("path.map-drawing");
  await eventually(async () => (await drawn.count()) === 2, "two lines drawn");
  const a = await drawn.nth(0).evaluate((el) => el.getBoundingClientRect().toJSON());
  const b = await drawn.nth(1).evaluate((el) => el.getBoundingClientRect().toJSON());
  assert.ok(Math.abs(b.x - a.x - 24) < 0.5 && Math.abs(b.y - a.y - 24) < 0.5, `moved by ${b.x - a.x}, ${b.y - a.y}`);

  // The shape menu carries the map's own entries for the point clicked.
  await page.mouse.click(box.left + 350, box.top + 202, { button: "right" });
  const shapeMenu = page.getByRole("menu", { name: "Shape menu" });
  const mapEntries = shapeMenu.getByRole("group", { name: "Map" });
  // The point clicked, on the line halfway along: its latitude, between its ends' longitudes.
  const [from, to] = first.points;
  const [lat, lon] = (await mapEntries.getByRole("menuitem").first().innerText()).split(", ").map(Number);
  assert.ok(Math.abs(lat - from[0]) < 1e-3 && lon > from[1] && lon < to[1], `${lat}, ${lon} on ${JSON.stringify(first.points)}`);
  await mapEntries.getByRole("menuitem", { name: "Add a place" }).click();
  const placeEditor = page.getByRole("dialog", { name: "Add a place" });
  await placeEditor.getByRole("button", { name: "Cancel" }).click();
  await placeEditor.waitFor({ state: "detached" });

  // Its label, edited through the shape menu, reaches the map as text.
  await page.mouse.click(box.left + 350, box.top + 202, { button: "right" });
  await page.getByRole("menu", { name: "Shape menu" }).getByRole("menuitem", { name: "Edit Shape…" }).click();
  const editor = page.getByRole("dialog", { name: "Edit line" });
  await editor.getByRole("textbox", { name: "Label" }).fill("<b>Route</b> to store");
  await editor.getByRole("button", { name: "Save" }).click();
  await editor.waitFor({ state: "detached" });
  const tags = page.locator(".map-drawing-tag .map-drawing-label");
  await eventually(async () => (await tags.allInnerTexts()).includes("<b>Route</b> to store"), "the label as text");
  assert.equal(await page.locator(".map-drawing-tag b").count(), 0);
  assert.equal((await drawnKinds(page, 2)).filter((d) => d.label === "<b>Route</b> to store").length, 1);

  // The shape edited is selected: Delete takes it, then the copy.
  await page.keyboard.press("Delete");
  assert.equal((await drawnKinds(page, 1))[0].id, copy.id);
  await page.mouse.click(box.left + 400, box.top + 225);
  await page.locator(".map-handle-move").waitFor();
  await page.keyboard.press("Delete");
  await eventually(async () => (await page.evaluate((key) => localStorage.getItem(key), UNSAVED)) === null, "the key removed");
});

test("Find in the place editor asks the geocoder through geocode_address and says which parts it dropped", async () => {
  const page = await openCaseMap(null, { caseEntries: {} });
  await page.getByRole("button", { name: "Add a Place…" }).click();
  const editor = page.getByRole("dialog", { name: "Add a place" });
  await editor.getByText("Finding an address sends it to OpenStreetMap, so it needs Map Access.").waitFor();
  await answerMapAccessYourself(page);
  await editor.getByRole("button", { name: "Allow maps…" }).click();
  const prompt = page.getByRole("dialog", { name: "Allow maps?" });
  await prompt.getByRole("button", { name: "Allow for This Session" }).click();
  await prompt.waitFor({ state: "detached" });

  await editor.getByRole("textbox", { name: "Street address" }).fill("1200 Grant St Suite 400 Denver CO 80203");
  await editor.getByRole("button", { name: "Find" }).click();
  const note = editor.getByRole("status");
  await eventually(async () => /Found without/.test(await note.innerText().catch(() => "")), "the found message");
  assert.equal(
    await note.innerText(),
    '1200, Grant Street, Capitol Hill, Denver, Colorado, 80203, United States Found without "Suite 400": OpenStreetMap did not know the address with it.',
  );
  const asked = geocoder.requests();
  assert.deepEqual(asked.map((r) => r.path), ["/search", "/search"]);
  assert.match(asked[0].query, /q=1200\+Grant\+St\+Suite\+400\+Denver\+CO\+80203/);
  assert.equal(await editor.locator(".place-position").innerText(), "Position: 39.735826, -104.984679");

  await editor.getByRole("textbox", { name: "Letters" }).fill("HQ");
  await editor.getByRole("button", { name: "Add Place" }).click();
  await editor.waitFor({ state: "detached" });
  const [place] = await stored(page, PLACES);
  assert.equal(place.address, "1200 Grant St Suite 400 Denver CO 80203");
  assert.equal(place.label, "1200 Grant Street, Denver, Colorado, 80203");
  assert.equal(place.letters, "HQ");
  await page.locator(".map-placemarker").waitFor();
  await page.locator(".map-place-callout").waitFor();
});

function seededPlace(id, label, dLat, dLon, extra = {}) {
  return {
    id,
    latitude: HERE.latitude + dLat,
    longitude: HERE.longitude + dLon,
    label,
    connector: true,
    icon: "bubble",
    color: "#e11d2e",
    letters: "",
    letterFont: "sans",
    letterSize: 18,
    size: 44,
    labelSize: 13,
    ...extra,
  };
}

test("changing only the colour of one place of several asks nothing; changing its size asks to apply it to all", async () => {
  const places = [
    seededPlace("place-a", "Residence", 0, 0, { letters: "R1" }),
    seededPlace("place-b", "<b>Store</b>", 0.004, 0.006, { icon: "pin", color: "#2563eb", letters: "<i>" }),
    seededPlace("place-c", "Scene", -0.003, -0.005, { icon: "star", color: "#facc15" }),
    seededPlace("place-d", "", 0.002, -0.008, { icon: "house", color: "#16a34a", name: "Walmart" }),
  ];
  const page = await openCaseMap(null, { caseEntries: { [PLACES]: JSON.stringify(places) } });
  await eventually(async () => (await page.locator(".map-placemarker").count()) === 4, "four placemarkers");
  // The map fits its places.
  await eventually(async () => {
    const xs = await page.locator(".map-placemarker").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().x));
    return Math.max(...xs) - Math.min(...xs) > 500;
  }, "the places fitted");
  // Labels reach the page as text only.
  assert.equal(await page.locator(".map-place-callout b, .map-placemarker i").count(), 0);
  assert.ok((await page.locator(".map-place-callout").allInnerTexts()).some((t) => t.includes("<b>Store</b>")));
  await keepScreenshot(page, "map-placemarkers.png");

  // The locations legend takes the labels off the map and lists the places by their names.
  const box = await areaBox(page);
  await page.mouse.click(box.left + 100, box.top + 700, { button: "right" });
  await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Use Locations Legend" }).click();
  const legend = page.locator(".map-legend-places");
  await legend.waitFor();
  assert.equal(await page.locator(".map-place-callout").count(), 0);
  assert.deepEqual(await legend.locator(".legend-label").allInnerTexts(), ["<b>Store</b>", "Residence", "Scene", "Walmart"]);
  await keepScreenshot(page, "map-locations-legend.png");
  await legend.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Put Labels Back on the Map" }).click();
  await eventually(async () => (await page.locator(".map-place-callout").count()) === 4, "the labels back on the map");

  await page.locator(".map-placemarker").first().click();
  const editor = page.getByRole("dialog", { name: "Edit place" });
  await editor.getByRole("button", { name: "#7c3aed" }).click();
  await editor.getByRole("button", { name: "Save", exact: true }).click();
  await editor.waitFor({ state: "detached" });
  assert.equal(await page.getByRole("alertdialog").count(), 0);
  const afterColour = await stored(page, PLACES);
  assert.deepEqual(afterColour.map((p) => p.color), ["#7c3aed", "#2563eb", "#facc15", "#16a34a"]);

  await page.locator(".map-placemarker").first().click();
  await editor.getByRole("textbox", { name: "Placemarker size number" }).fill("60");
  await editor.getByRole("button", { name: "Save", exact: true }).click();
  const question = page.getByRole("alertdialog");
  assert.match(await question.innerText(), /Letter size 18, placemarker size 60 px and label size 13 px would be set on the other 3 placemarkers too\./);
  await question.getByRole("button", { name: "Apply to All" }).click();
  await editor.waitFor({ state: "detached" });
  assert.deepEqual((await stored(page, PLACES)).map((p) => p.size), [60, 60, 60, 60]);

  // Moving a place: only that placemarker is draggable, and the drop is stored.
  const marker = page.locator(".map-placemarker").first();
  await marker.click({ button: "right" });
  await page.getByRole("menu", { name: "Place menu" }).getByRole("menuitem", { name: "Drag to New Location" }).click();
  await page.getByRole("status").filter({ hasText: 'Drag "Residence" to its new location.' }).waitFor();
  const from = await page.locator(".map-placemarker.leaflet-marker-draggable").boundingBox();
  assert.equal(await page.locator(".map-placemarker.leaflet-marker-draggable").count(), 1);
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 120, from.y + from.height / 2 + 60, { steps: 8 });
  await page.mouse.up();
  await page.getByRole("status").filter({ hasText: "to its new location" }).waitFor({ state: "detached" });
  const moved = (await stored(page, PLACES))[0];
  assert.ok(moved.latitude < places[0].latitude && moved.longitude > places[0].longitude, JSON.stringify(moved));
});

test("Auto Arrange moves the case map's place callouts apart", async () => {
  // Five places a few metres apart and one far off, so that the five share a spot on the fitted map.
  const places = [0, 1, 2, 3, 4].map((i) => seededPlace(`place-${i}`, `Place number ${i + 1}`, 0.0001 * i, 0.0001 * i));
  places.push(seededPlace("place-far", "Far place", 0.03, 0.05));
  const page = await openCaseMap(null, { caseEntries: { [PLACES]: JSON.stringify(places) } });
  const callouts = page.locator(".map-place-callout");
  await eventually(async () => (await callouts.count()) === 6, "six place callouts");
  const boxes = () => callouts.evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()));
  const overlaps = (list) => {
    let n = 0;
    for (let i = 0; i < list.length; i++)
      for (let j = i + 1; j < list.length; j++) {
        const [a, b] = [list[i], list[j]];
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) n++;
      }
    return n;
  };
  const area = await areaBox(page);
  const version = () => page.locator("[data-arranged-version]").getAttribute("data-arranged-version");
  const before = await version();
  await page.mouse.click(area.left + 80, area.top + area.height - 80, { button: "right" });
  await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Auto Arrange" }).click();
  await eventually(async () => (await version()) !== before, "an arrangement");
  await eventually(async () => overlaps(await boxes()) === 0, "no callout over another");
  for (const b of await boxes()) assert.ok(b.left >= area.left && b.right <= area.right && b.top >= area.top && b.bottom <= area.bottom, JSON.stringify(b));
  await keepScreenshot(page, "map-places-arranged.png");
});

test("Save Map… under a taken name in other capitals asks to overwrite and keeps that map's id", async () => {
  const existing = { id: "map-kept", name: "Scene", savedAt: "2026-01-02T00:00:00.000Z", center: [HERE.latitude, HERE.longitude], zoom: 12 };
  const page = await openCaseMap(null, { caseEntries: { [CASE_MAPS]: JSON.stringify([existing]) } });
  const box = await areaBox(page);
  await chooseTool(page, "Line");
  await page.mouse.click(box.left + 200, box.top + 300);
  await page.mouse.click(box.left + 600, box.top + 300);
  await drawnKinds(page, 1);

  await page.getByRole("button", { name: "Save Map…" }).click();
  const naming = page.getByRole("dialog", { name: "Save Map" });
  await naming.getByRole("textbox", { name: "Name" }).fill("SCENE");
  await naming.getByRole("button", { name: "Save" }).click();
  const question = page.getByRole("alertdialog");
  assert.equal(await question.getByText('A map named "SCENE" already exists. Overwrite it?').count(), 1);
  await question.getByRole("button", { name: "Overwrite" }).click();
  await naming.waitFor({ state: "detached" });

  const maps = await stored(page, CASE_MAPS);
  assert.equal(maps.length, 1);
  assert.equal(maps[0].id, "map-kept");
  assert.equal(maps[0].name, "SCENE");
  assert.equal((await stored(page, "zarvodesk.map-drawings.v1:saved-map-kept")).length, 1);
  await page.getByRole("heading", { name: "SCENE" }).waitFor();
  await page.getByRole("button", { name: "Save as New…" }).waitFor();
});

test("a case's places, folders, maps and drawings leave with its entries and come back when it opens again", async () => {
  const savedMap = { id: "map-scene", name: "Scene", savedAt: "2026-01-02T00:00:00.000Z", center: [HERE.latitude, HERE.longitude], zoom: 14 };
  const drawing = {
    id: "drawing-1",
    kind: "line",
    points: [[HERE.latitude, HERE.longitude - 0.01], [HERE.latitude, HERE.longitude + 0.01]],
    label: "Route taken",
    style: { measure: true },
  };
  let page = await openCaseMap("map-scene", {
    caseEntries: {
      [PLACES]: JSON.stringify([seededPlace("place-home", "Home", 0.002, 0, { folder: "folder-tdas-locations" })]),
      [`${PLACES}:folders`]: JSON.stringify([{ id: "folder-tdas-locations", name: "TD/AS Locations", open: true }]),
      [CASE_MAPS]: JSON.stringify([savedMap]),
      "zarvodesk.map-drawings.v1:saved-map-scene": JSON.stringify([drawing]),
    },
  });
  await page.getByRole("heading", { name: "Scene" }).waitFor();
  await page.locator(".map-placemarker").waitFor();
  await eventually(async () => (await page.locator(".map-drawing-tag").innerText().catch(() => "")).startsWith("Route taken"), "the drawing's tag");

  const entries = await page.evaluate(() => window.zarvoTestProbe.caseEntries());
  assert.deepEqual(Object.keys(entries).sort(), [CASE_MAPS, PLACES, `${PLACES}:folders`, "zarvodesk.map-drawings.v1:saved-map-scene"].sort());
  await page.evaluate(() => window.zarvoTestProbe.closeCase());
  const left = await page.evaluate(() => Object.keys(localStorage).filter((k) => /^zarvodesk\.(map-|saved-)/.test(k)));
  assert.deepEqual(left, []);

  page = await openCaseMap(null);
  assert.equal(await page.locator(".map-placemarker").count(), 0);
  page = await openCaseMap("map-scene", { reload: false, caseEntries: entries });
  await page.getByRole("heading", { name: "Scene" }).waitFor();
  await page.locator(".map-placemarker").waitFor();
  await eventually(async () => (await page.locator("path.map-drawing").count()) === 1, "the drawing back");
  assert.deepEqual((await stored(page, `${PLACES}:folders`)).map((f) => f.name), ["TD/AS Locations"]);
});
