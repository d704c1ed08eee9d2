// Building access-control events: the building's local times (the report
// names no zone) read in the zone the user chose, the report's facts, and
// the events as rows and CSV.

import { zoneOffsetMs } from "../../model/dateText";
import { FULL_ZONE_LIST, zoneLabel } from "../../model/zones";
import { formatInstantInZone } from "../../model/zones";
import { asRecord, asRecords, firstValue } from "../../model/values";
import { writeCsv } from "../../model/csv";

/** The zones a building can be in: every known zone but UTC. */
export const BUILDING_ZONES = FULL_ZONE_LIST.filter((choice) => choice.value !== "UTC");

const LOCAL = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/;

/**
 * 'YYYY-MM-DDTHH:MM:SS' of a wall clock in a zone as a UTC text ending in
 * "Z": the wall time taken as UTC, less the zone's offset at the current
 * estimate, three times over so that daylight-saving edges settle. Any other
 * text gives undefined.
 */
export function localToUtc(text: string, zone: string): string | undefined {
  const match = LOCAL.exec(text.trim());
  if (!match) return undefined;
  const [, y, mo, d, h, mi, s] = match.map(Number);
  const wallAsUtc = Date.UTC(y, mo - 1, d, h, mi, s);
  if (Number.isNaN(wallAsUtc)) return undefined;
  let estimate = wallAsUtc;
  for (let i = 0; i < 3; i += 1) estimate = wallAsUtc - (zoneOffsetMs(estimate, zone) ?? 0);
  return new Date(estimate).toISOString().replace(".000Z", "Z");
}

/** 'YYYY-MM-DDTHH:MM:SS' as "M/D/YYYY h:mm:ss AM"; other texts as they are. */
export function localClockText(text: string): string {
  const match = LOCAL.exec(text.trim());
  if (!match) return text;
  const [, y, mo, d, h, mi, s] = match;
  const hour = Number(h);
  return `${Number(mo)}/${Number(d)}/${y} ${hour % 12 === 0 ? 12 : hour % 12}:${mi}:${s} ${hour < 12 ? "AM" : "PM"}`;
}

/** 'YYYY-MM-DD...' as "M/D/YYYY". */
const localDateText = (date: string) => {
  const [y, m, d] = date.split("-");
  return `${Number(m)}/${Number(d)}/${y}`;
};

/** Under 90 s "<n> s", else "<m> min <s> s" or "<m> min". */
export function durationText(seconds: number): string {
  const whole = Math.round(Math.abs(seconds));
  if (whole < 90) return `${whole} s`;
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return rest === 0 ? `${minutes} min` : `${minutes} min ${rest} s`;
}

export interface AccessRow {
  id: string;
  time: string;
  time_as_written: string;
  event_number: string;
  event_type: string;
  door: string;
  clock: string;
  page: string;
  credential: string;
  source: string;
  source_zone: string;
}

const text = (value: unknown) => firstValue(value) ?? "";

/** The events as section rows, with their times read in the building zone when one is set. */
export function accessRows(raw: Record<string, unknown>, buildingZone: string | undefined): AccessRow[] {
  const zoneName = buildingZone ? zoneLabel(buildingZone) : "";
  const rows = asRecords(raw.access_events).map((event) => {
    const local = text(event.time_local);
    const written = text(event.time_text);
    const converted = buildingZone && local ? localToUtc(local, buildingZone) : undefined;
    const before = event.logged_before_time ? asRecord(event.logged_before_time) : undefined;
    const seconds = Number(before?.seconds_earlier);
    const clock =
      before && Number.isFinite(seconds)
        ? `Timed ${durationText(seconds)} before event #${text(before.after_event_number)} (${text(before.after_door)}), which the system logged first`
        : "";
    const number = text(event.event_number);
    return {
      id: `access-${number}`,
      time: converted ?? (written || local),
      time_as_written: written || (local ? localClockText(local) : ""),
      event_number: number,
      event_type: text(event.event_type),
      door: text(event.door),
      clock,
      page: text(event.page),
      credential: text(event.credential),
      source: text(event.source),
      source_zone: buildingZone ? `Read as ${zoneName}` : "Building's local time; zone not set",
    };
  });
  const numberOf = (row: AccessRow) => (/^\d+$/.test(row.event_number) ? Number(row.event_number) : Number.POSITIVE_INFINITY);
  return rows.sort((a, b) => numberOf(a) - numberOf(b));
}

/** A local time of the report as the page shows it: in the case zone once a building zone is set. */
export function shownLocalTime(local: string, buildingZone: string | undefined, caseZone: string): string {
  if (!local) return "";
  const converted = buildingZone ? localToUtc(local, buildingZone) : undefined;
  if (converted) return formatInstantInZone(Date.parse(converted), caseZone);
  return `${localClockText(local)} (building's local time)`;
}

/** Events per local date, "M/D/YYYY", in date order. */
export function eventsByDay(raw: Record<string, unknown>): [string, number][] {
  const counts = new Map<string, number>();
  for (const event of asRecords(raw.access_events)) {
    const date = /^(\d{4}-\d{2}-\d{2})/.exec(text(event.time_local))?.[1];
    if (date) counts.set(date, (counts.get(date) ?? 0) + 1);
  }
  return [...counts].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([date, n]) => [localDateText(date), n]);
}

/** The export: the events the filters leave, LF between lines. */
export function accessEventsCsv(rows: readonly AccessRow[], buildingZone: string | undefined, caseZone: string): string {
  const header = [
    "Event #",
    buildingZone ? `Time (${zoneLabel(caseZone)})` : "Time (as written; zone not set)",
    "Time (UTC)",
    "Time as written",
    "Event",
    "Door / Reader",
    "Credential",
    "Clock",
    "Report page",
  ];
  const lines = rows.map((row) => {
    const converted = buildingZone && row.time.endsWith("Z") ? row.time : "";
    return [
      row.event_number,
      converted ? formatInstantInZone(Date.parse(converted), caseZone) : row.time_as_written || row.time,
      converted,
      row.time_as_written,
      row.event_type,
      row.door,
      row.credential,
      row.clock,
      row.page,
    ];
  });
  return writeCsv([header, ...lines], "plain-lf");
}

/** "access-events-<id>.csv", the id's characters other than letters, digits, "_", "." and "-" made "_". */
export const accessEventsFileName = (profileId: string) => `access-events-${profileId.replace(/[^A-Za-z0-9_.-]+/g, "_")}.csv`;
