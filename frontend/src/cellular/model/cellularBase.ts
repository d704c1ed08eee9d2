// What every cellular module shares: the record and place shapes as the
// parse result gives them, the carriers, the phone-number forms and the
// reading of UTC times. The view-independent model on top of these is
// cellularRecords.ts, which re-exports them.

export interface CellRef {
  cell: string;
  /** Carrier key of the cell's network when the record's MCC/MNC name one. */
  network?: string;
  /** UTC time the cell was first used. */
  at?: string;
  /** Time on tower, seconds. */
  tot?: number;
  unplaced?: string;
}

export interface CellFix {
  latitude?: number;
  longitude?: number;
  accuracy?: number;
  confidence?: string;
  method?: string;
  accuracy_text?: string;
}

export interface FoldedCopy {
  file: string;
  item: number | string;
  kind: string;
}

export interface OtherFrom {
  carrier: string;
  id: string;
  duration?: number;
  /** Seconds the toll record starts after this record; left out when 0. */
  offset?: number;
}

export interface NamesOtherFor {
  carrier: string;
  id: string;
  offset?: number;
}

export interface PossibleOther {
  carrier: string;
  id: string;
  other: string;
  duration?: number;
  offset: number;
}

export interface PossiblyFor {
  carrier: string;
  id: string;
  duration?: number;
  offset: number;
}

export type CellEventKind = "voice" | "sms" | "mms" | "data" | "ta" | "location" | "point";

export interface CellEvent {
  id: string;
  kind: CellEventKind | string;
  direction?: string;
  start?: string;
  duration?: number;
  seizure?: number;
  other?: string;
  imsi?: string;
  cells?: CellRef[];
  ta?: number;
  ta_metres?: number;
  ta_zero?: boolean;
  network?: string;
  /** The carrier of the return the record came from, where it is not the person's (a tower dump's device seen on several carriers). */
  carrier?: string;
  fix?: CellFix;
  ims?: boolean;
  apn?: string;
  voicemail?: unknown;
  email?: unknown;
  legs?: number;
  rollover?: boolean;
  unplaced?: string;
  charging_id?: string;
  bytes_up?: number;
  bytes_down?: number;
  map_basis?: { rule?: string; hours_back?: number };
  features?: string[];
  ips?: string[];
  nat?: Array<{ public?: string; ports?: string }>;
  file?: string;
  item?: number | string;
  items?: Array<number | string>;
  also?: FoldedCopy[];
  label?: string;
  details?: Array<{ label: string; value: string }>;
  rating?: string;
  ratingNote?: string;
  database?: string;
  flockRead?: unknown;
  other_from?: OtherFrom;
  names_other_for?: NamesOtherFor[];
  possible_others?: PossibleOther[];
  possibly_for?: PossiblyFor[];
  [field: string]: unknown;
}

export interface CellPlace {
  cell: string;
  latitude?: number;
  longitude?: number;
  azimuth?: number;
  beamwidth?: number;
  site_id?: string;
  site_name?: string;
  address?: string;
  tech?: string;
  sector?: string;
  /** Only the tower, not the sector, is known. */
  tower?: boolean;
  source?: string;
  list?: string;
  list_id?: string;
  records_from?: { carrier: string; label: string; source?: string; production?: string };
  tower_key?: string;
  [field: string]: unknown;
}

/** Where a cell stood at a time, as the placement chooses it; network is the cell's when the record names one. */
export type PlaceLookup = (cell: string, time: string, network?: string) => CellPlace | undefined;

export interface LocationSource {
  profileKey: string;
  provider: string;
  account: string;
  rated: boolean;
}

export interface CellularPerson {
  key: string;
  label: string;
  carrier: string;
  network: string;
  color: string;
  events: CellEvent[];
  places: Map<string, CellPlace>;
  productionDate: string;
  number: string;
  /** The IMSI its return names, for records that name none of their own. */
  imsi?: string;
  source?: LocationSource;
  lookup?: PlaceLookup;
  rawLookup?: PlaceLookup;
}

export const CARRIER_NAMES: Readonly<Record<string, string>> = {
  att: "AT&T",
  tmobile: "T-Mobile",
  verizon: "Verizon",
  sprint: "Sprint",
  dish: "Dish",
  uscellular: "UScellular",
  boost: "Boost Mobile",
  digicel: "Digicel",
  flow: "Flow",
};

/** The networks whose cell-site lists place cells. */
export const KNOWN_NETWORKS: ReadonlySet<string> = new Set(["att", "tmobile", "verizon", "dish", "digicel", "flow"]);

export const CARRIER_COLOURS: Readonly<Record<string, string>> = {
  att: "#1d4ed8",
  tmobile: "#15803d",
  verizon: "#b91c1c",
  dish: "#7c3aed",
  digicel: "#c2410c",
  flow: "#6d28d9",
};

export const carrierName = (carrier: string): string => CARRIER_NAMES[carrier] ?? carrier;

/** Boost Mobile rides on Dish's network. */
export const carrierNetwork = (carrier: string): string => (carrier === "boost" ? "dish" : carrier);

/** The carrier whose record this is: the return's it came from, else the person's. */
export const recordCarrier = (person: Pick<CellularPerson, "carrier">, event: Pick<CellEvent, "carrier">): string =>
  typeof event.carrier === "string" && event.carrier !== "" ? event.carrier : person.carrier;

export const networkOf = (person: Pick<CellularPerson, "network" | "carrier">): string => person.network || person.carrier;

/** The network that places a cell: the one the record names when known, else the person's. */
export function cellNetwork(ref: Pick<CellRef, "network">, person: Pick<CellularPerson, "network" | "carrier">): string {
  return ref.network && KNOWN_NETWORKS.has(ref.network) ? ref.network : networkOf(person);
}

/** Digits only; a ten-digit number gains its leading 1. */
export function normaliseNumber(text: unknown): string {
  const digits = String(text ?? "").replace(/\D/g, "");
  return digits.length === 10 ? `1${digits}` : digits;
}

/** (555) 123-4567 for a North American number; anything else as it stands. */
export function formatNumber(text: unknown): string {
  const value = String(text ?? "");
  const digits = normaliseNumber(value);
  if (digits.length !== 11 || !digits.startsWith("1")) return value;
  return `(${digits.slice(1, 4)}) ${digits.slice(4, 7)}-${digits.slice(7)}`;
}

/** Milliseconds since the epoch of a UTC time text, or undefined when it cannot be read. */
export function utcMillis(text: unknown): number | undefined {
  if (typeof text !== "string" || text.trim() === "") return undefined;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : undefined;
}

/**
 * Orders two UTC time texts by the moment they name: the texts differ in
 * precision and offset form ("…T10:00:00Z", "…T10:00:00.5Z", "+00:00"), so
 * only the parsed time orders them, and the text breaks ties. A time that
 * cannot be read comes after every readable one.
 */
export function compareUtc(a: string | undefined, b: string | undefined): number {
  const x = utcMillis(a);
  const y = utcMillis(b);
  if (x !== undefined && y !== undefined && x !== y) return x - y;
  if (x === undefined && y !== undefined) return 1;
  if (y === undefined && x !== undefined) return -1;
  return textOrder(a ?? "", b ?? "");
}

export const textOrder = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

export const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export const hasCoordinates = (place: CellPlace | undefined): place is CellPlace & { latitude: number; longitude: number } =>
  place !== undefined && isFiniteNumber(place.latitude) && isFiniteNumber(place.longitude);

/** A toll record: the other customer's leg of a call, from a warrant or a subpoena return. */
export const isTollRecord = (event: Pick<CellEvent, "unplaced">): boolean => event.unplaced === "toll_record" || event.unplaced === "subpoena_toll";
