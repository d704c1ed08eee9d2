// Where each cell of a record stood at the record's time: the lists of the
// cell-site database that hold the records' cells are loaded, and for each
// cell and time a list near the time is chosen, or the return's own
// location, or another return's of the same network. The choice becomes the
// per-person lookup every map, table and report of the analysis uses.

import { invokeJson } from "../../shell";
import { readSetting } from "../../storage/settings";
import { errorText } from "../../util/errorText";
import {
  carrierName,
  cellNetwork,
  hasCoordinates,
  networkOf,
  normaliseNumber,
  utcMillis,
  type CellEvent,
  type CellPlace,
  type CellularPerson,
  type PlaceLookup,
} from "./cellularBase";
import { groupTowers, positionKey } from "./cellGeometry";
import { placeableRef, placeOfRef } from "./cellularRecords";

export const CELL_SITE_DB_SETTING = "zarvo.cell-site-db.v1";
export const CELL_SITE_DB_CHANGED = "zarvo-cell-site-db-changed";
/** Ids a single lookup or towers request carries at most. */
export const DB_BATCH = 5000;
const DAY_MS = 86_400_000;
/** A return produced this near a record still tells where its cells stood. */
const PRODUCTION_NEAR_MS = 60 * DAY_MS;
/** Months tried from the record's own, in this order. */
const MONTH_OFFSETS = [0, -1, -2, -3, 1, 2];
const PLMN_PREFIXES = new Set(["310410", "313100", "310260", "311480", "310004", "311270", "310120", "312530", "313340"]);
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

export interface CellSiteDbSettings {
  folder: string;
  maintain: boolean;
  /** The folder the carriers' dated lists are kept in, for importing them together. */
  archive: string;
}

/** The database tool's machine-wide setting; an unreadable one reads as no folder. */
export function readCellSiteDbSettings(): CellSiteDbSettings {
  try {
    const value: unknown = JSON.parse(readSetting(CELL_SITE_DB_SETTING) ?? "null");
    if (value && typeof value === "object") {
      const { folder, maintain, archive } = value as Record<string, unknown>;
      const text = (v: unknown) => (typeof v === "string" ? v : "");
      return { folder: text(folder), maintain: maintain !== false, archive: text(archive) };
    }
  } catch {
    // An unreadable setting is the default.
  }
  return { folder: "", maintain: true, archive: "" };
}

/** Calls back whenever the database tool announces a change (folder or lists); returns the unsubscribe. */
export function watchCellSiteDb(onChange: () => void): () => void {
  window.addEventListener(CELL_SITE_DB_CHANGED, onChange);
  return () => window.removeEventListener(CELL_SITE_DB_CHANGED, onChange);
}

// ---------------------------------------------------------------- cell keys

const withoutLeadingZeros = (digits: string) => digits.replace(/^0+(?=\d)/, "");

function normalisePart(part: string): string {
  if (/[a-z]/i.test(part))
    return part
      .toLowerCase()
      .replace(/[^a-z0-9]/g, "")
      .replace(/\d+/g, withoutLeadingZeros);
  return withoutLeadingZeros(part.replace(/\D/g, ""));
}

/** The form cells are matched in: lists, lookups and pins all use it. Empty when the id cannot be used. */
export function cellKeyOf(id: unknown): string {
  const text = String(id ?? "").trim();
  const prefixed = /^(\d+):(.*)$/.exec(text);
  if (prefixed) {
    const parts = prefixed[2].split("-");
    return parts.length === 3 ? `${withoutLeadingZeros(prefixed[1])}:${parts.map(normalisePart).join("-")}` : "";
  }
  const node = /^(enb|gnb):\s*(.*)$/i.exec(text);
  if (node) {
    const digits = node[2].replace(/\D/g, "");
    return digits ? `${node[1].toLowerCase()}:${withoutLeadingZeros(digits)}` : "";
  }
  if (text.includes("-")) return text.split("-").map(normalisePart).join("-");
  let digits = text.replace(/\D/g, "");
  // Long ids can carry the network's MCC and MNC in front of the cell.
  if (digits.length >= 14 && PLMN_PREFIXES.has(digits.slice(0, 6))) digits = digits.slice(6);
  return withoutLeadingZeros(digits);
}

/**
 * The eNodeB or gNodeB an all-digit cell id belongs to, in the form the
 * database's `towers` answers for. Dish's 5G nodes are 4096 cells wide here,
 * as the database splits them, though its cell labels divide by 1024.
 */
export function nodeIdOf(cell: string, carrier: string): string {
  if (!/^\d+$/.test(cell)) return "";
  const n = Number(cell);
  if (!Number.isSafeInteger(n) || n < 256) return "";
  if (n < 2 ** 28) return `enb:${Math.floor(n / 256)}`;
  const width = carrier === "tmobile" || carrier === "dish" ? 4096 : carrier === "verizon" ? 16384 : 1024;
  return `gnb:${Math.floor(n / width)}`;
}

const isNodeId = (key: string) => /^(enb|gnb):\d+$/.test(key);

// ---------------------------------------------------------------- lists

export interface ListEntry {
  id: string;
  carrier: string;
  as_of: string;
  label: string;
  source?: string;
  files?: Array<{ rows?: number; [field: string]: unknown }>;
  [field: string]: unknown;
}

export interface ListCells {
  entry: ListEntry;
  /** UTC milliseconds of `as_of`, a missing month or day taken as 1. */
  time: number;
  cells: Map<string, CellPlace>;
}

export function asOfMillis(asOf: string): number {
  const [year, month = "1", day = "1"] = asOf.split("-");
  return Date.UTC(Number(year), Number(month) - 1, Number(day));
}

/** "March 1, 2024" for a dated list, "March 2024" for a month's. */
export function monthLabel(asOf: string): string {
  const [year, month, day] = asOf.split("-");
  const name = MONTHS[Number(month) - 1] ?? "";
  return day ? `${name} ${Number(day)}, ${year}` : `${name} ${year}`;
}

const callDb = <T>(action: string, args: Record<string, unknown>) => invokeJson<T>("cell_site_db", { action, args });

/** A list as the database answers it: the id kept as text, `skipped` as `skipped_rows`, `techs` never missing. */
function listEntryOf(value: unknown): ListEntry | undefined {
  if (!value || typeof value !== "object") return undefined;
  const { skipped, ...list } = value as Record<string, unknown>;
  if (list.id === undefined || list.id === null) return undefined;
  return {
    ...list,
    id: String(list.id),
    carrier: String(list.carrier ?? ""),
    as_of: String(list.as_of ?? ""),
    label: String(list.label ?? ""),
    skipped_rows: skipped,
    techs: list.techs && typeof list.techs === "object" ? list.techs : {},
  };
}

/** The database's lists, in its order (carrier, date, id). */
export async function readCellSiteLists(folder: string): Promise<ListEntry[]> {
  const answer = await callDb<unknown>("lists", { folder });
  return (Array.isArray(answer) ? answer : []).map(listEntryOf).filter((l): l is ListEntry => l !== undefined);
}

/** A cell as the cell-site database answers it: a place's fields, and the lists that hold it. */
type DbCell = Pick<CellPlace, "cell" | "latitude" | "longitude" | "azimuth" | "beamwidth" | "site_id" | "site_name" | "address" | "tech" | "sector"> & {
  lists?: Array<string | number>;
};

async function inBatches(action: "lookup" | "towers", key: "cells" | "towers", ids: readonly string[], base: Record<string, unknown>) {
  const rows: DbCell[] = [];
  for (let at = 0; at < ids.length; at += DB_BATCH) {
    const answer = await callDb<unknown>(action, { ...base, [key]: ids.slice(at, at + DB_BATCH) });
    if (Array.isArray(answer)) rows.push(...(answer.filter((row) => row && typeof row === "object") as DbCell[]));
  }
  return rows;
}

/**
 * The places the carrier's lists give the record cells (and the towers of
 * cells named by tower only). A failed request rejects: no list is used half
 * loaded.
 */
export async function loadListCells(folder: string, carrier: string, cells: Iterable<string>, lists: readonly ListEntry[]): Promise<ListCells[]> {
  const own = lists.filter((list) => list.carrier === carrier);
  if (!folder || own.length === 0) return [];
  const keys = [...new Set([...cells].map(cellKeyOf).filter(Boolean))];
  if (keys.length === 0) return [];
  const nodeOf = new Map<string, string>();
  for (const key of keys) {
    const node = nodeIdOf(key, carrier);
    if (node) nodeOf.set(key, node);
  }
  const byList = new Map<string, Map<string, CellPlace>>(own.map((list) => [list.id, new Map()]));
  const base = { folder, carrier };
  for (const row of await inBatches("lookup", "cells", [...new Set([...keys, ...nodeOf.values()])], base)) {
    const cell = cellKeyOf(row.cell);
    const { lists: holding, ...place } = row;
    for (const id of holding ?? []) byList.get(String(id))?.set(cell, { ...place, cell });
  }
  const named = keys.filter(isNodeId);
  for (const row of await inBatches("towers", "towers", named, base)) {
    const cell = cellKeyOf(row.cell);
    const { latitude, longitude, site_id, site_name, address, tech } = row;
    for (const id of row.lists ?? []) {
      const held = byList.get(String(id));
      if (held && !held.has(cell)) held.set(cell, { cell, latitude, longitude, site_id, site_name, address, tech });
    }
  }
  const namedNodes = new Set(named);
  const loaded: ListCells[] = [];
  for (const entry of own) {
    const held = byList.get(entry.id)!;
    for (const key of keys) {
      const node = nodeOf.get(key);
      const tower = node ? held.get(node) : undefined;
      if (!held.has(key) && tower) held.set(key, towerOnly(tower, key));
    }
    for (const [cell, place] of held) {
      if (!isNodeId(cell)) continue;
      if (namedNodes.has(cell)) held.set(cell, towerOnly(place, cell));
      else held.delete(cell);
    }
    if (held.size === 0) continue;
    for (const place of held.values()) place.source = entry.label;
    loaded.push({ entry, time: asOfMillis(entry.as_of), cells: held });
  }
  return loaded;
}

function towerOnly(place: CellPlace, cell: string): CellPlace {
  const { azimuth: _azimuth, sector: _sector, ...rest } = place;
  return { ...rest, cell, beamwidth: 360, tower: true };
}

export interface LoadedLists {
  /** Every list of the database, for the list dialogs and notices. */
  lists: ListEntry[];
  /** The loaded lists of each network the records need. */
  byNetwork: Map<string, ListCells[]>;
  /** Why the database could not be read; the returns alone place the cells then. */
  error?: string;
}

const isMarketUnknown = (event: CellEvent, unplaced: string | undefined) => unplaced === "market_unknown" || event.unplaced === "market_unknown";

/** The database's lists and the cells of them that the people's records use. */
export async function loadPlacementLists(people: readonly CellularPerson[], folder: string): Promise<LoadedLists> {
  const cellsOf = new Map<string, Set<string>>();
  for (const person of people) {
    if (person.source) continue;
    if (!cellsOf.has(networkOf(person))) cellsOf.set(networkOf(person), new Set());
    for (const event of person.events)
      for (const ref of event.cells ?? []) {
        const network = cellNetwork(ref, person);
        let cells = cellsOf.get(network);
        if (!cells) cellsOf.set(network, (cells = new Set()));
        // Verizon numbers 3G cells within each market: one of an unknown market could be any market's.
        if (!isMarketUnknown(event, ref.unplaced)) cells.add(ref.cell);
      }
  }
  if (!folder.trim() || cellsOf.size === 0) return { lists: [], byNetwork: new Map() };
  try {
    const lists = await readCellSiteLists(folder);
    const byNetwork = new Map<string, ListCells[]>();
    for (const [network, cells] of cellsOf) {
      const loaded = await loadListCells(folder, network, cells, lists);
      if (loaded.length > 0) byNetwork.set(network, loaded);
    }
    return { lists, byNetwork };
  } catch (error) {
    return { lists: [], byNetwork: new Map(), error: `The cell site database could not be read: ${errorText(error)}` };
  }
}

export interface ContributionOutcome {
  lists: number;
  created: number;
  newPlaces: number;
}

/**
 * Adds the cell lists the case's returns deliver to the database, once per
 * contributing profile, when a folder is set and the database is kept up to
 * date. A failure leaves the database as it was and is not the map's concern.
 */
export async function contributeReturnCells(
  profiles: ReadonlyArray<{ raw: Record<string, unknown> }>,
  settings: Pick<CellSiteDbSettings, "folder" | "maintain">,
): Promise<ContributionOutcome> {
  const outcome = { lists: 0, created: 0, newPlaces: 0 };
  if (!settings.folder.trim() || !settings.maintain) return outcome;
  for (const profile of profiles) {
    const contribution = profile.raw.cell_site_contribution;
    if (!contribution || typeof contribution !== "object") continue;
    const { carrier, label, months, files } = contribution as Record<string, unknown>;
    try {
      const answer = await callDb<unknown>("add_return_cells", { folder: settings.folder, carrier, label, months, files });
      for (const month of Array.isArray(answer) ? answer : []) {
        if (!month || typeof month !== "object") continue;
        const { created, new_places: newPlaces } = month as Record<string, unknown>;
        outcome.lists += 1;
        if (created === true) outcome.created += 1;
        if (typeof newPlaces === "number" && newPlaces > 0) outcome.newPlaces += newPlaces;
      }
    } catch {
      // The return's own places still place its cells.
    }
  }
  return outcome;
}

/** Whether a contribution changed the lists, so they are loaded again. */
export const contributionChanged = (outcome: ContributionOutcome) => outcome.created > 0 || outcome.newPlaces > 0;

// ---------------------------------------------------------------- returns

export interface OtherReturn {
  key: string;
  number: string;
  label: string;
  carrier: string;
  productionDate: string;
  cells: Map<string, CellPlace>;
}

/** Per network, every target's return with the places it gives, by matching cell key. */
export function otherReturnPlaces(people: readonly CellularPerson[]): Map<string, OtherReturn[]> {
  const byNetwork = new Map<string, OtherReturn[]>();
  for (const person of people) {
    if (person.source || person.places.size === 0) continue;
    const cells = new Map<string, CellPlace>();
    for (const [cell, place] of person.places) {
      const key = cellKeyOf(cell);
      if (key && hasCoordinates(place) && !cells.has(key)) cells.set(key, place);
    }
    const entry = {
      key: person.key,
      number: person.number,
      label: person.label,
      carrier: person.carrier,
      productionDate: person.productionDate,
      cells,
    };
    const network = networkOf(person);
    const held = byNetwork.get(network);
    if (held) held.push(entry);
    else byNetwork.set(network, [entry]);
  }
  return byNetwork;
}

export interface BorrowedPlaces {
  places: ReadonlyMap<string, CellPlace>;
  productionDate: string;
}

/** Midnight UTC of a production date. */
const productionMillis = (date: string) => utcMillis(date.slice(0, 10));

/**
 * The places a record's cell is chosen from: the person's own when they
 * place it, else the nearest-produced return of the same network that does,
 * one of the same number first.
 */
export function borrowReturnPlace(person: CellularPerson, network: string, cell: string, time: string, otherReturns: ReadonlyMap<string, readonly OtherReturn[]>): BorrowedPlaces {
  const own = { places: person.places, productionDate: person.productionDate };
  if (hasCoordinates(person.places.get(cell))) return own;
  const key = cellKeyOf(cell);
  const at = utcMillis(time);
  const number = normaliseNumber(person.number);
  const distance = (entry: OtherReturn) => {
    const produced = productionMillis(entry.productionDate);
    return produced === undefined || at === undefined ? Infinity : Math.abs(produced - at);
  };
  let best: OtherReturn | undefined;
  for (const entry of otherReturns.get(network) ?? []) {
    if (entry.key === person.key || !entry.cells.has(key)) continue;
    if (!best) {
      best = entry;
      continue;
    }
    const same = normaliseNumber(entry.number) === number;
    const bestSame = normaliseNumber(best.number) === number;
    if ((same && !bestSame) || (same === bestSame && distance(entry) < distance(best))) best = entry;
  }
  if (!best) return own;
  const place = best.cells.get(key)!;
  const borrowed: CellPlace = {
    ...place,
    cell,
    records_from: { carrier: best.carrier, label: best.label, source: place.source, production: best.productionDate },
  };
  return { places: new Map([[cell, borrowed]]), productionDate: best.productionDate };
}

export interface PlaceChoice {
  place: CellPlace;
  from: "list" | "records";
  label: string;
  listId?: string;
  asOf?: string;
  after: boolean;
  pinned: boolean;
  far: boolean;
}

export interface ChoiceOptions {
  productionDate?: string;
  farUseRecords?: boolean;
}

const utcMonth = (ms: number) => {
  const date = new Date(ms);
  return date.getUTCFullYear() * 12 + date.getUTCMonth();
};

/** Where one cell is placed at one record time, from the lists holding it and the records' own place. */
export function chooseCellPlace(
  cell: string,
  time: string,
  recordPlaces: ReadonlyMap<string, CellPlace>,
  listCells: readonly ListCells[],
  pin: string | undefined,
  options: ChoiceOptions = {},
): PlaceChoice | undefined {
  const key = cellKeyOf(cell);
  const lists = listCells.filter((list) => hasCoordinates(list.cells.get(key)));
  const own = recordPlaces.get(cell);
  const records = hasCoordinates(own) ? own : undefined;
  if (lists.length === 0 && !records) return undefined;
  const at = utcMillis(time);
  const fromRecords = (flags: Partial<PlaceChoice> = {}): PlaceChoice => ({
    place: { ...records!, cell },
    from: "records",
    label: "Records",
    after: false,
    pinned: false,
    far: false,
    ...flags,
  });
  const fromList = (list: ListCells, flags: Partial<PlaceChoice> = {}): PlaceChoice => ({
    place: { ...list.cells.get(key)!, cell },
    from: "list",
    label: monthLabel(list.entry.as_of),
    listId: list.entry.id,
    asOf: list.entry.as_of,
    after: at !== undefined && list.time > at,
    pinned: false,
    far: false,
    ...flags,
  });
  if (pin === "records" && records) return fromRecords({ pinned: true });
  const pinned = pin === undefined ? undefined : lists.find((list) => list.entry.id === pin);
  if (pinned) return fromList(pinned, { pinned: true });
  if (lists.length === 0) return fromRecords();
  if (at === undefined) return fromList(lists[0], { after: false });
  const month = utcMonth(at);
  for (const offset of MONTH_OFFSETS) {
    const ofMonth = lists.filter((list) => utcMonth(list.time) === month + offset);
    if (ofMonth.length === 0) continue;
    const before = ofMonth.filter((list) => list.time <= at);
    const chosen = before.length > 0 ? latest(before) : earliest(ofMonth);
    return fromList(chosen);
  }
  if (records) {
    const production = options.productionDate || records.records_from?.production || "";
    const produced = productionMillis(production);
    if (produced !== undefined && Math.abs(produced - at) <= PRODUCTION_NEAR_MS) return fromRecords();
    if (options.farUseRecords) return fromRecords({ far: true });
  }
  let nearest = lists[0];
  for (const list of lists) {
    const gap = Math.abs(list.time - at);
    const best = Math.abs(nearest.time - at);
    if (gap < best || (gap === best && list.time < nearest.time)) nearest = list;
  }
  return fromList(nearest, { far: true });
}

const latest = (lists: readonly ListCells[]) => lists.reduce((a, b) => (b.time > a.time ? b : a));
const earliest = (lists: readonly ListCells[]) => lists.reduce((a, b) => (b.time < a.time ? b : a));

// ---------------------------------------------------------------- per-person lookups

/** A place as a lookup gives it: the chosen place with how it was chosen. */
export interface ChosenPlace extends CellPlace {
  placed_from?: "list" | "records";
  after?: boolean;
  pinned?: boolean;
  far?: boolean;
}

export interface LookupOptions {
  /** "<network>|<cell key>" to a list id or "records". */
  pins?: ReadonlyMap<string, string>;
  farUseRecords?: boolean;
  towersApart?: ReadonlySet<string>;
}

export const pinKey = (network: string, cell: string) => `${network}|${cellKeyOf(cell)}`;

function chosenPlace(choice: PlaceChoice): ChosenPlace {
  const flags = { placed_from: choice.from, after: choice.after, pinned: choice.pinned, far: choice.far };
  return choice.from === "list" ? { ...choice.place, list: choice.label, list_id: choice.listId, ...flags } : { ...choice.place, ...flags };
}

/**
 * The people with the lookup that places their cells from the loaded lists
 * and the case's returns. A person whose networks no list or other return
 * covers keeps reading its own places.
 */
export function withPlaceLookups(people: readonly CellularPerson[], byNetwork: ReadonlyMap<string, readonly ListCells[]>, options: LookupOptions = {}): CellularPerson[] {
  const others = otherReturnPlaces(people);
  const pins = options.pins ?? new Map<string, string>();
  const networksOf = (person: CellularPerson) => {
    const networks = new Set([networkOf(person)]);
    for (const event of person.events) for (const ref of event.cells ?? []) networks.add(cellNetwork(ref, person));
    return networks;
  };
  const withRaw = people.map((person) => {
    const networks = networksOf(person);
    const listed = [...networks].some((n) => (byNetwork.get(n) ?? []).length > 0);
    const borrowed = !person.source && [...networks].some((n) => (others.get(n) ?? []).some((entry) => entry.key !== person.key && entry.cells.size > 0));
    if (!listed && !borrowed) return { ...person, lookup: undefined, rawLookup: undefined };
    const cache = new Map<string, ChosenPlace | undefined>();
    const rawLookup: PlaceLookup = (cell, time, network) => {
      const n = network ?? networkOf(person);
      const key = `${n}|${cell}|${time}`;
      if (cache.has(key)) return cache.get(key);
      const { places, productionDate } = borrowReturnPlace(person, n, cell, time, others);
      const choice = chooseCellPlace(cell, time, places, byNetwork.get(n) ?? [], pins.get(pinKey(n, cell)), {
        productionDate,
        farUseRecords: options.farUseRecords,
      });
      const place = choice ? chosenPlace(choice) : undefined;
      cache.set(key, place);
      return place;
    };
    return { ...person, rawLookup };
  });
  // Tower keys come from every placed cell of every record, whatever is mapped, so they stay put as records are ticked.
  const placed: CellPlace[] = [];
  for (const person of withRaw) {
    const reader = { places: person.places, lookup: person.rawLookup };
    for (const event of person.events)
      for (const ref of event.cells ?? []) {
        if (!placeableRef(ref)) continue;
        const place = placeOfRef(reader, event, ref);
        if (hasCoordinates(place)) placed.push(place);
      }
  }
  const towers = groupTowers(placed, options.towersApart);
  return withRaw.map((person) => {
    const raw = person.rawLookup;
    if (!raw) return person;
    const keyed = new WeakMap<CellPlace, CellPlace>();
    const lookup: PlaceLookup = (cell, time, network) => {
      const place = raw(cell, time, network);
      if (!hasCoordinates(place)) return place;
      let copy = keyed.get(place);
      if (!copy) {
        const position = positionKey(place);
        keyed.set(place, (copy = { ...place, tower_key: towers.get(position) ?? `at:${position}` }));
      }
      return copy;
    };
    return { ...person, lookup };
  });
}

// ---------------------------------------------------------------- texts

/** How a placed cell's place was found: the list's month, the other return, or the records. */
export function placeLabel(place: ChosenPlace): string {
  let label: string;
  if (place.placed_from === "list" && place.list) label = place.list;
  else if (place.records_from) label = `${carrierName(place.records_from.carrier)} return ${place.records_from.label}`;
  else label = "Records";
  if (place.tower) label += " (tower only)";
  if (place.pinned) label += " (chosen)";
  if (place.far) label += " (far)";
  return label;
}

export function borrowedNote(place: CellPlace): string {
  const from = place.records_from;
  if (!from) return "";
  const carrier = carrierName(from.carrier);
  return (
    `No ${carrier} cell site list from three months before this record to two months after holds this cell, and this ` +
    `record's own return gives no place for it. Placed from the ${carrier} return for ${from.label}` +
    `${from.source ? ` (${from.source})` : ""}${from.production ? `, produced ${from.production}` : ""}: ` +
    `${carrier}'s own location for the cell as of that production.`
  );
}

export function farNote(place: ChosenPlace): string {
  if (!place.far) return "";
  const how =
    place.placed_from === "list"
      ? "placed from the nearest list in time. Cell Site Review lists these cells, with Use Records for All"
      : "placed from the return's own location, as Use Records for All in Cell Site Review chose";
  return `No list from three months before this record to two months after holds this cell, and no return produced within 60 days of it gives its place: ${how}.`;
}

export const AFTER_TITLE = "No list dated before this record holds the cell: the nearest one after it is used.";
export const OWN_LOCATIONS_TITLE = "The return's own locations: no list in the database holds this cell";

export interface TowerListValue {
  value: string;
  /** A list dated after the record placed it. */
  after: boolean;
  title?: string;
}

/** The Tower List column: where the record's first placeable cell was placed from. */
export function towerListValue(person: CellularPerson, event: CellEvent): TowerListValue {
  const ref = (event.cells ?? []).find(placeableRef);
  const place = ref ? (placeOfRef(person, event, ref) as ChosenPlace | undefined) : undefined;
  if (!hasCoordinates(place)) return { value: "Not in any list", after: false };
  const value = placeLabel(place);
  if (place.placed_from === "list" && place.after) return { value, after: true, title: AFTER_TITLE };
  if (place.placed_from !== "list" && !place.records_from) return { value, after: false, title: OWN_LOCATIONS_TITLE };
  return { value, after: false };
}

/** Where a place came from, as the reports say it. */
export function placeProvenance(place: ChosenPlace, network: string): string {
  const carrier = carrierName(network);
  if (place.placed_from === "list" && place.list) return `${carrier} list ${place.list}`;
  const from = place.records_from;
  if (from)
    return (
      `${carrierName(from.carrier)} return for ${from.label}'s own locations${from.source ? `, ${from.source}` : ""}` +
      `${from.production ? `, produced ${from.production}` : ""}; no ${carrier} list in the database holds it`
    );
  return `${carrier} return's own locations`;
}
