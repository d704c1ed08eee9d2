// The case-wide list of mapped points: which points a set of filters lists,
// which of them have another account's point near them, the texts of those
// near points, the sort of the table and its CSV.

import type { TimeOrder } from "../storage/settings";
import { timeText, type CasePoint, type LegendAccountEntry } from "../profiles/sections/locationRecords";
import { compareSortValues, tableCollator, type SortValue } from "../tables/compare";
import { boundsSet, boundsTest, type DateBounds } from "../tables/dateBounds";
import { valueFilterTest } from "../tables/valueFilter";
import { coLocatedPoints, distanceApartText, timeApartText, type NearPoint } from "./coLocated";

export const WINDOW_MINUTES = { min: 0, max: 15, step: 1, initial: 5 };
export const DISTANCE_MILES = { min: 0, max: 5, step: 0.05, initial: 0.25 };
export const PAGE_SIZES = [25, 50, 100, 250];
export const DEFAULT_PAGE_SIZE = 50;
export const EXPORT_NAME = "locations-across-profiles.csv";
export const HOVER_LINES = 20;

export type Near = NearPoint<CasePoint>;
export type NearMap = ReadonlyMap<string, Near[]>;

export interface AccountEntry extends LegendAccountEntry {
  account: string;
  count: number;
}

/** One entry per profile with points, in order of first appearance, with its colour and count. */
export function accountEntries(points: readonly CasePoint[], legend: readonly LegendAccountEntry[]): AccountEntry[] {
  const counts = new Map<string, number>();
  const accounts = new Map<string, string>();
  for (const p of points) {
    counts.set(p.profileKey, (counts.get(p.profileKey) ?? 0) + 1);
    if (!accounts.has(p.profileKey)) accounts.set(p.profileKey, p.account);
  }
  return legend.map((entry) => ({ ...entry, account: accounts.get(entry.key) ?? entry.label, count: counts.get(entry.key) ?? 0 }));
}

/** The accounts a point and its near points make up hold every account that must be there. */
export function holdsEvery(point: CasePoint, near: readonly Near[] | undefined, mustContain: ReadonlySet<string>): boolean {
  if (!near || near.length === 0) return false;
  if (mustContain.size === 0) return true;
  const accounts = new Set([point.profileKey, ...near.map((n) => n.point.profileKey)]);
  for (const account of mustContain) if (!accounts.has(account)) return false;
  return true;
}

export interface AcrossFilters {
  hiddenSets: ReadonlySet<string>;
  /** The date range, local date-times of the display zone. */
  bounds: DateBounds;
  zone: string;
  /** Chosen accounts (profile keys); empty lists every account. */
  accounts: ReadonlySet<string>;
  provider: string;
  account: string;
  description: string;
  coLocated: boolean;
  windowMinutes: number;
  miles: number;
  mustContain: ReadonlySet<string>;
  search: string;
}

export interface Listing {
  /** Points after the data-set and date filters. */
  base: CasePoint[];
  /** Near points among the base points (for the chips and the menu); empty with the switch off. */
  nearAll: NearMap;
  /** Near points the table shows: among the chosen accounts' points when accounts are chosen. */
  near: NearMap;
  listed: CasePoint[];
  /** Base points that qualify (near points holding every account that must be there), by account. */
  qualifying: ReadonlyMap<string, number>;
}

const WALL = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2})(:\d{2})?/;

/** A local date-time as "YYYY-MM-DDTHH:MM:SS", the seconds given when it has none. */
function wallText(text: string | undefined, seconds: string): string | undefined {
  const match = WALL.exec(text?.trim() ?? "");
  return match ? `${match[1]}T${match[2]}${match[3] ?? seconds}` : undefined;
}

/**
 * The date range's test of a point: its time in the display zone, or for a
 * point with only a local time, that time's text; with a bound set, a point
 * with neither fails.
 */
export function rangeTest(bounds: DateBounds, zone: string): ((p: CasePoint) => boolean) | null {
  if (!boundsSet(bounds)) return null;
  const byTime = boundsTest(bounds, zone);
  const low = wallText(bounds.start, ":00");
  const high = wallText(bounds.end, ":59");
  return (p) => {
    if (p.time !== null) return byTime(p.time);
    const local = wallText(p.record.localDateTime, ":00");
    return local !== undefined && (!low || local >= low) && (!high || local <= high);
  };
}

const searchable = (p: CasePoint) => [p.provider, p.account, p.description, String(p.latitude), String(p.longitude)];
const EMPTY: NearMap = new Map();

export function listPoints(points: readonly CasePoint[], f: AcrossFilters): Listing {
  const inRange = rangeTest(f.bounds, f.zone);
  const base = points.filter((p) => !f.hiddenSets.has(p.dataSet) && (!inRange || inRange(p)));
  const nearAll = f.coLocated ? coLocatedPoints(base, f.windowMinutes, f.miles) : EMPTY;
  const chosen = f.accounts.size > 0;
  const near =
    f.coLocated && chosen
      ? coLocatedPoints(
          base.filter((p) => f.accounts.has(p.profileKey)),
          f.windowMinutes,
          f.miles,
        )
      : nearAll;
  const qualifying = new Map<string, number>();
  if (f.coLocated) for (const p of base) if (holdsEvery(p, nearAll.get(p.key), f.mustContain)) qualifying.set(p.profileKey, (qualifying.get(p.profileKey) ?? 0) + 1);
  const provider = valueFilterTest(f.provider);
  const account = valueFilterTest(f.account);
  const description = valueFilterTest(f.description);
  const search = f.search.trim().toLowerCase();
  const listed = base.filter(
    (p) =>
      (!chosen || f.accounts.has(p.profileKey)) &&
      provider(p.provider) &&
      account(p.account) &&
      description(p.description) &&
      (!f.coLocated || holdsEvery(p, near.get(p.key), f.mustContain)) &&
      (!search || searchable(p).some((value) => value.toLowerCase().includes(search))),
  );
  return { base, nearAll, near, listed, qualifying };
}

/** The near point a row shows: the nearest of an account that must be there, else the nearest. */
export function shownNear(list: readonly Near[], mustContain: ReadonlySet<string>): Near | undefined {
  return list.find((n) => mustContain.has(n.point.profileKey)) ?? list[0];
}

export const apartText = (n: Near) => `${timeApartText(n.minutes)}, ${distanceApartText(n.miles)}`;

const nearLine = (n: Near) => `${n.point.provider} ${n.point.account}: ${timeApartText(n.minutes)} apart, ${distanceApartText(n.miles)}`;

export function nearHover(list: readonly Near[]): string {
  const lines = list.slice(0, HOVER_LINES).map(nearLine);
  if (list.length > HOVER_LINES) lines.push(`and ${list.length - HOVER_LINES} more`);
  return lines.join("\n");
}

/** "N point(s) from M account(s)", or why there is none, with the accounts left without a qualifying point. */
export function coLocatedLine(qualifying: ReadonlyMap<string, number>, accounts: number, mustContain: number): string {
  const points = [...qualifying.values()].reduce((sum, n) => sum + n, 0);
  if (points === 0) return mustContain > 0 ? "Nothing co-located includes every account it must contain" : "No two accounts were this close";
  const from = qualifying.size;
  let line = `${points.toLocaleString("en-US")} ${points === 1 ? "point" : "points"} from ${from} ${from === 1 ? "account" : "accounts"}`;
  const hidden = accounts - from;
  if (hidden > 0) line += `. ${hidden} ${hidden === 1 ? "account has" : "accounts have"} nothing that qualifies and ${hidden === 1 ? "is" : "are"} hidden above.`;
  return line;
}

export type SortColumn = "provider" | "account" | "description" | "latitude" | "longitude" | "radius" | "near";

export function sortPoints(points: readonly CasePoint[], sort: { key: SortColumn; ascending: boolean } | null, order: TimeOrder, near: NearMap): CasePoint[] {
  const indexed = points.map((point, index) => ({ point, index }));
  const value = (p: CasePoint, key: SortColumn): SortValue => {
    switch (key) {
      case "provider":
        return p.provider;
      case "account":
        return p.account;
      case "description":
        return p.description;
      case "latitude":
        return p.latitude;
      case "longitude":
        return p.longitude;
      case "radius":
        return p.radiusMeters ?? null;
      case "near":
        return near.get(p.key)?.length ?? 0;
    }
  };
  indexed.sort((a, b) => {
    if (sort) {
      const va = value(a.point, sort.key);
      const vb = value(b.point, sort.key);
      const result = typeof va === "string" && typeof vb === "string" ? (sort.ascending ? 1 : -1) * tableCollator.compare(va, vb) : compareSortValues(va, vb, sort.ascending);
      return result || a.index - b.index;
    }
    const ta = a.point.time;
    const tb = b.point.time;
    if (ta === null || tb === null) return ta === tb ? a.index - b.index : ta === null ? 1 : -1;
    return (order === "newest" ? tb - ta : ta - tb) || a.index - b.index;
  });
  return indexed.map(({ point }) => point);
}

/** The point's time as the table shows it: its date-time in the zone, or its local time with the note. */
export const pointTimeText = (p: CasePoint, zone: string) => timeText(p.record, zone);

export function acrossCsvRows(points: readonly CasePoint[], zone: string, zoneLabel: string, near: NearMap | null): string[][] {
  const header = [`Date/Time (${zoneLabel})`, "Provider", "Account", "Description", "Latitude", "Longitude", "Radius (meters)"];
  if (near) header.push("Co-located with");
  const lines = points.map((p) => {
    const line = [
      pointTimeText(p, zone),
      p.provider,
      p.account,
      p.description,
      String(p.latitude),
      String(p.longitude),
      p.radiusMeters !== undefined ? String(p.radiusMeters) : "n/a",
    ];
    if (near) line.push((near.get(p.key) ?? []).map(nearLine).join("; "));
    return line;
  });
  return [header, ...lines];
}
