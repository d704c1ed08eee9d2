// The locations a profile's stores hold: the photo locations of its media
// store and the located events of its calendar store, read once per profile
// signature into a cache every page and index shares, joined with the
// profile's own location records.

import { useEffect, useMemo, useState } from "react";
import { profileKey } from "../model/caseFile";
import { recordStoreRef, storeDescriptorCount, storeDescriptorPath, type RecordStoreRef } from "../model/recordStores";
import { placeSection } from "../model/sections";
import { readWholeRecordStore } from "../model/storeReading";
import type { LocationRecord, Profile } from "../model/types";
import { invokeJson } from "../shell";
import { asRecord, asRecords, firstValue } from "../model/values";
import { photoLocation } from "../model/profile/derivedLocations";

export const PHOTO_LOCATIONS_FAILED = "Some photo locations could not be read from this profile's media library, so they are not listed.";
export const CALENDAR_LOCATIONS_FAILED = "Some calendar event locations could not be read from this profile's calendar records, so they are not listed.";

/** What was read; each store that could not be read is named by its kind. */
export type StoredLocations = { state: "reading" } | { state: "read"; records: LocationRecord[]; failed: { photos: boolean; calendar: boolean } };

const held = new Map<string, StoredLocations>();
const listeners = new Set<() => void>();
const tell = () => {
  for (const listener of [...listeners]) listener();
};

const CALENDAR_FIELD = "apple_calendar_events";

interface LocationStores {
  media?: string;
  calendar?: RecordStoreRef;
}

function locationStores(profile: Profile): LocationStores {
  const calendar = recordStoreRef(profile.raw, CALENDAR_FIELD);
  return { media: storeDescriptorPath(profile.raw, "media_store"), calendar: calendar?.path ? calendar : undefined };
}

/** The profile, its stores and their sizes: a store that grew is read again. */
export function locationSignature(profile: Profile): string | undefined {
  const { media, calendar } = locationStores(profile);
  if (!media && !calendar) return undefined;
  const mediaPart = media ? `${media}|${storeDescriptorCount(profile.raw, "media_store") ?? 0}` : "";
  const calendarPart = calendar ? `${calendar.path}|${calendar.count ?? 0}` : "";
  return `${profileKey(profile)}|${mediaPart}|${calendarPart}`;
}

const coordinate = (value: unknown) => {
  const number = typeof value === "number" ? value : Number.parseFloat(String(value ?? ""));
  return Number.isFinite(number) ? number : undefined;
};

/** A calendar event with a place that has coordinates, as a location record timed at its start. */
export function calendarLocation(row: unknown): LocationRecord | undefined {
  const event = asRecord(row);
  const latitude = coordinate(event.latitude);
  const longitude = coordinate(event.longitude);
  if (latitude === undefined || longitude === undefined || Math.abs(latitude) > 90 || Math.abs(longitude) > 180) return undefined;
  const place = firstValue(event.location) ?? firstValue(event.address);
  const label = ["Calendar", firstValue(event.summary), place].filter(Boolean).join(": ");
  const record: LocationRecord = {
    label,
    sourceType: "Calendar event location (planned, at its start time)",
    latitude,
    longitude,
    sourceLabel: firstValue(event.source_db) ?? "Calendar",
    dataSet: "calendar",
  };
  const start = firstValue(event.start);
  if (start) record.dateTime = start;
  return record;
}

const identity = (record: LocationRecord) => [record.label, record.dateTime, record.latitude, record.longitude].join("|").toLowerCase();

/** The profile's own records, then the stored ones it lacks. */
export function joinLocations(own: readonly LocationRecord[], stored: readonly LocationRecord[]): LocationRecord[] {
  const seen = new Set(own.map(identity));
  const joined = [...own];
  for (const record of stored) {
    const key = identity(record);
    if (seen.has(key)) continue;
    seen.add(key);
    joined.push(record);
  }
  return joined;
}

const located = (rows: unknown[], as: (row: unknown) => LocationRecord | undefined) => rows.map(as).filter((record): record is LocationRecord => record !== undefined);

async function readPhotos(path: string | undefined): Promise<LocationRecord[]> {
  if (!path) return [];
  return located(asRecords(await invokeJson("read_media_store_locations", { path })), (item) => photoLocation(asRecord(item)));
}

async function readCalendar(store: RecordStoreRef | undefined): Promise<LocationRecord[]> {
  if (!store) return [];
  const { rows, failedPaths } = await readWholeRecordStore(store);
  if (failedPaths.length > 0) throw new Error(`Record store ${failedPaths.join(", ")} could not be read.`);
  return located(
    rows.map((row) => row.record),
    calendarLocation,
  );
}

function read(signature: string, stores: LocationStores): void {
  held.set(signature, { state: "reading" });
  void Promise.allSettled([readPhotos(stores.media), readCalendar(stores.calendar)]).then(([photos, calendar]) => {
    const records = [photos, calendar].flatMap((answer) => (answer.status === "fulfilled" ? answer.value : []));
    held.set(signature, { state: "read", records, failed: { photos: photos.status === "rejected", calendar: calendar.status === "rejected" } });
    tell();
  });
}

// Whether a media store holds any located item at all, asked once per store
// path with a limit of 1: a page knows it will list locations before the
// whole read lands. A failed question counts as none; the read says more.
const anyLocated = new Map<string, "asking" | boolean>();

function mediaStoreHasLocations(path: string): boolean {
  const known = anyLocated.get(path);
  if (known === undefined) {
    anyLocated.set(path, "asking");
    invokeJson("read_media_store_locations", { path, limit: 1 }).then(
      (reply) => {
        anyLocated.set(path, asRecords(reply).length > 0);
        tell();
      },
      () => {
        anyLocated.set(path, false);
        tell();
      },
    );
  }
  return known === true;
}

/** The stored locations of a profile as the cache holds them, starting the read the first time. */
export function storedLocationsOf(profile: Profile): StoredLocations | undefined {
  const signature = locationSignature(profile);
  if (!signature) return undefined;
  if (!held.has(signature)) read(signature, locationStores(profile));
  return held.get(signature);
}

/** Forgets every read (for tests). */
export function clearStoredLocations(): void {
  held.clear();
  anyLocated.clear();
}

/** A section list with a waiting locations entry while the stored ones are read and the list has none yet. */
export function withWaitingLocations<T extends { key: string; label: string; count: number; pending?: boolean }>(list: readonly T[], profile: Profile, waiting: boolean): T[] {
  if (!waiting) return [...list];
  return placeSection(list, { key: "locations", label: profile.provider === "berla" ? "Timeline" : "Locations", count: 0, pending: true } as T);
}

const NONE_FAILED = { photos: false, calendar: false };

/** The profile with its stored locations joined in, and which of its stores could not be read. */
export function useStoredLocations(profile: Profile): { profile: Profile; failed: { photos: boolean; calendar: boolean }; waiting: boolean } {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const listener = () => setVersion((n) => n + 1);
    listeners.add(listener);
    return () => void listeners.delete(listener);
  }, []);
  const stored = storedLocationsOf(profile);
  const media = storeDescriptorPath(profile.raw, "media_store");
  const waiting = stored?.state === "reading" && media !== undefined && mediaStoreHasLocations(media);
  return useMemo(() => {
    if (stored?.state !== "read") return { profile, failed: NONE_FAILED, waiting };
    if (stored.records.length === 0) return { profile, failed: stored.failed, waiting };
    return { profile: { ...profile, locationRecords: joinLocations(profile.locationRecords, stored.records) }, failed: stored.failed, waiting };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profile, stored, version, waiting]);
}

/** The stored locations of each profile that has stores, as the cache holds them; reads start the first time. */
export function useStoredLocationsOfEach(profiles: readonly Profile[]): Array<{ profile: Profile; stored: StoredLocations }> {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const listener = () => setVersion((n) => n + 1);
    listeners.add(listener);
    return () => void listeners.delete(listener);
  }, []);
  return useMemo(
    () =>
      profiles.flatMap((profile) => {
        const stored = storedLocationsOf(profile);
        return stored ? [{ profile, stored }] : [];
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [profiles, version],
  );
}
