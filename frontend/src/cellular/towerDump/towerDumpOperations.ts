// The case's tower-dump operations, kept in case-scoped storage so they travel
// with the saved case: each operation names its store (which the back end
// fills and the save copies into the case) and keeps the summary card the
// sidebar shows without asking the back end.
import { parseDateText, wallTimeInZone } from "../../model/dateText";
import { zoneShortName } from "../../model/zones";
import { invokeCommand } from "../../shell";
import { caseStore } from "../../storage/caseStore";

export const TOWER_DUMP_KEY = "zarvodesk.tower-dump.v1";
const OPERATIONS_KEY = `${TOWER_DUMP_KEY}:operations`;
/** The case's first operation keeps the family's bare keys. */
export const FIRST_OPERATION = "first";

const operationKey = (id: string) => (id === FIRST_OPERATION ? TOWER_DUMP_KEY : `${TOWER_DUMP_KEY}:op:${id}`);
const cardKey = (id: string) => `${operationKey(id)}:card`;
export const placesKey = (id: string) => `${operationKey(id)}:places`;

/** What the sidebar shows of an operation; files and records are null while a reading has not told them. */
export interface TowerDumpCard {
  carriers: string[];
  from: string;
  to: string;
  files: number | null;
  records: number | null;
  locations: number;
}

export interface TowerDumpOperation {
  id: string;
  store: string;
  card: TowerDumpCard | null;
}

/** The members of a store's description that the card is made from. */
export interface TowerDumpDescription {
  files?: { carrier?: unknown; kind?: unknown }[];
  sections?: { carrier?: unknown; from_utc?: unknown; to_utc?: unknown }[];
  locations?: Array<{ latitude?: unknown; longitude?: unknown }>;
  totals?: { records?: unknown };
}

function parsedObject(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function operationIds(): string[] {
  let listed: unknown = [];
  try {
    listed = JSON.parse(caseStore.get(OPERATIONS_KEY) ?? "[]");
  } catch {
    listed = [];
  }
  const ids = Array.isArray(listed) ? listed.filter((id): id is string => typeof id === "string" && id !== "") : [];
  // A case whose first operation came without the list still has it.
  if (!ids.includes(FIRST_OPERATION) && caseStore.get(TOWER_DUMP_KEY) !== null) ids.unshift(FIRST_OPERATION);
  return [...new Set(ids)];
}

const count = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

function cardFrom(value: Record<string, unknown> | null): TowerDumpCard | null {
  if (!value) return null;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    carriers: Array.isArray(value.carriers) ? value.carriers.filter((c): c is string => typeof c === "string") : [],
    from: text(value.from),
    to: text(value.to),
    files: count(value.files),
    records: count(value.records),
    locations: count(value.locations) ?? 0,
  };
}

/** The case's operations in the order they were made; an entry without a store is not one. */
export function towerDumpOperations(): TowerDumpOperation[] {
  const found: TowerDumpOperation[] = [];
  for (const id of operationIds()) {
    const entry = parsedObject(caseStore.get(operationKey(id)));
    if (!entry || typeof entry.store !== "string" || entry.store === "") continue;
    found.push({ id, store: entry.store, card: cardFrom(parsedObject(caseStore.get(cardKey(id)))) });
  }
  return found;
}

export const hasTowerDumps = (): boolean => towerDumpOperations().length > 0;

/** The site a position stands for: cells within about a metre are one site. */
export const siteKey = (at: { latitude: number; longitude: number }) => `${at.latitude.toFixed(5)},${at.longitude.toFixed(5)}`;

/** How many places the operation's window keeps, or null before it kept any. */
function keptPlaceCount(id: string): number | null {
  try {
    const value: unknown = JSON.parse(caseStore.get(placesKey(id)) ?? "null");
    return Array.isArray(value) ? value.length : null;
  } catch {
    return null;
  }
}

/**
 * The card of a store's description: its carriers in the order first read, its
 * first and last record, its counts; the locations are the sites the dumps
 * place their cells at, as the window first gives them.
 */
export function cardOfDescription(description: TowerDumpDescription): TowerDumpCard {
  const carriers: string[] = [];
  const sections = Array.isArray(description.sections) ? description.sections : [];
  const files = Array.isArray(description.files) ? description.files : [];
  for (const item of [...sections, ...files]) {
    if (typeof item?.carrier === "string" && item.carrier !== "" && !carriers.includes(item.carrier)) carriers.push(item.carrier);
  }
  const times = (key: "from_utc" | "to_utc") =>
    sections
      .map((s) => s?.[key])
      .filter((t): t is string => typeof t === "string" && t !== "")
      .sort();
  return {
    carriers,
    from: times("from_utc")[0] ?? "",
    to: times("to_utc").at(-1) ?? "",
    files: files.length,
    records: count(description.totals?.records) ?? 0,
    locations: Array.isArray(description.locations)
      ? new Set(
          description.locations.filter((l) => typeof l?.latitude === "number" && typeof l.longitude === "number").map((l) => siteKey(l as { latitude: number; longitude: number })),
        ).size
      : 0,
  };
}

/** Sent on the page when a card was kept, so that the sidebar shows it. */
export const TOWER_DUMP_CARD_KEPT = "zarvo:tower-dump-card-kept";

export function keepCard(id: string, card: TowerDumpCard): void {
  caseStore.set(cardKey(id), JSON.stringify(card));
  window.dispatchEvent(new Event(TOWER_DUMP_CARD_KEPT));
}

/** A new operation with a store of its own (the back end makes the file at its first reading). */
export async function newOperation(): Promise<TowerDumpOperation> {
  const store = await invokeCommand<unknown>("tower_dump", { action: "new_store", args: {} });
  if (typeof store !== "string" || store === "") throw new Error("Zarvo did not name a store for the tower dump.");
  const ids = operationIds();
  const base = `op-${Date.now().toString(36)}`;
  let id = ids.length === 0 ? FIRST_OPERATION : base;
  for (let n = 2; ids.includes(id); n++) id = `${base}-${n}`;
  caseStore.set(operationKey(id), JSON.stringify({ store }));
  caseStore.set(OPERATIONS_KEY, JSON.stringify([...ids, id]));
  return { id, store, card: null };
}

/** Removes an operation's entries from the case (its store file stays for the clean-up of store copies). */
export function deleteOperation(id: string): void {
  for (const key of [operationKey(id), cardKey(id), placesKey(id)]) caseStore.remove(key);
  const rest = operationIds().filter((other) => other !== id);
  if (rest.length > 0) caseStore.set(OPERATIONS_KEY, JSON.stringify(rest));
  else caseStore.remove(OPERATIONS_KEY);
}

/** Asks the back end what the store holds and keeps the card of it. */
export async function describeOperation(operation: TowerDumpOperation): Promise<TowerDumpCard> {
  const description = await invokeCommand<TowerDumpDescription>("tower_dump", { action: "describe", args: { store: operation.store } });
  // Once the window kept its places (those of the dumps, the database's and the user's own), the card counts those.
  const card = { ...cardOfDescription(description ?? {}), ...withPlaces(operation.id) };
  keepCard(operation.id, card);
  return card;
}

const withPlaces = (id: string) => {
  const places = keptPlaceCount(id);
  return places === null ? {} : { locations: places };
};

/** The card counting the places the window keeps now. */
export function keepCardPlaces(id: string): void {
  const card = cardFrom(parsedObject(caseStore.get(cardKey(id))));
  if (card) keepCard(id, { ...card, ...withPlaces(id) });
}

const CARRIER_NAMES: Record<string, string> = { att: "AT&T", tmobile: "T-Mobile", verizon: "Verizon" };

export const carrierName = (carrier: string) => CARRIER_NAMES[carrier] ?? carrier;

/** The carriers of a card as the sidebar names them, or `none` when no carrier is known yet. */
export function carriersText(card: TowerDumpCard | null, none: string): string {
  return card && card.carriers.length > 0 ? card.carriers.map(carrierName).join(", ") : none;
}

/** 'MM/DD/YYYY h:mm AM ZONE' in the case zone; the text as stored when it does not read, "-" when empty. */
export function cardTime(value: string, zone: string): string {
  const text = value.trim();
  if (!text) return "-";
  const ms = parseDateText(text);
  if (Number.isNaN(ms)) return text;
  const shown = wallTimeInZone(ms, zone) ? zone : "UTC";
  const wall = wallTimeInZone(ms, shown);
  if (!wall) return text;
  const pad = (n: number) => String(n).padStart(2, "0");
  const hour = wall.hour % 12 === 0 ? 12 : wall.hour % 12;
  const name = zoneShortName(ms, shown) ?? shown;
  return `${pad(wall.month)}/${pad(wall.day)}/${wall.year} ${hour}:${pad(wall.minute)} ${wall.hour < 12 ? "AM" : "PM"} ${name}`;
}

const plural = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** "{files} file(s) · {records} record(s) · {locations} location(s)", or "Reading…" for the unknown counts. */
export function countsText(card: TowerDumpCard | null): string {
  const locations = plural(card?.locations ?? 0, "location", "locations");
  if (!card || card.files === null || card.records === null) return `Reading… · ${locations}`;
  return `${plural(card.files, "file", "files")} · ${plural(card.records, "record", "records")} · ${locations}`;
}
