// The tower-dump window's model: the places an operation searches (those the
// dumps give and the user's own), the request the window sends to the
// `tower_dump` command's search, and what its answers say. The store keeps
// record times as "YYYY-MM-DDTHH:MM:SSZ" and compares a place's window with
// them as text, so every window end the window writes has exactly that form.
import { wallTimeInZone } from "../../model/dateText";
import { caseStore } from "../../storage/caseStore";
import { boundInstant } from "../../tables/dateBounds";
import { cellKeyOf, loadListCells, readCellSiteDbSettings, readCellSiteLists } from "../model/cellPlacement";
import { keepCardPlaces, placesKey, siteKey } from "./towerDumpOperations";
import type { Target } from "./towerDumpTargets";

export const WAYS = ["dumped", "facing", "estimate", "arc"] as const;
export type Way = (typeof WAYS)[number];
export const DEFAULT_RADIUS_M = 500;

export interface CellAt {
  latitude: number;
  longitude: number;
  azimuth?: number | null;
  beamwidth?: number | null;
}

export interface SearchPlace {
  id: string;
  name: string;
  latitude: number;
  longitude: number;
  radius_m: number;
  /** Window ends in the store's form, both inclusive. */
  from_utc: string;
  to_utc: string;
  sections: number[];
  /** "dumps" for a place the dumps give, "user" for one of the user's own. */
  source: "dumps" | "user";
}

export interface DescribedSection {
  id: number;
  file_id: number;
  carrier: string;
  kind: string;
  sheet?: string;
  title?: string;
  records: number;
  from_utc: string | null;
  to_utc: string | null;
}

export interface DescribedFile {
  id: number;
  name: string;
  carrier: string;
  kind: string;
  format: string;
  records: number;
  /** Its records whose times name no zone the reader knows: kept without a time, in no search window. */
  untimed?: number;
}

export interface DescribedLocation extends CellAt {
  key: string;
  carrier: string;
  cell: string;
}

export interface Description {
  files: DescribedFile[];
  sections: DescribedSection[];
  cells: { key: string; carrier: string; cell: string }[];
  section_cells: Record<string, string[]>;
  locations: DescribedLocation[];
  unplaced_sections: number[];
}

/** A description with every list present, whatever the answer left out. */
export function descriptionOf(value: unknown): Description {
  const given = (value && typeof value === "object" ? value : {}) as Partial<Description>;
  const list = <T>(v: T[] | undefined) => (Array.isArray(v) ? v : []);
  return {
    files: list(given.files),
    sections: list(given.sections),
    cells: list(given.cells),
    section_cells: given.section_cells && typeof given.section_cells === "object" ? given.section_cells : {},
    locations: list(given.locations),
    unplaced_sections: list(given.unplaced_sections),
  };
}

/** An instant in the store's form: whole seconds, no fraction ("…T11:00:00Z", never "…T11:00:00.000Z"). */
export function storeTime(ms: number): string {
  return new Date(Math.floor(ms / 1000) * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

/** A wall time of the case zone as the date-time field writes it ("YYYY-MM-DDTHH:MM[:SS]") in the store's form, or "" when it does not read. */
export function storeTimeOfWall(wall: string, zone: string): string {
  const ms = boundInstant(wall, zone);
  return Number.isNaN(ms) ? "" : storeTime(ms);
}

/** A stored time as the date-time field shows it in the case zone ("YYYY-MM-DDTHH:MM:SS"), or "" when it does not read. */
export function wallOfStoreTime(utc: string, zone: string): string {
  const ms = Date.parse(utc);
  const wall = Number.isNaN(ms) ? undefined : (wallTimeInZone(ms, zone) ?? wallTimeInZone(ms, "UTC"));
  if (!wall) return "";
  const pad = (n: number, size = 2) => String(n).padStart(size, "0");
  return `${pad(wall.year, 4)}-${pad(wall.month)}-${pad(wall.day)}T${pad(wall.hour)}:${pad(wall.minute)}:${pad(wall.second)}`;
}

/** Cell key to position: the dumps' own places first, then those the cell-site database gives. */
export function knownCells(description: Description, database: ReadonlyMap<string, CellAt>): Map<string, CellAt> {
  const cells = new Map<string, CellAt>(database);
  for (const at of description.locations) {
    if (Number.isFinite(at.latitude) && Number.isFinite(at.longitude)) {
      cells.set(at.key, { latitude: at.latitude, longitude: at.longitude, azimuth: at.azimuth ?? null, beamwidth: at.beamwidth ?? null });
    }
  }
  return cells;
}

/** The cells the dumps name that neither the dumps nor the database place. */
export const unplacedCells = (description: Description, cells: ReadonlyMap<string, CellAt>) => description.cells.map((c) => c.key).filter((key) => !cells.has(key));

/**
 * One place per site the dump sections' cells stand at: its centre the site,
 * its sections those whose records used a cell there, its window from the
 * first to the last record of those sections. Ordered by first section.
 */
export function placesOfDumps(description: Description, cells: ReadonlyMap<string, CellAt>): SearchPlace[] {
  const sites = new Map<string, { at: CellAt; sections: Set<number> }>();
  for (const section of [...description.sections].sort((a, b) => a.id - b.id)) {
    for (const key of description.section_cells[String(section.id)] ?? []) {
      const at = cells.get(key);
      if (!at) continue;
      const site = siteKey(at);
      if (!sites.has(site)) sites.set(site, { at, sections: new Set() });
      sites.get(site)!.sections.add(section.id);
    }
  }
  const byId = new Map(description.sections.map((s) => [s.id, s]));
  return [...sites.entries()].map(([key, site], n) => {
    const chosen = [...site.sections].map((id) => byId.get(id)!);
    const times = (member: "from_utc" | "to_utc") =>
      chosen
        .map((s) => s[member])
        .filter((t): t is string => typeof t === "string" && t !== "")
        .sort();
    return {
      id: `site:${key}`,
      name: `Site ${n + 1}`,
      latitude: site.at.latitude,
      longitude: site.at.longitude,
      radius_m: DEFAULT_RADIUS_M,
      from_utc: times("from_utc")[0] ?? "",
      to_utc: times("to_utc").at(-1) ?? "",
      sections: [...site.sections],
      source: "dumps",
    };
  });
}

/** What keeps a place from being searched, in words for the user; "" when nothing does. */
export function placeProblem(place: SearchPlace): string {
  if (!Number.isFinite(place.latitude) || !Number.isFinite(place.longitude) || Math.abs(place.latitude) > 90 || Math.abs(place.longitude) > 180)
    return `${place.name} has no point: type its latitude and longitude, or choose it on the map.`;
  if (!Number.isFinite(place.radius_m) || place.radius_m <= 0) return `${place.name} needs a radius of more than 0 metres.`;
  if (!place.from_utc || !place.to_utc) return `${place.name} needs a time window: give it a From and a To.`;
  if (place.from_utc > place.to_utc) return `${place.name} ends before it starts: its To is earlier than its From.`;
  return "";
}

/** The tower-dump sections that no place searches. */
export function sectionsSearchedByNone(description: Description, places: readonly SearchPlace[]): DescribedSection[] {
  const searched = new Set(places.flatMap((p) => p.sections));
  return description.sections.filter((s) => !searched.has(s.id));
}

/**
 * The places after the store changed: the sites the dumps give now, each as
 * the user edited it when it was kept (its sections still in the store, and
 * those read since), then the user's own places with their sections still in
 * the store.
 */
export function placesAfterReading(kept: readonly SearchPlace[] | null, dumps: readonly SearchPlace[], description: Description): SearchPlace[] {
  const ids = new Set(description.sections.map((s) => s.id));
  const known = new Set((kept ?? []).flatMap((p) => p.sections));
  const still = (p: SearchPlace) => p.sections.filter((id) => ids.has(id));
  const edited = (kept ?? []).filter((p) => p.source === "dumps");
  return [
    ...dumps.map((d) => {
      const mine = edited.find((e) => e.id === d.id);
      return mine ? { ...mine, sections: [...still(mine), ...d.sections.filter((id) => !known.has(id))] } : d;
    }),
    ...(kept ?? []).filter((p) => p.source === "user").map((p) => ({ ...p, sections: still(p) })),
  ];
}

/** The operation's places as kept with the case, or null when none were kept. */
export function keptPlaces(operation: string): SearchPlace[] | null {
  try {
    const value: unknown = JSON.parse(caseStore.get(placesKey(operation)) ?? "null");
    return Array.isArray(value) ? (value as SearchPlace[]) : null;
  } catch {
    return null;
  }
}

export function keepPlaces(operation: string, places: readonly SearchPlace[]): void {
  caseStore.set(placesKey(operation), JSON.stringify(places));
  keepCardPlaces(operation);
}

export interface SearchSettings {
  minLocations: number;
  required: string[];
  facingOnly: boolean;
  ways: Way[];
  /** Carrier to the precision labels switched off. */
  precisionOff: Record<string, string[]>;
  query: string;
}

export const DEFAULT_SETTINGS: SearchSettings = { minLocations: 2, required: [], facingOnly: false, ways: [...WAYS], precisionOff: {}, query: "" };

/** A number query filters only from three digits on; the search reads the digits alone. */
export const queryDigits = (query: string) => query.replace(/[^0-9]/g, "");

/** The request of an area search (or, with `device`, of that device's records) over the places. */
export function searchRequest(
  store: string,
  places: readonly SearchPlace[],
  cells: ReadonlyMap<string, CellAt>,
  settings: SearchSettings,
  device?: { key: string; allRecords: boolean },
): Record<string, unknown> {
  const cellMap = Object.fromEntries(cells);
  const request: Record<string, unknown> = {
    store,
    locations: places.map((p) => ({
      id: p.id,
      latitude: p.latitude,
      longitude: p.longitude,
      radius_m: p.radius_m,
      from_utc: p.from_utc,
      to_utc: p.to_utc,
      sections: p.sections,
      cells: cellMap,
    })),
    min_locations: settings.minLocations,
    required: settings.required.filter((id) => places.some((p) => p.id === id)),
    facing_only: settings.facingOnly,
    ways: settings.ways,
    precision_off: settings.precisionOff,
  };
  if (queryDigits(settings.query).length >= 3) request.query = settings.query;
  if (device) {
    request.device = device.key;
    request.all_records = device.allRecords;
  }
  return request;
}

export interface PlaceFigures {
  id: string;
  considered: number;
  hits: number;
  devices: number;
  unknown: number;
}

export interface DevicePlace {
  id: string;
  hits: number;
  first_utc: string;
  last_utc: string;
  via: string[];
  carriers: string[];
}

export interface DeviceSummary {
  device: string;
  device_from: string;
  apns: string[];
  models: string[];
  imsis: string[];
  matched_as: string | null;
  places: DevicePlace[];
}

export interface AreaAnswer {
  locations: PlaceFigures[];
  counts: { places: number; devices: number }[];
  matched: number;
  devices: DeviceSummary[];
}

/** How many devices the answer found, and that the list holds only the first of them when it does. */
export function matchedText(answer: Pick<AreaAnswer, "matched" | "devices">): string {
  const found = `${answer.matched.toLocaleString("en-US")} ${answer.matched === 1 ? "device" : "devices"} matched`;
  if (answer.matched <= answer.devices.length) return found;
  return `${found}; only the first ${answer.devices.length.toLocaleString("en-US")} are listed. Narrow the search (more places, a required place or a number) to see the rest.`;
}

/** The device key without its kind ("imsi:", "imei:"), as a person reads it. */
export const deviceNumber = (key: string) => key.replace(/^(imsi|imei):/, "");

const lastTen = (text: string) => text.replace(/\D/g, "").slice(-10);

/** The target whose number is the device's, matched on its last ten digits. */
export function targetOf(device: string, targets: readonly Target[]): Target | undefined {
  if (device.includes(":")) return undefined;
  const own = lastTen(device);
  return own.length >= 7 ? targets.find((t) => lastTen(t.number) === own) : undefined;
}

/** Summaries whose device, or one of its IMSIs, holds the typed digits; all of them for fewer than three. */
export function filterSummaries(devices: readonly DeviceSummary[], typed: string): readonly DeviceSummary[] {
  const digits = queryDigits(typed);
  if (digits.length < 3) return devices;
  return devices.filter((d) => d.device.includes(digits) || d.imsis.some((imsi) => imsi.includes(digits)));
}

/** The carrier's dump cells placed by the newest of its cell-site lists that holds each, keyed "carrier:cell". */
export async function databaseCells(description: Description): Promise<Map<string, CellAt>> {
  const found = new Map<string, CellAt>();
  const folder = readCellSiteDbSettings().folder;
  if (!folder) return found;
  const lists = await readCellSiteLists(folder);
  const carriers = [...new Set(description.cells.map((c) => c.carrier))];
  for (const carrier of carriers) {
    const own = description.cells.filter((c) => c.carrier === carrier);
    const loaded = await loadListCells(
      folder,
      carrier,
      own.map((c) => c.cell),
      lists,
    );
    loaded.sort((a, b) => b.time - a.time);
    for (const { key, cell } of own) {
      const at = loaded.map((l) => l.cells.get(cellKeyOf(cell))).find((p) => p?.latitude !== undefined && p?.longitude !== undefined);
      if (at) found.set(key, { latitude: at.latitude!, longitude: at.longitude!, azimuth: at.azimuth ?? null, beamwidth: at.beamwidth ?? null });
    }
  }
  return found;
}
