// Panning Zarvo Streets in Debian's Chromium: a Leaflet map with the street
// map's layer over a street-map file (the browser tests' small town, written
// here), against a plain MapLibre map drawing the same style from the same
// file, each panned in 60 steps of 20 px; the time from each step to the
// street map's next drawn frame is measured.
//   node bench/maps/street_pan.mjs [MAP_ASSETS_DIR]
// (after npm ci in frontend/ and a build, whose map assets the labels use:
// build/frontend/embed/map_assets/map-assets unless given). Prints the median
// frame time of each and the ratio.
import { createReadStream, existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { smallTown, writeStreetMapFile } from "../../tests/e2e/streetMapFile.mjs";
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.join(here, "../../frontend");
const require = createRequire(path.join(frontend, "package.json"));
const { chromium } = require("playwright-core");

const assets = path.resolve(process.argv[2] ?? path.join(here, "../../build/frontend/embed/map_assets/map-assets"));
if (!existsSync(assets)) {
  console.error(`${assets} holds no map assets: build Zarvo first, or name the folder`);
  process.exit(2);
}
const HERE = [-77.0365, 38.8977];
const file = path.join(mkdtempSync(path.join(tmpdir(), "zarvo-street-pan-")), "town.pmtiles");
writeStreetMapFile(file, smallTown(HERE));

const script = bundleForPage(
  {
    "default as L": "../node_modules/leaflet/dist/leaflet-src.js",
    "maplibreGL": "../node_modules/@maplibre/maplibre-gl-leaflet/dist/leaflet-maplibre-gl.mjs",
    "Map as GLMap, addProtocol, setWorkerUrl": "../node_modules/maplibre-gl/dist/maplibre-gl.mjs",
    "Protocol": "../node_modules/pmtiles/dist/esm/index.js",
    "streetStyle": "maps/streets/streetStyle.ts",
  },
  `
const STEPS = 60;

function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function box() {
  document.body.innerHTML = "";
  const div = document.createElement("div");
  div.style.cssText = "width:1280px;height:800px;position:relative";
  document.body.appendChild(div);
  return div;
}

const nextRender = (gl: any) => new Promise<void>((resolve) => gl.once("render", () => resolve()));
const idle = (gl: any) => new Promise<void>((resolve) => (gl.loaded() && !gl.isMoving() ? resolve() : gl.once("idle", () => resolve())));

async function steps(gl: any, pan: (i: number) => void) {
  const times: number[] = [];
  for (let i = 0; i < STEPS; i++) {
    const drawn = nextRender(gl);
    const start = performance.now();
    pan(i);
    await drawn;
    times.push(performance.now() - start);
  }
  return median(times);
}

(globalThis as any).__panBench = async (center: [number, number]) => {
  setWorkerUrl(location.origin + "/worker.js");
  addProtocol("pmtiles", new Protocol().tile);
  const style = () => streetStyle({ origin: location.origin, tiles: { kind: "file", url: location.origin + "/town.pmtiles" }, namesOnly: false });
  const dx = (i: number) => (Math.floor(i / 15) % 2 === 0 ? 20 : -20);

  const leaflet = L.map(box(), { center: [center[1], center[0]], zoom: 16, zoomAnimation: false, fadeAnimation: false });
  const layer = maplibreGL({ style: style(), interactive: false } as any).addTo(leaflet);
  const zarvoGl = layer.getMaplibreMap();
  await idle(zarvoGl);
  const zarvo = await steps(zarvoGl, (i) => leaflet.panBy([dx(i), 0], { animate: false }));
  leaflet.remove();

  // The plain map at the zoom the street layer draws at (Leaflet's less one: its tiles are twice as large).
  const plain = new GLMap({ container: box(), style: style(), center, zoom: 15 });
  await idle(plain);
  const bare = await steps(plain, (i) => plain.panBy([dx(i), 0], { animate: false }));
  plain.remove();
  return { zarvo, bare };
};
`,
);

const types = { ".pbf": "application/x-protobuf", ".json": "application/json", ".png": "image/png" };
const server = http.createServer((req, res) => {
  const url = decodeURIComponent(req.url.split("?")[0]);
  if (url === "/") {
    res.writeHead(200, { "Content-Type": "text/html" });
    return res.end(`<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/leaflet.css"></head><body><script src="/bench.js"></script></body></html>`);
  }
  if (url === "/bench.js") {
    res.writeHead(200, { "Content-Type": "text/javascript; charset=utf-8" });
    return res.end(script);
  }
  if (url === "/leaflet.css") return res.end(readFileSync(path.join(frontend, "node_modules/leaflet/dist/leaflet.css")));
  if (url === "/worker.js") {
    res.writeHead(200, { "Content-Type": "text/javascript" });
    return res.end(readFileSync(path.join(frontend, "node_modules/maplibre-gl/dist/maplibre-gl-worker.mjs")));
  }
  if (url === "/town.pmtiles") {
    const size = statSync(file).size;
    const m = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range ?? "");
    const [start, end] = m ? [Number(m[1]), Math.min(Number(m[2]), size - 1)] : [0, size - 1];
    res.writeHead(m ? 206 : 200, { "Content-Length": end - start + 1, "Accept-Ranges": "bytes", ...(m ? { "Content-Range": `bytes ${start}-${end}/${size}` } : {}) });
    return createReadStream(file, { start, end }).pipe(res);
  }
  if (url.startsWith("/map-assets/")) {
    const local = path.join(assets, url.slice("/map-assets/".length));
    if (local.startsWith(assets) && existsSync(local)) {
      res.writeHead(200, { "Content-Type": types[path.extname(local)] ?? "application/octet-stream" });
      return res.end(readFileSync(local));
    }
  }
  res.writeHead(404);
  res.end();
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const failures = [];
  page.on("pageerror", (e) => failures.push(e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  if (failures.length) throw new Error(`the page failed: ${failures.join("; ")}`);
  const r = await page.evaluate((center) => globalThis.__panBench(center), HERE);
  console.log(`pan step to drawn frame (median of 60): Zarvo Streets layer in Leaflet ${r.zarvo.toFixed(1)} ms, plain MapLibre ${r.bare.toFixed(1)} ms`);
  console.log(`ratio Zarvo / MapLibre: ${(r.zarvo / r.bare).toFixed(2)}`);
} finally {
  await browser.close();
  server.close();
}
