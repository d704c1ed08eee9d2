// Reading and showing the times that returns write, in their dozen forms and
// zones.

import {
  daysInMonth,
  expandYear,
  instantOfReading,
  monthOfName,
  pacificWallTime,
  parseDateText,
  readDateText,
  validWallTime,
  wallAsUtc,
  wallTimeInZone,
  type WallTime,
} from "./dateText";
import { flattenValues } from "./values";
import { formatCalendarDate, formatDateAndClock, formatInstantInZone, formatShortWeekdayDate, isUtcZone } from "./zones";

const UNRESOLVED = /time zone unresolved/i;
const DOTTED_IPV4 = /^\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?$/;

function textOf(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/**
 * Milliseconds of a return time, or not-a-number. The date reader already
 * takes " at ", UTC for GMT and a Pacific marker in parentheses; texts that
 * say their zone is unresolved, and IP addresses, are never dates.
 */
export function parseReturnTime(value: unknown): number {
  const text = textOf(value);
  if (!text || UNRESOLVED.test(text) || DOTTED_IPV4.test(text)) return Number.NaN;
  return parseDateText(text);
}

export interface TimedRow {
  dateTime?: unknown;
  firstSeen?: unknown;
  lastSeen?: unknown;
}

/** The latest of a row's parsed times, for sorting; not-a-number when none parses. */
export function rowSortTime(row: TimedRow): number {
  let best = Number.NaN;
  for (const value of [row.dateTime, row.firstSeen, row.lastSeen]) {
    const ms = parseReturnTime(value);
    if (!Number.isNaN(ms) && (Number.isNaN(best) || ms > best)) best = ms;
  }
  return best;
}

const CLOCK = /\d{1,2}:\d{2}/;

export function hasClockTime(value: unknown): boolean {
  return CLOCK.test(textOf(value));
}

export function isTimed(value: unknown): boolean {
  const text = textOf(value);
  return CLOCK.test(text) || /\b(?:UTC|GMT|PT|PST|PDT|Z)\b/i.test(text);
}

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;
const DATE_INSIDE = /(\d{4})-(\d{2})-(\d{2})/;

function calendarDateOf(match: RegExpExecArray | null): string | undefined {
  if (!match) return undefined;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  return formatCalendarDate({ year, month, day });
}

function localWall(ms: number): WallTime {
  const date = new Date(ms);
  return {
    year: date.getFullYear(),
    month: date.getMonth() + 1,
    day: date.getDate(),
    hour: date.getHours(),
    minute: date.getMinutes(),
    second: date.getSeconds(),
    millisecond: date.getMilliseconds(),
  };
}

/**
 * The display form of a date text. Texts ending in their zone are left as
 * written; other texts are shown in the machine's own zone, and a zone-less
 * one keeps its wall-clock value.
 */
export function displayDate(value: unknown): string {
  const text = textOf(value);
  if (!text) return "";
  if (UNRESOLVED.test(text) || /(?:UTC|GMT|Z|[+-]\d{2}:\d{2})$/i.test(text)) return text;
  const dateOnly = DATE_ONLY.exec(text);
  if (dateOnly) return calendarDateOf(dateOnly) ?? text;
  const reading = readDateText(text);
  if (reading) {
    // A zone-less text is shown by the wall time it states: going through an
    // instant would move a time in the hour a daylight-saving change skips.
    const wall = reading.zone ? localWall(instantOfReading(reading)) : reading.wall;
    return hasClockTime(text) ? formatDateAndClock(wall) : formatCalendarDate(wall);
  }
  return calendarDateOf(DATE_INSIDE.exec(text)) ?? text;
}

/** The date part of a display: everything before its second ", ". */
export function dateOnlyDisplay(value: unknown): string {
  const display = displayDate(value);
  const first = display.indexOf(", ");
  if (first < 0) return display;
  const second = display.indexOf(", ", first + 2);
  return second < 0 ? display : display.slice(0, second);
}

export interface ChosenTime {
  display: string;
  raw: string;
}

function pickTime(values: unknown, latest: boolean): ChosenTime | undefined {
  const texts = flattenValues(values).filter((text) => text.toLowerCase() !== "unknown");
  if (texts.length === 0) return undefined;
  const parsed = texts
    .map((raw, index) => ({ raw, ms: parseReturnTime(raw), index }))
    .filter((entry) => !Number.isNaN(entry.ms))
    .sort((a, b) => a.ms - b.ms || a.index - b.index);
  const raw = parsed.length > 0 ? parsed[latest ? parsed.length - 1 : 0].raw : texts[latest ? texts.length - 1 : 0];
  return { display: displayDate(raw), raw };
}

export function earliestTime(values: unknown): ChosenTime | undefined {
  return pickTime(values, false);
}

export function latestTime(values: unknown): ChosenTime | undefined {
  return pickTime(values, true);
}

function pickOfTwo(a: unknown, b: unknown, later: boolean): string | undefined {
  const first = textOf(a);
  const second = textOf(b);
  if (!first || !second) return second || first || undefined;
  const msA = parseDateText(first);
  const msB = parseDateText(second);
  if (Number.isNaN(msA) || Number.isNaN(msB)) return second;
  if (later) return msB > msA ? second : first;
  return msB < msA ? second : first;
}

export function earlierOf(a: unknown, b: unknown): string | undefined {
  return pickOfTwo(a, b, false);
}

export function laterOf(a: unknown, b: unknown): string | undefined {
  return pickOfTwo(a, b, true);
}

// The return formats. Month names may be abbreviated; hours take an AM or PM
// where the format has one.
const WEEKDAY = "(?:([A-Za-z]+)\\.?,\\s*)?";
const MONTH = "([A-Za-z]+)\\.?";
const CLOCK_HMS = "(\\d{1,2}):(\\d{2}):(\\d{2})";
const CLOCK_HM_S = "(\\d{1,2}):(\\d{2})(?::(\\d{2}))?";
const FRACTION = "(?:[.,](\\d+))?";
const PACIFIC = "\\s*(?:PT|PST|PDT|\\(\\s*(?:PT|PST|PDT)\\s*\\))";
const ISO_DATE_TIME = `(\\d{4})-(\\d{2})-(\\d{2})[ T](\\d{2}):(\\d{2}):(\\d{2})${FRACTION}`;

const LONG_UTC = new RegExp(`^${MONTH} (\\d{1,2}), (\\d{4})(?:, | at )${CLOCK_HMS} ([AP]M) UTC$`, "i");
const LONG_ZONELESS = new RegExp(`^${MONTH} (\\d{1,2}), (\\d{4})(?:, | at )${CLOCK_HMS} ([AP]M)$`, "i");
const ISO_UTC = new RegExp(`^${ISO_DATE_TIME}\\s*(?:Z|UTC)$`, "i");
const ISO_OFFSET = new RegExp(`^${ISO_DATE_TIME}\\s*([+-])(\\d{2}):?(\\d{2})$`, "i");
const ISO_ZONELESS = new RegExp(`^${ISO_DATE_TIME}$`, "i");
const MONTH_DAY_PACIFIC = new RegExp(`^${WEEKDAY}${MONTH} (\\d{1,2}), (\\d{2}|\\d{4})(?:,? | at )${CLOCK_HM_S}(?: ?([AP]M))?${PACIFIC}$`, "i");
const DAY_MONTH_PACIFIC = new RegExp(`^${WEEKDAY}(\\d{1,2}) ${MONTH} (\\d{2}|\\d{4}) ${CLOCK_HM_S}(?: ?([AP]M))?${PACIFIC}$`, "i");
const ISO_PACIFIC = new RegExp(`^${ISO_DATE_TIME}${PACIFIC}$`, "i");

function hour24(hour: string, meridiem: string | undefined): number {
  const value = Number(hour);
  if (!meridiem) return value;
  if (value < 1 || value > 12) return Number.NaN;
  const pm = meridiem.toUpperCase() === "PM";
  return (value % 12) + (pm ? 12 : 0);
}

function fractionMs(text: string | undefined): number {
  return text ? Math.floor(Number(`0.${text}`) * 1000) : 0;
}

function wall(year: number, month: number | undefined, day: string, hour: number, minute: string, second: string | undefined, fraction?: string): WallTime | undefined {
  if (month === undefined) return undefined;
  const result: WallTime = {
    year,
    month,
    day: Number(day),
    hour,
    minute: Number(minute),
    second: second === undefined ? 0 : Number(second),
    millisecond: fractionMs(fraction),
  };
  return validWallTime(result) ? result : undefined;
}

function isoWall(match: RegExpExecArray): WallTime | undefined {
  const [, year, month, day, hour, minute, second, fraction] = match;
  return wall(Number(year), Number(month), day, Number(hour), minute, second, fraction);
}

function longWall(match: RegExpExecArray): WallTime | undefined {
  const [, month, day, year, hour, minute, second, meridiem] = match;
  return wall(Number(year), monthOfName(month), day, hour24(hour, meridiem), minute, second);
}

function weekdayOk(word: string | undefined): boolean {
  if (word === undefined) return true;
  const lower = word.toLowerCase();
  return lower.length >= 3 && ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"].some((day) => day.startsWith(lower));
}

/**
 * Reads the time formats that returns write into an instant, or undefined.
 * Pacific times take their daylight saving from the date, whatever marker
 * the return wrote. With `lenient`, the long and ISO forms are also read
 * without a zone, as UTC.
 */
export function readReturnTimestamp(value: unknown, lenient = false): number | undefined {
  const text = textOf(value).replace(/\s+/g, " ");
  if (!text || UNRESOLVED.test(text)) return undefined;
  let match = LONG_UTC.exec(text);
  if (match) return instant(longWall(match), "utc");
  match = ISO_UTC.exec(text);
  if (match) return instant(isoWall(match), "utc");
  match = ISO_OFFSET.exec(text);
  if (match) {
    const [sign, hours, minutes] = match.slice(8, 11);
    const offset = (sign === "-" ? -1 : 1) * (Number(hours) * 60 + Number(minutes));
    if (Number(hours) > 23 || Number(minutes) > 59) return undefined;
    const result = instant(isoWall(match), "utc");
    return result === undefined ? undefined : result - offset * 60_000;
  }
  match = MONTH_DAY_PACIFIC.exec(text);
  if (match) {
    const [, weekday, month, day, year, hour, minute, second, meridiem] = match;
    if (!weekdayOk(weekday)) return undefined;
    return instant(wall(expandYear(year), monthOfName(month), day, hour24(hour, meridiem), minute, second), "pacific");
  }
  match = DAY_MONTH_PACIFIC.exec(text);
  if (match) {
    const [, weekday, day, month, year, hour, minute, second, meridiem] = match;
    if (!weekdayOk(weekday)) return undefined;
    return instant(wall(expandYear(year), monthOfName(month), day, hour24(hour, meridiem), minute, second), "pacific");
  }
  match = ISO_PACIFIC.exec(text);
  if (match) return instant(isoWall(match), "pacific");
  if (lenient) {
    match = LONG_ZONELESS.exec(text);
    if (match) return instant(longWall(match), "utc");
    match = ISO_ZONELESS.exec(text);
    if (match) return instant(isoWall(match), "utc");
  }
  return undefined;
}

function instant(wallTime: WallTime | undefined, zone: "utc" | "pacific"): number | undefined {
  if (!wallTime) return undefined;
  return zone === "utc" ? wallAsUtc(wallTime) : pacificWallTime(wallTime);
}

/**
 * A return time written in a zone: in UTC as "January 5, 2024, 10:00:00 AM
 * UTC" (the date alone when the return gave no clock time), elsewhere with
 * the zone's short name for that instant. A text that is not a return time
 * is left as written.
 */
export function formatInZone(value: unknown, zone: string | undefined, lenient = false): string {
  const ms = readReturnTimestamp(value, lenient);
  if (ms === undefined) return typeof value === "string" ? value : "";
  if (isUtcZone(zone)) {
    const utc = wallTimeInZone(ms, "UTC") as WallTime;
    return hasClockTime(value) ? `${formatDateAndClock(utc)} UTC` : formatCalendarDate(utc);
  }
  return formatInstantInZone(ms, zone);
}

/** "Fri, Jan 5, 2024" of a return time in a zone; undefined when it cannot be read. */
export function shortWeekdayDate(value: unknown, zone: string | undefined, lenient = false): string | undefined {
  const ms = readReturnTimestamp(value, lenient);
  return ms === undefined ? undefined : formatShortWeekdayDate(ms, zone);
}

/** The UTC calendar date of a return time as YYYY-MM-DD; "" when it cannot be read. */
export function isoDateOf(value: unknown, lenient = false): string {
  const ms = readReturnTimestamp(value, lenient);
  if (ms === undefined) return "";
  return new Date(ms).toISOString().slice(0, 10);
}

/**
 * Milliseconds of a table's time text: a return time, else any date text
 * that states its zone, else not-a-number (a zone-less text would otherwise
 * take the machine's zone and sort differently on each machine).
 */
export function tableMillis(value: unknown): number {
  const ms = readReturnTimestamp(value);
  if (ms !== undefined) return ms;
  const text = textOf(value);
  const withoutAside = text.replace(/\s*\([^)]*\)$/, "");
  if (/(?:GMT|UTC|[+-]\d{2}:?\d{2}|\dZ)$/i.test(withoutAside)) return parseDateText(text);
  return Number.NaN;
}

/** A time as a table in the chosen zone shows it. */
export function tableDisplay(value: unknown, zone: string | undefined): string {
  const text = textOf(value);
  if (!text) return "";
  if (readReturnTimestamp(text) !== undefined) return formatInZone(text, zone);
  const ms = tableMillis(text);
  if (!Number.isNaN(ms)) return formatInstantInZone(ms, zone);
  return hasClockTime(text) ? `${text} (zone not stated in the return)` : text;
}

/** The UTC column of a time table; empty for texts that cannot be read. */
export function utcTableDisplay(value: unknown): string {
  const text = textOf(value);
  if (!text) return "";
  if (readReturnTimestamp(text) !== undefined) return formatInZone(text, "UTC");
  const ms = tableMillis(text);
  return Number.isNaN(ms) ? "" : formatInstantInZone(ms, "UTC");
}

const STATED_ZONE = new RegExp(
  ["\\d(?:[.,]\\d+)?Z\\b", "\\d{1,2}:\\d{2}(?::\\d{2}(?:[.,]\\d+)?)?\\s*[+-]\\d{2}:?\\d{2}\\b", "\\b(?:UTC|GMT)\\b", "\\b(?:EDT|EST|CDT|CST|MDT|MST|PDT|PST|PT)\\b"].join("|"),
  "i",
);

/**
 * Milliseconds of a text read leniently: a text without a zone is taken as
 * UTC. Not-a-number when it has no digit or cannot be read.
 */
export function lenientMillis(value: unknown): number {
  const text = textOf(value).replace(/ at /gi, " ");
  if (!/\d/.test(text)) return Number.NaN;
  if (STATED_ZONE.test(text)) return parseDateText(text);
  return parseDateText(/^\d{4}-\d{2}-\d{2}T/.test(text) ? `${text}Z` : `${text} UTC`);
}

export function lenientDisplay(value: unknown, zone: string | undefined): string {
  const ms = lenientMillis(value);
  return Number.isNaN(ms) ? textOf(value) : formatInstantInZone(ms, zone);
}

export function lenientUtcDisplay(value: unknown): string {
  return lenientDisplay(value, "UTC");
}
