// The health timeline's figures: Health records placed by the hour they
// began in the case's display zone, summed by month, day or hour, and the
// plot's axis and bars.

import { MONTH_NAMES, zoneOffsetMs } from "../../model/dateText";
import { tableMillis } from "../../model/returnTime";

export const MEASURES = [
  { key: "steps", label: "Steps", unit: "steps" },
  { key: "distance_meters", label: "Distance", unit: "meters" },
  { key: "flights", label: "Flights climbed", unit: "flights" },
  { key: "energy_kilocalories", label: "Energy", unit: "kilocalories" },
] as const;
export type MeasureKey = (typeof MEASURES)[number]["key"];

/** Sums of each measure per hour of the display zone, keyed by year * 1e6 + month * 1e4 + day * 100 + hour. */
export type PlacedHours = Map<number, Float64Array>;

const QUARTER_HOUR = 15 * 60_000;

/** The zone's offset for each quarter hour of UTC (every zone changes its offset on one). */
function offsetReader(zone: string): (ms: number) => number {
  const valid = zoneOffsetMs(0, zone) !== undefined;
  const held = new Map<number, number>();
  return (ms) => {
    if (!valid) return 0;
    const block = Math.floor(ms / QUARTER_HOUR);
    let offset = held.get(block);
    if (offset === undefined) {
      offset = zoneOffsetMs(block * QUARTER_HOUR, zone) ?? 0;
      held.set(block, offset);
    }
    return offset;
  };
}

const numberOf = (value: unknown) => {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : 0;
};

/** Each row with a readable time, by the hour it began in the zone (UTC when the zone is not valid). */
export function placeHealthRows(rows: readonly Record<string, unknown>[], zone: string): PlacedHours {
  const offset = offsetReader(zone);
  const placed: PlacedHours = new Map();
  for (const row of rows) {
    const ms = tableMillis(row.time);
    if (Number.isNaN(ms)) continue;
    const wall = new Date(ms + offset(ms));
    const key = wall.getUTCFullYear() * 1e6 + (wall.getUTCMonth() + 1) * 1e4 + wall.getUTCDate() * 100 + wall.getUTCHours();
    let sums = placed.get(key);
    for (let i = 0; i < MEASURES.length; i += 1) {
      const value = numberOf(row[MEASURES[i].key]);
      if (value === 0) continue;
      if (!sums) placed.set(key, (sums = new Float64Array(MEASURES.length)));
      sums[i] += value;
    }
  }
  return placed;
}

/** The measures with any value, in their order. */
export function offeredMeasures(placed: PlacedHours): MeasureKey[] {
  const any = new Array<boolean>(MEASURES.length).fill(false);
  for (const sums of placed.values()) for (let i = 0; i < sums.length; i += 1) if (sums[i] !== 0) any[i] = true;
  return MEASURES.filter((_, i) => any[i]).map((measure) => measure.key);
}

export type Level = { kind: "months" } | { kind: "month"; year: number; month: number } | { kind: "day"; year: number; month: number; day: number };

export interface Bar {
  label: string;
  title: string;
  value: number;
  /** The level a click on the bar opens. */
  drill?: Level;
}

const monthTitle = (year: number, month: number) => `${MONTH_NAMES[month - 1]} ${year}`;
export const dayTitle = (year: number, month: number, day: number) => `${MONTH_NAMES[month - 1]} ${day}, ${year}`;
export const hourLabel = (hour: number) => `${hour % 12 === 0 ? 12 : hour % 12} ${hour < 12 ? "AM" : "PM"}`;
const daysIn = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

/** The bars of a level for one measure. */
export function levelBars(placed: PlacedHours, measure: MeasureKey, level: Level): Bar[] {
  const index = MEASURES.findIndex((entry) => entry.key === measure);
  if (level.kind === "months") {
    const months = new Map<number, number>();
    for (const [key, sums] of placed) {
      if (sums[index] === 0) continue;
      const month = Math.floor(key / 1e4);
      months.set(month, (months.get(month) ?? 0) + sums[index]);
    }
    if (months.size === 0) return [];
    const keys = [...months.keys()];
    const first = Math.min(...keys);
    const last = Math.max(...keys);
    const bars: Bar[] = [];
    for (let year = Math.floor(first / 100), month = first % 100; year * 100 + month <= last; month === 12 ? ((year += 1), (month = 1)) : (month += 1)) {
      bars.push({
        label: `${MONTH_NAMES[month - 1].slice(0, 3)} ${year}`,
        title: monthTitle(year, month),
        value: months.get(year * 100 + month) ?? 0,
        drill: { kind: "month", year, month },
      });
    }
    return bars;
  }
  const { year, month } = level;
  if (level.kind === "month") {
    return Array.from({ length: daysIn(year, month) }, (_, i) => {
      let value = 0;
      const base = year * 1e6 + month * 1e4 + (i + 1) * 100;
      for (let hour = 0; hour < 24; hour += 1) value += placed.get(base + hour)?.[index] ?? 0;
      return { label: String(i + 1), title: dayTitle(year, month, i + 1), value, drill: { kind: "day", year, month, day: i + 1 } };
    });
  }
  const base = year * 1e6 + month * 1e4 + level.day * 100;
  return Array.from({ length: 24 }, (_, hour) => ({
    label: hourLabel(hour),
    title: `${dayTitle(year, month, level.day)}, ${hourLabel(hour)}`,
    value: placed.get(base + hour)?.[index] ?? 0,
  }));
}

/** The smallest of 1, 2, 2.5, 5 or 10 times a power of ten not below the largest bar; 1 when all are 0. */
export function axisMaximum(largest: number): number {
  if (!(largest > 0)) return 1;
  let power = Math.floor(Math.log10(largest));
  if (10 ** (power + 1) <= largest) power += 1;
  for (const step of [1, 2, 2.5, 5, 10]) {
    const candidate = Number((step * 10 ** power).toPrecision(12));
    if (candidate >= largest) return candidate;
  }
  return 10 ** (power + 1);
}

/** "<value> <unit>", at most one decimal. */
export const valueText = (value: number, unit: string) => `${value.toLocaleString("en-US", { maximumFractionDigits: 1 })} ${unit}`;

export const PLOT = { width: 960, height: 230, left: 62, right: 12, top: 12, bottom: 28 } as const;

export interface BarShape {
  x: number;
  y: number;
  width: number;
  height: number;
  /** The top corners' radius. */
  radius: number;
}

/** Each bar's place in the plot: its slot less 2 px (at least 1 px wide), at least 1 px high above 0. */
export function barShapes(bars: readonly Bar[], maximum: number): BarShape[] {
  const inner = PLOT.width - PLOT.left - PLOT.right;
  const tall = PLOT.height - PLOT.top - PLOT.bottom;
  const slot = inner / Math.max(bars.length, 1);
  const width = Math.max(1, slot - 2);
  return bars.map((bar, i) => {
    const height = bar.value > 0 ? Math.max(1, (bar.value / maximum) * tall) : 0;
    return { x: PLOT.left + i * slot + (slot - width) / 2, y: PLOT.top + tall - height, width, height, radius: Math.min(4, width / 2, height) };
  });
}

/** A bar's outline with rounded top corners. */
export function barPath({ x, y, width, height, radius: r }: BarShape): string {
  const bottom = y + height;
  return `M${x},${bottom}V${y + r}Q${x},${y} ${x + r},${y}H${x + width - r}Q${x + width},${y} ${x + width},${y + r}V${bottom}Z`;
}

/** Every ceil(bars / 12)-th bar is labelled. */
export const labelEvery = (bars: number) => Math.max(1, Math.ceil(bars / 12));
