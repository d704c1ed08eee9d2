// The case-wide location points as a screen uses them: every profile's own
// and derived points at once, then the photo and calendar locations of their
// stores as each read lands, and the profiles whose stores could not be read.
import { useEffect, useMemo, useState } from "react";
import type { Profile } from "../model/types";
import { addStoredPoints, casePoints, ownerOf, type CasePoint } from "./sections/locationRecords";
import { storedLocationsOf, watchStoredLocations } from "./storedLocations";

export interface CasePointsView {
  points: CasePoint[];
  /** Stores still being read. */
  reading: boolean;
  /** "{provider} {account}" of each profile a store of which could not be read; its other points are kept. */
  failed: string[];
}

export function casePointsView(profiles: readonly Profile[]): CasePointsView {
  const points = casePoints(profiles);
  const seen = new Set<string>();
  const failed: string[] = [];
  let reading = false;
  for (const profile of profiles) {
    const stored = storedLocationsOf(profile);
    if (!stored) continue;
    if (stored.state === "reading") {
      reading = true;
      continue;
    }
    addStoredPoints(points, profile, stored.records, seen);
    if (stored.failed.photos || stored.failed.calendar) {
      const owner = ownerOf(profile);
      failed.push(`${owner.provider} ${owner.account}`);
    }
  }
  return { points, reading, failed };
}

/** The case-wide points, read again as the stores' reads land. */
export function useCasePoints(profiles: readonly Profile[]): CasePointsView {
  const [version, setVersion] = useState(0);
  useEffect(() => watchStoredLocations(() => setVersion((n) => n + 1)), []);
  // The version stands for the stores' reads.
  return useMemo(() => casePointsView(profiles), [profiles, version]); // eslint-disable-line react-hooks/exhaustive-deps
}
