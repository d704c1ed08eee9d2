// Dots for every cell site of a carrier in the cellular map's view: which
// carriers are shown, which of a carrier's lists answers for the mapped
// records, the box asked for, and the returns' own places when no list does.
import { invokeJson } from "../../shell";
import { carrierName, cellNetwork, hasCoordinates, networkOf, utcMillis, type CellularPerson } from "../model/cellularBase";
import { asOfMillis, monthLabel, type ListEntry } from "../model/cellPlacement";
import { recordKey } from "../model/cellularRecords";

export const SITE_DOT_COLORS: Readonly<Record<string, string>> = {
  att: "#2563eb",
  tmobile: "#16a34a",
  verizon: "#dc2626",
  sprint: "#eab308",
  dish: "#9333ea",
  digicel: "#ea580c",
  flow: "#7c3aed",
};
export const OTHER_DOT_COLOR = "#64748b";
export const SITES_LIMIT = 15000;
/** The view settles this long before its sites are asked for. */
export const SITES_SETTLE_MS = 250;

export const dotColor = (carrier: string, siteColors: Readonly<Record<string, string>>): string => siteColors[carrier] ?? SITE_DOT_COLORS[carrier] ?? OTHER_DOT_COLOR;

export interface SiteDot {
  latitude: number;
  longitude: number;
  site_name?: string;
  address?: string;
  cells: number;
}

export interface SiteDotLayer {
  carrier: string;
  dots: SiteDot[];
  /** The database holds more in the box than it sent. */
  more: boolean;
  /** Which list the dots are of. */
  from: string;
}

export interface Box {
  south: number;
  west: number;
  north: number;
  east: number;
}

/** The networks of the ticked records of the numbers shown. */
export function mappedNetworks(people: readonly CellularPerson[], mapped: ReadonlySet<string>): string[] {
  const networks = new Set<string>();
  for (const person of people) {
    if (person.source) continue;
    for (const event of person.events) {
      if (!mapped.has(recordKey(person, event))) continue;
      for (const ref of event.cells ?? []) networks.add(cellNetwork(ref, person));
      if (!event.cells?.length) networks.add(networkOf(person));
    }
  }
  return [...networks];
}

/** The carriers whose sites are drawn: those chosen, and with Auto the networks on the map now; by carrier key. */
export const dotCarriers = (chosen: readonly string[], auto: boolean, onMap: readonly string[]): string[] => [...new Set([...chosen, ...(auto ? onMap : [])])].sort();

export const dotsSummary = (chosen: readonly string[], auto: boolean): string => [...(auto ? ["Auto"] : []), ...chosen.map(carrierName)].join(", ") || "Off";

function median(values: number[]): number | undefined {
  if (values.length === 0) return undefined;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

/** The median start of the ticked records of a network, else of every ticked record. */
export function mappedTime(people: readonly CellularPerson[], mapped: ReadonlySet<string>, carrier: string, now: number = Date.now()): number {
  const own: number[] = [];
  const all: number[] = [];
  for (const person of people)
    for (const event of person.events) {
      if (!mapped.has(recordKey(person, event))) continue;
      const at = utcMillis(event.start);
      if (at === undefined) continue;
      all.push(at);
      if ((event.cells ?? []).some((ref) => cellNetwork(ref, person) === carrier) || (!event.cells?.length && networkOf(person) === carrier)) own.push(at);
    }
  return median(own) ?? median(all) ?? now;
}

/** Of the carrier's lists by date, the last dated at or before the time, else the first after it. */
export function chooseDotList(lists: readonly ListEntry[], carrier: string, time: number): { list?: ListEntry; from: string } {
  const own = lists.filter((l) => l.carrier === carrier).sort((a, b) => asOfMillis(a.as_of) - asOfMillis(b.as_of));
  if (own.length === 0) return { from: "the return's own locations" };
  const before = own.filter((l) => asOfMillis(l.as_of) <= time);
  const list = before.at(-1) ?? own[0];
  return { list, from: `${monthLabel(list.as_of)} list${before.length === 0 ? ", the nearest after" : ""}` };
}

/** The view grown on every side by a quarter of its size, so a small pan needs no new request. */
export function widenBox(box: Box): Box {
  const dLat = (box.north - box.south) / 4;
  const dLon = (box.east - box.west) / 4;
  return { south: Math.max(-90, box.south - dLat), north: Math.min(90, box.north + dLat), west: box.west - dLon, east: box.east + dLon };
}

/** The view rounded to 3 decimals: a smaller move asks for nothing new. */
export const boxKey = (box: Box): string => [box.south, box.west, box.north, box.east].map((v) => v.toFixed(3)).join(",");

/** The people's own places of a network in the box, one dot per position to 5 decimals with its cell count. */
export function ownPlaceDots(people: readonly CellularPerson[], network: string, box: Box): SiteDot[] {
  const dots = new Map<string, SiteDot & { ids: Set<string> }>();
  for (const person of people) {
    if (person.source || networkOf(person) !== network) continue;
    for (const place of person.places.values()) {
      if (!hasCoordinates(place)) continue;
      const { latitude, longitude } = place;
      if (latitude < box.south || latitude > box.north || longitude < box.west || longitude > box.east) continue;
      const key = `${latitude.toFixed(5)},${longitude.toFixed(5)}`;
      const dot = dots.get(key) ?? { latitude, longitude, site_name: place.site_name, address: place.address, cells: 0, ids: new Set<string>() };
      dot.ids.add(place.cell);
      dot.cells = dot.ids.size;
      dots.set(key, dot);
    }
  }
  return [...dots.values()].map(({ ids: _ids, ...dot }) => dot);
}

/** One carrier's dots of a list in the box, through the database. */
export async function listDots(folder: string, carrier: string, list: ListEntry, box: Box): Promise<{ dots: SiteDot[]; more: boolean }> {
  const answer = await invokeJson<{ sites?: unknown; more?: unknown }>("cell_site_db", {
    action: "sites",
    args: { folder, carrier, list: Number(list.id), ...box, limit: SITES_LIMIT },
  });
  const sites = Array.isArray(answer?.sites) ? answer.sites : [];
  const dots = sites.filter((s): s is SiteDot => !!s && typeof s === "object" && typeof s.latitude === "number" && typeof s.longitude === "number");
  return { dots, more: answer?.more === true };
}

export function dotTitle(carrier: string, dot: SiteDot, from: string): string {
  const where = [dot.site_name, dot.address].filter(Boolean).join(" - ");
  const cells = `${dot.cells} cell${dot.cells === 1 ? "" : "s"}`;
  return `${carrierName(carrier)} cell site${where ? `: ${where}` : ""} (${cells}, ${from})`;
}
