// Our own reader of free-form date texts. The web engines' own date parsers
// disagree on anything outside the ISO forms (the native window runs
// JavaScriptCore, tests run V8), so every screen reads dates through this one
// grammar instead, and a time reads the same wherever the page runs.
//
// The grammar follows what the engines agree on: ISO texts without a zone are
// local times, an ISO date alone is a UTC midnight, every other zone-less text
// is a local time. Beyond that it reads the forms returns write: month names,
// weekdays, "at", US numeric dates, 12-hour clocks, zone words and offsets.

export const MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"] as const;

const WEEKDAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];

const HOUR = 3_600_000;
const MINUTE = 60_000;

/** Fixed offsets (minutes east of UTC) of the zone words the engines know. */
const ZONE_WORDS: Record<string, number> = {
  z: 0,
  ut: 0,
  utc: 0,
  gmt: 0,
  est: -300,
  edt: -240,
  cst: -360,
  cdt: -300,
  mst: -420,
  mdt: -360,
  pst: -480,
  pdt: -420,
};

/**
 * Month (1-12) of a written name: a month matches when its name starts with
 * the word or the word starts with its first three letters ("Sept", "Janv").
 */
export function monthOfName(word: string): number | undefined {
  const lower = word.toLowerCase().replace(/\.$/, "");
  if (!lower) return undefined;
  const index = MONTH_NAMES.findIndex((name) => {
    const full = name.toLowerCase();
    return full.startsWith(lower) || lower.startsWith(full.slice(0, 3));
  });
  return index >= 0 ? index + 1 : undefined;
}

function isWeekday(word: string): boolean {
  const lower = word.toLowerCase().replace(/\.$/, "");
  return lower.length >= 3 && WEEKDAYS.some((day) => day.startsWith(lower));
}

/** Two-digit years of 70 and above are 19xx, the others 20xx. */
export function expandYear(text: string): number {
  const year = Number(text);
  if (text.length > 2) return year;
  return year >= 70 ? 1900 + year : 2000 + year;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export interface WallTime {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
  millisecond: number;
}

export function validWallTime(wall: WallTime): boolean {
  return (
    Number.isInteger(wall.year) &&
    wall.year >= 1 &&
    wall.year <= 9999 &&
    wall.month >= 1 &&
    wall.month <= 12 &&
    wall.day >= 1 &&
    wall.day <= daysInMonth(wall.year, wall.month) &&
    wall.hour >= 0 &&
    wall.hour <= 23 &&
    wall.minute >= 0 &&
    wall.minute <= 59 &&
    wall.second >= 0 &&
    wall.second <= 59
  );
}

/** Milliseconds of a wall time read as UTC. */
export function wallAsUtc(wall: WallTime): number {
  const date = new Date(0);
  date.setUTCFullYear(wall.year, wall.month - 1, wall.day);
  date.setUTCHours(wall.hour, wall.minute, wall.second, wall.millisecond);
  return date.getTime();
}

/** Milliseconds of a wall time read in the machine's own zone. */
export function wallAsLocal(wall: WallTime): number {
  const date = new Date(0);
  date.setFullYear(wall.year, wall.month - 1, wall.day);
  date.setHours(wall.hour, wall.minute, wall.second, wall.millisecond);
  return date.getTime();
}

/** The wall time of an instant in an IANA zone ("UTC" included). */
export function wallTimeInZone(ms: number, zone: string): WallTime | undefined {
  const format = zoneFormatter(zone);
  if (!format) return undefined;
  const parts: Record<string, number> = {};
  for (const part of format.formatToParts(ms)) {
    if (part.type !== "literal") parts[part.type] = Number(part.value);
  }
  return {
    year: parts.year,
    month: parts.month,
    day: parts.day,
    hour: parts.hour === 24 ? 0 : parts.hour,
    minute: parts.minute,
    second: parts.second,
    millisecond: ((ms % 1000) + 1000) % 1000,
  };
}

/** How far a zone's wall clock is ahead of UTC at an instant, in milliseconds; undefined for a zone the platform does not know. */
export function zoneOffsetMs(ms: number, zone: string): number | undefined {
  const wall = wallTimeInZone(ms, zone);
  return wall ? wallAsUtc(wall) - ms : undefined;
}

const zoneFormatters = new Map<string, Intl.DateTimeFormat | null>();

function zoneFormatter(zone: string): Intl.DateTimeFormat | undefined {
  let format = zoneFormatters.get(zone);
  if (format === undefined) {
    try {
      format = new Intl.DateTimeFormat("en-US", {
        timeZone: zone,
        hourCycle: "h23",
        year: "numeric",
        month: "numeric",
        day: "numeric",
        hour: "numeric",
        minute: "numeric",
        second: "numeric",
      });
    } catch {
      format = null;
    }
    zoneFormatters.set(zone, format);
  }
  return format ?? undefined;
}

export const PACIFIC_ZONE = "America/Los_Angeles";

/**
 * A Pacific wall time as an instant, with daylight saving decided by the date
 * rather than by whatever marker the return wrote: the standard offset is
 * tried first, then daylight time, and a wall time that the zone skips is
 * read at the standard offset.
 */
export function pacificWallTime(wall: WallTime): number {
  const asUtc = wallAsUtc(wall);
  for (const offsetHours of [8, 7]) {
    const candidate = asUtc + offsetHours * HOUR;
    const shown = wallTimeInZone(candidate, PACIFIC_ZONE);
    if (
      shown &&
      shown.year === wall.year &&
      shown.month === wall.month &&
      shown.day === wall.day &&
      shown.hour === wall.hour &&
      shown.minute === wall.minute &&
      shown.second === wall.second
    ) {
      return candidate;
    }
  }
  return asUtc + 8 * HOUR;
}

export type Zone = { kind: "offset"; minutes: number } | { kind: "pacific" };

const ISO = new RegExp("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2}))?)?" + "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?)?" + "\\s*(Z|UTC|GMT|[+-]\\d{2}(?::?\\d{2})?)?$", "i");

function fractionMs(text: string | undefined): number {
  if (!text) return 0;
  return Math.floor(Number(`0.${text}`) * 1000);
}

function offsetMinutes(sign: string, hours: string, minutes: string | undefined): number | undefined {
  const h = Number(hours);
  const m = minutes ? Number(minutes) : 0;
  if (h > 23 || m > 59) return undefined;
  return (sign === "-" ? -1 : 1) * (h * 60 + m);
}

/** What a date text says: its wall time and, when it states one, its zone. */
export interface DateReading {
  wall: WallTime;
  zone?: Zone;
  /** An ISO date without a time: a UTC midnight as an instant, a calendar date to show. */
  isoDateOnly?: boolean;
}

function readIso(text: string): DateReading | null | undefined {
  const match = ISO.exec(text);
  if (!match) return undefined;
  const [, year, month, day, hour, minute, second, fraction, zone] = match;
  const wall: WallTime = {
    year: Number(year),
    month: month ? Number(month) : 1,
    day: day ? Number(day) : 1,
    hour: hour ? Number(hour) : 0,
    minute: minute ? Number(minute) : 0,
    second: second ? Number(second) : 0,
    millisecond: fractionMs(fraction),
  };
  if (!validWallTime(wall)) return null;
  if (zone) {
    const word = ZONE_WORDS[zone.toLowerCase()];
    let minutes: number | undefined = word;
    if (minutes === undefined) {
      const offset = /^([+-])(\d{2}):?(\d{2})?$/.exec(zone);
      minutes = offset ? offsetMinutes(offset[1], offset[2], offset[3]) : undefined;
    }
    if (minutes === undefined) return null;
    return { wall, zone: { kind: "offset", minutes } };
  }
  return hour === undefined ? { wall, isoDateOnly: true } : { wall };
}

const TOKEN = new RegExp(
  [
    "(?<time>\\d{1,2}:\\d{2}(?::\\d{2}(?:[.,]\\d+)?)?)",
    "(?<numericDate>\\d{1,4}[/-]\\d{1,2}[/-]\\d{1,4})",
    "(?<offset>[+-]\\d{1,2}(?::?\\d{2})?)",
    "(?<number>\\d+)",
    "(?<meridiem>[ap]\\.?m\\.?)(?![a-z])",
    "(?<word>[a-z]+\\.?)",
    "(?<separator>[\\s,]+)",
  ].join("|"),
  "giy",
);

function zoneOfWord(word: string): Zone | undefined {
  const lower = word.toLowerCase();
  if (lower === "pt") return { kind: "pacific" };
  const minutes = ZONE_WORDS[lower];
  return minutes === undefined ? undefined : { kind: "offset", minutes };
}

/**
 * Parenthesised asides are dropped (the engines' own date texts end with the
 * zone's long name there), but an aside that is just a zone word, as in
 * "(PT)" or "(UTC)", still names the zone.
 */
function splitAsides(text: string): { body: string; asideZone?: Zone } | undefined {
  let asideZone: Zone | undefined;
  let body = "";
  let rest = text;
  for (;;) {
    const open = rest.indexOf("(");
    if (open < 0) break;
    const close = rest.indexOf(")", open);
    if (close < 0) return undefined;
    const inner = rest.slice(open + 1, close).trim();
    const zone = zoneOfWord(inner);
    if (zone && !asideZone) asideZone = zone;
    body += `${rest.slice(0, open)} `;
    rest = rest.slice(close + 1);
  }
  if (rest.includes(")")) return undefined;
  return { body: body + rest, asideZone };
}

interface Reading {
  year?: number;
  month?: number;
  day?: number;
  hour?: number;
  minute?: number;
  second?: number;
  millisecond?: number;
  meridiem?: "am" | "pm";
  zone?: Zone;
  numbers: string[];
}

function readFreeForm(text: string): DateReading | undefined {
  const split = splitAsides(text);
  if (!split) return undefined;
  const reading: Reading = { numbers: [] };
  let lastWasZoneWord = false;
  let seenTime = false;
  let index = 0;
  const body = split.body.trim();
  while (index < body.length) {
    TOKEN.lastIndex = index;
    const match = TOKEN.exec(body);
    if (!match || match.index !== index) return undefined;
    index = TOKEN.lastIndex;
    const groups = match.groups as Record<string, string | undefined>;
    const zoneWordBefore: boolean = lastWasZoneWord;
    lastWasZoneWord = false;
    if (groups.separator !== undefined) {
      lastWasZoneWord = zoneWordBefore;
      continue;
    }
    if (groups.time !== undefined) {
      if (seenTime) return undefined;
      seenTime = true;
      const [clock, fraction] = groups.time.split(/[.,]/);
      const [h, m, s] = clock.split(":");
      reading.hour = Number(h);
      reading.minute = Number(m);
      reading.second = s === undefined ? 0 : Number(s);
      reading.millisecond = fractionMs(fraction);
      continue;
    }
    if (groups.numericDate !== undefined) {
      if (reading.month !== undefined) return undefined;
      const parts = groups.numericDate.split(/[/-]/);
      if (parts[0].length >= 3) {
        if (parts[0].length !== 4) return undefined;
        reading.year = Number(parts[0]);
        reading.month = Number(parts[1]);
        reading.day = Number(parts[2]);
      } else {
        if (parts[2].length === 3) return undefined;
        reading.month = Number(parts[0]);
        reading.day = Number(parts[1]);
        reading.year = expandYear(parts[2]);
      }
      continue;
    }
    if (groups.offset !== undefined) {
      // An offset belongs after a clock time or a GMT/UTC word; anywhere
      // else a sign and digits are not a date's.
      if (!seenTime && !zoneWordBefore) return undefined;
      const offset = /^([+-])(\d{1,2})(?::?(\d{2}))?$/.exec(groups.offset);
      if (!offset) return undefined;
      const minutes = offsetMinutes(offset[1], offset[2], offset[3]);
      if (minutes === undefined) return undefined;
      if (reading.zone && !(zoneWordBefore && reading.zone.kind === "offset" && reading.zone.minutes === 0)) {
        return undefined;
      }
      reading.zone = { kind: "offset", minutes };
      continue;
    }
    if (groups.number !== undefined) {
      reading.numbers.push(groups.number);
      continue;
    }
    if (groups.meridiem !== undefined) {
      if (!seenTime || reading.meridiem) return undefined;
      reading.meridiem = groups.meridiem.toLowerCase().startsWith("a") ? "am" : "pm";
      continue;
    }
    const word = groups.word ?? "";
    const zone = zoneOfWord(word.replace(/\.$/, ""));
    if (zone) {
      if (reading.zone) return undefined;
      reading.zone = zone;
      lastWasZoneWord = zone.kind === "offset" && zone.minutes === 0;
      continue;
    }
    // Free text needs three letters before a word can be a month: a lone
    // "a" or "ma" is not one.
    const month = word.replace(/\.$/, "").length >= 3 ? monthOfName(word) : undefined;
    if (month !== undefined) {
      if (reading.month !== undefined) return undefined;
      reading.month = month;
      continue;
    }
    if (isWeekday(word) || word.toLowerCase() === "at") continue;
    return undefined;
  }
  return finishReading(reading, split.asideZone);
}

function finishReading(reading: Reading, asideZone: Zone | undefined): DateReading | undefined {
  if (reading.month === undefined) return undefined;
  if (reading.year === undefined) {
    // Month-name dates: a day and a year in either order ("5 Jan 2024",
    // "Jan 5, 2024", "2024 Jan 5"), or a year alone for the first of the month.
    const numbers = reading.numbers;
    if (numbers.length === 1 && numbers[0].length === 4) {
      reading.year = Number(numbers[0]);
      reading.day = 1;
    } else if (numbers.length === 2) {
      const [a, b] = numbers;
      const yearFirst = a.length === 4 || Number(a) > 31;
      const yearText = yearFirst ? a : b;
      const dayText = yearFirst ? b : a;
      if (dayText.length > 2 || (yearText.length !== 2 && yearText.length !== 4)) return undefined;
      reading.year = expandYear(yearText);
      reading.day = Number(dayText);
    } else {
      return undefined;
    }
  } else if (reading.numbers.length > 0) {
    return undefined;
  }
  let hour = reading.hour ?? 0;
  if (reading.meridiem) {
    if (hour < 1 || hour > 12) return undefined;
    if (reading.meridiem === "am" && hour === 12) hour = 0;
    if (reading.meridiem === "pm" && hour !== 12) hour += 12;
  }
  const wall: WallTime = {
    year: reading.year,
    month: reading.month,
    day: reading.day ?? 1,
    hour,
    minute: reading.minute ?? 0,
    second: reading.second ?? 0,
    millisecond: reading.millisecond ?? 0,
  };
  if (!validWallTime(wall)) return undefined;
  const zone = reading.zone ?? asideZone;
  return zone ? { wall, zone } : { wall };
}

/** Reads a date text into its wall time and stated zone, or undefined. */
export function readDateText(value: unknown): DateReading | undefined {
  if (typeof value !== "string") return undefined;
  const text = value.trim().replace(/\s+/g, " ");
  if (!text || !/\d/.test(text)) return undefined;
  const iso = readIso(text);
  if (iso !== undefined) return iso ?? undefined;
  return readFreeForm(text);
}

/** The instant a reading stands for; a zone-less reading is a local time. */
export function instantOfReading(reading: DateReading): number {
  const { wall, zone } = reading;
  if (zone?.kind === "pacific") return pacificWallTime(wall);
  if (zone) return wallAsUtc(wall) - zone.minutes * MINUTE;
  return reading.isoDateOnly ? wallAsUtc(wall) : wallAsLocal(wall);
}

/**
 * Milliseconds since the epoch of a date text, or not-a-number when the text
 * is not one this grammar reads.
 */
export function parseDateText(value: unknown): number {
  const reading = readDateText(value);
  return reading ? instantOfReading(reading) : Number.NaN;
}
