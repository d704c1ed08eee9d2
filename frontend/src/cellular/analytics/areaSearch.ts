// Events in This Area: which records put a phone within a radius of a point,
// the visits they make, the texts of the panel and the summary for a report.
// Matching uses the map's own shapes (sectors at their arm, timing-advance
// bands, the towers), so a record is found exactly where the map draws it.
import { writeSetting } from "../../storage/settings";
import { readJsonSetting } from "../../maps/mapSettings";
import { isRecord } from "../../model/values";
import { escapeXml } from "../../maps/places";
import { RATINGS } from "../../profiles/sections/locationRecords";
import { bandPolygon, destinationPoint, haversineMetres, METRES_PER_MILE, polygonReachesCircle, sectorPolygon, type SectorOverride } from "../model/cellGeometry";
import {
  compareUtc,
  directionText,
  durationWords,
  isFiniteNumber,
  KIND_LABELS,
  KIND_LINE_LABELS,
  milesText,
  numberText,
  placedCells,
  taBand,
  textOrder,
  utcMillis,
  type CellEvent,
  type CellularPerson,
  type Handovers,
} from "../model/cellularRecords";
import { shapeOf } from "../map/sectorLayers";
import type { MapRow } from "../model/mapRecords";

export type AreaUnit = "ft" | "mi" | "m";
export type AreaBy = "reach" | "tower";

export interface AreaCentre {
  latitude: number;
  longitude: number;
  /** A place's label; none for the point clicked. */
  label?: string;
}

/** What the map draws of a search, and what a saved map keeps of it. */
export interface AreaCircleShape {
  latitude: number;
  longitude: number;
  radius: number;
  unit: AreaUnit;
  /** Where its radius label was dragged to. */
  labelAt?: [number, number];
  /** What the search searched, in words. */
  searched?: string;
}

/** The search while its panel is open. */
export interface AreaSearch {
  centre: AreaCentre;
  origin: { latitude: number; longitude: number };
  radius: number;
  unit: AreaUnit;
  by: AreaBy;
  /** Group keys searched; empty for all. */
  groups: string[];
  precise: boolean;
  before: { mapped: string[]; fixMapped: string[] };
  anyway: boolean;
}

export interface AreaMatch {
  person: CellularPerson;
  event: CellEvent;
  key: string;
  how: "point" | "estimate" | "tower" | "arc" | "sector";
  distance: number;
  why: string;
}

export interface AreaOptions {
  by: AreaBy;
  handovers: Handovers;
  picks?: ReadonlyMap<string, readonly number[]>;
  overrides: Readonly<Record<string, SectorOverride>>;
  arm: number;
  inset: number;
  /** Locations whose accuracy exceeds this are left out; none keeps every one. */
  maxAccuracy?: number;
}

// ---------------------------------------------------------------- units and defaults

export const UNITS: Readonly<Record<AreaUnit, { metres: number; min: number; max: number; step: number; label: string }>> = {
  ft: { metres: 0.3048, min: 100, max: 15000, step: 50, label: "feet" },
  mi: { metres: METRES_PER_MILE, min: 0.05, max: 5, step: 0.05, label: "miles" },
  m: { metres: 1, min: 25, max: 8000, step: 25, label: "meters" },
};

export const AREA_SEARCH_KEY = "zarvo.cellular-area-search.v1";
export const AREA_PANEL_SPOT_KEY = "zarvo.cellular-area-panel-spot.v1";

export interface AreaDefaults {
  radius: number;
  unit: AreaUnit;
  by: AreaBy;
  precise: boolean;
}

export const AREA_DEFAULTS: AreaDefaults = { radius: 0.25 * METRES_PER_MILE, unit: "mi", by: "reach", precise: true };

const isUnit = (value: unknown): value is AreaUnit => value === "ft" || value === "mi" || value === "m";

function readJson(key: string): Record<string, unknown> {
  const value = readJsonSetting(key);
  return isRecord(value) ? value : {};
}

/** The last search's radius, unit, test and precision; each member unreadable or out of range is the default. */
export function readAreaDefaults(): AreaDefaults {
  const v = readJson(AREA_SEARCH_KEY);
  return {
    radius: isFiniteNumber(v.radius) && v.radius > 0 ? v.radius : AREA_DEFAULTS.radius,
    unit: isUnit(v.unit) ? v.unit : AREA_DEFAULTS.unit,
    by: v.by === "tower" || v.by === "reach" ? v.by : AREA_DEFAULTS.by,
    precise: typeof v.precise === "boolean" ? v.precise : AREA_DEFAULTS.precise,
  };
}

export const writeAreaDefaults = (d: AreaDefaults): void => writeSetting(AREA_SEARCH_KEY, JSON.stringify(d));

export function readPanelSpot(): { left: number; top: number } | undefined {
  const v = readJson(AREA_PANEL_SPOT_KEY);
  return isFiniteNumber(v.left) && isFiniteNumber(v.top) ? { left: v.left, top: v.top } : undefined;
}

export const writePanelSpot = (spot: { left: number; top: number }): void => writeSetting(AREA_PANEL_SPOT_KEY, JSON.stringify(spot));

/** The radius in the unit, on the unit's slider steps and inside its range. */
export function radiusInUnit(metres: number, unit: AreaUnit): number {
  const u = UNITS[unit];
  const steps = Math.round(metres / u.metres / u.step);
  return Math.min(u.max, Math.max(u.min, Number((steps * u.step).toFixed(2))));
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function radiusText(metres: number, unit: AreaUnit): string {
  if (unit === "ft") return `${Math.round(metres / UNITS.ft.metres).toLocaleString("en-US")} feet`;
  if (unit === "mi") {
    const miles = (metres / METRES_PER_MILE).toFixed(2);
    return `${miles} ${plural(Number(miles), "mile", "miles")}`;
  }
  const rounded = Math.round(metres);
  return `${rounded.toLocaleString("en-US")} ${plural(rounded, "meter", "meters")}`;
}

// ---------------------------------------------------------------- matching

function fixWhat(event: CellEvent): string {
  if (event.kind === "point") return String(event.label ?? "").trim() || "Point";
  return String(event.fix?.method ?? "").trim() || (event.kind === "location" ? "Precision location" : "Location estimate");
}

function sectorWords(circle: boolean, beamwidth: number, azimuth: number): string {
  if (circle) return "with no direction given";
  if (beamwidth >= 360) return "all round";
  return `facing ${Math.round(azimuth)}°`;
}

/**
 * Whether one record puts the phone in the circle, and why: its fix (with
 * its accuracy counted), else the first of its placed cells that reaches the
 * circle (by reach: a timing-advance record's band, any other record's
 * sector; by tower: the tower standing inside).
 */
export function areaMatch(row: MapRow, centre: AreaCentre, radius: number, options: AreaOptions): AreaMatch | undefined {
  const { person, event, key } = row;
  const fix = event.fix;
  const match = (how: AreaMatch["how"], distance: number, why: string): AreaMatch => ({ person, event, key, how, distance, why });
  if (fix && isFiniteNumber(fix.latitude) && isFiniteNumber(fix.longitude)) {
    const accuracy = isFiniteNumber(fix.accuracy) && fix.accuracy > 0 ? fix.accuracy : 0;
    const distance = haversineMetres(centre.latitude, centre.longitude, fix.latitude, fix.longitude);
    if ((options.maxAccuracy === undefined || accuracy <= options.maxAccuracy) && distance <= radius + accuracy) {
      const how = event.kind === "point" ? "point" : "estimate";
      return match(how, distance, `${fixWhat(event)} ${milesText(distance)} from the center${accuracy > 0 ? ` (accuracy ${milesText(accuracy)})` : ""}`);
    }
  }
  if (event.kind === "location" || event.kind === "point") return undefined;
  const band = taBand(event);
  const defaults = { overrides: options.overrides, armMetres: options.arm, inset: options.inset };
  for (const { ref, place } of placedCells(event, person.places, options.handovers, person.lookup, options.picks?.get(key))) {
    const tower = haversineMetres(centre.latitude, centre.longitude, place.latitude, place.longitude);
    if (options.by === "tower") {
      if (tower <= radius) return match("tower", tower, `Tower ${milesText(tower)} from the center`);
      continue;
    }
    const { shape, circle } = shapeOf(place, ref.cell, defaults);
    // Nothing of a shape lies farther from its tower than its outer edge (a hundredth more for the test's flat
    // measure): most towers are out of reach at once.
    if (tower - radius > (band ? band.outer : shape.arm) * 1.01 + 1) continue;
    if (band) {
      // A band that misses is not tried as the whole sector: the record says how far out the phone was.
      if (polygonReachesCircle(centre, radius, bandPolygon(place.latitude, place.longitude, shape, band.inner, band.outer)))
        return match("arc", tower, `Timing advance arc ${milesText(band.inner)} to ${milesText(band.outer)} from the tower crosses the area (tower ${milesText(tower)} away)`);
      continue;
    }
    if (polygonReachesCircle(centre, radius, sectorPolygon(place.latitude, place.longitude, shape, shape.arm)))
      return match("sector", tower, `Sector ${sectorWords(circle, shape.beamwidth, shape.azimuth)} reaches the area (tower ${milesText(tower)} away)`);
  }
  return undefined;
}

/** Order of matches: the moment each starts (the text breaking ties), then the record key. */
export const compareMatches = (a: Pick<AreaMatch, "event" | "key">, b: Pick<AreaMatch, "event" | "key">): number =>
  compareUtc(a.event.start, b.event.start) || textOrder(a.key, b.key);

export function areaMatches(rows: readonly MapRow[], centre: AreaCentre, radius: number, options: AreaOptions): AreaMatch[] {
  const found: AreaMatch[] = [];
  for (const row of rows) {
    const m = areaMatch(row, centre, radius, options);
    if (m) found.push(m);
  }
  return found.sort(compareMatches);
}

export interface Visit {
  person: CellularPerson;
  first: AreaMatch;
  last: AreaMatch;
  count: number;
}

/** Per person, matches closer than the gap to the one before make one visit. */
export function visits(matches: readonly AreaMatch[], gapMinutes = 60): Visit[] {
  const gap = gapMinutes * 60_000;
  const open = new Map<string, Visit>();
  const out: Visit[] = [];
  for (const m of [...matches].sort(compareMatches)) {
    const current = open.get(m.person.key);
    const at = utcMillis(m.event.start);
    const previous = current ? utcMillis(current.last.event.start) : undefined;
    if (current && at !== undefined && previous !== undefined && at - previous < gap) {
      current.last = m;
      current.count += 1;
      continue;
    }
    const visit = { person: m.person, first: m, last: m, count: 1 };
    open.set(m.person.key, visit);
    out.push(visit);
  }
  return out;
}

// ---------------------------------------------------------------- groups

export interface AreaGroup {
  key: string;
  label: string;
  count: number;
}

/** The group a row is searched under: calls and texts, data, timing advance, precision locations, or its source. */
export function groupOf(row: MapRow): string {
  if (row.person.source) return `source:${row.person.key}`;
  const kind = row.event.kind;
  if (kind === "voice" || kind === "sms" || kind === "mms") return "cdr";
  return kind;
}

const GROUP_LABELS: ReadonlyArray<[string, string]> = [
  ["cdr", "Calls and texts (CDR)"],
  ["data", "Data sessions"],
  ["ta", "Timing advance"],
  ["location", "Precision locations"],
];

/** The groups the rows hold with their counts: the record groups in their order, then the sources by label. */
export function areaGroups(rows: readonly MapRow[]): AreaGroup[] {
  const counts = new Map<string, number>();
  const sources = new Map<string, string>();
  for (const row of rows) {
    const key = groupOf(row);
    counts.set(key, (counts.get(key) ?? 0) + 1);
    if (row.person.source) sources.set(key, row.person.label);
  }
  const fixed = GROUP_LABELS.filter(([key]) => counts.has(key)).map(([key, label]) => ({ key, label, count: counts.get(key)! }));
  const bySource = [...sources]
    .map(([key, label]) => ({ key, label, count: counts.get(key)! }))
    .sort((a, b) => textOrder(a.label.toLowerCase(), b.label.toLowerCase()) || textOrder(a.key, b.key));
  return [...fixed, ...bySource];
}

export const rowsInGroups = (rows: readonly MapRow[], groups: readonly string[]): MapRow[] =>
  groups.length === 0 ? [...rows] : rows.filter((row) => groups.includes(groupOf(row)));

// ---------------------------------------------------------------- texts

export const AREA_LIMIT = 3000;

export const OVER_LIMIT_TEXT = "More than 3,000 records were found, too many to map at once, so the map is as it was. Narrow the radius or the table's filters, or";

const count = (n: number, one: string, many = `${one}s`) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

export function resultText(matches: readonly AreaMatch[]): string {
  if (matches.length === 0) return "No records in the area.";
  const numbers = new Set(matches.map((m) => m.person.key)).size;
  return `${count(matches.length, "record")} of ${count(numbers, "number")}, listed in the table.`;
}

export const listedNotice = (n: number): string => `Only the ${count(n, "record")} Events in This Area found ${n === 1 ? "is" : "are"} listed. Close its panel to list them all.`;

export interface SearchedInput {
  searched: number;
  leftByFilters: number;
  /** The table filters in force, as words ("from … to …", "Data only", …). */
  filters: readonly string[];
  /** Labels of the groups searched when not all. */
  groups: readonly string[];
  /** The radius text when less precise locations are left out. */
  precise?: string;
  /** The span of the searched records. */
  dates: string;
}

export function searchedText(input: SearchedInput): string {
  const how = input.searched === input.leftByFilters ? "the" : `${input.searched.toLocaleString("en-US")} of the`;
  const filters = input.filters.length > 0 ? ` (${input.filters.join("; ")})` : "";
  const groups = input.groups.length > 0 ? `, ${input.groups.join(", ")} only` : "";
  const precise = input.precise ? `; locations less precise than ${input.precise} left out` : "";
  const dates = input.dates ? ` Records searched: ${input.dates}.` : "";
  return `Searched across the active filters: ${how} ${count(input.leftByFilters, "record")} the table's filters leave${filters}${groups}${precise}.${dates}`;
}

export interface FilterState {
  from: string;
  to: string;
  /** Labels of the kinds chosen, when some kind the records hold is left out. */
  kinds?: readonly string[];
  sources: readonly string[];
  /** Ratings shown of rated sources when not all; empty when every rated location is left out. */
  ratings?: readonly string[];
  imsLeftOut: boolean;
  mappableOnly: boolean;
  hideTa0: boolean;
  others: number;
  chargingIds: number;
  precision?: readonly string[];
  hiddenNumbers: number;
}

/** The table's filters in words, in the order the summary gives them. */
export function filterWords(f: FilterState): string[] {
  const words: string[] = [];
  if (f.from || f.to) words.push([f.from && `from ${f.from}`, f.to && `to ${f.to}`].filter(Boolean).join(" "));
  if (f.kinds) words.push(f.kinds.length > 0 ? `${f.kinds.join(", ")} only` : "no kinds of record only");
  for (const source of f.sources) words.push(`${source} records included`);
  if (f.ratings) words.push(f.ratings.length > 0 ? `locations rated ${f.ratings.join(", ")} only` : "rated locations left out");
  if (f.imsLeftOut) words.push("IMS sessions left out");
  if (f.mappableOnly) words.push("mappable records only");
  if (f.hideTa0) words.push("timing advance 0 left out");
  if (f.others > 0) words.push(`${f.others} other ${f.others === 1 ? "party" : "parties"} only`);
  if (f.chargingIds > 0) words.push(`${count(f.chargingIds, "Charging ID")} only`);
  if (f.precision) words.push(`precision ${f.precision.map((p) => p || "blank").join(", ")} only`);
  if (f.hiddenNumbers > 0) words.push(`${count(f.hiddenNumbers, "number")} put away in the legend`);
  return words;
}

export interface WindowFilters {
  people: readonly CellularPerson[];
  kinds: readonly string[];
  showIms: boolean;
  /** The period as its inputs hold it. */
  period: { from: string; to: string };
  ratings: readonly string[];
  mappableOnly: boolean;
  hideTa0: boolean;
  columnFilters: Partial<Record<"other" | "charging" | "precision", ReadonlySet<string>>>;
  hidden: ReadonlySet<string>;
}

/** The map window's filters as the summary names them. */
export function areaFilterState(w: WindowFilters): FilterState {
  const heldKinds = new Set<string>();
  let ims = false;
  for (const person of w.people)
    for (const event of person.events) {
      if (event.kind !== "point") heldKinds.add(event.kind);
      if (event.ims === true) ims = true;
    }
  const kindsOut = [...heldKinds].some((k) => !w.kinds.includes(k));
  const sources = w.people.filter((p) => p.source);
  const rated = sources.some((p) => p.source?.rated);
  const allRatings = RATINGS.every(([r]) => w.ratings.includes(r));
  const local = (text: string) => text.replace("T", " ");
  return {
    from: local(w.period.from),
    to: local(w.period.to),
    kinds: kindsOut ? w.kinds.filter((k) => heldKinds.has(k)).map((k) => KIND_LABELS[k] ?? k) : undefined,
    sources: sources.map((p) => p.label),
    ratings: rated && !allRatings ? w.ratings.filter(Boolean) : undefined,
    imsLeftOut: ims && !w.showIms,
    mappableOnly: w.mappableOnly,
    hideTa0: w.hideTa0,
    others: w.columnFilters.other?.size ?? 0,
    chargingIds: w.columnFilters.charging?.size ?? 0,
    precision: w.columnFilters.precision ? [...w.columnFilters.precision] : undefined,
    hiddenNumbers: w.people.filter((p) => w.hidden.has(p.key)).length,
  };
}

/** South-west and north-east corners of the square about a centre, `half` metres to each side. */
export function circleBounds(centre: { latitude: number; longitude: number }, half: number): [[number, number], [number, number]] {
  const [south] = destinationPoint(centre.latitude, centre.longitude, 180, half);
  const [north] = destinationPoint(centre.latitude, centre.longitude, 0, half);
  const [, west] = destinationPoint(centre.latitude, centre.longitude, 270, half);
  const [, east] = destinationPoint(centre.latitude, centre.longitude, 90, half);
  return [
    [south, west],
    [north, east],
  ];
}

// ---------------------------------------------------------------- summary

export interface SummaryInput {
  matches: readonly AreaMatch[];
  centre: AreaCentre;
  radius: number;
  unit: AreaUnit;
  by: AreaBy;
  searched: string;
  /** A person's title as the map shows it. */
  title: (person: CellularPerson) => string;
  formatTime: (iso: string) => string;
  names?: ReadonlyMap<string, string>;
}

const position = (c: AreaCentre) => `${c.latitude.toFixed(6)}, ${c.longitude.toFixed(6)}`;

/** "<kind>, <direction>, <other party>, <duration>", the empty parts left out. */
export function matchDescription(event: CellEvent, names?: ReadonlyMap<string, string>): string {
  const kind = event.kind === "point" ? String(event.label ?? "").trim() || "Location" : (KIND_LINE_LABELS[event.kind] ?? event.kind);
  const other = String(event.other ?? "").trim();
  return [kind, directionText(event).toLowerCase(), other ? numberText(other, names) : "", durationWords(event.duration)].filter(Boolean).join(", ");
}

interface SummaryPart {
  person: CellularPerson;
  matches: AreaMatch[];
  visits: Visit[];
}

function summaryParts(matches: readonly AreaMatch[]): SummaryPart[] {
  const parts = new Map<string, SummaryPart>();
  for (const m of matches) {
    const part = parts.get(m.person.key) ?? { person: m.person, matches: [], visits: [] };
    part.matches.push(m);
    parts.set(m.person.key, part);
  }
  for (const part of parts.values()) part.visits = visits(part.matches);
  return [...parts.values()];
}

function summaryHead(input: SummaryInput): [string, string, string] {
  const where = input.centre.label ? `${input.centre.label} (${position(input.centre)})` : position(input.centre);
  const by = input.by === "tower" ? "the tower standing in the area" : "the sector, timing advance arc or location estimate reaching the area";
  return [`Events within ${radiusText(input.radius, input.unit)} of ${where}`, `Matched by ${by}.`, input.searched];
}

const timeOf = (input: SummaryInput, m: AreaMatch) => (m.event.start ? input.formatTime(m.event.start) : "");

export function areaSummary(input: SummaryInput): { text: string; html: string } {
  const head = summaryHead(input);
  const parts = summaryParts(input.matches);
  const lines: string[] = [...head, ""];
  for (const part of parts) {
    lines.push(`${input.title(part.person)}: ${count(part.matches.length, "record")}`, "Visits:");
    for (const v of part.visits) lines.push(`  ${timeOf(input, v.first)}${v.count > 1 ? ` to ${timeOf(input, v.last)}` : ""} (${count(v.count, "record")})`);
    lines.push("Records:");
    for (const m of part.matches) lines.push(`  ${timeOf(input, m)}  ${matchDescription(m.event, input.names)}  -  ${m.why}`);
    lines.push("");
  }
  if (parts.length === 0) lines.push("No records in the area.");
  const text = lines.join("\n").trimEnd();

  const e = escapeXml;
  const cell = 'style="border:1px solid #cbd5e1;padding:3px 8px"';
  const table = (header: readonly string[], rows: ReadonlyArray<readonly string[]>) =>
    `<table style="border-collapse:collapse;font-family:'Segoe UI',Arial,sans-serif;font-size:10pt">` +
    `<tr>${header.map((h) => `<th ${cell}>${e(h)}</th>`).join("")}</tr>` +
    rows.map((r) => `<tr>${r.map((c) => `<td ${cell}>${e(c)}</td>`).join("")}</tr>`).join("") +
    `</table>`;
  const font = `style="font-family:'Segoe UI',Arial,sans-serif;font-size:10pt"`;
  const html = [
    `<p ${font}>${head.map(e).join("<br>")}</p>`,
    ...parts.map(
      (part) =>
        `<p ${font}><b>${e(input.title(part.person))}</b>: ${e(count(part.matches.length, "record"))}</p>` +
        table(
          ["Visit from", "To", "Records"],
          part.visits.map((v) => [timeOf(input, v.first), v.count > 1 ? timeOf(input, v.last) : "", String(v.count)]),
        ) +
        `<br>` +
        table(
          ["Date and time", "Record", "In the area by"],
          part.matches.map((m) => [timeOf(input, m), matchDescription(m.event, input.names), m.why]),
        ),
    ),
    ...(parts.length === 0 ? [`<p ${font}>No records in the area.</p>`] : []),
  ].join("\n");
  return { text, html };
}

/** The period the rows span, "<first> to <last>" in the case's time form. */
export function rowsSpan(rows: readonly MapRow[], formatTime: (iso: string) => string): string {
  let first: MapRow | undefined;
  let last: MapRow | undefined;
  for (const row of rows) {
    if (utcMillis(row.event.start) === undefined) continue;
    if (!first || compareUtc(row.event.start, first.event.start) < 0) first = row;
    if (!last || compareUtc(row.event.start, last.event.start) > 0) last = row;
  }
  if (!first || !last) return "";
  const a = formatTime(first.event.start!);
  const b = formatTime(last.event.start!);
  return a === b ? a : `${a} to ${b}`;
}
