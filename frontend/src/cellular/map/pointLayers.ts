// What the cellular map draws at a position rather than on a tower: location
// estimates (a carrier's precision locations and estimates carried on other
// records) and the points of the case's other sources, with their texts.
import { isFiniteNumber, type CellEvent, type CellFix, type CellularPerson } from "../model/cellularBase";
import { hasEstimate, milesText, recordKey } from "../model/cellularRecords";

export interface MapPoint {
  /** The record key; the callout's key is made from it. */
  key: string;
  person: CellularPerson;
  event: CellEvent;
  latitude: number;
  longitude: number;
  /** Metres; none when the record gives no radius. */
  radius?: number;
  color: string;
}

export const fixCalloutKey = (key: string): string => `fix:${key}`;
export const pointCalloutKey = (key: string): string => `point:${key}`;

function at(person: CellularPerson, event: CellEvent, color: string): MapPoint | undefined {
  const fix = event.fix;
  if (!fix || !isFiniteNumber(fix.latitude) || !isFiniteNumber(fix.longitude)) return undefined;
  const radius = isFiniteNumber(fix.accuracy) && fix.accuracy > 0 ? fix.accuracy : undefined;
  return { key: recordKey(person, event), person, event, latitude: fix.latitude, longitude: fix.longitude, radius, color };
}

/**
 * The estimates drawn: ticked precision locations that give an accuracy, and
 * the estimates ticked on records of other kinds; in the person's precision
 * colour when it has one.
 */
export function estimatesOf(
  people: readonly CellularPerson[],
  mapped: ReadonlySet<string>,
  fixMapped: ReadonlySet<string>,
  precisionColors: Readonly<Record<string, string>>,
): MapPoint[] {
  const out: MapPoint[] = [];
  for (const person of people) {
    if (person.source) continue;
    const color = precisionColors[person.key] ?? person.color;
    for (const event of person.events) {
      const key = recordKey(person, event);
      const precise = event.kind === "location" && mapped.has(key) && isFiniteNumber(event.fix?.accuracy);
      const estimate = hasEstimate(event) && fixMapped.has(key);
      if (!precise && !estimate) continue;
      const point = at(person, event, color);
      if (point) out.push(point);
    }
  }
  return out;
}

/** The ticked points of the other sources, in their sources' colours. */
export function sourcePointsOf(people: readonly CellularPerson[], mapped: ReadonlySet<string>): MapPoint[] {
  const out: MapPoint[] = [];
  for (const person of people) {
    if (!person.source) continue;
    for (const event of person.events) {
      if (event.kind !== "point" || !mapped.has(recordKey(person, event))) continue;
      const point = at(person, event, person.color);
      if (point) out.push(point);
    }
  }
  return out;
}

function accuracyText(fix: CellFix): string {
  if (fix.accuracy_text) return fix.accuracy_text;
  if (isFiniteNumber(fix.accuracy) && fix.accuracy > 0) return `likely better than ${Math.round(fix.accuracy)} m`;
  return "no radius given";
}

const methodOf = (event: CellEvent): string => event.fix?.method || (event.kind === "location" ? "Precision location" : "Location estimate");

export function estimateTitle(point: MapPoint, time: string): string {
  return `${time} - ${methodOf(point.event)}, ${accuracyText(point.event.fix ?? {})}`;
}

/** The callout's lines after its time: the method, the position and the radius. */
export function estimateLines(point: MapPoint): string[] {
  const fix = point.event.fix ?? {};
  const radius = point.radius
    ? `Radius ${Math.round(point.radius)} m (${milesText(point.radius)})${fix.accuracy_text ? `, ${fix.accuracy_text}` : ""}`
    : `Radius: none given${fix.confidence ? ` (${fix.confidence} confidence)` : ""}`;
  return [methodOf(point.event), `Latitude ${point.latitude.toFixed(6)}`, `Longitude ${point.longitude.toFixed(6)}`, radius];
}

/**
 * Which connectors a point's callout goes with: a source's point those of its
 * provider (however the case spells it), an estimate the carriers' records
 * ("cellular").
 */
export const connectorKind = (point: MapPoint): string => point.person.source?.provider.trim().toLowerCase() ?? "cellular";

export const sourcePointTitle = (point: MapPoint, time: string): string => `${point.person.label}: ${time || "no time"} - ${point.event.label ?? ""}`;

/** A source point's callout lines after its time, less the kinds of line left out. */
export function sourcePointLines(point: MapPoint, off: ReadonlySet<string>): string[] {
  const { event } = point;
  const lines = [event.label ?? "", ...(event.details ?? []).map((d) => `${d.label}: ${d.value}`)];
  if (!off.has("Radius") && point.radius) lines.push(`Radius ${Math.round(point.radius)} m (${milesText(point.radius)})`);
  if (!off.has("Database") && event.database) lines.push(`Database: ${event.database}`);
  if (!off.has("Lat/Long")) lines.push(`${point.latitude.toFixed(6)}, ${point.longitude.toFixed(6)}`);
  if (!off.has("Source")) lines.push(point.person.label);
  return lines.filter(Boolean);
}

/** A point plate readers read: drawn larger, with a white ring. */
export const isPlateRead = (event: CellEvent): boolean => event.flockRead !== undefined && event.flockRead !== null;
