// @vitest-environment node
// The case-wide location points of 200 profiles holding 200,000 location
// records (a tenth of them stored again, as a media store's photos repeat its
// records), against a plain Map de-duplication of the same records by
// profile, position to 5 decimals and time to the second.

import { bench, describe } from "vitest";
import type { LocationRecord, Profile } from "../model/types";
import { addStoredPoints, casePoints } from "../profiles/sections/locationRecords";

const PROFILES = 200;
const RECORDS = 200_000;
const per = RECORDS / PROFILES;

const profiles: Profile[] = Array.from({ length: PROFILES }, (_, p) => {
  const locationRecords: LocationRecord[] = Array.from({ length: per }, (_, i) => ({
    label: `Visit ${i}`,
    dateTime: new Date(Date.UTC(2024, 0, 1) + (p * per + i) * 60_000).toISOString(),
    latitude: 40 + ((i * 37) % 1000) / 10_000,
    longitude: -75 + ((i * 91) % 1000) / 10_000,
    radiusMeters: (i % 5) * 20,
    sourceType: i % 2 ? "GPS" : "WIFI",
  }));
  return {
    id: `p${p}`,
    provider: p % 2 ? "google" : "instagram",
    providerLabel: "GOOGLE ACCOUNT",
    displayName: `Person ${p}`,
    primaryIdentifier: `id${p}`,
    locationRecords,
    raw: {},
  } as unknown as Profile;
});
const stored = profiles.map((p) => p.locationRecords.filter((_, i) => i % 10 === 0).map((r) => ({ ...r, dataSet: "photos" })));

describe(`case-wide points of ${PROFILES} profiles, ${RECORDS.toLocaleString("en-US")} records`, () => {
  bench("casePoints with the stored points added", () => {
    const points = casePoints(profiles);
    const seen = new Set<string>();
    profiles.forEach((p, i) => addStoredPoints(points, p, stored[i], seen));
    if (points.length !== RECORDS) throw new Error(`${points.length} points`);
  });

  bench("plain Map de-duplication of the same records", () => {
    const byIdentity = new Map<string, LocationRecord>();
    profiles.forEach((p, i) => {
      for (const r of [...p.locationRecords, ...stored[i]]) {
        const lat = Number(r.latitude);
        const lon = Number(r.longitude);
        if (!Number.isFinite(lat) || !Number.isFinite(lon) || (lat === 0 && lon === 0)) continue;
        const key = `${p.provider}:${p.id}|${lat.toFixed(5)}|${lon.toFixed(5)}|${Math.floor(Date.parse(r.dateTime ?? "") / 1000)}`;
        if (!byIdentity.has(key)) byIdentity.set(key, r);
      }
    });
    if (byIdentity.size !== RECORDS) throw new Error(`${byIdentity.size} points`);
  });
});
