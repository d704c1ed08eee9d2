// The start and end bounds of a table's date filter: local date-times
// ("YYYY-MM-DDTHH:MM:SS") in the case's display zone.

import { wallAsUtc, wallTimeInZone, type WallTime } from "../model/dateText";

const BOUND = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

/** The instant a wall time of `zone` names; a time the zone skips reads at the offset before the change. */
export function wallInZone(wall: WallTime, zone: string): number {
  const asUtc = wallAsUtc(wall);
  const offsetAt = (ms: number) => {
    const shown = wallTimeInZone(ms, zone);
    return shown ? wallAsUtc({ ...shown, millisecond: wall.millisecond }) - ms : 0;
  };
  const first = asUtc - offsetAt(asUtc);
  const second = asUtc - offsetAt(first);
  return first === second ? first : Math.max(first, second);
}

/** A bound's instant in the zone, or not-a-number when the bound is empty or not a date-time. */
export function boundInstant(bound: string, zone: string): number {
  const match = BOUND.exec(bound.trim());
  if (!match) return Number.NaN;
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => Number(part ?? 0));
  return wallInZone({ year, month, day, hour, minute, second, millisecond: 0 }, zone);
}

export interface DateBounds {
  start: string;
  end: string;
}

export const NO_BOUNDS: DateBounds = { start: "", end: "" };

export const boundsSet = (bounds: DateBounds) => bounds.start.trim() !== "" || bounds.end.trim() !== "";

/**
 * A test of record times against the bounds. With no bound every record
 * passes, dated or not; with one, a record without a finite time fails. The
 * end takes its whole last second.
 */
export function boundsTest(bounds: DateBounds, zone: string): (ms: number) => boolean {
  if (!boundsSet(bounds)) return () => true;
  const low = boundInstant(bounds.start, zone);
  const high = boundInstant(bounds.end, zone);
  const lowest = Number.isNaN(low) ? -Infinity : low;
  const highest = Number.isNaN(high) ? Infinity : high + 999;
  return (ms) => Number.isFinite(ms) && ms >= lowest && ms <= highest;
}

/** The days (YYYY-MM-DD in the zone) the finite times run from and to; undefined when none is finite. */
export function daySpan(times: Iterable<number | null>, zone: string): { min: string; max: string } | undefined {
  let low = Infinity;
  let high = -Infinity;
  for (const ms of times) {
    if (ms === null || !Number.isFinite(ms)) continue;
    if (ms < low) low = ms;
    if (ms > high) high = ms;
  }
  if (low > high) return undefined;
  const day = (ms: number) => {
    const wall = wallTimeInZone(ms, zone);
    const two = (n: number) => String(n).padStart(2, "0");
    return wall ? `${wall.year}-${two(wall.month)}-${two(wall.day)}` : new Date(ms).toISOString().slice(0, 10);
  };
  return { min: day(low), max: day(high) };
}
