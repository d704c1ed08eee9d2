// The texts of one cellular record as the records table shows them and the
// exports write them: one place for each value, so that a pasted table, a
// workbook and the screen never disagree.
import { isFiniteNumber, recordCarrier, type CellEvent, type CellularPerson } from "./cellularBase";
import { cellLabel, hasEstimate, milesText, placeOfRef, taBand } from "./cellularRecords";

/** Tower numbers of each record key, in the order of the record's cells. */
export type TowerNumbers = ReadonlyMap<string, readonly number[]>;

/** The record's tower numbers joined " → ", a repeat of the one before dropped. */
export function towerText(numbers: readonly number[] | undefined): string {
  const shown: number[] = [];
  for (const n of numbers ?? []) if (n !== shown[shown.length - 1]) shown.push(n);
  return shown.join(" → ");
}

/** The labels of the record's cells as its carrier names them. */
export const cellLabels = (person: CellularPerson, event: CellEvent): string[] =>
  (event.cells ?? []).map((ref) => cellLabel(ref.cell, placeOfRef(person, event, ref), recordCarrier(person, event)));

/** The distance a record puts the phone from its tower, in metres. */
export function distanceMetres(event: CellEvent): number | undefined {
  const band = taBand(event);
  if (band) return band.inner;
  return isFiniteNumber(event.ta_metres) ? event.ta_metres : undefined;
}

/** "<ta> (<miles>)", the miles alone, or empty. */
export function taText(event: CellEvent): string {
  const metres = distanceMetres(event);
  const miles = metres === undefined ? "" : milesText(metres);
  if (isFiniteNumber(event.ta)) return miles ? `${event.ta} (${miles})` : String(event.ta);
  return miles;
}

/** The carrier's estimate of a record of another kind: "±N m", its confidence, "No radius", or empty without one. */
export function precisionText(event: CellEvent): string {
  if (!hasEstimate(event)) return "";
  const fix = event.fix!;
  if (isFiniteNumber(fix.accuracy)) return `±${Math.round(fix.accuracy)} m`;
  const confidence = (fix.confidence ?? "").trim();
  return confidence || "No radius";
}

/**
 * The date and the time of a time text of the case's formatter: "May 1, 2024,
 * 9:05:00 AM CDT" or "May 1, 2024 at 9:05 AM" part at the last comma or " at "
 * before the clock; a text with neither is all date.
 */
export function dateTimeParts(text: string): { date: string; time: string } {
  const at = text.indexOf(" at ");
  if (at >= 0) return { date: text.slice(0, at), time: text.slice(at + 4) };
  const match = /^(.*\d{4}),?\s+(\d{1,2}:\d{2}.*)$/.exec(text);
  return match ? { date: match[1], time: match[2] } : { date: text, time: "" };
}

/** A colour only when it is exactly "#rrggbb" (lower-cased); anything else is no colour. */
export const safeColor = (color: unknown): string | undefined => (typeof color === "string" && /^#[0-9a-f]{6}$/i.test(color) ? color.toLowerCase() : undefined);
