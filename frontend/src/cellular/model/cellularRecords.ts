// The cellular analysis's model of carriers' records: a profile becomes a
// person with its records, cells get their names and technologies, and the
// rules say which records can be placed on a map and how a record is
// explained. It holds no state; the only command it reaches is the reading
// of a profile's record store.

import { readWholeRecordStore } from "../../model/storeReading";
import { recordStoreRef } from "../../model/recordStores";
import type { Profile } from "../../model/types";
import {
  carrierName,
  carrierNetwork,
  cellNetwork,
  recordCarrier,
  compareUtc,
  formatNumber,
  hasCoordinates,
  isFiniteNumber,
  isTollRecord,
  KNOWN_NETWORKS,
  normaliseNumber,
  textOrder,
  utcMillis,
  type CellEvent,
  type CellPlace,
  type CellRef,
  type CellularPerson,
  type PlaceLookup,
} from "./cellularBase";
import { METRES_PER_MILE } from "./cellGeometry";
import { foldSubpoenaTolls, namesOtherText, otherFromNote, possibleMatchText } from "./tollPairing";

export * from "./cellularBase";

export const KIND_LABELS: Readonly<Record<string, string>> = {
  voice: "Voice",
  sms: "SMS",
  mms: "MMS",
  data: "Data",
  ta: "Timing Advance",
  location: "Precision Location",
  point: "Location",
};

/** The callouts' Type column. */
export const KIND_SHORT_LABELS: Readonly<Record<string, string>> = { ...KIND_LABELS, ta: "Signaling", location: "Location" };

/** Lines of text in exports. */
export const KIND_LINE_LABELS: Readonly<Record<string, string>> = { ...KIND_LABELS, voice: "Voice Call", data: "Data Session" };

export const UNPLACED_TEXTS: Readonly<Record<string, string>> = {
  no_cell: "No cell site in the record.",
  wifi_call: "Wi-Fi call: the carrier keeps no cell site for it.",
  tmobile_5g_unrecorded: "5G cell site not recorded: a 5G cell site carried this record, but T-Mobile did not record which one (its LAC is in the 61000-61999 block).",
  wifi_cell: "Wi-Fi: no cell site.",
  no_coordinates: "Its cell site is not in the records or in any cell site list.",
  roaming: "Served by another carrier's network (roaming): no cell site location.",
  ims: "IMS session: never mapped.",
  rollover_first_cell: "Rollover session: its first cell is carried over from the session that hit the time cap.",
  toll_record: "Toll record: the other AT&T customer's leg of the call, with no cell site (the warrant covers the target's device).",
  other_party_leg: "The other party's leg of the call: no cell site for the target.",
  subpoena_toll: "Toll record from a subpoena return: AT&T gives no cell sites in it.",
  unknown_radius: "No accuracy radius given.",
  not_in_index: "The cell is not in any cell list.",
  market_unknown:
    "A 3G cell whose market the return's cell site lists don't give: Verizon numbers 3G switches and cells within each market, so it could be another market's cell of the same number.",
  charging_id_early:
    "This Charging ID first appears within 48 hours of the start of the records, so it may have begun before them. Its first event, and the eNodeBs it used before the records start, may not be in this return.",
  no_data_exchanged: "0 MB: no data was exchanged with the cell site, so its use cannot be confirmed.",
  charging_id_repeat: "A later event of its Charging ID on an eNodeB the Charging ID already used: not a new use of the tower.",
};

export const ZERO_BYTE_TEXT = "Data session with 0 bytes up or down: not mapped.";
export const FLOW_MINUTE_TEXT = "Time ends on :00: unreliable for now";
export const TA_ZERO_TEXT = "TA 0: may be unreliable";

export const unplacedText = (key: string): string => UNPLACED_TEXTS[key] ?? key;

export const TA_STEP_METRES: Readonly<Record<string, number>> = { "4G": 78.07, "5G": 39.04 };

/** The largest LTE cell id (28 bits); anything above it is a 5G NR cell. */
const LTE_MAX = 268435455;
const NODE_ID = /^(enb|gnb):\s*(\d+)$/i;

export const recordKey = (person: Pick<CellularPerson, "key">, event: Pick<CellEvent, "id">): string => `${person.key}|${event.id}`;

// ---------------------------------------------------------------- people

const asText = (value: unknown): string => (value === undefined || value === null ? "" : String(value));
const firstText = (...values: unknown[]): string => {
  for (const value of values) {
    const text = asText(value).trim();
    if (text) return text;
  }
  return "";
};
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** A record as the model keeps it: an object with an id and a kind; anything else is left out. */
function eventOf(value: unknown): CellEvent | undefined {
  if (!isObject(value)) return undefined;
  const id = asText(value.id);
  const kind = asText(value.kind);
  if (!id || !kind) return undefined;
  const cells = Array.isArray(value.cells) ? value.cells.filter(isObject).map((ref) => ({ ...ref, cell: asText(ref.cell) }) as CellRef) : undefined;
  return { ...value, id, kind, ...(cells ? { cells } : {}) } as CellEvent;
}

/** Records in time order (the moment, then the text), then by id. */
export function compareEvents(a: CellEvent, b: CellEvent): number {
  return compareUtc(a.start, b.start) || textOrder(a.id, b.id);
}

function placesOf(index: unknown): Map<string, CellPlace> {
  const places = new Map<string, CellPlace>();
  if (!Array.isArray(index)) return places;
  for (const entry of index) {
    if (!isObject(entry)) continue;
    const cell = asText(entry.cell);
    if (cell && !places.has(cell)) places.set(cell, { ...entry, cell } as CellPlace);
  }
  return places;
}

/** A carrier profile as a person of the cellular analysis, its records read whole from its store when it names one. */
export async function loadCellularPerson(profile: Profile, color: string): Promise<CellularPerson> {
  const raw = profile.raw;
  const store = recordStoreRef(raw, "cell_events");
  const rows: unknown[] = store ? (await readWholeRecordStore(store)).rows.map((row) => row.record) : Array.isArray(raw.cell_events) ? raw.cell_events : [];
  const events = rows.map(eventOf).filter((e): e is CellEvent => e !== undefined);
  events.sort(compareEvents);
  const carrier = profile.provider === "tdas" ? firstText(raw.carrier) : profile.provider;
  const cellularReturn = isObject(raw.cellular_return) ? raw.cellular_return : {};
  return {
    key: profile.id,
    label: firstText(raw.phone_label, profile.displayName, profile.id),
    carrier,
    network: firstText(raw.cell_network, carrier),
    color,
    events: [...foldSubpoenaTolls(events)],
    places: placesOf(raw.cell_index),
    productionDate: firstText(raw.carrier_cells_as_of, cellularReturn.production_date),
    number: asText(raw.phone_number),
    ...(firstText(raw.imsi) ? { imsi: firstText(raw.imsi) } : {}),
  };
}

/** Keys made unique: a taken key becomes "<carrier>:<key>", then "<carrier>:<key>:<n>" from 2. */
export function uniquePersonKeys(people: readonly CellularPerson[]): CellularPerson[] {
  const taken = new Set<string>();
  return people.map((person) => {
    let key = person.key;
    if (taken.has(key)) {
      const base = `${person.carrier}:${person.key}`;
      key = base;
      for (let n = 2; taken.has(key); n++) key = `${base}:${n}`;
    }
    taken.add(key);
    return key === person.key ? person : { ...person, key };
  });
}

// ---------------------------------------------------------------- networks

/** The known networks other than the person's own that the record's cells name, joined "/". */
export function roamingNetworks(person: CellularPerson, event: CellEvent): string {
  if (person.source) return "";
  const own = carrierNetwork(recordCarrier(person, event));
  const networks = new Set<string>();
  for (const ref of event.cells ?? []) if (ref.network && KNOWN_NETWORKS.has(ref.network) && ref.network !== own) networks.add(ref.network);
  return [...networks].join("/");
}

export function carrierText(person: CellularPerson, event: CellEvent): string {
  const roaming = roamingNetworks(person, event);
  const own = carrierName(recordCarrier(person, event));
  return roaming ? `${own} on ${roaming.split("/").map(carrierName).join("/")}` : own;
}

export function roamingExplanation(person: CellularPerson, event: CellEvent): string {
  const roaming = roamingNetworks(person, event);
  if (!roaming) return "";
  const nets = roaming.split("/").map(carrierName).join(" and ");
  return `${carrierName(recordCarrier(person, event))}'s record gives the cell's MCC and MNC as ${nets}'s network, so the cell is ${nets}'s and is placed from ${nets}'s cell site lists.`;
}

// ---------------------------------------------------------------- cells

/** The technology named by a place's tech text, or "" when it names none. */
function techOfText(value: unknown): string | undefined {
  const tech = asText(value).trim().toUpperCase();
  if (!tech) return undefined;
  if (tech === "UNKNOWN" || tech === "ROAMING") return "";
  if (tech === "2G/3G") return tech;
  if (tech === "NR" || tech.includes("5G")) return "5G";
  if (tech === "4G" || tech.includes("LTE")) return "4G";
  if (["3G", "CDMA", "UMTS", "EVDO"].includes(tech)) return "3G";
  if (tech === "2G" || tech === "GSM") return "2G";
  return undefined;
}

const isDigits = (text: string) => /^\d+$/.test(text);
const isNrId = (digits: string) => digits.length === 11 || BigInt(digits) > BigInt(LTE_MAX);

/** 5G ids split into node and cell by a width that differs per carrier; Dish's labels use the common 1024. */
const nrLabelWidth = (carrier: string) => (carrier === "tmobile" ? 4096n : carrier === "verizon" ? 16384n : 1024n);

export function cellLabel(cell: string, place?: Pick<CellPlace, "tech">, carrier = "att"): string {
  const node = NODE_ID.exec(cell.trim());
  if (node) return `${node[1].toLowerCase() === "enb" ? "eNodeB" : "gNodeB"} ${node[2]}`;
  if (!isDigits(cell)) return cell;
  const n = BigInt(cell);
  const width = isNrId(cell) || techOfText(place?.tech) === "5G" ? nrLabelWidth(carrier) : 256n;
  return `${n / width}-${n % width}`;
}

export function cellTech(cell: string, place?: Pick<CellPlace, "tech">, carrier = "att"): string {
  const tech = techOfText(place?.tech);
  if (tech !== undefined) return tech;
  const node = NODE_ID.exec(cell.trim());
  if (node) return node[1].toLowerCase() === "gnb" ? "5G" : "4G";
  if (isDigits(cell)) return isNrId(cell) ? "5G" : "4G";
  return carrier === "verizon" ? "3G" : "";
}

/** The place the person's placement gives a cell of a record, or the return's own. */
export function placeOfRef(person: Pick<CellularPerson, "places" | "lookup">, event: CellEvent, ref: CellRef): CellPlace | undefined {
  if (!person.lookup) return person.places.get(ref.cell);
  return person.lookup(ref.cell, ref.at ?? event.start ?? "", ref.network && KNOWN_NETWORKS.has(ref.network) ? ref.network : undefined);
}

/** The record's Tech text: its cells' techs, a repeat left out; else the record's own radio when it names one. */
export function recordTechText(person: CellularPerson, event: CellEvent): string {
  const techs: string[] = [];
  for (const ref of event.cells ?? []) {
    const tech = cellTech(ref.cell, placeOfRef(person, event, ref), recordCarrier(person, event));
    if (tech && tech !== techs[techs.length - 1]) techs.push(tech);
  }
  if (techs.length > 0) return techs.join(" → ");
  return ["5G", "4G", "3G", "Wi-Fi"].includes(asText(event.network)) ? asText(event.network) : "";
}

/** The distance band of a timing-advance record, in metres from the tower. */
export function taBand(event: CellEvent): { inner: number; outer: number } | undefined {
  if (event.kind !== "ta") return undefined;
  const step = TA_STEP_METRES[asText(event.network)] ?? TA_STEP_METRES["4G"];
  const inner = isFiniteNumber(event.ta_metres) ? event.ta_metres : isFiniteNumber(event.ta) ? event.ta * step : undefined;
  return inner === undefined ? undefined : { inner, outer: inner + step };
}

// ---------------------------------------------------------------- texts

export const milesText = (metres: unknown): string => (isFiniteNumber(metres) ? `${(metres / METRES_PER_MILE).toFixed(2)} mi` : "");

export function durationText(seconds: unknown, style: "seconds" | "mmss"): string {
  if (!isFiniteNumber(seconds)) return "";
  if (style === "seconds") return `${seconds.toLocaleString()} s`;
  return `${Math.floor(seconds / 60)}:${String(Math.abs(seconds % 60)).padStart(2, "0")}`;
}

export function durationShort(seconds: number): string {
  const whole = Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0));
  const parts = [
    [Math.floor(whole / 3600), "hr"],
    [Math.floor((whole % 3600) / 60), "min"],
    [whole % 60, "sec"],
  ] as const;
  const shown = parts.filter(([n]) => n > 0).map(([n, unit]) => `${n}${unit}`);
  return shown.length > 0 ? shown.join(" ") : "0sec";
}

export const durationWords = (seconds: unknown): string => (isFiniteNumber(seconds) ? durationShort(seconds) : "");

/** A number as shown, with its name when names are shown (names keyed by the normalised number). */
export function numberText(number: unknown, names?: ReadonlyMap<string, string>): string {
  const formatted = formatNumber(number);
  const name = names?.get(normaliseNumber(number));
  return name ? `${formatted} (${name})` : formatted;
}

export function directionText(event: CellEvent): string {
  if (["data", "ta", "location", "point"].includes(event.kind)) return "";
  return event.direction === "outgoing" ? "Outgoing" : event.direction === "incoming" ? "Incoming" : event.direction === "self" ? "To self" : "";
}

// ---------------------------------------------------------------- placing

export const placeableRef = (ref: CellRef): boolean => !ref.unplaced || ref.unplaced === "no_coordinates";

const zero = (value: unknown) => value !== undefined && value !== null && value !== "" && Number(value) === 0;

/** A data session that moved nothing one way: its cell use cannot be confirmed. */
export const isZeroByteData = (event: CellEvent): boolean => event.kind === "data" && event.ims !== true && (zero(event.bytes_up) || zero(event.bytes_down));

export type Handovers = "start" | "all";

export interface PlacedCell {
  ref: CellRef;
  place: CellPlace & { latitude: number; longitude: number };
  order: number;
}

/** The record's cells that have a place with coordinates: the picked ones, else the first or every cell. */
export function placedCells(event: CellEvent, places: ReadonlyMap<string, CellPlace>, handovers: Handovers, lookup?: PlaceLookup, picks?: readonly number[]): PlacedCell[] {
  if (event.ims === true || event.kind === "location" || isZeroByteData(event)) return [];
  const cells = event.cells ?? [];
  const indexes = picks ?? (handovers === "start" ? (cells.length > 0 ? [0] : []) : cells.map((_, i) => i));
  const placed: PlacedCell[] = [];
  for (const order of indexes) {
    const ref = cells[order];
    if (!ref || !placeableRef(ref)) continue;
    const place = placeOfRef({ places: places as Map<string, CellPlace>, lookup }, event, ref);
    if (hasCoordinates(place)) placed.push({ ref, place, order });
  }
  return placed;
}

/** Placeable cells of a record that nothing places. */
export function cellsNotFound(person: CellularPerson, event: CellEvent): string[] {
  if (event.ims === true || event.kind === "location" || event.kind === "point" || isZeroByteData(event)) return [];
  const missing = new Set<string>();
  for (const ref of event.cells ?? []) if (placeableRef(ref) && !hasCoordinates(placeOfRef(person, event, ref))) missing.add(ref.cell);
  return [...missing];
}

export function unplacedReason(event: CellEvent): string | undefined {
  if (event.ims === true) return UNPLACED_TEXTS.ims;
  if (isZeroByteData(event)) return ZERO_BYTE_TEXT;
  if (event.unplaced) return unplacedText(event.unplaced);
  const cells = event.cells ?? [];
  if (cells.length > 0 && cells.every((ref) => ref.unplaced)) return unplacedText(cells[0].unplaced!);
  return undefined;
}

const fixHasPosition = (event: CellEvent) => isFiniteNumber(event.fix?.latitude) && isFiniteNumber(event.fix?.longitude);

export function mappable(person: CellularPerson, event: CellEvent): boolean {
  if (event.ims === true) return false;
  if (event.kind === "location") return fixHasPosition(event) && isFiniteNumber(event.fix?.accuracy);
  if (event.kind === "point") return fixHasPosition(event);
  return placedCells(event, person.places, "all", person.lookup).length > 0;
}

export interface Caution {
  kind: "unreachable" | "abnormal";
  note: string;
}

/** Records a T-Mobile return flags as doubtful for mapping. */
export function cautionOf(event: CellEvent): Caution | undefined {
  const features = event.features ?? [];
  for (const feature of features) {
    const match = /^Service\s+(.*)$/i.exec(feature.trim());
    if (!match) continue;
    const codes = match[1].split(/[\s,;/]+/).map((code) => code.toUpperCase().replace(/^0+(?=.)/, ""));
    if (codes.includes("2B")) return { kind: "unreachable", note: "Service Code 2B - Phone not reachable. Use caution when mapping this record." };
  }
  if (
    event.kind === "voice" &&
    event.direction === "incoming" &&
    (event.duration === undefined || event.duration === null) &&
    features.some((feature) => /abnormal/i.test(feature))
  )
    return { kind: "abnormal", note: "Incoming / Abnormal / Null Duration. Use caution when mapping this record." };
  return undefined;
}

/** Flow data sessions dated on the whole minute carry a time Flow's systems rounded. */
export const flowOnTheMinute = (person: CellularPerson, event: CellEvent): boolean =>
  person.carrier === "flow" && !person.source && event.kind === "data" && /:00(\.0+)?Z$/.test(asText(event.start));

/** Mapped by "map all" actions: mappable and not flagged as doubtful. */
export const mappableByDefault = (person: CellularPerson, event: CellEvent): boolean =>
  mappable(person, event) && !(recordCarrier(person, event) === "tmobile" && cautionOf(event)) && !flowOnTheMinute(person, event);

/** Not mappable, yet worth ticking into the Not Mapped callout. */
export function notMappedEligible(person: CellularPerson, event: CellEvent): boolean {
  if (mappable(person, event)) return false;
  return event.kind === "sms" || event.kind === "mms" || event.unplaced === "wifi_call" || event.unplaced === "tmobile_5g_unrecorded" || isTollRecord(event);
}

/** A location estimate on a record of another kind. */
export const hasEstimate = (event: CellEvent): boolean => event.kind !== "location" && event.kind !== "point" && fixHasPosition(event);

// ---------------------------------------------------------------- Verizon data sessions

export const isVerizonData = (person: CellularPerson, event: CellEvent): boolean => recordCarrier(person, event) === "verizon" && !person.source && event.kind === "data";

const isoSeconds = (ms: number) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");

/** End of a session with a Charging ID and a positive duration. */
export function verizonEnd(event: CellEvent): string | undefined {
  const start = utcMillis(event.start);
  if (!asText(event.charging_id) || !isFiniteNumber(event.duration) || event.duration <= 0 || start === undefined) return undefined;
  return isoSeconds(start + event.duration * 1000);
}

type TimeFormatter = (iso: string) => string;
const ZONE_SUFFIX = / ([A-Z]{2,5})$/;

/** "Between <start> and <end>" in the case's time form ("<date> at <time>"), or the start alone. */
export function verizonTimeText(event: CellEvent, formatTime: TimeFormatter): string {
  const start = formatTime(asText(event.start));
  const end = verizonEnd(event);
  if (!end) return start;
  const endText = formatTime(end);
  const [startDate, startTime = ""] = start.split(" at ");
  const [endDate, endTime = endText] = endText.split(" at ");
  const zone = ZONE_SUFFIX.exec(startTime)?.[1];
  const from = zone && ZONE_SUFFIX.exec(endTime)?.[1] === zone ? `${startDate} at ${startTime.replace(ZONE_SUFFIX, "")}` : start;
  return startDate === endDate ? `Between ${from} and ${endTime}` : `Between ${from} and ${endDate} ${endTime}`;
}

export function verizonStatus(person: CellularPerson, event: CellEvent): string {
  if (!mappable(person, event)) return "Not mapped";
  const rule = event.map_basis?.rule;
  if (!rule) return "";
  return rule === "first_event" ? "First event" : "Handover";
}

/** Why a Verizon data session is mapped where it is: the rule, then on its own line the period it covers. */
export function mapBasisText(event: CellEvent, formatTime: TimeFormatter): string {
  const basis = event.map_basis;
  if (!basis) return "";
  const start = formatTime(asText(event.start));
  const startMs = utcMillis(event.start);
  const period =
    isFiniteNumber(event.duration) && event.duration > 0 && startMs !== undefined
      ? `sometime between ${start} and ${formatTime(isoSeconds(startMs + event.duration * 1000))}`
      : `at ${start}`;
  if (basis.rule === "first_event") {
    const reach = isFiniteNumber(basis.hours_back) ? `${basis.hours_back} hours (48 is the minimum)` : "at least 48 hours";
    return (
      `Mapped: the first event of its Charging ID. No earlier record holds this Charging ID, and the records reach ${reach} before it, so it is the first instance.` +
      `\nThe phone used this cell and sector ${period}: this event's start and end.`
    );
  }
  const why =
    basis.rule === "first_enodeb_in_records" ? "the first time this eNodeB appears in all the records" : "the first time this eNodeB appears within its Charging ID (a handover)";
  return (
    `Mapped: not the first event of its Charging ID, but ${why}.` +
    `\nThe phone used this cell and sector ${period}: the start of the previous event in this Charging ID, and the end of this one.`
  );
}

const DROPPED_REASONS = ["First event of its Charging ID", "A handover: ", "The first time this eNodeB", "This Charging ID first appears", "0 MB:"];

/** A Verizon session's feature notes as details (addresses, closing, times, volume) and reasons. */
export function splitFeatures(features: readonly string[] | undefined): { details: string[]; reasons: string[] } {
  const details: string[] = [];
  const reasons: string[] = [];
  for (const feature of features ?? []) {
    if (feature.startsWith("IP ")) continue;
    if (["Public IP ", "Closed: ", "Record times "].some((p) => feature.startsWith(p)) || /^[\d.,]+ MB$/.test(feature)) {
      details.push(feature);
      continue;
    }
    if (DROPPED_REASONS.some((p) => feature.startsWith(p))) continue;
    const cut = feature.indexOf("; IP ");
    reasons.push(cut >= 0 ? feature.slice(0, cut) : feature);
  }
  return { details, reasons };
}

/** The session's own addresses not behind its NAT, then each public address with its ports. */
export function ipText(event: CellEvent): string {
  const nat = event.nat ?? [];
  const publics = new Set(nat.map((n) => asText(n.public)));
  const own = (event.ips ?? []).filter((ip) => !publics.has(ip));
  const pairs = [...new Map(nat.map((n) => [`${asText(n.public)}|${asText(n.ports)}`, n])).values()].map(
    (n) => `${asText(n.public)}${asText(n.ports) ? ` ports ${asText(n.ports)}` : ""}`,
  );
  return [...own, ...pairs].join(", ");
}

// ---------------------------------------------------------------- notes

const filePrefix = (file: string) =>
  file
    .replace(/\.[^./\\]*$/, "")
    .split("_")
    .slice(0, 2)
    .join("_");

const NOT_WITH_REASON = ["Charging ID first seen", "This Charging ID first appears", "0 MB:"];

/** The Notes column of a record, its parts joined " · ". */
export function recordNotes(person: CellularPerson, event: CellEvent, formatTime: TimeFormatter): string {
  const isMappable = mappable(person, event);
  const reason = unplacedReason(event);
  const shownReason = reason && !(isMappable && reason === UNPLACED_TEXTS.no_coordinates) ? reason : undefined;
  const parts: string[] = [];
  if (isVerizonData(person, event)) {
    if (!isMappable && shownReason) parts.push(`Not mapped: ${shownReason}`);
    else if (event.map_basis) parts.push(mapBasisText(event, formatTime).split("\n")[0]);
    parts.push(...splitFeatures(event.features).reasons);
    return parts.filter(Boolean).join(" · ");
  }
  if (shownReason) parts.push(`Not mapped: ${shownReason}`);
  const roaming = roamingNetworks(person, event);
  if (roaming) parts.push(`On ${roaming.split("/").map(carrierName).join("/")}'s network`);
  parts.push(otherFromNote(event), namesOtherText(event), possibleMatchText(event));
  if (event.rollover === true) parts.push("Rollover session");
  if (flowOnTheMinute(person, event)) parts.push(FLOW_MINUTE_TEXT);
  if (event.ta_zero === true) parts.push(TA_ZERO_TEXT);
  if (isFiniteNumber(event.legs) && event.legs > 1) parts.push(`${event.legs} legs`);
  for (const feature of event.features ?? []) if (!(shownReason && NOT_WITH_REASON.some((p) => feature.startsWith(p)))) parts.push(feature);
  for (const copy of event.also ?? []) parts.push(`Also in ${filePrefix(copy.file)} row ${copy.item}`);
  if (event.apn && event.ims !== true) parts.push(asText(event.apn));
  if (event.kind === "location" && event.fix?.method) parts.push(`${event.fix.method}${isFiniteNumber(event.fix.accuracy) ? `, ${event.fix.accuracy} m` : ""}`);
  return parts.filter(Boolean).join(" · ");
}

// ---------------------------------------------------------------- filtering and sites

export function towerKeyOf(place: CellPlace | undefined): string {
  if (!place) return "";
  if (place.tower_key) return place.tower_key;
  return hasCoordinates(place) ? `at:${place.latitude.toFixed(5)},${place.longitude.toFixed(5)}` : "";
}

export interface RecordFilter {
  hidden?: ReadonlySet<string>;
  kinds: ReadonlySet<string>;
  showIms?: boolean;
  fromUtc?: string;
  toUtc?: string;
}

/** Whether a record shows under the filter; the period compares moments, so times of any precision or offset form fit. */
export function passesFilter(person: CellularPerson, event: CellEvent, filter: RecordFilter): boolean {
  if (filter.hidden?.has(person.key)) return false;
  if (event.kind !== "point" && !filter.kinds.has(event.kind)) return false;
  if (event.ims === true && !filter.showIms) return false;
  const from = utcMillis(filter.fromUtc);
  const to = utcMillis(filter.toUtc);
  if (from === undefined && to === undefined) return true;
  const start = utcMillis(event.start);
  if (start === undefined) return false;
  return (from === undefined || start >= from) && (to === undefined || start <= to);
}

export interface SiteActivity {
  person: CellularPerson;
  event: CellEvent;
  cell: string;
  place: CellPlace;
  at: string;
  order: number;
  carrier: string;
}

export interface TowerSite {
  key: string;
  number: number;
  latitude: number;
  longitude: number;
  carrier: string;
  carriers: string[];
  cells: string[];
  activities: SiteActivity[];
  first: string;
}

/** The towers the ticked records use, numbered from 1 in the order of their first use. */
export function buildTowerSites(people: readonly CellularPerson[], ticked: ReadonlySet<string>, handovers: Handovers, picks?: ReadonlyMap<string, readonly number[]>): TowerSite[] {
  const sites = new Map<string, Omit<TowerSite, "number">>();
  for (const person of people) {
    for (const event of person.events) {
      const key = recordKey(person, event);
      if (!ticked.has(key)) continue;
      for (const { ref, place, order } of placedCells(event, person.places, handovers, person.lookup, picks?.get(key))) {
        const siteKey = towerKeyOf(place);
        if (!siteKey) continue;
        const carrier = cellNetwork(ref, person);
        const activity: SiteActivity = { person, event, cell: ref.cell, place, at: ref.at ?? event.start ?? "", order, carrier };
        let site = sites.get(siteKey);
        if (!site) {
          site = { key: siteKey, latitude: place.latitude, longitude: place.longitude, carrier, carriers: [], cells: [], activities: [], first: activity.at };
          sites.set(siteKey, site);
        }
        if (!site.carriers.includes(carrier)) site.carriers.push(carrier);
        if (!site.cells.includes(ref.cell)) site.cells.push(ref.cell);
        site.activities.push(activity);
        if (compareUtc(activity.at, site.first) < 0) site.first = activity.at;
      }
    }
  }
  const ordered = [...sites.values()].sort((a, b) => compareUtc(a.first, b.first) || textOrder(a.key, b.key));
  return ordered.map((site, i) => {
    site.activities.sort((a, b) => compareUtc(a.at, b.at) || a.order - b.order);
    site.cells.sort();
    return { ...site, number: i + 1 };
  });
}
