// A Google geofence return as the review reads it: the fences, windows,
// requests, devices and fixes of the profile's raw `geofence` object; the
// filters of the review window and the part of them kept on this computer;
// a device's passage through the fence; and the investigator's marks, kept
// with the case, one entry per profile.
import { fileNamePart } from "../../exports/fileNames";
import { parseDateText } from "../../model/dateText";
import type { Profile } from "../../model/types";
import { asRecord, asRecords, flattenValues } from "../../model/values";
import { caseStore } from "../../storage/caseStore";
import type { LatLngPair } from "../frameGeometry";
import { distanceMeters } from "../mapPoints";
import { plural } from "../../util/plural";

export const SOURCES = ["GPS", "WIFI", "CELL", "MANUAL", "UNKNOWN"] as const;
export type FixSource = (typeof SOURCES)[number];
export const SOURCE_LABELS: Readonly<Record<FixSource, string>> = {
  GPS: "GPS",
  WIFI: "Wi-Fi",
  CELL: "Cell",
  MANUAL: "Manual",
  UNKNOWN: "Not given",
};

export const DEVICE_COLORS = ["#2563eb", "#dc2626", "#16a34a", "#9333ea", "#ea580c", "#0891b2", "#db2777", "#65a30d", "#4f46e5", "#b45309", "#0d9488", "#be123c"] as const;
export const FENCE_COLOR = "#e11d48";
export const RADIUS_PRESETS = [10, 25, 50, 100, 250] as const;

export interface GeofenceArea {
  id: string;
  polygon: LatLngPair[];
  center?: LatLngPair;
}

export interface GeofenceLetter {
  process?: string;
  processDate?: string;
  date?: string;
  caseNumbers: string[];
}

export interface GeofenceWindow {
  label: string;
  ref: string;
  from: string;
  to: string;
  devices?: number;
  points?: number;
  letter?: GeofenceLetter;
}

export interface GeofenceRequest {
  /** The window's ref for a step 2 request, its label for a step 3 one. */
  of: string;
  ref: string;
  devices?: number;
  from?: string;
  to?: string;
}

export interface GeofenceDevice {
  index: number;
  id: string;
  window: string;
  step1?: number;
  /** Context fixes; absent when step 2 did not ask for this device. */
  step2?: number;
  firstIn?: string;
  lastIn?: string;
  accounts: string[];
}

export interface GeofenceFix {
  /** Its place in the return's list of fixes: two fixes alike in every other way stay two. */
  index: number;
  device: number;
  time: string;
  /** NaN when the time cannot be read. */
  ms: number;
  lat: number;
  lon: number;
  radius?: number;
  source: FixSource;
  steps: number[];
  inside?: boolean;
  origin?: string;
}

export interface GeofenceData {
  areas: GeofenceArea[];
  windows: GeofenceWindow[];
  extensions: GeofenceRequest[];
  identifications: GeofenceRequest[];
  devices: GeofenceDevice[];
  fixes: GeofenceFix[];
  accounts: string[];
}

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : typeof value === "number" ? String(value) : "");
const optionalText = (value: unknown): string | undefined => text(value) || undefined;
const number = (value: unknown): number | undefined => {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : undefined;
};
const pair = (value: unknown): LatLngPair | undefined => {
  if (!Array.isArray(value) || value.length < 2) return undefined;
  const lat = number(value[0]);
  const lon = number(value[1]);
  return lat === undefined || lon === undefined ? undefined : [lat, lon];
};

export const fixSource = (value: unknown): FixSource => {
  const upper = text(value).toUpperCase();
  return (SOURCES as readonly string[]).includes(upper) ? (upper as FixSource) : "UNKNOWN";
};

/** Shown times lose their fractional seconds ahead of a closing "Z". */
export const withoutFraction = (time: string): string => time.replace(/\.\d+Z$/i, "Z");

export const fixTime = (time: string): number => (time ? parseDateText(withoutFraction(time)) : NaN);

/** The profile's raw `geofence` object, every list of it allowed to be missing. */
export function readGeofence(raw: unknown): GeofenceData {
  const fence = asRecord(raw);
  const areas = asRecords(fence.areas).map((area, i): GeofenceArea => ({
    id: text(area.id) || String(i + 1),
    polygon: (Array.isArray(area.polygon) ? area.polygon : []).map(pair).filter((p): p is LatLngPair => p !== undefined),
    center: pair(area.center),
  }));
  const windows = asRecords(fence.searches).map((search): GeofenceWindow => {
    const letter = asRecord(search.letter);
    return {
      label: text(search.label),
      ref: text(search.ref),
      from: text(search.from),
      to: text(search.to),
      devices: number(search.devices),
      points: number(search.points),
      letter:
        Object.keys(letter).length > 0
          ? {
              process: optionalText(letter.process),
              processDate: optionalText(letter.process_date),
              date: optionalText(letter.date),
              caseNumbers: flattenValues(letter.case_numbers),
            }
          : undefined,
    };
  });
  const extensions = asRecords(fence.extensions).map((e): GeofenceRequest => ({
    of: text(e.search),
    ref: text(e.ref),
    devices: number(e.devices),
    from: optionalText(e.from),
    to: optionalText(e.to),
  }));
  const identifications = asRecords(fence.identifications).map((e): GeofenceRequest => ({
    of: text(e.window),
    ref: text(e.ref),
    devices: number(e.devices),
  }));
  const devices = asRecords(fence.devices).map((d, index): GeofenceDevice => ({
    index,
    id: text(d.id),
    window: text(d.window),
    step1: number(d.step1),
    step2: number(d.step2),
    firstIn: optionalText(d.first_in),
    lastIn: optionalText(d.last_in),
    accounts: flattenValues(d.accounts),
  }));
  const fixes: GeofenceFix[] = [];
  asRecords(fence.records).forEach((r, index) => {
    const device = number(r.d);
    const lat = number(r.lat);
    const lon = number(r.lon);
    if (device === undefined || !devices[device] || lat === undefined || lon === undefined) return;
    const time = text(r.t);
    const steps = (Array.isArray(r.st) ? r.st : [r.st]).map(number).filter((s): s is number => s === 1 || s === 2);
    fixes.push({
      index,
      device,
      time,
      ms: fixTime(time),
      lat,
      lon,
      radius: number(r.r),
      source: fixSource(r.s),
      steps,
      inside: typeof r.in === "boolean" ? r.in : undefined,
      origin: optionalText(r.o),
    });
  });
  return { areas, windows, extensions, identifications, devices, fixes, accounts: flattenValues(fence.accounts) };
}

export const deviceColor = (index: number): string => DEVICE_COLORS[((index % DEVICE_COLORS.length) + DEVICE_COLORS.length) % DEVICE_COLORS.length];
export const shortDeviceName = (id: string): string => id.slice(-6);
/** How the section's table writes an id: long ones as their start, "…" and their end. */
export const tableDeviceId = (id: string): string => (id.length > 24 ? `${id.slice(0, 15)}…${id.slice(-8)}` : id);

// ---------------------------------------------------------------- filters

export type MarkFilter = "all" | "candidate" | "unmarked" | "ruled_out";

export interface GeofenceFilters {
  /** Window labels shown; empty means every window. */
  windows: string[];
  sources: FixSource[];
  /** Metres, or null for any radius. */
  maxRadius: number | null;
  step1: boolean;
  step2: boolean;
  marks: MarkFilter;
}

export const FILTERS_KEY = "zarvo.geofence-filters.v1";

export const DEFAULT_FILTERS: GeofenceFilters = {
  windows: [],
  sources: [...SOURCES],
  maxRadius: null,
  step1: true,
  step2: true,
  marks: "all",
};

/** The filters this computer keeps (sources and the radius limit) over the defaults; anything unreadable is the default. */
export function readFilters(): GeofenceFilters {
  let stored: Record<string, unknown> = {};
  try {
    stored = asRecord(JSON.parse(caseStore.get(FILTERS_KEY) ?? "null"));
  } catch {
    // An unreadable value reads as the defaults.
  }
  const sources = Array.isArray(stored.sources) ? SOURCES.filter((s) => (stored.sources as unknown[]).includes(s)) : DEFAULT_FILTERS.sources;
  const radius = number(stored.maxRadius);
  return { ...DEFAULT_FILTERS, sources, maxRadius: radius !== undefined && radius > 0 ? radius : null };
}

export function writeFilters(filters: GeofenceFilters): void {
  try {
    caseStore.set(FILTERS_KEY, JSON.stringify({ maxRadius: filters.maxRadius, sources: filters.sources }));
  } catch {
    // A setting that cannot be kept lasts while the window is open.
  }
}

/** A fix is shown when its source is ticked, its radius is within the limit and one of its steps is ticked. */
export function fixPasses(fix: GeofenceFix, filters: GeofenceFilters): boolean {
  if (!filters.sources.includes(fix.source)) return false;
  if (filters.maxRadius !== null && (fix.radius === undefined || fix.radius > filters.maxRadius)) return false;
  return (filters.step1 && fix.steps.includes(1)) || (filters.step2 && fix.steps.includes(2));
}

export function devicePasses(device: GeofenceDevice, mark: DeviceMark | undefined, filters: GeofenceFilters): boolean {
  if (filters.windows.length > 0 && !filters.windows.includes(device.window)) return false;
  const status = mark?.status;
  if (filters.marks === "candidate" || filters.marks === "ruled_out") return status === filters.marks;
  if (filters.marks === "unmarked") return status === undefined;
  return true;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** The devices left by the filters, ordered by their window's label and then by when they first came in (those never in last). */
export function listedDevices(data: GeofenceData, marks: Marks, filters: GeofenceFilters): GeofenceDevice[] {
  const firstIn = (d: GeofenceDevice) => {
    const ms = d.firstIn ? fixTime(d.firstIn) : NaN;
    return Number.isNaN(ms) ? Infinity : ms;
  };
  return data.devices.filter((d) => devicePasses(d, marks[d.id], filters)).sort((a, b) => collator.compare(a.window, b.window) || firstIn(a) - firstIn(b) || a.index - b.index);
}

/** Choosing a window chip: every window on again is no window filter at all. */
export function toggledWindow(chosen: readonly string[], label: string, all: readonly string[]): string[] {
  const shown = chosen.length === 0 ? [...all] : [...chosen];
  const next = shown.includes(label) ? shown.filter((l) => l !== label) : [...shown, label];
  return all.every((l) => next.includes(l)) ? [] : all.filter((l) => next.includes(l));
}

/** The fixes of each source among the given devices' fixes, whatever the fix filters: the ticks' counts. */
export function sourceCounts(fixes: readonly GeofenceFix[], devices: ReadonlySet<number>): Record<FixSource, number> {
  const counts = Object.fromEntries(SOURCES.map((s) => [s, 0])) as Record<FixSource, number>;
  for (const fix of fixes) if (devices.has(fix.device)) counts[fix.source] += 1;
  return counts;
}

/** Fixes by time, oldest first; unreadable times last, the return's order kept among equals. */
export const byTime = (a: GeofenceFix, b: GeofenceFix): number => (Number.isNaN(a.ms) ? Infinity : a.ms) - (Number.isNaN(b.ms) ? Infinity : b.ms) || a.index - b.index;

// ---------------------------------------------------------------- passage

export interface Passage {
  count: number;
  inside: number;
  firstIn?: GeofenceFix;
  lastIn?: GeofenceFix;
  /** The fix just before the first inside and just after the last inside. */
  before?: GeofenceFix;
  after?: GeofenceFix;
  minutesInside?: number;
}

/** How a device came and went, from its shown fixes. */
export function passageOf(shown: readonly GeofenceFix[]): Passage {
  const fixes = [...shown].sort(byTime);
  const first = fixes.findIndex((f) => f.inside === true);
  if (first < 0) return { count: fixes.length, inside: 0 };
  let last = first;
  for (let i = fixes.length - 1; i > first; i--)
    if (fixes[i].inside === true) {
      last = i;
      break;
    }
  const firstIn = fixes[first];
  const lastIn = fixes[last];
  const span = lastIn.ms - firstIn.ms;
  return {
    count: fixes.length,
    inside: fixes.filter((f) => f.inside === true).length,
    firstIn,
    lastIn,
    before: first > 0 ? fixes[first - 1] : undefined,
    after: last < fixes.length - 1 ? fixes[last + 1] : undefined,
    minutesInside: Number.isFinite(span) ? Math.round(span / 60_000) : undefined,
  };
}

export const minutesText = (minutes: number): string => (minutes < 60 ? `${minutes} min` : `${Math.floor(minutes / 60)} hr ${minutes % 60} min`);

/** The middle of the fences: the first fence's centre, else the middle of its corners. */
export function fenceMiddle(areas: readonly GeofenceArea[]): LatLngPair | undefined {
  const area = areas.find((a) => a.center || a.polygon.length > 0);
  if (!area) return undefined;
  if (area.center) return area.center;
  const lat = area.polygon.reduce((sum, p) => sum + p[0], 0) / area.polygon.length;
  const lon = area.polygon.reduce((sum, p) => sum + p[1], 0) / area.polygon.length;
  return [lat, lon];
}

export const metresFrom = (middle: LatLngPair, fix: GeofenceFix): number => Math.round(distanceMeters(middle[0], middle[1], fix.lat, fix.lon));

// ---------------------------------------------------------------- marks

export type MarkStatus = "candidate" | "ruled_out";
export interface DeviceMark {
  status?: MarkStatus;
  note?: string;
}
export type Marks = Readonly<Record<string, DeviceMark>>;

export const marksKey = (profileId: string): string => `zarvodesk.geofence.v1:${profileId}`;

const kept = (mark: DeviceMark | undefined): DeviceMark | undefined => {
  if (!mark) return undefined;
  const status = mark.status === "candidate" || mark.status === "ruled_out" ? mark.status : undefined;
  const note = typeof mark.note === "string" && mark.note.trim() !== "" ? mark.note : undefined;
  if (!status && !note) return undefined;
  return { ...(status ? { status } : {}), ...(note !== undefined ? { note } : {}) };
};

/** The case's marks of a profile's devices; anything unreadable reads as none. */
export function readMarks(profileId: string): Record<string, DeviceMark> {
  let stored: Record<string, unknown> = {};
  try {
    stored = asRecord(asRecord(JSON.parse(caseStore.get(marksKey(profileId)) ?? "null")).marks);
  } catch {
    return {};
  }
  const marks: Record<string, DeviceMark> = {};
  for (const [id, value] of Object.entries(stored)) {
    const mark = kept(asRecord(value) as DeviceMark);
    if (mark) marks[id] = mark;
  }
  return marks;
}

/**
 * Stores one device's mark at once and answers every mark: a device without a
 * status or a note is left out, and a profile with no marks left has no entry.
 */
export function storeMark(profileId: string, deviceId: string, mark: DeviceMark): Record<string, DeviceMark> {
  const marks = readMarks(profileId);
  const next = kept(mark);
  if (next) marks[deviceId] = next;
  else delete marks[deviceId];
  const key = marksKey(profileId);
  if (Object.keys(marks).length === 0) caseStore.remove(key);
  else caseStore.set(key, JSON.stringify({ marks }));
  return marks;
}

/** A mark button pressed: the same status again takes it away. */
export const pressedStatus = (current: MarkStatus | undefined, pressed: MarkStatus): MarkStatus | undefined => (current === pressed ? undefined : pressed);

export const MARK_LABELS: Readonly<Record<MarkStatus, string>> = { candidate: "Candidate", ruled_out: "Ruled out" };

// ---------------------------------------------------------------- texts

/** The introduction of the section. */
export function introduction(data: GeofenceData): string {
  const fences = data.areas.length;
  const windows = plural(data.windows.length, "window", "windows");
  const context = data.devices.filter((d) => d.step2 !== undefined).length;
  const named = data.devices.filter((d) => d.accounts.length > 0);
  const accounts = new Set(named.flatMap((d) => d.accounts)).size;
  return [
    `${windows} on ${fences === 1 ? "one fence" : plural(fences, "fence", "fences")}`,
    `, ${plural(data.devices.length, "device", "devices")} by their Reverse Location Obfuscated IDs (new in every production: one phone in two windows has two). `,
    context > 0 ? `Step 2 context for ${plural(context, "device", "devices")}; ` : "No step 2 context; ",
    named.length > 0 ? `step 3 named ${plural(named.length, "device", "devices")} as ${plural(accounts, "Google account", "Google accounts")}.` : "no step 3 accounts.",
  ].join("");
}

export const stepsText = (steps: readonly number[]): string => (steps.includes(1) && steps.includes(2) ? "1 and 2" : steps.join(" and "));

/** The default name of the devices' CSV; the profile id is made safe for a file name. */
export const devicesCsvName = (profileId: string): string => `Geofence devices - ${fileNamePart(profileId) || "geofence"}.csv`;

/** A Time Slider item's key: the fix's index keeps two identical fixes of a device apart. */
export const fixKey = (data: GeofenceData, fix: GeofenceFix): string => `${data.devices[fix.device]?.id ?? fix.device}:${fix.time}:${fix.lat}:${fix.lon}:${fix.index}`;

export interface AccountLabel {
  id: string;
  /** What the account is shown as: its profile's first e-mail address, else its name, else the id. */
  shown: string;
  detail: string;
}

/** A step 3 account id among the case's Google profiles, by profile id or by the ids a profile was named from. */
export function accountLabel(id: string, googleProfiles: readonly Profile[]): AccountLabel {
  const profile = googleProfiles.find((p) => p.id === id || flattenValues(p.raw.google_account_ids).includes(id));
  if (!profile) return { id, shown: id, detail: "Google Account ID (its return is not in this case)" };
  const email = profile.contact.emails[0];
  const name = profile.contact.name ?? profile.contact.names[0];
  return { id, shown: email ?? name ?? id, detail: [name, email, `Google Account ID ${id}`].filter(Boolean).join(" · ") };
}
