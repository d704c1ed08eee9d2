// The notes above a profile's location records: what the reading of its
// stores missed, and what the provider's own records mean.

import type { Profile } from "../model/types";
import { asRecord, firstValue } from "../model/values";
import { CALENDAR_LOCATIONS_FAILED, PHOTO_LOCATIONS_FAILED } from "./storedLocations";

export const ONSTAR_LOCATIONS_NOTE =
  "Every GPS fix OnStar recorded, in time order, each with its trip. Speed and heading are OnStar's; Radius is its estimated position error (subTaskDataEhpe). GPS Height is the receiver's height above the GPS ellipsoid, not above sea level: across most of the U.S. it reads about 20 to 40 m (65 to 130 ft) lower than a map's elevation. Held fixes (OnStar flags a fix as not a new position) are marked, and left off trip lines.";

export const BERLA_LOCATIONS_NOTE =
  "Everything the vehicle recorded, in time order: its events and the places it knew, each mapped where it has a position. iVe writes one journey into several tables - a route, its start and end waypoints, its tracklog and its track points - and a destination entered is also an event; each is listed once. Open a route to see its own record and the track it logged. Saved route endpoints do not establish the path driven.";

/** The header notes of the locations section, in the order they show. */
export function locationNotes(profile: Profile, failed: { photos: boolean; calendar: boolean }): string[] {
  const notes: string[] = [];
  if (failed.photos) notes.push(PHOTO_LOCATIONS_FAILED);
  if (failed.calendar) notes.push(CALENDAR_LOCATIONS_FAILED);
  if (profile.provider === "meta") {
    const services = firstValue(asRecord(profile.raw.meta_account_facts).location_services);
    if (services) notes.push(`Location services active in the user's mobile device: ${services}`);
  }
  if (profile.provider === "onstar") notes.push(ONSTAR_LOCATIONS_NOTE);
  if (profile.provider === "berla") notes.push(BERLA_LOCATIONS_NOTE);
  return notes;
}
