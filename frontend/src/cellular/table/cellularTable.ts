// The records table's rules, apart from drawing: which columns show, what
// each cell says, how a column sorts, the three column filters and their
// choices, the widths measured from a sample of rows, and the rows a record
// expands into.
import { readSetting } from "../../storage/settings";
import { RATINGS } from "../../profiles/sections/locationRecords";
import { machineKeys } from "../model/cellularMapSettings";
import { personTitle } from "../model/cellularNames";
import {
  carrierText,
  cellLabel,
  directionText,
  durationText,
  hasEstimate,
  ipText,
  isFiniteNumber,
  isVerizonData,
  KIND_LABELS,
  normaliseNumber,
  numberText,
  placeableRef,
  placeOfRef,
  recordNotes,
  recordTechText,
  utcMillis,
  verizonStatus,
  type CellEvent,
  type CellularPerson,
  type Handovers,
} from "../model/cellularRecords";
import { recordCarrier } from "../model/cellularBase";
import { towerListValue } from "../model/cellPlacement";
import type { MapRow } from "../model/mapRecords";
import { cellLabels, dateTimeParts, distanceMetres, precisionText, taText, towerText, type TowerNumbers } from "../model/recordValues";

export const TABLE_HEIGHT_KEY = machineKeys.tableHeight;
export const TABLE_HEIGHT = { first: 280, least: 140 } as const;
export const ROW_HEIGHT = 28;
export const OVERSCAN = 10;

/** The table's height as kept on this computer: 280 px at first, never below 140. */
export function readTableHeight(): number {
  const value = Number(readSetting(TABLE_HEIGHT_KEY));
  return Number.isFinite(value) && value > 0 ? Math.max(TABLE_HEIGHT.least, Math.round(value)) : TABLE_HEIGHT.first;
}

/** Column ids: fixed numbers that widths and sorting go by. */
export const COL = {
  tick: 0,
  person: 1,
  date: 2,
  time: 3,
  type: 4,
  direction: 5,
  other: 6,
  duration: 7,
  tower: 8,
  cells: 9,
  tech: 10,
  ta: 11,
  precision: 12,
  list: 13,
  notes: 14,
  latitude: 15,
  longitude: 16,
  radius: 17,
  rating: 18,
  charging: 19,
  carrier: 20,
  ip: 21,
  status: 22,
  seizure: 23,
  imsi: 24,
} as const;

export interface TableColumn {
  id: number;
  header: string;
  title?: string;
}

const COLUMNS: readonly TableColumn[] = [
  { id: COL.tick, header: "" },
  { id: COL.person, header: "Person" },
  { id: COL.imsi, header: "IMSI", title: "The target's IMSI: the one the record names, else its return's" },
  { id: COL.date, header: "Date" },
  { id: COL.time, header: "Time" },
  { id: COL.type, header: "Type" },
  { id: COL.latitude, header: "Latitude", title: "The point's latitude, as its source recorded it. Click to sort." },
  { id: COL.longitude, header: "Longitude", title: "The point's longitude, as its source recorded it. Click to sort." },
  {
    id: COL.radius,
    header: "Radius",
    title: "How far from this point the source says the device could have been. Blank when the source gave no radius. Click to sort, tightest first.",
  },
  {
    id: COL.rating,
    header: "Rating",
    title: "How far a phone extraction's location can be relied on. Hover over a rating to see what it means. Click to sort, most reliable first.",
  },
  { id: COL.direction, header: "Direction" },
  { id: COL.other, header: "Other Party" },
  { id: COL.duration, header: "Duration" },
  {
    id: COL.seizure,
    header: "Seizure",
    title:
      "AT&T's SeizureTime: how long the call took through AT&T's systems before it connected (set-up and ringing). It is not part of the Duration, and comes before the time the record is dated by (the connect time).",
  },
  {
    id: COL.tower,
    header: "Tower",
    title: "The tower's number on the map: towers are numbered in the order each was first used by the records mapped, so the numbers follow what is mapped and the filters",
  },
  { id: COL.cells, header: "Cells" },
  {
    id: COL.ip,
    header: "IP",
    title: "A data session's IP addresses: its own, then each public address (NAT) Verizon laid on it, with its ports. T-Mobile gives an IPv6 prefix, shown as given",
  },
  { id: COL.carrier, header: "Carrier", title: "The carrier whose records these are" },
  { id: COL.tech, header: "Tech", title: "The network each cell is on, in the record's order: 5G → 4G is a call begun on 5G that fell back to LTE" },
  { id: COL.ta, header: "TA / Distance" },
  {
    id: COL.precision,
    header: "Precision",
    title:
      "The carrier's estimate of where the phone was: AT&T's precision location with its accuracy radius, T-Mobile's TrueCall estimate with its confidence (no radius). Tick to map it in the person's color.",
  },
  { id: COL.list, header: "Tower List" },
  {
    id: COL.charging,
    header: "Charging ID",
    title:
      "Verizon's Charging ID for the data session. Its events are judged together: see a row's hover for why it is or is not mapped. The funnel filters the table by Charging ID",
  },
  {
    id: COL.status,
    header: "Status",
    title: "A Verizon data session's place on the map: the First event of its Charging ID, a Handover (an eNodeB new to the Charging ID), or Not mapped. Notes say why",
  },
  { id: COL.notes, header: "Notes" },
];

const isPoint = (event: CellEvent) => event.kind === "point";

/** The columns the rows call for, in the table's order; a Charging ID filter keeps its column. */
export function shownColumns(rows: readonly MapRow[], chargingFiltered = false): TableColumn[] {
  const any = (test: (row: MapRow) => boolean) => rows.some(test);
  const optional: Partial<Record<number, boolean>> = {
    [COL.imsi]: any(({ person, event }) => Boolean(event.imsi || person.imsi)),
    [COL.latitude]: any(({ event }) => isPoint(event)),
    [COL.longitude]: any(({ event }) => isPoint(event)),
    [COL.radius]: any(({ event }) => isPoint(event) && isFiniteNumber(event.fix?.accuracy)),
    [COL.rating]: any(({ event }) => isPoint(event) && Boolean(event.rating)),
    [COL.seizure]: any(({ event }) => isFiniteNumber(event.seizure)),
    [COL.ip]: any(({ event }) => ipText(event) !== ""),
    [COL.charging]: chargingFiltered || any(({ event }) => String(event.charging_id ?? "").trim() !== ""),
    [COL.status]: any(({ person, event }) => isVerizonData(person, event)),
  };
  return COLUMNS.filter((c) => optional[c.id] ?? true);
}

export interface CellContext {
  formatTime: (iso: string) => string;
  durationStyle: "mmss" | "seconds";
  names: ReadonlyMap<string, string>;
  nameRecord: Readonly<Record<string, string>>;
  towers: TowerNumbers;
}

const RATING_ORDER = RATINGS.map(([rating]) => rating);

/** The text a cell shows: what sorting by text, measuring and the filters read. */
export function cellText(id: number, row: MapRow, ctx: CellContext): string {
  const { person, event } = row;
  switch (id) {
    case COL.person:
      return personTitle(person, ctx.nameRecord);
    case COL.imsi:
      return event.imsi || person.imsi || "";
    case COL.date:
      return event.start ? dateTimeParts(ctx.formatTime(event.start)).date : "";
    case COL.time:
      return event.start ? dateTimeParts(ctx.formatTime(event.start)).time : "";
    case COL.type:
      return KIND_LABELS[event.kind] ?? event.kind;
    case COL.latitude:
      return isPoint(event) && isFiniteNumber(event.fix?.latitude) ? String(event.fix.latitude) : "";
    case COL.longitude:
      return isPoint(event) && isFiniteNumber(event.fix?.longitude) ? String(event.fix.longitude) : "";
    case COL.radius:
      return isPoint(event) && isFiniteNumber(event.fix?.accuracy) ? `${Number(event.fix.accuracy.toFixed(1))} m` : "";
    case COL.rating:
      return isPoint(event) ? (event.rating ?? "") : "";
    case COL.direction:
      return directionText(event);
    case COL.other:
      return event.other ? `${numberText(event.other, ctx.names)}${event.other_from ? " *" : ""}` : "";
    case COL.duration:
      return durationText(event.duration, ctx.durationStyle);
    case COL.seizure:
      return durationText(event.seizure, ctx.durationStyle);
    case COL.tower:
      return towerText(ctx.towers.get(row.key));
    case COL.cells:
      return cellLabels(person, event).join(" → ");
    case COL.ip:
      return ipText(event);
    case COL.carrier:
      return carrierText(person, event);
    case COL.tech:
      return recordTechText(person, event);
    case COL.ta:
      return taText(event);
    case COL.precision:
      return precisionText(event);
    case COL.list: {
      if (isPoint(event) || !(event.cells ?? []).length) return "";
      const list = towerListValue(person, event);
      return list.after ? `${list.value} (after)` : list.value;
    }
    case COL.charging:
      return String(event.charging_id ?? "").trim();
    case COL.status:
      return isVerizonData(person, event) ? verizonStatus(person, event) : "";
    case COL.notes:
      return recordNotes(person, event, ctx.formatTime);
    default:
      return "";
  }
}

/** Seconds of the day of a shown time: "9:05:00 AM CDT", "21:05"; a 12-hour time honours AM and PM. */
export function secondsOfDay(text: string): number | undefined {
  const match = /(\d{1,2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?\s*([AP]M)?/i.exec(text);
  if (!match) return undefined;
  let hour = Number(match[1]);
  const half = match[4]?.toUpperCase();
  if (half) hour = (hour % 12) + (half === "PM" ? 12 : 0);
  return hour * 3600 + Number(match[2]) * 60 + Number(match[3] ?? 0);
}

type SortKey = number | string | undefined;

/** A column's sort key of a row: a number, a text, or missing. */
export function sortKey(id: number, row: MapRow, ctx: CellContext): SortKey {
  const { event } = row;
  const text = (value: string) => (value === "" ? undefined : value);
  const number = (value: unknown) => (isFiniteNumber(value) ? value : undefined);
  switch (id) {
    case COL.date:
      return utcMillis(event.start);
    case COL.time:
      return event.start ? secondsOfDay(cellText(COL.time, row, ctx)) : undefined;
    case COL.duration:
      return number(event.duration);
    case COL.seizure:
      return number(event.seizure);
    case COL.tower:
      return ctx.towers.get(row.key)?.[0];
    case COL.cells: {
      const ref = event.cells?.[0];
      return ref ? cellLabel(ref.cell, placeOfRef(row.person, event, ref), recordCarrier(row.person, event)) : undefined;
    }
    case COL.ta:
      return number(event.ta) ?? distanceMetres(event);
    case COL.precision:
      // An estimate without a radius after every radius.
      return hasEstimate(event) ? (number(event.fix?.accuracy) ?? Number.MAX_VALUE) : undefined;
    case COL.latitude:
      return isPoint(event) ? number(event.fix?.latitude) : undefined;
    case COL.longitude:
      return isPoint(event) ? number(event.fix?.longitude) : undefined;
    case COL.radius:
      return isPoint(event) ? number(event.fix?.accuracy) : undefined;
    case COL.rating: {
      if (!isPoint(event) || !event.rating) return undefined;
      const rank = RATING_ORDER.indexOf(event.rating);
      return rank >= 0 ? rank : RATING_ORDER.length;
    }
    case COL.other:
      return event.other ? text(numberText(event.other, ctx.names)) : undefined;
    default:
      return text(cellText(id, row, ctx));
  }
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Sorting keeps points in place among each other after the rest, except by these columns. */
const POINTS_SORT_NORMALLY: ReadonlySet<number> = new Set([COL.person, COL.date, COL.time, COL.latitude, COL.longitude, COL.radius, COL.rating, COL.charging]);

/**
 * The rows by a column, ascending or not: missing keys last both ways, numbers
 * as numbers, texts numeric-aware without case; ties keep the order before.
 */
export function sortRows(rows: readonly MapRow[], id: number, descending: boolean, ctx: CellContext): MapRow[] {
  const keys = rows.map((row) => sortKey(id, row, ctx));
  const pointsLast = !POINTS_SORT_NORMALLY.has(id);
  const order = rows.map((_, i) => i);
  const sign = descending ? -1 : 1;
  order.sort((a, b) => {
    if (pointsLast) {
      const pa = isPoint(rows[a].event) ? 1 : 0;
      const pb = isPoint(rows[b].event) ? 1 : 0;
      if (pa !== pb) return pa - pb;
      if (pa === 1) return a - b;
    }
    const x = keys[a];
    const y = keys[b];
    if (x === undefined || y === undefined) return x === y ? a - b : x === undefined ? 1 : -1;
    const byKey = typeof x === "number" && typeof y === "number" ? x - y : collator.compare(String(x), String(y));
    return byKey === 0 ? a - b : sign * byKey;
  });
  return order.map((i) => rows[i]);
}

/** The toolbar button of precision-location records, when the people have any: its label and title. */
export function locationButton(people: readonly CellularPerson[]): { label: string; title: string } | undefined {
  let locdbor = false;
  let nelos = false;
  for (const person of people)
    for (const event of person.events)
      if (event.kind === "location") {
        if (/nelos/i.test(event.id)) nelos = true;
        else locdbor = true;
      }
  if (!locdbor && !nelos) return undefined;
  const texts = [
    locdbor ? "Precision location records of their own (AT&T's LOCDBOR file): estimates no timing advance row matched, each with its accuracy radius." : "",
    nelos ? "AT&T's NELOS estimates (its ReportNelos), an earlier product than LOCDBOR, each with its accuracy radius." : "",
  ];
  return {
    label: locdbor && nelos ? "Precision/LOCDBOR + NELOS" : nelos ? "NELOS" : "Precision/LOCDBOR",
    title: `${texts.filter(Boolean).join(" ")} Off by default. A timing advance row's estimate is mapped from its Precision column.`,
  };
}

// ---------------------------------------------------------------- filters

export type FilterKind = "other" | "charging" | "precision";
export const FILTER_KINDS: readonly FilterKind[] = ["other", "charging", "precision"];
export type ColumnFilters = Partial<Record<FilterKind, ReadonlySet<string>>>;

export const FILTER_TEXTS: Record<FilterKind, { name: string; placeholder: string; none: string; column: number }> = {
  other: { name: "Other Party", placeholder: "Search names and numbers", none: "No other party has that.", column: COL.other },
  charging: { name: "Charging ID", placeholder: "Search Charging IDs", none: "No Charging ID has that.", column: COL.charging },
  precision: { name: "Precision", placeholder: "Search radii and ratings", none: "No precision has that.", column: COL.precision },
};

export const BLANKS = "(Blanks)";

/** The key a row has in a filter: blank when it has nothing there. */
export function choiceKey(kind: FilterKind, event: CellEvent): string {
  if (kind === "charging") return String(event.charging_id ?? "").trim();
  if (kind === "precision") return precisionText(event);
  const other = String(event.other ?? "").trim();
  return normaliseNumber(other) || other.toLowerCase();
}

export interface FilterChoice {
  key: string;
  label: string;
  count: number;
}

const CONFIDENCE_ORDER = ["high", "medium", "low"];
const radiusOf = (key: string) => /^±(\d+) m$/.exec(key)?.[1];

function compareChoices(kind: FilterKind, a: FilterChoice, b: FilterChoice): number {
  if (kind === "other") return collator.compare(a.label, b.label);
  if (kind === "charging") return collator.compare(a.key, b.key);
  const rank = (c: FilterChoice) => {
    const radius = radiusOf(c.key);
    if (radius !== undefined) return [0, Number(radius)] as const;
    const confidence = CONFIDENCE_ORDER.indexOf(c.key.toLowerCase());
    return confidence >= 0 ? ([1, confidence] as const) : ([2, 0] as const);
  };
  const [ga, na] = rank(a);
  const [gb, nb] = rank(b);
  return ga - gb || na - nb || collator.compare(a.label, b.label);
}

/** A filter's choices among the rows, each with its count, in the filter's order with the blanks last. */
export function filterChoices(kind: FilterKind, rows: readonly MapRow[], names: ReadonlyMap<string, string>): FilterChoice[] {
  const byKey = new Map<string, FilterChoice>();
  for (const { event } of rows) {
    const key = choiceKey(kind, event);
    const found = byKey.get(key);
    if (found) found.count++;
    else {
      const label = key === "" ? BLANKS : kind === "other" ? numberText(String(event.other ?? "").trim(), names) : key;
      byKey.set(key, { key, label, count: 1 });
    }
  }
  const choices = [...byKey.values()];
  return [...choices.filter((c) => c.key !== "").sort((a, b) => compareChoices(kind, a, b)), ...choices.filter((c) => c.key === "")];
}

const passes = (filters: ColumnFilters, kind: FilterKind, event: CellEvent) => !filters[kind] || filters[kind]!.has(choiceKey(kind, event));

/** The rows every filter but `except` keeps. */
export const applyFilters = (rows: readonly MapRow[], filters: ColumnFilters, except?: FilterKind): MapRow[] =>
  FILTER_KINDS.some((k) => k !== except && filters[k]) ? rows.filter((r) => FILTER_KINDS.every((k) => k === except || passes(filters, k, r.event))) : [...rows];

/** A search query that reads as a phone number also matches a label's digits. */
export function choiceMatches(choice: FilterChoice, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  if (choice.label.toLowerCase().includes(q)) return true;
  const digits = q.replace(/\D/g, "");
  return /^[\d\s()+.-]+$/.test(q) && digits !== "" && choice.label.replace(/\D/g, "").includes(digits);
}

/**
 * What OK picks. While searching: the ticked results when every choice was
 * ticked as the search began, every result when nothing is ticked, else the
 * ticked choices. Null when the pick is every choice: the filter goes.
 */
export function okPicks(args: { all: readonly string[]; ticked: ReadonlySet<string>; results: readonly string[] | null; allTickedAtSearch: boolean }): ReadonlySet<string> | null {
  const { all, ticked, results, allTickedAtSearch } = args;
  let picked: ReadonlySet<string> = ticked;
  if (results !== null) {
    if (ticked.size === 0) picked = new Set(results);
    else if (allTickedAtSearch) picked = new Set(results.filter((k) => ticked.has(k)));
  }
  return all.every((k) => picked.has(k)) ? null : picked;
}

// ---------------------------------------------------------------- widths

const EXTRA: Partial<Record<number, number>> = { [COL.person]: 16, [COL.date]: 14, [COL.time]: 14, [COL.cells]: 18, [COL.precision]: 22, [COL.rating]: 12 };
const CAP: Partial<Record<number, number>> = { [COL.person]: 320, [COL.other]: 260, [COL.tower]: 160, [COL.cells]: 420, [COL.list]: 260, [COL.notes]: 600, [COL.ip]: 360 };
export const TICK_WIDTH = 34;
export const UNMEASURED_WIDTH = 110;
export const LEAST_WIDTH = 36;
const SAMPLE_ROWS = 3000;
const VALUES_MEASURED = 40;

/**
 * Each column's width: the widest of its bold header and the 40 longest
 * distinct values of every k-th row (k = ceil(rows / 3000)), plus the column's
 * extra and 14 px, within its cap. Without a measure every column is 110 px.
 */
export function measureWidths(
  rows: readonly MapRow[],
  columns: readonly TableColumn[],
  ctx: CellContext,
  measure: ((text: string, bold: boolean) => number) | null,
): Map<number, number> {
  const widths = new Map<number, number>();
  const step = Math.max(1, Math.ceil(rows.length / SAMPLE_ROWS));
  const sample = rows.filter((_, i) => i % step === 0);
  for (const column of columns) {
    if (column.id === COL.tick) widths.set(column.id, TICK_WIDTH);
    else if (!measure) widths.set(column.id, UNMEASURED_WIDTH);
    else {
      const values = [...new Set(sample.map((row) => cellText(column.id, row, ctx)))].sort((a, b) => b.length - a.length).slice(0, VALUES_MEASURED);
      const widest = Math.max(measure(column.header, true), ...values.map((v) => measure(v, false)));
      widths.set(column.id, Math.min(CAP[column.id] ?? 240, Math.ceil(widest) + (EXTRA[column.id] ?? 0) + 14));
    }
  }
  return widths;
}

// ---------------------------------------------------------------- expanded rows

export interface HandoverLine {
  index: number;
  label: string;
  at: string;
  step: "Start" | "Handover";
  tot?: number;
  tower?: number;
  cell: string;
  rollover: boolean;
  tech: string;
  list: string;
  note: string;
  placeable: boolean;
}

/** One line per cell of a record: its own time (its `at`, else the start plus the earlier cells' time on tower). */
export function handoverLines(person: CellularPerson, event: CellEvent, towerOf: (index: number) => number | undefined): HandoverLine[] {
  const cells = event.cells ?? [];
  const start = utcMillis(event.start);
  let elapsed = 0;
  return cells.map((ref, index) => {
    const place = placeOfRef(person, event, ref);
    const rollover = event.rollover === true && index === 0;
    const placed = placeableRef(ref) && isFiniteNumber(place?.latitude) && isFiniteNumber(place?.longitude);
    const at = ref.at ?? (start !== undefined ? new Date(start + elapsed * 1000).toISOString().replace(/\.000Z$/, "Z") : "");
    elapsed += isFiniteNumber(ref.tot) ? ref.tot : 0;
    const tower = towerOf(index);
    const list = placed ? towerListValue(person, { ...event, cells: [ref] }) : undefined;
    return {
      index,
      label: index === 0 ? "First cell" : `Handover ${index} of ${cells.length - 1}`,
      at,
      step: index === 0 ? "Start" : "Handover",
      tot: isFiniteNumber(ref.tot) ? ref.tot : undefined,
      tower,
      cell: cellLabel(ref.cell, place, recordCarrier(person, event)),
      rollover,
      tech: recordTechText(person, { ...event, cells: [ref] }),
      list: list ? `${list.value}${list.after ? " (after)" : ""}` : "",
      note: rollover ? "Carried over from the session before (it reached the time cap): not mapped" : placed ? "" : "Not placed",
      placeable: placed && !rollover,
    };
  });
}

/** Whether a cell of a mapped record counts as picked: listed in the picks, any cell without picks under All Towers, or the first. */
export function cellPicked(index: number, picks: readonly number[] | undefined, handovers: Handovers): boolean {
  if (picks) return picks.includes(index);
  return handovers === "all" || index === 0;
}

/** The picks after ticking or unticking one cell: from every cell (or the first under Start Tower) when none were set. */
export function togglePick(cellCount: number, index: number, picks: readonly number[] | undefined, handovers: Handovers): number[] {
  const from = picks ?? (handovers === "all" ? Array.from({ length: cellCount }, (_, i) => i) : [0]);
  return from.includes(index) ? from.filter((i) => i !== index) : [...from, index].sort((a, b) => a - b);
}

interface SiteUse {
  number: number;
  activities: ReadonlyArray<{ person: { key: string }; event: { id: string }; order: number }>;
}

/** Each ticked record's tower numbers in the order of its cells, and the tower of each of its cells ("<key>#<cell index>"). */
export function towerNumbersOf(sites: readonly SiteUse[]): { byRecord: Map<string, number[]>; byCell: Map<string, number> } {
  const pairs = new Map<string, Array<[number, number]>>();
  const byCell = new Map<string, number>();
  for (const site of sites)
    for (const a of site.activities) {
      const key = `${a.person.key}|${a.event.id}`;
      pairs.set(key, [...(pairs.get(key) ?? []), [a.order, site.number]]);
      byCell.set(`${key}#${a.order}`, site.number);
    }
  const byRecord = new Map([...pairs].map(([key, list]) => [key, list.sort((x, y) => x[0] - y[0]).map(([, n]) => n)]));
  return { byRecord, byCell };
}
