// Time zones the investigator can show times in, and how an instant is
// written in one. Dates are composed from their parts rather than taken from
// the engine's locale formatting, whose separators ("at" or a comma, narrow
// or plain blanks before AM) differ between engines and versions.

import { MONTH_NAMES, parseDateText, wallTimeInZone, type WallTime } from "./dateText";

export interface ZoneChoice {
  value: string;
  label: string;
}

export const FULL_ZONE_LIST: readonly ZoneChoice[] = [
  { value: "UTC", label: "UTC" },
  { value: "America/New_York", label: "Eastern" },
  { value: "America/Chicago", label: "Central" },
  { value: "America/Denver", label: "Mountain" },
  { value: "America/Phoenix", label: "Arizona (no DST)" },
  { value: "America/Los_Angeles", label: "Pacific" },
  { value: "America/Anchorage", label: "Alaska" },
  { value: "Pacific/Honolulu", label: "Hawaii" },
  { value: "Europe/London", label: "United Kingdom" },
];

const SHORT_ZONE_VALUES = ["UTC", "America/New_York", "America/Chicago", "America/Denver", "America/Los_Angeles"];

export const SHORT_ZONE_LIST: readonly ZoneChoice[] = FULL_ZONE_LIST.filter((zone) => SHORT_ZONE_VALUES.includes(zone.value));

export function isUtcZone(zone: string | undefined): boolean {
  const value = (zone ?? "").trim();
  return value === "" || value === "UTC";
}

export function zoneLabel(zone: string | undefined): string {
  if (isUtcZone(zone)) return "UTC";
  const value = (zone ?? "").trim();
  const known = FULL_ZONE_LIST.find((choice) => choice.value === value);
  if (known) return known.label;
  try {
    const part = new Intl.DateTimeFormat("en-US", { timeZone: value, timeZoneName: "longGeneric" })
      .formatToParts(Date.UTC(2026, 0, 15, 12))
      .find((item) => item.type === "timeZoneName");
    if (part?.value) return part.value.replace(/ Time$/, "");
  } catch {
    // An unknown zone name is shown as written.
  }
  return value;
}

export function zoneChoice(zone: string | undefined): ZoneChoice {
  return { value: isUtcZone(zone) ? "UTC" : (zone ?? "").trim(), label: zoneLabel(zone) };
}

const shortNameFormatters = new Map<string, Intl.DateTimeFormat | null>();

/** The zone's short name at an instant ("EST", "EDT", "GMT+1"), if the platform knows the zone. */
export function zoneShortName(ms: number, zone: string): string | undefined {
  let format = shortNameFormatters.get(zone);
  if (format === undefined) {
    try {
      format = new Intl.DateTimeFormat("en-US", { timeZone: zone, timeZoneName: "short" });
    } catch {
      format = null;
    }
    shortNameFormatters.set(zone, format);
  }
  if (!format) return undefined;
  return format.formatToParts(ms).find((part) => part.type === "timeZoneName")?.value;
}

/** "January 5, 2024" */
export function formatCalendarDate(wall: Pick<WallTime, "year" | "month" | "day">): string {
  return `${MONTH_NAMES[wall.month - 1]} ${wall.day}, ${wall.year}`;
}

/** "1:30:00 AM" */
export function formatClock(wall: Pick<WallTime, "hour" | "minute" | "second">): string {
  const hour = wall.hour % 12 === 0 ? 12 : wall.hour % 12;
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${hour}:${pad(wall.minute)}:${pad(wall.second)} ${wall.hour < 12 ? "AM" : "PM"}`;
}

/** "January 5, 2024, 1:30:00 AM" */
export function formatDateAndClock(wall: WallTime): string {
  return `${formatCalendarDate(wall)}, ${formatClock(wall)}`;
}

/**
 * The full date and time of an instant in a zone with the zone's short name,
 * "January 5, 2024, 5:00:00 AM EST". A zone the platform does not know is
 * shown in UTC rather than failing the screen.
 */
export function formatInstantInZone(ms: number, zone: string | undefined): string {
  const value = isUtcZone(zone) ? "UTC" : (zone ?? "").trim();
  let wall = wallTimeInZone(ms, value);
  let name = wall ? zoneShortName(ms, value) : undefined;
  if (!wall) {
    wall = wallTimeInZone(ms, "UTC") as WallTime;
    name = "UTC";
  }
  return `${formatDateAndClock(wall)} ${name ?? value}`;
}

const SHORT_WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

/** "Fri, Jan 5, 2024" for the calendar date an instant has in a zone. */
export function formatShortWeekdayDate(ms: number, zone: string | undefined): string {
  const value = isUtcZone(zone) ? "UTC" : (zone ?? "").trim();
  const wall = wallTimeInZone(ms, value) ?? (wallTimeInZone(ms, "UTC") as WallTime);
  const weekday = new Date(Date.UTC(wall.year, wall.month - 1, wall.day)).getUTCDay();
  return `${SHORT_WEEKDAYS[weekday]}, ${MONTH_NAMES[wall.month - 1].slice(0, 3)} ${wall.day}, ${wall.year}`;
}

export function headingWithZone(heading: string, zone: string | undefined): string {
  return `${heading} (${zoneLabel(zone)})`;
}

/** The line under a time table saying how its zone treats daylight saving. */
export function zoneNote(zone: string | undefined): string {
  if (isUtcZone(zone)) return "Times are in UTC, which has no daylight saving.";
  const value = (zone ?? "").trim();
  const winter = zoneShortName(Date.UTC(2026, 0, 15, 12), value);
  const summer = zoneShortName(Date.UTC(2026, 6, 15, 12), value);
  if (!winter || !summer) {
    return "Each time shows its zone for its own date (EST or EDT, CST or CDT): daylight saving is applied time by time.";
  }
  if (winter === summer) return `Times are in ${winter}, which has no daylight saving.`;
  return `Each time shows ${winter} or ${summer} for its own date, so tables that cross a daylight saving change stay right.`;
}

/** A time in the display zone; the raw text when it does not read, "Unknown" when absent. */
export function shownTime(value: string | undefined, zone: string): string {
  const text = value?.trim();
  if (!text) return "Unknown";
  const ms = parseDateText(text);
  return Number.isNaN(ms) ? text : formatInstantInZone(ms, zone);
}
