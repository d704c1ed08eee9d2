// What the record tables read from a record: its time, its hover text, the
// files it came from, and the forms its cells are drawn in.

import { parseDateText } from "../model/dateText";
import { toSourceRef } from "../model/sourceRef";
import type { SourceRef } from "../model/types";
import { flattenValues, isRecord } from "../model/values";

const TIME_FIELDS = ["date_time", "timestamp", "time", "sent", "created_at", "created", "modified", "last_seen", "first_seen"];

/** Milliseconds of a time value, not-a-number when it does not read (" UTC" read as GMT). */
export function timeValueMs(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : Number.NaN;
  if (typeof value !== "string" || value.trim() === "") return Number.NaN;
  return parseDateText(value.trim().replace(/ UTC$/i, " GMT"));
}

/** A record's own time: the first of its usual time fields that is there, else its first date. */
export function defaultRecordTime(row: unknown): number {
  if (!isRecord(row)) return Number.NaN;
  for (const key of TIME_FIELDS) {
    const value = row[key];
    if (value !== undefined && value !== null && value !== "") return timeValueMs(value);
  }
  return Array.isArray(row.dates) ? timeValueMs(row.dates[0]) : Number.NaN;
}

/** "first_seen" as "First seen". */
export const keyName = (key: string) => {
  const spaced = key.replace(/_/g, " ");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
};

const shownValue = (value: unknown) => (value !== null && typeof value === "object" ? JSON.stringify(value) : String(value ?? ""));

/** A record's fields as "Key name: value" lines: its raw fields when it keeps them, else the record. */
export function recordHoverText(row: unknown): string {
  if (!isRecord(row)) return "";
  const fields = isRecord(row.raw_fields) ? row.raw_fields : row;
  return Object.entries(fields)
    .map(([key, value]) => `${keyName(key)}: ${shownValue(value)}`)
    .join("\n");
}

/** The source reference and the source labels a record carries. */
export function recordSources(row: unknown, provider = "unknown"): { refs: SourceRef[]; labels: string[] } {
  if (!isRecord(row)) return { refs: [], labels: [] };
  const refs: SourceRef[] = [];
  const labels: string[] = flattenValues(row.evidence_sources);
  if (isRecord(row.source)) {
    const ref = toSourceRef(row.source, provider);
    if (ref) refs.push(ref);
  } else labels.push(...flattenValues(row.source));
  return { refs, labels };
}

/** The hue of a pill: h × 31 + each character's code, as an unsigned 32-bit number, modulo 360. */
export function pillHue(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h % 360;
}

/** Whether an address is one a link may open: http or https, without spaces. */
export function webAddress(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const text = value.trim();
  if (/\s/.test(text)) return undefined;
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? text : undefined;
  } catch {
    return undefined;
  }
}

/** An address short enough for a cell: no scheme, at most 48 characters. */
export function shortAddress(address: string): string {
  const bare = address.replace(/^https?:\/\//i, "").replace(/\/$/, "");
  return bare.length > 48 ? `${bare.slice(0, 47)}…` : bare;
}

const CLOCK = /\d{1,2}:\d{2}/;
const ZONE_AT_END = /(?:Z|[+-]\d{2}:?\d{2}|\bUTC|\bGMT|\b[A-Z]{2,4})\)?$/;

export const ZONE_UNRESOLVED_NOTE = " (source time; zone unresolved)";

/**
 * A time cell whose text the display zone left as the return wrote it, with
 * a clock time and no zone, says that its zone is not known.
 */
export function unresolvedZoneNote(raw: string, shown: string): string {
  const text = shown.trim();
  if (text !== raw.trim() || !CLOCK.test(text) || /unresolved/i.test(text) || ZONE_AT_END.test(text)) return "";
  return ZONE_UNRESOLVED_NOTE;
}
