// The cellular map's rows: which records of the loaded people the table lists
// under the window's filters, in the order it lists them, and the rules for
// ticking records onto the map.
import { profileKey } from "../../model/caseFile";
import type { Profile } from "../../model/types";
import { localToUtc } from "../../profiles/sections/accessEvents";
import { compareUtc, textOrder, type CellEvent, type CellularPerson } from "./cellularBase";
import { hasEstimate, mappable, mappableByDefault, passesFilter, placedCells, recordKey, unplacedReason } from "./cellularRecords";

/** Providers whose profiles the cellular map reads. */
export const CELLULAR_PROVIDERS: readonly string[] = ["att", "tmobile", "verizon", "boost", "digicel", "flow", "tdas"];

/** The case's profiles of the cellular providers, the one keyed `first` ahead of the others. */
export function cellularProfiles(profiles: readonly Profile[], first?: string): Profile[] {
  const cellular = profiles.filter((p) => CELLULAR_PROVIDERS.includes(p.provider));
  const lead = cellular.filter((p) => profileKey(p) === first);
  return [...lead, ...cellular.filter((p) => profileKey(p) !== first)];
}

export const PALETTE = ["#2563eb", "#dc2626", "#16a34a", "#9333ea", "#ea580c", "#0891b2", "#db2777", "#65a30d"] as const;

/** More unmapped records than this at once ask first. */
export const MAP_CONFIRM_ABOVE = 3000;

export const DEFAULT_KINDS: readonly string[] = ["voice", "data", "sms", "mms", "ta"];

export interface MapRow {
  key: string;
  person: CellularPerson;
  event: CellEvent;
}

export interface RowFilter {
  kinds: ReadonlySet<string>;
  showIms: boolean;
  /** Local date-times of the chosen zone, as the period's inputs give them ("YYYY-MM-DDTHH:MM[:SS]"). */
  from: string;
  to: string;
  zone: string;
  hidden: ReadonlySet<string>;
  /** Rating keys shown of rated sources' points. */
  ratingsOn?: ReadonlySet<string>;
  mappableOnly: boolean;
  hideTa0: boolean;
}

/** A period bound typed in the zone as UTC; a bound without seconds starts at second 0. */
export function periodUtc(local: string, zone: string): string | undefined {
  const text = local.trim();
  if (!text) return undefined;
  return localToUtc(text.length === 16 ? `${text}:00` : text, zone);
}

/** The rows the table lists: the record filter, the ratings, Mappable only and Hide TA 0, by start then key. */
export function filterRows(people: readonly CellularPerson[], filter: RowFilter): MapRow[] {
  const base = {
    kinds: filter.kinds,
    showIms: filter.showIms,
    hidden: filter.hidden,
    fromUtc: periodUtc(filter.from, filter.zone),
    toUtc: periodUtc(filter.to, filter.zone),
  };
  const rows: MapRow[] = [];
  for (const person of people)
    for (const event of person.events) {
      if (!passesFilter(person, event, base)) continue;
      if (person.source?.rated && filter.ratingsOn && !filter.ratingsOn.has(event.rating ?? "")) continue;
      if (filter.mappableOnly && !mappable(person, event) && !hasEstimate(event)) continue;
      if (filter.hideTa0 && event.ta_zero === true) continue;
      rows.push({ key: recordKey(person, event), person, event });
    }
  return rows.sort((a, b) => compareUtc(a.event.start, b.event.start) || textOrder(a.key, b.key));
}

/** The rows "Map All in Table" ticks. */
export const rowsToMapAll = (rows: readonly MapRow[]): string[] => rows.filter((row) => mappableByDefault(row.person, row.event)).map((row) => row.key);

/** How many of the keys are not ticked yet; above the limit, mapping them asks first. */
export const unmappedCount = (keys: readonly string[], mapped: ReadonlySet<string>): number => keys.filter((key) => !mapped.has(key)).length;

export const mapConfirmText = (count: number) => `Map ${count.toLocaleString()} records? Each one draws its cell sites, sectors and arcs, and this many can slow the map.`;

/** The keys a focus on one person maps: every record of it but the IMS ones. */
export const focusKeys = (person: CellularPerson): string[] => person.events.filter((event) => event.ims !== true).map((event) => recordKey(person, event));

/** Whether any of the keys newly ticked is a timing advance of 0. */
export function newTaZero(keys: readonly string[], mapped: ReadonlySet<string>, rows: readonly MapRow[]): boolean {
  const fresh = new Set(keys.filter((key) => !mapped.has(key)));
  return rows.some((row) => fresh.has(row.key) && row.event.ta_zero === true);
}

/**
 * What a click on a row does: a record that can be drawn is ticked and the
 * map moves to the first cell it could place (or to its fix); any other
 * record says why it cannot be drawn.
 */
export function focusOf(row: MapRow): { go: [number, number] } | { hint: string } {
  const { person, event } = row;
  if (!mappable(person, event)) return { hint: `Nothing to map: ${unplacedReason(event) ?? "the record has no cell site."}` };
  const fix = event.fix;
  if ((event.kind === "point" || event.kind === "location") && fix && typeof fix.latitude === "number" && typeof fix.longitude === "number")
    return { go: [fix.latitude, fix.longitude] };
  const [first] = placedCells(event, person.places, "all", person.lookup);
  return { go: [first.place.latitude, first.place.longitude] };
}
