// An OnStar return: the vehicle card, the trips table with its notes, the
// fixes of each trip and the real-time playback clock of the trip map.

import { parseReturnTime, tableDisplay } from "../model/returnTime";
import type { LocationRecord, Profile } from "../model/types";
import { formatCalendarDate, formatClock } from "../model/zones";
import { wallTimeInZone } from "../model/dateText";
import { asRecord, asRecords, firstValue } from "../model/values";

export const KM_PER_MILE = 1.609344;
export const FAR_START_METRES = 1000;

const text = (value: unknown) => firstValue(value) ?? "";
function numberOf(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
}
const truthy = (value: unknown) => value === true || (typeof value === "string" && /^(?:true|yes|1)$/i.test(value.trim()));

export interface CardItem {
  label: string;
  value: string;
  note?: string;
}

export function vehicleCard(raw: Record<string, unknown>, zone: string): CardItem[] {
  const v = asRecord(raw.onstar_vehicle);
  const type = text(v.data_type);
  const trips = text(v.trips);
  const drives = text(v.drives);
  const single = numberOf(v.single_fix_trips) ?? 0;
  let tripsText = trips;
  if (trips && drives) tripsText = `${trips} (${drives} drives${single > 0 ? `, ${single} single fixes` : ""})`;
  const items: CardItem[] = [
    { label: "VIN", value: text(v.vin) },
    { label: "OnStar Vehicle ID", value: text(v.alternate_id), note: "vehAltId: GM's own id for the vehicle" },
    { label: "Data", value: type === "ROBO_GPS" ? "GPS fixes (ROBO_GPS)" : type },
    { label: "First Fix", value: text(v.first_fix) ? tableDisplay(text(v.first_fix), zone) : "" },
    { label: "Last Fix", value: text(v.last_fix) ? tableDisplay(text(v.last_fix), zone) : "" },
    { label: "Fixes", value: text(v.fixes) },
    {
      label: "Trips",
      value: tripsText,
      note: "One per ignition cycle (OnStar's vehicleVix). A single fix is the vehicle waking without a drive, or one logged during another trip.",
    },
    {
      label: "Held Fixes",
      value: text(v.old_fixes),
      note: "Fixes OnStar flagged as not new (subTaskDataAgeInd): the last position held, at the worst radius. Kept on Locations, left off trip lines.",
    },
  ];
  return items.filter((item) => item.value !== "");
}

export interface Trip {
  trip: number;
  startUtc: string;
  endUtc: string;
  utcOffset: string;
  distanceM?: number;
  maxSpeedKmh?: number;
  points?: number;
  start?: [number, number];
  end?: [number, number];
  singleFix: boolean;
  duringTrip?: number;
  previousTrip?: number;
  fromPreviousM?: number;
  fromPreviousS?: number;
  startMarked: boolean;
  endMarked: boolean;
}

const pairOf = (lat: unknown, lng: unknown): [number, number] | undefined => {
  const a = numberOf(lat);
  const b = numberOf(lng);
  return a === undefined || b === undefined ? undefined : [a, b];
};

export function tripsOf(raw: Record<string, unknown>): Trip[] {
  const out: Trip[] = [];
  for (const row of asRecords(raw.onstar_trips)) {
    const trip = numberOf(row.trip);
    if (trip === undefined) continue;
    out.push({
      trip,
      startUtc: text(row.start_utc),
      endUtc: text(row.end_utc),
      utcOffset: text(row.utc_offset),
      distanceM: numberOf(row.distance_m),
      maxSpeedKmh: numberOf(row.max_speed_kmh),
      points: numberOf(row.points),
      start: pairOf(row.start_latitude, row.start_longitude),
      end: pairOf(row.end_latitude, row.end_longitude),
      singleFix: truthy(row.single_fix),
      duringTrip: numberOf(row.during_trip),
      previousTrip: numberOf(row.previous_trip),
      fromPreviousM: numberOf(row.from_previous_m),
      fromPreviousS: numberOf(row.from_previous_s),
      startMarked: truthy(row.start_marked),
      endMarked: truthy(row.end_marked),
    });
  }
  return out;
}

/** Trips in start-time order, ties (and undated trips, last) by number. */
export function byStart(trips: readonly Trip[]): Trip[] {
  return [...trips].sort((a, b) => {
    const am = parseReturnTime(a.startUtc);
    const bm = parseReturnTime(b.startUtc);
    const an = Number.isNaN(am);
    const bn = Number.isNaN(bm);
    if (an !== bn) return an ? 1 : -1;
    return (an ? 0 : am - bm) || a.trip - b.trip;
  });
}

/** Minutes east of UTC from "+hh:mm", "-hhmm" or "±h"; undefined when unreadable. */
export function offsetMinutes(offset: string): number | undefined {
  const m = /^([+-])(\d{1,2})(?::?(\d{2}))?$/.exec(offset.trim());
  if (!m) return undefined;
  const minutes = Number(m[2]) * 60 + Number(m[3] ?? 0);
  return m[1] === "-" ? -minutes : minutes;
}

/** "Vehicle's local clock: March 1, 2024, 8:00:00 AM (UTC-5)". */
export function localClockText(utc: string, offset: string): string | undefined {
  const ms = parseReturnTime(utc);
  const minutes = offsetMinutes(offset);
  if (Number.isNaN(ms) || minutes === undefined) return undefined;
  const wall = wallTimeInZone(ms + minutes * 60_000, "UTC");
  if (!wall) return undefined;
  const abs = Math.abs(minutes);
  const zone = `UTC${minutes < 0 ? "-" : "+"}${Math.floor(abs / 60)}${abs % 60 ? `:${String(abs % 60).padStart(2, "0")}` : ""}`;
  return `Vehicle's local clock: ${formatCalendarDate(wall)}, ${formatClock(wall)} (${zone})`;
}

/** "<h> h <m> min" from an hour on, else "<m> min"; empty when negative or unknown. */
export function durationText(startUtc: string, endUtc: string): string {
  const ms = parseReturnTime(endUtc) - parseReturnTime(startUtc);
  if (!Number.isFinite(ms) || ms < 0) return "";
  const minutes = Math.round(ms / 60_000);
  return minutes >= 60 ? `${Math.floor(minutes / 60)} h ${minutes % 60} min` : `${minutes} min`;
}

export const milesText = (metres: number | undefined) => (metres === undefined ? "" : `${(metres / 1000 / KM_PER_MILE).toFixed(1)} mi`);
export const mphText = (kmh: number | undefined) => (kmh === undefined ? "" : `${(kmh / KM_PER_MILE).toFixed(1)} mph`);

export function gapText(seconds: number): string {
  if (seconds < 3600) return `${Math.max(1, Math.round(seconds / 60))} min`;
  if (seconds < 48 * 3600) return `${(seconds / 3600).toFixed(1)} h`;
  return `${(seconds / 86400).toFixed(1)} days`;
}

export function tripNotes(trip: Trip): string {
  const notes: string[] = [];
  if (trip.singleFix) notes.push(trip.duringTrip !== undefined ? `One fix, logged during Trip ${trip.duringTrip}` : "One fix, no drive");
  else if (trip.duringTrip !== undefined) notes.push(`Logged during Trip ${trip.duringTrip}`);
  if (trip.duringTrip === undefined && trip.previousTrip !== undefined && trip.fromPreviousM !== undefined && trip.fromPreviousM > FAR_START_METRES) {
    const gap = trip.fromPreviousS !== undefined ? `, ${gapText(trip.fromPreviousS)} later` : "";
    notes.push(`Began ${milesText(trip.fromPreviousM).replace(" mi", "")} mi from where Trip ${trip.previousTrip} ended${gap} (moved unrecorded, or a slow GPS start)`);
  }
  if (!trip.singleFix) {
    if (!trip.startMarked) notes.push("No start marker (S1)");
    if (!trip.endMarked) notes.push("No end marker (S2)");
  }
  return notes.join("; ");
}

export const TRIPS_NOTE =
  "One trip per ignition cycle, as OnStar numbers them; trips are numbered in time order. Distance adds up the moving fixes, so it is close to the distance driven, not exact. Notes flag a single fix (the vehicle waking without a drive), a missing start or end marker, and a drive that began more than 0.6 mi (1 km) from where the last trip ended: the vehicle moved with nothing recorded, or its GPS was slow to find its position. Search Locations for a trip (Trip 12) to see its fixes one by one.";

export interface Fix {
  lat: number;
  lng: number;
  time: string;
  kmh?: number;
  heading?: number;
}

/** Each trip's fixes: not held, with both coordinates and not 0, 0, sorted by their time text. */
export function fixesByTrip(records: readonly LocationRecord[]): Map<number, Fix[]> {
  const out = new Map<number, Fix[]>();
  for (const record of records) {
    if (record.oldFix) continue;
    const m = /^Trip (\d+)$/.exec(record.routeName ?? "");
    if (!m) continue;
    const lat = numberOf(record.latitude);
    const lng = numberOf(record.longitude);
    if (lat === undefined || lng === undefined || (lat === 0 && lng === 0)) continue;
    const n = Number(m[1]);
    const list = out.get(n) ?? [];
    const fix: Fix = { lat, lng, time: record.dateTime ?? "" };
    if (record.speedKmh !== undefined) fix.kmh = record.speedKmh;
    if (record.headingDegrees !== undefined) fix.heading = record.headingDegrees;
    list.push(fix);
    out.set(n, list);
  }
  for (const list of out.values()) list.sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : 0));
  return out;
}

export const profileFixes = (profile: Profile) => fixesByTrip(profile.locationRecords);

export const SINGLE_TRIP_COLOR = "#0ea5e9";
const TRIP_COLORS = ["#2563eb", "#dc2626", "#16a34a", "#9333ea", "#ea580c", "#0891b2", "#be185d", "#4d7c0f", "#b45309", "#475569"];
export const tripColor = (trip: number, several: boolean) => (several ? TRIP_COLORS[(((trip - 1) % 10) + 10) % 10] : SINGLE_TRIP_COLOR);

// ---- real-time playback

export const GAP_MS = 2 * 60_000;
export const TICK_MS = 50;
export const SPEEDS: Array<[number, string]> = [
  [1, "1x (real time)"],
  [2, "2x"],
  [5, "5x"],
  [10, "10x"],
  [20, "20x"],
  [30, "30x"],
  [60, "60x"],
  [120, "120x"],
];
export const DEFAULT_SPEED = 10;

/** Each fix's clock time: its parsed time, never before the one before; an unreadable one a second after it. */
export function clockTimes(times: readonly string[]): Float64Array {
  const out = new Float64Array(times.length);
  let last = Number.NaN;
  for (let i = 0; i < times.length; i += 1) {
    const ms = parseReturnTime(times[i]);
    let t: number;
    if (Number.isNaN(ms)) t = Number.isNaN(last) ? 0 : last + 1000;
    else t = Number.isNaN(last) ? ms : Math.max(ms, last);
    out[i] = t;
    last = t;
  }
  return out;
}

export interface PlaybackState {
  cursor: number;
  clock: number;
}

/**
 * One tick of `elapsed` real milliseconds at `speed`: the clock (never
 * behind the current fix) moves on and the cursor passes every fix not later
 * than it. A gap of over two minutes is jumped when the cursor has not moved
 * in this tick; else the cursor waits before it for the next tick.
 */
export function playbackTick(times: Float64Array, state: PlaybackState, elapsed: number, speed: number): PlaybackState {
  const last = times.length - 1;
  if (last < 0) return state;
  let cursor = state.cursor;
  let clock = Math.max(state.clock, times[cursor]) + elapsed * speed;
  let moved = false;
  while (cursor < last) {
    const next = times[cursor + 1];
    if (next - times[cursor] > GAP_MS && next > clock) {
      if (moved) break;
      clock = next;
    }
    if (next > clock) break;
    cursor += 1;
    moved = true;
  }
  return { cursor, clock };
}
