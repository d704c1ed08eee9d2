// The sums and texts of a location map: how far and how fast its points went
// from the first in time to the last, and the distance, speed, duration and
// radius texts in the units the investigator chose.
import { distanceMeters } from "./mapPoints";

export type SpeedUnits = "imperial" | "metric";
export type RadiusUnit = "meters" | "feet" | "miles";

const FEET_PER_METER = 3.280839895;
const FEET_IN_TENTH_MILE = 528;
const METERS_PER_MILE = 1609.344;

export interface TimedPoint {
  key: string;
  latitude: number;
  longitude: number;
  /** Milliseconds, or null without a readable time. */
  time: number | null;
  radiusMeters?: number;
}

export interface TravelSummary<P extends TimedPoint> {
  first: P;
  last: P;
  points: number;
  seconds: number;
  /** Great-circle metres from the first point to the last. */
  straight: number;
  /** The legs' metres summed. */
  along: number;
  /** The first point's radius and the last one's, in metres. */
  radii: number;
  /** Metres per second of the leg that ends at a point, by its key; legs of no time are left out. */
  legs: Map<string, number>;
}

const positive = (n: number | undefined) => (n !== undefined && Number.isFinite(n) && n > 0 ? n : 0);

/** The travel of the timed points in time order; null when fewer than two or no time passes between them. */
export function travelSummary<P extends TimedPoint>(points: readonly P[]): TravelSummary<P> | null {
  const timed = points.filter((p) => p.time !== null && Number.isFinite(p.time)).sort((a, b) => a.time! - b.time!);
  if (timed.length < 2) return null;
  const first = timed[0];
  const last = timed[timed.length - 1];
  const seconds = (last.time! - first.time!) / 1000;
  if (seconds <= 0) return null;
  let along = 0;
  const legs = new Map<string, number>();
  for (let i = 1; i < timed.length; i++) {
    const a = timed[i - 1];
    const b = timed[i];
    const leg = distanceMeters(a.latitude, a.longitude, b.latitude, b.longitude);
    along += leg;
    const legSeconds = (b.time! - a.time!) / 1000;
    if (legSeconds > 0) legs.set(b.key, leg / legSeconds);
  }
  return {
    first,
    last,
    points: timed.length,
    seconds,
    straight: distanceMeters(first.latitude, first.longitude, last.latitude, last.longitude),
    along,
    radii: positive(first.radiusMeters) + positive(last.radiusMeters),
    legs,
  };
}

const fixed = (n: number, digits: number) => n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });

/** Metric below 1,000 m in metres, else kilometres; imperial below 528 ft in feet, else miles. */
export function travelDistanceText(meters: number, units: SpeedUnits): string {
  if (units === "metric") return meters < 1000 ? `${fixed(meters, 0)} m` : `${fixed(meters / 1000, 2)} km`;
  const feet = meters * FEET_PER_METER;
  return feet < FEET_IN_TENTH_MILE ? `${fixed(feet, 0)} ft` : `${fixed(meters / METERS_PER_MILE, 2)} mi`;
}

export function speedText(metersPerSecond: number, units: SpeedUnits): string {
  return units === "metric" ? `${fixed(metersPerSecond * 3.6, 1)} km/h` : `${fixed(metersPerSecond * 2.236936292, 1)} mph`;
}

export function durationText(seconds: number): string {
  const s = Math.round(seconds);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, "0")} s`;
  return `${Math.floor(s / 3600)} h ${String(Math.floor((s % 3600) / 60)).padStart(2, "0")} min`;
}

const significant = (n: number, digits: number) => Number(n.toPrecision(digits)).toString();

export function radiusText(meters: number, unit: RadiusUnit): string {
  if (unit === "feet") return `${fixed(meters * 3.28084, 0)} feet`;
  if (unit === "miles") {
    const miles = meters / METERS_PER_MILE;
    if (miles >= 0.1) return `${fixed(miles, 2)} ${miles === 1 ? "mile" : "miles"}`;
    return `${significant(miles, 2)} miles (${fixed(meters * 3.28084, 0)} ft)`;
  }
  return `${meters < 10 ? fixed(meters, 1) : fixed(meters, 0)} meters`;
}

/** The lines of the distance-and-speed box, label and value. */
export function travelLines(summary: TravelSummary<TimedPoint>, units: SpeedUnits, timeText: (p: TimedPoint) => string): Array<[string, string]> {
  const straight = travelDistanceText(summary.straight, units);
  const speed = summary.straight / summary.seconds;
  let speeds = `${speedText(speed, units)} straight line`;
  if (summary.radii > 0) {
    const low = Math.max(0, summary.straight - summary.radii) / summary.seconds;
    const high = (summary.straight + summary.radii) / summary.seconds;
    speeds += `; ${speedText(low, units)} to ${speedText(high, units)} with the radii`;
  }
  speeds += `; ${speedText(summary.along / summary.seconds, units)} along the points`;
  return [
    ["First", timeText(summary.first)],
    ["Last", timeText(summary.last)],
    ["Time", `${durationText(summary.seconds)} · ${summary.points} points`],
    ["Straight line", summary.radii > 0 ? `${straight} ± ${travelDistanceText(summary.radii, units)} (radii)` : straight],
    ["Along points", travelDistanceText(summary.along, units)],
    ["Avg. speed", speeds],
  ];
}

// ---- sources

/** The source of a Google record as its filter reads it. */
export function sourceName(sourceType: string | undefined): string {
  const text = (sourceType ?? "").trim();
  const upper = text.toUpperCase();
  if (upper === "GPS") return "GPS";
  if (upper === "WIFI" || upper === "WI-FI") return "Wi-Fi";
  if (upper === "CELL" || upper === "CELLULAR") return "Cellular";
  if (!text || upper === "UNKNOWN" || upper.endsWith("LOCATION")) return "Not stated";
  return text;
}

/** GPS, Wi-Fi, Cellular, then the others alphabetically, "Not stated" last. */
export function orderedSources(names: Iterable<string>): string[] {
  const rank = (n: string) => (n === "GPS" ? 0 : n === "Wi-Fi" ? 1 : n === "Cellular" ? 2 : n === "Not stated" ? 4 : 3);
  return [...new Set(names)].sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
}

// ---- labels and callouts

/** Labels start closed on a map of more points than this. */
export const LABELS_OPEN_MOST = 5;

export type CalloutKind = "flock" | "photos" | "reminders" | "calendar" | "locations";

export const CALLOUT_KIND_LABELS: Record<CalloutKind, string> = {
  locations: "Locations",
  flock: "Flock",
  photos: "Photos",
  reminders: "Reminders",
  calendar: "Calendar",
};

export function calloutKind(point: { dataSet?: string; pictureKind?: "flock" | "photo" }): CalloutKind {
  if (point.pictureKind === "flock") return "flock";
  if (point.pictureKind === "photo") return "photos";
  if (point.dataSet === "reminders" || point.dataSet === "calendar") return point.dataSet;
  return "locations";
}

/** A point key without its last "|" part (the row's place in its list), as saved settings keep it. */
export const stableKey = (key: string) => {
  const cut = key.lastIndexOf("|");
  return cut < 0 ? key : key.slice(0, cut);
};

/** The database line of a callout: the file's last path part and the table; none for a report.xml. */
export function databaseText(db: string | undefined, table: string | undefined): string | undefined {
  const file = (db ?? "").split(/[\\/]/).pop() ?? "";
  if (!file || file.toLowerCase() === "report.xml") return undefined;
  return table ? `${file} > ${table}` : file;
}

/** "… at …" split into the date line and the time line. */
export function splitAt(text: string): [string, string?] {
  const at = text.indexOf(" at ");
  return at < 0 ? [text] : [text.slice(0, at), text.slice(at + 4)];
}
