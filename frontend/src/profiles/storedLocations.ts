// The photo locations of a profile's media store, read once per profile
// signature into a cache every page and index shares, joined with the
// profile's own location records.

import { useEffect, useMemo, useState } from "react";
import { profileKey } from "../model/caseFile";
import { storeDescriptorCount, storeDescriptorPath } from "../model/recordStores";
import type { LocationRecord, Profile } from "../model/types";
import { invokeJson } from "../shell";
import { asRecord, asRecords, firstValue } from "../model/values";

export const PHOTO_LOCATIONS_FAILED = "Some photo locations could not be read from this profile's media library, so they are not listed.";

export type StoredLocations = { state: "reading" } | { state: "read"; records: LocationRecord[] } | { state: "failed" };

const held = new Map<string, StoredLocations>();
const listeners = new Set<() => void>();
const tell = () => {
  for (const listener of [...listeners]) listener();
};

/** The profile, its media store and the store's size: a store that grew is read again. */
export function locationSignature(profile: Profile): string | undefined {
  const path = storeDescriptorPath(profile.raw, "media_store");
  return path ? `${profileKey(profile)}|${path}|${storeDescriptorCount(profile.raw, "media_store") ?? 0}` : undefined;
}

const coordinate = (value: unknown) => {
  const number = typeof value === "number" ? value : Number.parseFloat(String(value ?? ""));
  return Number.isFinite(number) ? number : undefined;
};

/** A located photo of the media store as a location record; undefined without both coordinates. */
export function photoLocation(item: unknown): LocationRecord | undefined {
  const entry = asRecord(item);
  const photo = asRecord(entry.photo_metadata);
  const latitude = coordinate(photo.latitude);
  const longitude = coordinate(photo.longitude);
  if (latitude === undefined || longitude === undefined || Math.abs(latitude) > 90 || Math.abs(longitude) > 180) return undefined;
  const name = firstValue(entry.source_name) ?? firstValue(photo.original_filename) ?? "Photo";
  const record: LocationRecord = { label: name, sourceType: "Photo Location", latitude, longitude, sourceLabel: name };
  const time = firstValue(photo.capture_time) ?? firstValue(photo.embedded_capture_time) ?? firstValue(entry.date_taken);
  if (time) record.dateTime = time;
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

function read(signature: string, path: string): void {
  held.set(signature, { state: "reading" });
  invokeJson("read_media_store_locations", { path }).then(
    (reply) => {
      const records = asRecords(reply)
        .map(photoLocation)
        .filter((record): record is LocationRecord => record !== undefined);
      held.set(signature, { state: "read", records });
      tell();
    },
    () => {
      held.set(signature, { state: "failed" });
      tell();
    },
  );
}

/** The stored locations of a profile as the cache holds them, starting the read the first time. */
export function storedLocationsOf(profile: Profile): StoredLocations | undefined {
  const signature = locationSignature(profile);
  const path = storeDescriptorPath(profile.raw, "media_store");
  if (!signature || !path) return undefined;
  if (!held.has(signature)) read(signature, path);
  return held.get(signature);
}

/** Forgets every read (for tests). */
export function clearStoredLocations(): void {
  held.clear();
}

/** The profile with its stored photo locations joined in, and whether reading them failed. */
export function useStoredLocations(profile: Profile): { profile: Profile; failed: boolean } {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const listener = () => setVersion((n) => n + 1);
    listeners.add(listener);
    return () => void listeners.delete(listener);
  }, []);
  const stored = storedLocationsOf(profile);
  return useMemo(() => {
    if (stored?.state !== "read" || stored.records.length === 0) return { profile, failed: stored?.state === "failed" };
    return { profile: { ...profile, locationRecords: joinLocations(profile.locationRecords, stored.records) }, failed: false };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profile, stored, version]);
}
