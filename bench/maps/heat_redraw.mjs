// The heat map's redraw at 1280 x 800 for 50,000 points in Debian's Chromium,
// against simpleheat drawing the same points on the same canvas size:
//   node bench/maps/heat_redraw.mjs [points]
// (after npm ci in frontend/). Prints the median time of each and the ratio.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const count = Number(process.argv[2] ?? 50_000);
const script = bundleForPage(
  {
    "boxRadius, CELL, heatPicture, pointPeak": "maps/heat/heat.ts",
    "default as SimpleHeat": "../node_modules/simpleheat/simpleheat.js",
  },
  `
const W = 1280;
const H = 800;
const RADIUS = 24;

function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Points crowding around twenty places, as records of a case do. */
function crowd(count: number) {
  const next = seeded(7);
  const centres = Array.from({ length: 20 }, () => ({ x: next() * W, y: next() * H, spread: 10 + next() * 120 }));
  return Array.from({ length: count }, () => {
    const c = centres[Math.floor(next() * centres.length)];
    const r = c.spread * Math.sqrt(-2 * Math.log(next() || 1e-9));
    const a = next() * 2 * Math.PI;
    return { x: c.x + r * Math.cos(a), y: c.y + r * Math.sin(a), weight: 1 };
  });
}

function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(run: () => void, rounds: number) {
  run();
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return median(times);
}

(globalThis as any).__heatBench = (count: number) => {
  const points = crowd(count);
  const f = boxRadius(RADIUS / 2);
  // The overlay keeps the peak per zoom, so a redraw does not compute it.
  const peak = pointPeak(points, f);
  const ours = document.createElement("canvas");
  ours.width = W;
  ours.height = H;
  const oursContext = ours.getContext("2d")!;
  const zarvo = time(() => {
    const picture = heatPicture(W, H, points, [], f, peak);
    const cells = document.createElement("canvas");
    cells.width = picture.cols;
    cells.height = picture.rows;
    cells.getContext("2d")!.putImageData(new ImageData(picture.rgba as any, picture.cols, picture.rows), 0, 0);
    oursContext.imageSmoothingEnabled = true;
    oursContext.imageSmoothingQuality = "high";
    oursContext.clearRect(0, 0, W, H);
    oursContext.drawImage(cells, 0, 0, picture.cols * CELL, picture.rows * CELL);
    oursContext.getImageData(0, 0, 1, 1);
  }, 15);

  const theirs = document.createElement("canvas");
  theirs.width = W;
  theirs.height = H;
  const heat = new SimpleHeat(theirs);
  heat.data(points.map((p) => [p.x, p.y, p.weight]));
  heat.radius(RADIUS / 2, RADIUS / 2);
  heat.max(peak);
  const simple = time(() => {
    heat.draw(0.05);
    theirs.getContext("2d")!.getImageData(0, 0, 1, 1);
  }, 15);
  return { zarvo, simple };
};
`,
);

await withBundlePage(script, async (page) => {
  const { zarvo, simple } = await page.evaluate((n) => globalThis.__heatBench(n), count);
  console.log(`heat redraw of ${count} points at 1280 x 800: Zarvo ${zarvo.toFixed(1)} ms, simpleheat ${simple.toFixed(1)} ms`);
  console.log(`ratio Zarvo / simpleheat: ${(zarvo / simple).toFixed(2)}`);
});
