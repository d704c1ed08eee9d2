// The location records a profile's other lists hold (plate reads, GPS logs,
// reminders, calendar events, saved places, located photos), and the position
// of a record, which the case's sections, the Locations section and the maps
// all read the same way.
import type { LocationRecord, Profile } from "../types";
import { asRecord, asRecords, firstValue } from "../values";

export const coordinate = (value: unknown): number | undefined => {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string" || !value.trim()) return undefined;
  const n = Number(value.trim());
  return Number.isFinite(n) ? n : undefined;
};

/** The record's position, when both parts read as numbers within range. */
export function positionOf(record: LocationRecord): { latitude: number; longitude: number } | undefined {
  const latitude = coordinate(record.latitude);
  const longitude = coordinate(record.longitude);
  if (latitude === undefined || longitude === undefined || Math.abs(latitude) > 90 || Math.abs(longitude) > 180) return undefined;
  return { latitude, longitude };
}

/** A value's first text, trimmed; undefined when blank. */
export const valueText = (value: unknown) => firstValue(value)?.trim() || undefined;
const text = valueText;
const joined = (sep: string, ...parts: unknown[]) => parts.map(text).filter(Boolean).join(sep);
const fields = (pairs: Array<[string, unknown]>) => pairs.map(([label, value]) => ({ label, value: text(value) ?? "" })).filter((f) => f.value !== "");
const lastPart = (path: unknown) => text(path)?.split(/[\\/]/).pop();

/** A media store kept as a database: its photo and calendar locations are read from the stores instead. */
export function hasMediaStoreDatabase(profile: Profile): boolean {
  const path = asRecord(profile.raw.media_store).path;
  return typeof path === "string" && path.toLowerCase().endsWith(".sqlite");
}

export function derivedLocations(profile: Profile): LocationRecord[] {
  const raw = profile.raw;
  const out: LocationRecord[] = [];
  for (const read of asRecords(raw.flock_reads)) {
    const plate = text(read.plate);
    const camera = text(read.capture_camera);
    out.push({
      label: `${plate ? `Plate ${plate}` : "Plate read"}${camera ? ` - ${camera}` : ""}`,
      dateTime: text(read.capture_datetime_utc) ?? text(read.capture_datetime_raw),
      latitude: read.latitude as number | string | undefined,
      longitude: read.longitude as number | string | undefined,
      sourceType: profile.provider === "leonardo" ? "Leonardo read" : "Flock read",
      dataSet: "flock",
      pageName: joined(" - ", plate, camera) || undefined,
      flockRead: read,
    });
  }
  for (const entry of asRecords(raw.lyft_gps_logs)) {
    const record: LocationRecord = {
      label: "Lyft GPS log",
      sourceType: "Lyft GPS log",
      dataSet: "lyft-gps",
      latitude: entry.latitude as number | string | undefined,
      longitude: entry.longitude as number | string | undefined,
    };
    const utc = text(entry.datetime_utc);
    if (utc) record.dateTime = utc;
    else if (text(entry.recorded_at_local)) {
      record.localDateTime = text(entry.recorded_at_local);
      record.localTimeNote = "local time";
    }
    out.push(record);
  }
  for (const r of asRecords(raw.apple_reminders)) {
    const proximity = text(r.proximity);
    const radius = coordinate(r.radius_metres);
    out.push({
      label: `${joined(": ", "Reminder", r.title, r.place)}${proximity ? ` (${proximity.toLowerCase()})` : ""}`,
      dateTime: text(r.last_modified) ?? text(r.created),
      latitude: r.latitude as number | string | undefined,
      longitude: r.longitude as number | string | undefined,
      radiusMeters: radius !== undefined && radius > 0 ? radius : undefined,
      sourceType: "Reminder location (time is when the reminder was last changed)",
      dataSet: "reminders",
      calloutFields: fields([
        ["Reminder", r.title],
        ["Place", r.place],
        ["When", r.due ?? r.due_date],
        ["Radius", radius !== undefined ? `${radius} m` : undefined],
        ["List", r.list],
        ["Completed", r.completed],
      ]),
    });
  }
  const storesRead = hasMediaStoreDatabase(profile);
  if (!storesRead) {
    for (const e of asRecords(raw.apple_calendar_events)) {
      out.push({
        label: joined(": ", "Calendar", e.summary, text(e.location) ?? e.address),
        dateTime: text(e.start),
        latitude: e.latitude as number | string | undefined,
        longitude: e.longitude as number | string | undefined,
        sourceType: "Calendar event location (planned, at its start time)",
        dataSet: "calendar",
        calloutFields: fields([
          ["Event", e.summary],
          ["Location", e.location],
          ["Address", e.address],
          ["Ends", e.end],
          ["Calendar", e.calendar],
        ]),
      });
    }
  }
  for (const s of asRecords(raw.google_saved_items)) {
    if (coordinate(s.latitude) === undefined || coordinate(s.longitude) === undefined) continue;
    out.push({
      label: joined(": ", "Saved", text(s.title) ?? s.address),
      dateTime: text(s.created) ?? text(s.modified),
      latitude: s.latitude as number | string | undefined,
      longitude: s.longitude as number | string | undefined,
      sourceType: "Saved place (time is when it was saved, not a visit)",
      dataSet: "saved-places",
      calloutFields: fields([
        ["Place", s.title],
        ["List", s.list],
        ["Address", s.address],
        ["Note", s.note],
        ["Added by", s.added_by],
      ]),
    });
  }
  if (!storesRead) {
    for (const key of ["media_index", "discord_media", "meta_media_index"]) {
      for (const item of asRecords(raw[key])) {
        const record = photoLocation(item);
        if (record) out.push(record);
      }
    }
  }
  return out;
}

/** The name a located photo goes by: its original file name, else the last part of its name in the return. */
export const photoFileName = (item: Record<string, unknown>) => text(asRecord(item.photo_metadata).original_filename) ?? lastPart(item.source_name) ?? "media";

/**
 * A photo or video whose metadata holds numeric coordinates, as a location
 * record that keeps the item for its picture; undefined when it cannot be
 * placed (a coordinate missing or out of range, or both 0).
 */
export function photoLocation(item: Record<string, unknown>): LocationRecord | undefined {
  const photo = asRecord(item.photo_metadata);
  const { latitude, longitude } = photo;
  if (typeof latitude !== "number" || typeof longitude !== "number") return undefined;
  if (Math.abs(latitude) > 90 || Math.abs(longitude) > 180 || (latitude === 0 && longitude === 0)) return undefined;
  const source = text(photo.location_source);
  return {
    label: `Photo: ${photoFileName(item)}`,
    dateTime: text(photo.embedded_capture_time) ?? text(photo.capture_time) ?? text(item.date_taken) ?? text(item.sent),
    latitude,
    longitude,
    sourceType: source ? `Media EXIF (${source})` : "Media EXIF",
    dataSet: "photos",
    media: item,
  };
}
