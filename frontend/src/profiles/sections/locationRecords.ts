// A profile's location records as its Locations section lists them: their data
// sets and ratings, the time texts, the filters in the order they apply, the
// order of the rows, the CSV, and the case-wide list of location points that
// the cellular map draws (the records themselves: model/derivedLocations).
import { profileKey } from "../../model/caseFile";
import { parseReturnTime } from "../../model/returnTime";
import type { LocationRecord, Profile } from "../../model/types";
import { formatInstantInZone } from "../../model/zones";
import { derivedLocations, photoFileName, positionOf, valueText } from "../../model/profile/derivedLocations";
import { sourceName } from "../../maps/locationTravel";

// ---- data sets and ratings

export const DATA_SETS: ReadonlyArray<[string, string]> = [
  ["records", "Location records"],
  ["photos", "Photos & videos"],
  ["lyft-gps", "Lyft GPS log"],
  ["reminders", "Reminders"],
  ["calendar", "Calendar"],
  ["flock", "Flock reads"],
  ["saved-places", "Saved places"],
];
export const dataSetLabel = (key: string) => DATA_SETS.find(([k]) => k === key)?.[1] ?? key;
export const dataSetOf = (record: LocationRecord) => record.dataSet || "records";
/** Sets left out until the user lists them. */
export const HIDDEN_BY_DEFAULT = ["saved-places"];
export const DATA_SETS_HIDDEN_KEY = "zarvodesk.location-data-sets-hidden.v1";
export const DATA_SETS_SHOWN_KEY = "zarvodesk.location-data-sets-shown.v1";
export const DATA_SETS_CHANGED = "zarvo:location-data-sets-changed";

const readList = (key: string): string[] => {
  try {
    const value = JSON.parse(localStorage.getItem(key) ?? "[]");
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
};

/** The data sets left out on this computer ("records" is never among them). */
export function readHiddenDataSets(): Set<string> {
  const shown = new Set(readList(DATA_SETS_SHOWN_KEY));
  const hidden = new Set(readList(DATA_SETS_HIDDEN_KEY).filter((k) => k !== "records"));
  for (const key of HIDDEN_BY_DEFAULT) if (!shown.has(key)) hidden.add(key);
  return hidden;
}

/** Lists a set or leaves it out, machine-wide, and tells every open section. */
export function writeDataSetHidden(key: string, hidden: boolean): void {
  if (key === "records") return;
  const byDefault = HIDDEN_BY_DEFAULT.includes(key);
  const list = byDefault ? readList(DATA_SETS_SHOWN_KEY) : readList(DATA_SETS_HIDDEN_KEY);
  const next = new Set(list);
  if (byDefault === hidden) next.delete(key);
  else next.add(key);
  localStorage.setItem(byDefault ? DATA_SETS_SHOWN_KEY : DATA_SETS_HIDDEN_KEY, JSON.stringify([...next]));
  window.dispatchEvent(new CustomEvent(DATA_SETS_CHANGED));
}

export const RATINGS: ReadonlyArray<[string, string]> = [
  ["Most Reliable", "Records with good accuracy and a related timestamp."],
  ["Reasonable", "Generally useful location evidence, but interpretation depends on the artifact and context."],
  ["OK", "Locations relevant to analytics or personalization; the timestamp may not be the time the device was there."],
  ["Poor", "Weak presence evidence, often searched/planned locations, downloaded reference data, or predictive records."],
  ["Terrible", "Not useful for device presence; generic/reference map data can usually be ignored."],
];
export const ratingExplanation = (record: LocationRecord) => record.ratingExplanation || RATINGS.find(([r]) => r === record.rating)?.[1] || "";
export const ratingClass = (rating: string | undefined) => `location-rating-pill location-rating-${(rating ?? "").toLowerCase().replace(/[^a-z0-9]+/g, "-") || "unknown"}`;

// ---- positions, keys and times

export const rowKey = (record: LocationRecord, index: number) => [record.label ?? "", record.dateTime ?? "", record.latitude ?? "", record.longitude ?? "", index].join("|");

// The common form of UTC times, read straight; every other form goes through the return-time reader.
const ISO_UTC = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,3})?Z$/;

export function recordTime(record: LocationRecord): number | null {
  const ms = record.dateTime && ISO_UTC.test(record.dateTime) ? Date.parse(record.dateTime) : parseReturnTime(record.dateTime);
  return Number.isNaN(ms) ? null : ms;
}

const ZONE_WORD = /\b(UTC|GMT|Zulu|Z|EST|EDT|CST|CDT|MST|MDT|PST|PDT)$/;
const CLOCK = /\d{1,2}:\d{2}/;

/** The time as the table shows it. */
export function timeText(record: LocationRecord, zone: string): string {
  if (record.dateTime) {
    const ms = recordTime(record);
    const shown = ms === null ? record.dateTime.trim() : formatInstantInZone(ms, zone);
    if (!CLOCK.test(shown) || ZONE_WORD.test(shown)) return shown;
    return /Z$|UTC/i.test(record.dateTime.trim()) ? `${shown} UTC` : `${shown} (source time; zone unresolved)`;
  }
  if (record.localDateTime) return `${record.localDateTime} (${record.localTimeNote || "local time"})`;
  return "";
}

/** The title of a time cell: the source trace of the record. */
export function timeTitle(record: LocationRecord): string {
  const lines: string[] = [];
  if (record.sourceDb) lines.push(`DB: ${record.sourceDb}`);
  if (record.sourceTable) lines.push(`Table: ${record.sourceTable}`);
  if (record.sourceRowId) lines.push(`Row: ${record.sourceRowId}`);
  const c = record.sourceColumns;
  if (c) {
    const parts = [
      ["time", c.timestamp],
      ["lat", c.latitude],
      ["long", c.longitude],
      ["radius", c.radius],
    ].filter(([, v]) => v);
    if (parts.length === 1) lines.push(`Column: ${parts[0][1]}`);
    else if (parts.length > 1) lines.push(`Columns: ${parts.map(([k, v]) => `${k}=${v}`).join("; ")}`);
  }
  return lines.join("\n");
}

// ---- filters, in the order they apply

export interface LocationFilters {
  search: string;
  hiddenSets: ReadonlySet<string>;
  /** The ratings ticked, when the profile's ratings are filtered; null where they are not. */
  ratings: ReadonlySet<string> | null;
  /** The date range's test of a time, or null with no bound set. */
  inRange: ((ms: number) => boolean) | null;
  maxRadius: number | null;
  /** Sources left out, when the Google source filter applies. */
  hiddenSources: ReadonlySet<string> | null;
}

export const NO_FILTERS: LocationFilters = {
  search: "",
  hiddenSets: new Set(),
  ratings: null,
  inRange: null,
  maxRadius: null,
  hiddenSources: null,
};

const searchable = (r: LocationRecord) => [r.label, r.what, r.routeName, r.sourceType, r.pageName, r.latitude, r.longitude];

export function passesFilters(record: LocationRecord, f: LocationFilters): boolean {
  const search = f.search.trim().toLowerCase();
  if (search && !searchable(record).some((v) => v !== undefined && String(v).toLowerCase().includes(search))) return false;
  if (f.hiddenSets.has(dataSetOf(record))) return false;
  if (f.ratings && record.rating && !f.ratings.has(record.rating)) return false;
  if (f.ratings && f.ratings.size === 0) return false;
  if (f.inRange) {
    const ms = recordTime(record);
    if (ms === null || !f.inRange(ms)) return false;
  }
  if (f.maxRadius !== null && record.radiusMeters !== undefined && record.radiusMeters > 0 && record.radiusMeters > f.maxRadius) return false;
  if (f.hiddenSources && f.hiddenSources.has(sourceName(record.sourceType))) return false;
  return true;
}

// ---- order

const homeOrWork = (r: LocationRecord) => /^(home|work)$/i.test((r.label ?? "").trim());

export interface ListedRow {
  record: LocationRecord;
  /** The record's place in the section's list. */
  index: number;
  key: string;
  time: number | null;
}

/** By time (records without one last), "home" and "work" always first; ties in list order. */
export function timeOrdered(rows: readonly ListedRow[], newestFirst: boolean): ListedRow[] {
  return [...rows].sort((a, b) => {
    const pin = Number(homeOrWork(b.record)) - Number(homeOrWork(a.record));
    if (pin) return pin;
    if (a.time === null || b.time === null) return a.time === b.time ? a.index - b.index : a.time === null ? 1 : -1;
    return (newestFirst ? b.time - a.time : a.time - b.time) || a.index - b.index;
  });
}

// ---- the CSV

export const LOCATION_EXPORT_NAME = "profile-location-export.csv";

/** km/h as mph with one decimal. */
export const mphText = (kmh: number) => (kmh / 1.609344).toFixed(1);
/** "{ft} ft ({m} m)" of a height above the GPS ellipsoid. */
export const gpsHeightText = (meters: number) => `${Math.round(meters * 3.28084)} ft (${Math.round(meters)} m)`;
export const hasSpeeds = (rows: readonly ListedRow[]) => rows.some((r) => r.record.speedKmh !== undefined);

// ---- vehicle records

/** What a vehicle record is: its event, else its role, else its label. */
export const vehicleWhat = (r: LocationRecord) => r.what || r.pageName || r.label || "";

/** The place or detail of a vehicle record: its label and page name, less what the What column shows. */
export function vehicleDetail(r: LocationRecord): string {
  const what = vehicleWhat(r);
  return [...new Set([r.label, r.pageName].filter((v): v is string => !!v && v !== what))].join(" - ");
}

export const recordedInText = (r: LocationRecord) => (Array.isArray(r.recordedIn) ? r.recordedIn.join(", ") : "");

const routeText = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

/** A route time: the UTC one in the zone, else the vehicle clock's. */
function routeTime(row: Record<string, unknown>, field: string, zone: string): string {
  const utc = routeText(row[`${field}Utc`]);
  if (utc) return timeText({ dateTime: utc }, zone);
  const clock = routeText(row[field]);
  return clock ? `${clock} (vehicle clock)` : "";
}

/** The rows of a route's detail: label and value pairs, then its numbered track points and their count line. */
export function routeDetail(route: Record<string, unknown>, zone: string): { fields: Array<[string, string]>; points: string[]; count: string } {
  const fields: Array<[string, string]> = (
    [
      ["Route file", routeText(route.File)],
      ["Calculated", routeTime(route, "DateTime", zone)],
      ["Track starts", routeTime(route, "StartTime", zone)],
      ["Track ends", routeTime(route, "EndTime", zone)],
      ["Elapsed", routeText(route.ElapsedTime)],
      ["Distance", routeText(route.TotalDistance)],
      ["Average speed", routeText(route.AvgSpeed)],
    ] as Array<[string, string]>
  ).filter(([, value]) => value !== "");
  const listed = Array.isArray(route.Points) ? (route.Points as unknown[]) : [];
  const points = listed.map((p, i) => {
    const point = (p ?? {}) as Record<string, unknown>;
    const at = positionOf({ latitude: point.Latitude as string, longitude: point.Longitude as string });
    const where = at ? `${at.latitude.toFixed(5)}, ${at.longitude.toFixed(5)}` : "no position";
    return `${i + 1}. ${routeTime(point, "DateTime", zone) || "no time"} - ${where}`;
  });
  return { fields, points, count: `${points.length} track point${points.length === 1 ? "" : "s"}, mapped with the rest` };
}

export function locationCsvRows(rows: readonly ListedRow[], zone: string, zoneLabel: string | undefined, ratings: boolean, vehicle = false): string[][] {
  const speeds = hasSpeeds(rows);
  const header = [zoneLabel ? `Date/Time (${zoneLabel})` : "Date/Time"];
  header.push(...(vehicle ? ["What", "Place / Detail", "Route", "Recorded in"] : ["Page Name"]), "Source");
  if (speeds) header.push("Speed (mph)", "Heading (degrees)", "GPS Height (m, not above sea level)");
  if (ratings) header.push("Rating", "Rating Explanation");
  header.push("Latitude", "Longitude", "Radius");
  const number = (n: number | undefined) => (n === undefined ? "" : String(n));
  const lines = rows.map(({ record }) => {
    const line = [timeText(record, zone)];
    if (vehicle) line.push(vehicleWhat(record), vehicleDetail(record), record.routeName ?? "", recordedInText(record));
    else line.push(record.pageName ?? record.label ?? "");
    line.push(record.sourceType ?? "");
    if (speeds) line.push(record.speedKmh === undefined ? "" : mphText(record.speedKmh), number(record.headingDegrees), number(record.gpsHeightMeters));
    if (ratings) line.push(record.rating ?? "", ratingExplanation(record));
    line.push(String(record.latitude ?? ""), String(record.longitude ?? ""), number(record.radiusMeters));
    return line;
  });
  return [header, ...lines];
}

// ---- case-wide location points

export const ACCOUNT_COLORS = [
  "#2563eb",
  "#dc2626",
  "#16a34a",
  "#d946ef",
  "#f59e0b",
  "#0891b2",
  "#7c3aed",
  "#ea580c",
  "#65a30d",
  "#db2777",
  "#0d9488",
  "#4f46e5",
  "#facc15",
  "#a16207",
  "#be123c",
  "#22d3ee",
  "#84cc16",
  "#9333ea",
  "#f97316",
  "#64748b",
];

const PROVIDER_NAMES: Record<string, string> = {
  APPLE: "Apple",
  GOOGLE: "Google",
  META: "Meta",
  FACEBOOK: "Facebook",
  INSTAGRAM: "Instagram",
  WHATSAPP: "WhatsApp",
  SNAPCHAT: "Snapchat",
  DISCORD: "Discord",
  TEXTNOW: "TextNow",
  TIKTOK: "TikTok",
  KICK: "Kick",
  MICROSOFT: "Microsoft",
  LYFT: "Lyft",
  X: "X",
  LIFE360: "Life360",
  ONSTAR: "OnStar",
  BERLA: "Berla",
  FLOCK: "Flock",
  LEONARDO: "Leonardo",
  "PINGER (TEXTFREE)": "Pinger (TextFree)",
  PINGER: "Pinger",
  "GOOGLE GEOFENCE": "Google Geofence",
};

export function providerLabel(name: string): string {
  const trimmed = name.trim().replace(/\s+(account|vehicle|device|profile|search)$/i, "");
  const known = PROVIDER_NAMES[trimmed.toUpperCase()];
  if (known) return known;
  if (trimmed === trimmed.toUpperCase() && /[A-Z]/.test(trimmed)) return trimmed.toLowerCase().replace(/\b[a-z]/g, (c) => c.toUpperCase());
  return trimmed;
}

export interface CasePoint {
  key: string;
  profileKey: string;
  provider: string;
  account: string;
  accountName: string;
  accountId: string;
  description: string;
  record: LocationRecord;
  latitude: number;
  longitude: number;
  radiusMeters?: number;
  time: number | null;
  kind: "flock" | "media" | "location";
  dataSet: string;
  calloutFields?: Array<{ label: string; value: string }>;
  flockRead?: Record<string, unknown>;
  media?: Record<string, unknown>;
}

export function pointDescription(record: LocationRecord): string {
  const set = dataSetOf(record);
  const label = record.label ?? "";
  if (set === "photos") return `${label.replace(/^Photo: /, "") || "media"} - Media EXIF`;
  if (set === "calendar") return `${label} (planned)`;
  if (set === "reminders" || set === "flock") return label;
  const source = record.sourceType ?? "";
  if (!source || label.includes(source)) return label || source;
  return label ? `${label} - ${source}` : source;
}

interface PointOwner {
  profileKey: string;
  provider: string;
  account: string;
  accountName: string;
  accountId: string;
}

// What every point of one profile shares, worked out once per profile.
const owners = new WeakMap<Profile, PointOwner>();
function ownerOf(profile: Profile): PointOwner {
  let owner = owners.get(profile);
  if (!owner) {
    const name = profile.displayName?.trim() ?? "";
    const id = profile.primaryIdentifier?.trim() || profile.id;
    owner = {
      profileKey: profileKey(profile),
      provider: providerLabel(profile.providerLabel || profile.provider),
      account: name && id && name !== id ? `${name} (${id})` : name || id,
      accountName: name,
      accountId: id,
    };
    owners.set(profile, owner);
  }
  return owner;
}

/** A point of a profile's record; none without a position or at 0, 0. */
export function casePoint(profile: Profile, record: LocationRecord, tag: string | number): CasePoint | undefined {
  const at = positionOf(record);
  if (!at || (at.latitude === 0 && at.longitude === 0)) return undefined;
  const set = dataSetOf(record);
  const owner = ownerOf(profile);
  const point: CasePoint = {
    key: `${owner.profileKey}|${tag}`,
    ...owner,
    description: pointDescription(record),
    record,
    latitude: at.latitude,
    longitude: at.longitude,
    time: recordTime(record),
    kind: record.flockRead ? "flock" : record.media || set === "photos" ? "media" : "location",
    dataSet: set,
  };
  if (record.radiusMeters !== undefined && record.radiusMeters > 0) point.radiusMeters = record.radiusMeters;
  if (record.calloutFields) point.calloutFields = record.calloutFields;
  if (record.flockRead) point.flockRead = record.flockRead;
  if (record.media) point.media = record.media;
  return point;
}

/** Profile, position to 5 decimals and time to the second: a stored point that repeats one of these is dropped. */
export const pointIdentity = (p: Pick<CasePoint, "profileKey" | "latitude" | "longitude" | "time">) =>
  `${p.profileKey}|${p.latitude.toFixed(5)}|${p.longitude.toFixed(5)}|${p.time === null ? "" : Math.floor(p.time / 1000)}`;

/** Every profile's points from its own and derived records. */
export function casePoints(profiles: readonly Profile[]): CasePoint[] {
  const out: CasePoint[] = [];
  for (const profile of profiles) {
    const records = [...profile.locationRecords, ...derivedLocations(profile)];
    records.forEach((record, i) => {
      const point = casePoint(profile, record, i);
      if (point) out.push(point);
    });
  }
  return out;
}

/** The points of a profile's stores, less those that repeat a point already listed. */
export function addStoredPoints(points: CasePoint[], profile: Profile, stored: readonly LocationRecord[], seen: Set<string>): void {
  if (seen.size === 0) for (const p of points) seen.add(pointIdentity(p));
  stored.forEach((record, i) => {
    const point = casePoint(profile, record, `store-${i}`);
    if (!point) return;
    const identity = pointIdentity(point);
    if (seen.has(identity)) return;
    seen.add(identity);
    points.push(point);
  });
}

export interface LegendAccountEntry {
  key: string;
  label: string;
  color: string;
  provider: string;
}

/** One entry per profile in order of first appearance; two of one provider with one label both show the full account. */
export function legendAccounts(points: readonly CasePoint[]): LegendAccountEntry[] {
  const entries: Array<LegendAccountEntry & { full: string }> = [];
  const seen = new Set<string>();
  for (const p of points) {
    if (seen.has(p.profileKey)) continue;
    seen.add(p.profileKey);
    entries.push({
      key: p.profileKey,
      label: p.accountName || p.accountId,
      full: p.accountName && p.accountId ? `${p.accountName} (${p.accountId})` : p.accountName || p.accountId,
      color: ACCOUNT_COLORS[entries.length % ACCOUNT_COLORS.length],
      provider: p.provider,
    });
  }
  const count = new Map<string, number>();
  for (const e of entries) count.set(`${e.provider}|${e.label}`, (count.get(`${e.provider}|${e.label}`) ?? 0) + 1);
  return entries.map(({ full, ...e }) => (count.get(`${e.provider}|${e.label}`)! > 1 ? { ...e, label: full } : e));
}

/** The rows of a case-wide point's details, each label and value once. */
export function pointDetails(p: CasePoint, zone: string): Array<[string, string]> {
  const r = p.record;
  const recorded = [r.sourceDb && `DB ${r.sourceDb}`, r.sourceTable && `table ${r.sourceTable}`, r.sourceRowId && `row ${r.sourceRowId}`].filter(Boolean).join(", ");
  const rows: Array<[string, string | undefined]> = [
    ["What", p.description],
    ["Reliability", r.rating ? `${r.rating} - ${ratingExplanation(r)}` : undefined],
    ["Accuracy", p.radiusMeters !== undefined ? `${p.radiusMeters} m` : undefined],
    ["Coordinates", `${p.latitude.toFixed(6)}, ${p.longitude.toFixed(6)}`],
    ["Time as recorded", r.dateTime ?? (r.localDateTime ? timeText(r, zone) : undefined)],
    ["Data set", dataSetLabel(p.dataSet)],
    ["Source", r.sourceLabel],
    ["Recorded in", recorded],
    ["Plate", p.flockRead ? valueText(p.flockRead.plate) : undefined],
    ["Camera", p.flockRead ? valueText(p.flockRead.capture_camera) : undefined],
    ["File", p.media ? photoFileName(p.media) : undefined],
    ...(p.calloutFields ?? []).map((f): [string, string] => [f.label, f.value]),
    ["Account", p.account],
  ];
  const seen = new Set<string>();
  const out: Array<[string, string]> = [];
  for (const [label, value] of rows) {
    if (!value) continue;
    const k = `${label}\u0000${value}`;
    if (seen.has(k)) continue;
    seen.add(k);
    out.push([label, value]);
  }
  return out;
}
