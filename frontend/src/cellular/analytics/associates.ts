// The associates of the case's batch searches on the cellular map: each
// vendor's addresses for the numbers searched, placed from the file's own
// coordinates or found by geocoding (kept in the case so that nothing is asked
// twice), and how near the targets' records come to each of them.
import { profileKey } from "../../model/caseFile";
import { batchOf } from "../../model/batchSearch";
import type { CaseFile } from "../../model/types";
import { asRecords, firstValue, flattenValues } from "../../model/values";
import { bearingDegrees, haversineMetres, inBeam, METRES_PER_MILE, sectorSpecOf, type SectorOverride } from "../model/cellGeometry";
import { compareEvents, formatNumber, isFiniteNumber, normaliseNumber, placedCells, taBand, type CellEvent, type CellularPerson, type Handovers } from "../model/cellularRecords";
import { plural } from "../../util/plural";

export interface AssociateAddress {
  text: string;
  street: string;
  city: string;
  state: string;
  zip: string;
  latitude?: number;
  longitude?: number;
  street_level: boolean;
  source: string;
  last_reported: string;
}

export interface Associate {
  number: string;
  label: string;
  names: string[];
  addresses: AssociateAddress[];
  carrier: string;
  line_type: string;
  emails: string[];
}

/** An associate with the batch search it came from. */
export interface AssociateEntry {
  associate: Associate;
  vendor: string;
  file: string;
  profileKey: string;
}

export type PlacedBy = "file" | "census" | "nominatim";

export interface AssociatePlace {
  key: string;
  number: string;
  numberLabel: string;
  name: string;
  address: string;
  latitude: number;
  longitude: number;
  placedBy: PlacedBy;
  exact: boolean;
  vendor: string;
  /** The batch search's file. */
  file: string;
  profileKey: string;
  associate: Associate;
}

export type Geocode =
  { latitude: number; longitude: number; by: "census" | "nominatim"; exact: boolean; matched: string; at: string } | { by: "census" | "nominatim"; failed: true; at: string };
export type Geocodes = Readonly<Record<string, Geocode>>;

/** Lower case, every run of anything but letters and digits one space. */
export const normaliseAddress = (text: string): string =>
  text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();

const text = (value: unknown): string => firstValue(value) ?? "";
const coordinate = (value: unknown): number | undefined => {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return isFiniteNumber(n) ? n : undefined;
};

function addressOf(raw: Record<string, unknown>): AssociateAddress {
  return {
    text: text(raw.text),
    street: text(raw.street),
    city: text(raw.city),
    state: text(raw.state),
    zip: text(raw.zip),
    latitude: coordinate(raw.latitude),
    longitude: coordinate(raw.longitude),
    street_level: raw.street_level === true,
    source: text(raw.source),
    last_reported: text(raw.last_reported),
  };
}

/** Every batch-search profile's associates, in the case's order, each with its file. */
export function associatesOf(caseFile: CaseFile | undefined): AssociateEntry[] {
  const entries: AssociateEntry[] = [];
  for (const group of caseFile?.providers ?? [])
    for (const profile of group.profiles) {
      if (profile.provider !== "batch_search") continue;
      const batch = batchOf(profile.raw);
      const vendor = text(batch.vendor_name);
      const file = text(batch.file);
      for (const raw of asRecords(batch.associates)) {
        const label = text(raw.label);
        entries.push({
          associate: {
            number: text(raw.number) || label,
            label,
            names: flattenValues(raw.names),
            addresses: asRecords(raw.addresses)
              .map(addressOf)
              .filter((a) => a.text !== ""),
            carrier: text(raw.carrier),
            line_type: text(raw.line_type),
            emails: flattenValues(raw.emails),
          },
          vendor,
          file,
          profileKey: profileKey(profile),
        });
      }
    }
  return entries;
}

const numberKey = (number: string): string => normaliseNumber(number) || number;
const isPlaced = (geocode: Geocode | undefined): geocode is Extract<Geocode, { latitude: number }> =>
  !!geocode && !("failed" in geocode) && isFiniteNumber(geocode.latitude) && isFiniteNumber(geocode.longitude);

/** The addresses that have a place, once per number and address: the file's coordinates first, else a geocode found. */
export function placeAssociates(entries: readonly AssociateEntry[], geocodes: Geocodes): AssociatePlace[] {
  const places = new Map<string, AssociatePlace>();
  for (const { associate, vendor, file, profileKey: from } of entries)
    for (const address of associate.addresses) {
      const normal = normaliseAddress(address.text);
      const key = `${numberKey(associate.number)}|${normal}`;
      if (places.has(key)) continue;
      const geocode = geocodes[normal];
      const found =
        address.latitude !== undefined && address.longitude !== undefined
          ? { latitude: address.latitude, longitude: address.longitude, placedBy: "file" as const, exact: true }
          : isPlaced(geocode)
            ? { latitude: geocode.latitude, longitude: geocode.longitude, placedBy: geocode.by, exact: geocode.exact }
            : undefined;
      if (!found) continue;
      places.set(key, {
        key,
        number: associate.number,
        numberLabel: formatNumber(associate.label || associate.number),
        name: associate.names[0] ?? "",
        address: address.text,
        ...found,
        vendor,
        file,
        profileKey: from,
        associate,
      });
    }
  return [...places.values()];
}

/** An address as the Census Bureau's batch geocoder takes it, keyed by its normalised text. */
export interface AddressToFind {
  id: string;
  text: string;
  street: string;
  city: string;
  state: string;
  zip: string;
}

/** Street addresses without coordinates that no geocode places yet (with retryFailed, those that failed too), once each. */
export function addressesToFind(entries: readonly AssociateEntry[], geocodes: Geocodes, retryFailed: boolean): AddressToFind[] {
  const wanted = new Map<string, AddressToFind>();
  for (const { associate } of entries)
    for (const address of associate.addresses) {
      const id = normaliseAddress(address.text);
      if (!address.street_level || !id || wanted.has(id)) continue;
      if (address.latitude !== undefined && address.longitude !== undefined) continue;
      const geocode = geocodes[id];
      if (geocode && !(retryFailed && "failed" in geocode)) continue;
      wanted.set(id, { id, text: address.text, street: address.street || address.text, city: address.city, state: address.state, zip: address.zip });
    }
  return [...wanted.values()];
}

/** The lookup service's limit: one request a second, with a margin. */
export const LOOKUP_SPACING_MS = 1100;

export const MAPS_FIRST = "Allow maps first: finding addresses sends them to the Census Bureau and OpenStreetMap.";
export const findQuestion = (n: number): string =>
  `Find ${plural(n, "street address", "street addresses")} on the map? They are sent to the U.S. Census Bureau's geocoder, and any it cannot place to OpenStreetMap's (one a second).`;

export interface FindDeps {
  mapsAllowed: () => boolean;
  /** Raises the Map Access prompt. */
  askForMaps: () => void;
  confirm: (message: string, options: { title: string; okLabel: string }) => Promise<boolean>;
  call: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  wait: (ms: number) => Promise<void>;
  status: (text: string) => void;
  /** The geocodes found so far, kept in the case after each answer so that a stop loses nothing. */
  store: (found: Record<string, Geocode>) => void;
  now: () => Date;
}

interface CensusAnswer {
  id?: unknown;
  latitude?: unknown;
  longitude?: unknown;
  exact?: unknown;
  matched?: unknown;
}

interface LookupAnswer {
  ok?: unknown;
  latitude?: unknown;
  longitude?: unknown;
  label?: unknown;
  streetOnly?: unknown;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * Finds the associates' street addresses: all of them at once at the Census
 * Bureau, then those it could not place one by one at OpenStreetMap. Nothing
 * is sent without map access and the user's yes. Answers how many were found,
 * or null when nothing was asked.
 */
export async function findAddresses(
  entries: readonly AssociateEntry[],
  geocodes: Geocodes,
  retryFailed: boolean,
  deps: FindDeps,
): Promise<{ found: number; asked: number } | null> {
  const wanted = addressesToFind(entries, geocodes, retryFailed);
  if (wanted.length === 0) return null;
  if (!deps.mapsAllowed()) {
    deps.askForMaps();
    deps.status(MAPS_FIRST);
    return null;
  }
  if (!(await deps.confirm(findQuestion(wanted.length), { title: "Find the associates' addresses?", okLabel: "Find Them" }))) return null;
  const at = deps.now().toISOString();
  const found: Record<string, Geocode> = {};
  deps.status(`Asking the Census Bureau for ${wanted.length.toLocaleString("en-US")} addresses...`);
  try {
    const reply = await deps.call("census_geocode", { addresses: wanted.map(({ id, street, city, state, zip }) => ({ id, street, city, state, zip })) });
    const answers = (typeof reply === "string" ? JSON.parse(reply) : reply) as unknown;
    for (const answer of Array.isArray(answers) ? (answers as CensusAnswer[]) : []) {
      const id = typeof answer?.id === "string" ? answer.id : "";
      const latitude = coordinate(answer?.latitude);
      const longitude = coordinate(answer?.longitude);
      if (!wanted.some((w) => w.id === id) || latitude === undefined || longitude === undefined) continue;
      found[id] = { latitude, longitude, by: "census", exact: answer.exact === true, matched: text(answer.matched), at };
    }
    deps.store({ ...found });
  } catch (error) {
    deps.status(`The Census Bureau's geocoder could not be reached (${message(error)}); trying OpenStreetMap.`);
  }
  const rest = wanted.filter((w) => !found[w.id]);
  for (const [i, address] of rest.entries()) {
    if (i > 0) await deps.wait(LOOKUP_SPACING_MS);
    deps.status(`Asking OpenStreetMap for the ${rest.length.toLocaleString("en-US")} the Census could not place: ${i + 1} of ${rest.length.toLocaleString("en-US")}...`);
    let geocode: Geocode = { by: "nominatim", failed: true, at };
    try {
      const reply = await deps.call("geocode_address", { address: address.text });
      const answer = (typeof reply === "string" ? JSON.parse(reply) : reply) as LookupAnswer;
      const latitude = coordinate(answer?.latitude);
      const longitude = coordinate(answer?.longitude);
      if (answer?.ok === true && latitude !== undefined && longitude !== undefined)
        geocode = { latitude, longitude, by: "nominatim", exact: answer.streetOnly !== true, matched: text(answer.label), at };
    } catch {
      // A refused or failed lookup leaves the address to try again later.
    }
    found[address.id] = geocode;
    deps.store({ [address.id]: geocode });
  }
  const placed = Object.values(found).filter(isPlaced).length;
  const missed = wanted.length - placed;
  deps.status(
    `${placed.toLocaleString("en-US")} of ${wanted.length.toLocaleString("en-US")} addresses found${missed > 0 ? `; ${missed.toLocaleString("en-US")} could not be placed` : ""}.`,
  );
  return { found: placed, asked: wanted.length };
}

// ---------------------------------------------------------------- on the map

export const ASSOCIATE_PALETTE = ["#0d9488", "#7c3aed", "#db2777", "#ea580c", "#2563eb", "#65a30d"] as const;

/** The batch-search files in the order they first appear. */
export const associateFiles = (entries: readonly AssociateEntry[]): Array<{ profileKey: string; vendor: string; file: string }> => {
  const files = new Map<string, { profileKey: string; vendor: string; file: string }>();
  for (const e of entries) if (!files.has(e.profileKey)) files.set(e.profileKey, { profileKey: e.profileKey, vendor: e.vendor, file: e.file });
  return [...files.values()];
};

/** Each file's colour: the user's, else the palette's by file order. */
export function fileColors(files: ReadonlyArray<{ profileKey: string }>, chosen: Readonly<Record<string, string>>): Map<string, string> {
  return new Map(files.map((f, i) => [f.profileKey, chosen[f.profileKey] ?? ASSOCIATE_PALETTE[i % ASSOCIATE_PALETTE.length]]));
}

export const houseTitle = (place: AssociatePlace): string => `${place.name || "Associate"} ${place.numberLabel}: ${place.address}${place.exact ? "" : " (street, not the house)"}`;

const addressOfPlace = (place: AssociatePlace) => place.associate.addresses.find((a) => a.text === place.address);

/** The vendor, with where it had the address from when it says. */
export function sourceText(place: AssociatePlace): string {
  const source = addressOfPlace(place)?.source;
  return `${place.vendor}${source ? ` (${source})` : ""}`;
}

const PLACED_BY: Readonly<Record<PlacedBy, string>> = { file: "the file", census: "the Census Bureau", nominatim: "OpenStreetMap" };

const isCall = (e: CellEvent) => e.kind === "voice";
const isText = (e: CellEvent) => e.kind === "sms" || e.kind === "mms";

/** Per target, its calls and texts with the number, and the first and last of them. */
export function contactsWith(people: readonly CellularPerson[], number: string): Array<{ person: CellularPerson; calls: number; texts: number; first: string; last: string }> {
  const wanted = numberKey(number);
  const out = [];
  for (const person of people) {
    if (person.source) continue;
    const events = person.events.filter((e) => (isCall(e) || isText(e)) && numberKey(String(e.other ?? "")) === wanted && String(e.other ?? "") !== "").sort(compareEvents);
    if (events.length === 0) continue;
    out.push({ person, calls: events.filter(isCall).length, texts: events.filter(isText).length, first: events[0].start ?? "", last: events[events.length - 1].start ?? "" });
  }
  return out;
}

/** The lines of a house's callout under its name. */
export function houseLines(place: AssociatePlace, people: readonly CellularPerson[], title: (person: CellularPerson) => string, formatTime: (iso: string) => string): string[] {
  const { associate } = place;
  const reported = addressOfPlace(place)?.last_reported;
  const others = associate.names.slice(1);
  const details = [associate.carrier, associate.line_type, associate.emails.join(", ")].filter(Boolean).join(" · ");
  const lines = [
    place.numberLabel,
    place.address,
    ...(others.length > 0 ? [`Also: ${others.join(", ")}`] : []),
    `${sourceText(place)}${reported ? `, last reported ${reported}` : ""}`,
    `Placed by ${PLACED_BY[place.placedBy]}${place.exact ? "" : " (on the street, not the house)"}`,
    ...(details ? [details] : []),
    ...(associate.addresses.length > 1 ? [`${associate.addresses.length} addresses in the file for this number`] : []),
  ];
  for (const c of contactsWith(people, place.number)) {
    const span = c.first ? `, ${formatTime(c.first)}${c.last && c.last !== c.first ? ` to ${formatTime(c.last)}` : ""}` : "";
    lines.push(`With ${title(c.person)}: ${plural(c.calls, "call", "calls")}, ${plural(c.texts, "text", "texts")}${span}`);
  }
  return lines;
}

// ---------------------------------------------------------------- proximity

export const REACH_MILES = [0.5, 1, 2, 3, 5] as const;
export const DEFAULT_REACH_MILES = 2;

export interface ProximityOptions {
  reachMiles: number;
  handovers: Handovers;
  overrides: Readonly<Record<string, SectorOverride>>;
  arm: number;
  inset: number;
}

export interface ProximityRow {
  place: AssociatePlace;
  contacts: number;
  sectors: number;
  arcs: number;
  /** Metres from the address to the nearest tower any record used; undefined when none was placed. */
  nearest?: number;
  first: string;
  last: string;
}

/**
 * How near the targets' records come to each placed address: records on a
 * sector that faces it within the reach, timing-advance bands (widened by
 * half their width each side) that pass over it, and the nearest tower used.
 */
export function associateProximity(places: readonly AssociatePlace[], people: readonly CellularPerson[], options: ProximityOptions): ProximityRow[] {
  const reach = options.reachMiles * METRES_PER_MILE;
  const targets = people.filter((p) => !p.source);
  const contacts = new Map<string, number>();
  for (const person of targets)
    for (const e of person.events)
      if ((isCall(e) || isText(e)) && e.other !== undefined && String(e.other) !== "") {
        const key = numberKey(String(e.other));
        contacts.set(key, (contacts.get(key) ?? 0) + 1);
      }
  const placedRecords = targets.flatMap((person) =>
    person.events
      .filter((e) => e.kind !== "point")
      .map((event) => ({ event, cells: placedCells(event, person.places, options.handovers, person.lookup) }))
      .filter((r) => r.cells.length > 0),
  );
  const rows = places.map((place): ProximityRow => {
    let sectors = 0;
    let arcs = 0;
    let nearest: number | undefined;
    const near: CellEvent[] = [];
    for (const { event, cells } of placedRecords) {
      const band = taBand(event);
      let counted = false;
      for (const { ref, place: cell } of cells) {
        const distance = haversineMetres(cell.latitude, cell.longitude, place.latitude, place.longitude);
        if (nearest === undefined || distance < nearest) nearest = distance;
        if (counted) continue;
        const spec = sectorSpecOf(cell, options.overrides[ref.cell], { arm: options.arm, inset: options.inset });
        const facing = !spec || inBeam(bearingDegrees(cell.latitude, cell.longitude, place.latitude, place.longitude), spec.azimuth, spec.beamwidth);
        if (!facing) continue;
        if (band) {
          const half = (band.outer - band.inner) / 2;
          if (distance >= band.inner - half && distance <= band.outer + half) {
            arcs++;
            counted = true;
          }
        } else if (distance <= reach) {
          sectors++;
          counted = true;
        }
      }
      if (counted) near.push(event);
    }
    near.sort(compareEvents);
    return {
      place,
      contacts: contacts.get(numberKey(place.number)) ?? 0,
      sectors,
      arcs,
      nearest,
      first: near[0]?.start ?? "",
      last: near[near.length - 1]?.start ?? "",
    };
  });
  return rows.sort((a, b) => b.sectors + b.arcs - (a.sectors + a.arcs) || b.contacts - a.contacts);
}

export const PROXIMITY_HEADER = [
  "Number",
  "Name",
  "Address",
  "Placed by",
  "Contacts with targets",
  "Records on a sector facing it",
  "Arcs over it",
  "Nearest tower used (mi)",
  "First nearby record",
  "Last nearby record",
  "Source",
] as const;

const PLACED_BY_SHORT: Readonly<Record<PlacedBy, string>> = { file: "the file", census: "Census", nominatim: "OpenStreetMap" };

export const placedByText = (place: AssociatePlace): string => `${PLACED_BY_SHORT[place.placedBy]}${place.exact ? "" : " (street, not the house)"}`;

export const nearestMiles = (metres: number | undefined): number | undefined => (metres === undefined ? undefined : Number((metres / METRES_PER_MILE).toFixed(2)));

/** The rows as the exports write them: the nearest tower a number of miles, empty when none. */
export function proximityCells(rows: readonly ProximityRow[], formatTime: (iso: string) => string): Array<Array<string | number | undefined>> {
  return rows.map((r) => [
    r.place.numberLabel,
    r.place.name,
    r.place.address,
    placedByText(r.place),
    r.contacts,
    r.sectors,
    r.arcs,
    nearestMiles(r.nearest),
    r.first ? formatTime(r.first) : "",
    r.last ? formatTime(r.last) : "",
    sourceText(r.place),
  ]);
}

/** Rows whose number (by its digits when the search is a number), names or address hold the search text. */
export function proximityMatches(rows: readonly ProximityRow[], search: string): ProximityRow[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...rows];
  const digits = /^[\d\s()+.-]+$/.test(needle) ? needle.replace(/\D/g, "") : "";
  return rows.filter(
    (r) =>
      (digits !== "" && normaliseNumber(r.place.number).includes(digits)) ||
      [r.place.numberLabel, ...r.place.associate.names, r.place.address].some((t) => t.toLowerCase().includes(needle)),
  );
}

// ---------------------------------------------------------------- kept in the case

const isGeocode = (value: unknown): value is Geocode => {
  if (typeof value !== "object" || value === null) return false;
  const g = value as Record<string, unknown>;
  if (g.by !== "census" && g.by !== "nominatim") return false;
  return g.failed === true || (isFiniteNumber(g.latitude) && isFiniteNumber(g.longitude));
};

/** The case's geocodes as stored; a member of any other shape is left out. */
export function geocodesOf(value: unknown): Record<string, Geocode> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, Geocode] => isGeocode(entry[1])));
}

/** Names the batch files carry for numbers still without a name of the user's own (whose own names win). */
export function namesFromFiles(entries: readonly AssociateEntry[], names: Readonly<Record<string, string>>): Record<string, string> {
  const added: Record<string, string> = {};
  for (const { associate } of entries) {
    const key = normaliseNumber(associate.number);
    const name = associate.names[0];
    if (key && name && !names[key] && !added[key]) added[key] = name;
  }
  return added;
}
