// @vitest-environment node
// 500,000 Health rows over a year binned by the hour they began in Eastern
// time and summed into months, against binning the same rows with each row's
// UTC offset worked out beforehand (the lower bound: no zone work at all).

import { bench, describe } from "vitest";
import { tableMillis } from "../model/returnTime";
import { levelBars, placeHealthRows } from "../profiles/sections/healthTimeline";

const ROWS = 500_000;
const ZONE = "America/New_York";
const START = Date.UTC(2024, 0, 1);
const YEAR_MS = 366 * 24 * 3600_000;

const rows = Array.from({ length: ROWS }, (_, i) => ({
  time: new Date(START + Math.floor((i / ROWS) * YEAR_MS)).toISOString(),
  steps: (i % 97) + 1,
  distance_meters: (i % 13) * 10,
}));
// Eastern's offset for each row, as a lower bound would have it handed over.
const offsets = rows.map((row) => {
  const ms = tableMillis(row.time);
  const wall = new Date(ms).toLocaleString("en-US", { timeZone: ZONE, hourCycle: "h23" });
  const [date, clock] = wall.split(", ");
  const [m, d, y] = date.split("/").map(Number);
  const [h, mi, s] = clock.split(":").map(Number);
  return Date.UTC(y, m - 1, d, h, mi, s) - Math.floor(ms / 1000) * 1000;
});

function binPrecomputed(): number {
  const months = new Map<number, number>();
  for (let i = 0; i < rows.length; i += 1) {
    const ms = tableMillis(rows[i].time);
    const wall = new Date(ms + offsets[i]);
    const key = wall.getUTCFullYear() * 100 + wall.getUTCMonth() + 1;
    months.set(key, (months.get(key) ?? 0) + rows[i].steps);
  }
  return months.size;
}

const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 1 };

describe(`${ROWS.toLocaleString("en-US")} Health rows binned into months in Eastern time`, () => {
  bench("placeHealthRows and the month bars", () => void levelBars(placeHealthRows(rows, ZONE), "steps", { kind: "months" }), options);
  bench("binning with precomputed UTC offsets", () => void binPrecomputed(), options);
});
