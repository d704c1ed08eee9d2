// The case's other located records on the cellular map: each profile that is
// not one of the map's carriers becomes a person "src:<profile key>" whose
// records are points, brought onto the map only when the user asks for it.
import { profileKey } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import { ACCOUNT_COLORS, RATINGS, type CasePoint } from "../../profiles/sections/locationRecords";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import { PALETTE } from "../model/mapRecords";

/** Providers whose located records are the map's own (carriers) or another window's (batch searches). */
const NOT_SOURCES: ReadonlySet<string> = new Set(["att", "tmobile", "verizon", "boost", "digicel", "flow", "batch_search"]);

const PLATE_READERS: ReadonlySet<string> = new Set(["flock", "leonardo"]);
export const PLATE_READER_COLOR = "#f542e3";
export const SOURCE_PREFIX = "src:";

/** The account colours the numbers' palette does not use, so that a source never looks like a number. */
const SOURCE_COLORS = ACCOUNT_COLORS.filter((c) => !(PALETTE as readonly string[]).includes(c));

export const sourceKey = (profile: string): string => `${SOURCE_PREFIX}${profile}`;
export const isPlateReader = (provider: string): boolean => PLATE_READERS.has(provider.trim().toLowerCase());

const SOURCE_NAMES: Readonly<Record<string, string>> = {
  flock: "Flock",
  leonardo: "Leonardo",
  snapchat: "Snapchat",
  google: "Google",
  apple: "Apple",
  ufdr: "Device extraction",
};

/** The name a source goes by in the legend and the heat choices. */
export function sourceName(provider: string): string {
  const key = provider.trim().toLowerCase();
  if (!key) return "Location source";
  return SOURCE_NAMES[key] ?? key.charAt(0).toUpperCase() + key.slice(1);
}

/** The profiles of the case whose located records may join the map: not the map's own and not a carrier's. */
export function sourceProfiles(caseFile: CaseFile | undefined, shown: readonly Profile[]): Profile[] {
  if (!caseFile) return [];
  const own = new Set(shown.map(profileKey));
  return caseFile.providers.flatMap((group) => group.profiles).filter((p) => !own.has(profileKey(p)) && !NOT_SOURCES.has(p.provider.toLowerCase()));
}

/** The most reliable rating, the only one shown until the user turns others on. */
export const DEFAULT_RATINGS: readonly string[] = [RATINGS[0][0]];
/** Every rating and Not Rated (a point without a rating, kept as ""). */
export const ALL_RATINGS: readonly string[] = [...RATINGS.map(([r]) => r), ""];

/**
 * The rating choices of the points given, with their counts: the known ratings
 * in their order, then any other rating the points carry, then "Not Rated".
 */
export function ratingChoices(events: readonly CellEvent[]): Array<{ rating: string; label: string; count: number; explanation: string }> {
  const counts = new Map<string, number>();
  for (const event of events) counts.set(event.rating ?? "", (counts.get(event.rating ?? "") ?? 0) + 1);
  const known = new Set(RATINGS.map(([r]) => r));
  const others = [...counts.keys()].filter((r) => r !== "" && !known.has(r)).sort();
  return [
    ...RATINGS.map(([rating, explanation]) => ({ rating, label: rating, explanation })),
    ...others.map((rating) => ({ rating, label: rating, explanation: "" })),
    { rating: "", label: "Not Rated", explanation: "" },
  ].map((choice) => ({ ...choice, count: counts.get(choice.rating) ?? 0 }));
}

function pointEvent(point: CasePoint, index: number): CellEvent {
  const record = point.record;
  const start = point.time === null ? "" : new Date(point.time).toISOString();
  const details = [...(point.calloutFields ?? [])];
  return {
    id: `p${index}`,
    kind: "point",
    start,
    label: point.description,
    details,
    fix: { latitude: point.latitude, longitude: point.longitude, method: point.description, accuracy: point.radiusMeters },
    rating: record.rating,
    ratingNote: record.rating ? record.ratingExplanation : undefined,
    flockRead: point.flockRead,
    database: record.sourceDb,
  };
}

/**
 * One person per source profile, in the order the points name them; the
 * plate readers in their own colour, the others in the stored colour of the
 * source or the next account colour that no number is drawn in.
 */
export function sourcePeople(points: readonly CasePoint[], colors: Readonly<Record<string, string>>): CellularPerson[] {
  const people = new Map<string, CellularPerson>();
  for (const point of points) {
    const key = sourceKey(point.profileKey);
    let person = people.get(key);
    if (!person) {
      const provider = point.provider;
      person = {
        key,
        label: `${provider} ${point.account}`.trim(),
        carrier: "other",
        network: "",
        color: colors[key] ?? (isPlateReader(provider) ? PLATE_READER_COLOR : SOURCE_COLORS[people.size % SOURCE_COLORS.length]),
        events: [],
        places: new Map(),
        productionDate: "",
        number: "",
        source: { profileKey: point.profileKey, provider, account: point.account, rated: false },
      };
      people.set(key, person);
    }
    const event = pointEvent(point, person.events.length);
    if (event.rating) person.source!.rated = true;
    person.events.push(event);
  }
  return [...people.values()];
}
