// The other sources of the case the cellular map can bring in: the points of
// the profiles' own records at once, those of their stores (photos,
// calendars) as each store is read.
import { useMemo } from "react";
import type { CaseFile, Profile } from "../../model/types";
import { addStoredPoints, casePoints } from "../../profiles/sections/locationRecords";
import { useStoredLocationsOfEach } from "../../profiles/storedLocations";
import type { CellularPerson } from "../model/cellularBase";
import { sourcePeople, sourceProfiles } from "./otherSources";

/** "none" without a case; "slow" while photos and calendars are still read. */
export type SourcesState = "none" | "slow" | "read";

export function useOtherSources(
  caseFile: CaseFile | undefined,
  shown: readonly Profile[],
  colors: Readonly<Record<string, string>>,
): { sources: CellularPerson[]; state: SourcesState } {
  const profiles = useMemo(() => sourceProfiles(caseFile, shown), [caseFile, shown]);
  const own = useMemo(() => casePoints(profiles), [profiles]);
  const stored = useStoredLocationsOfEach(profiles);
  return useMemo(() => {
    if (!caseFile) return { sources: [], state: "none" };
    const points = [...own];
    const seen = new Set<string>();
    let reading = false;
    for (const { profile, stored: held } of stored) {
      if (held.state === "reading") reading = true;
      else addStoredPoints(points, profile, held.records, seen);
    }
    return { sources: sourcePeople(points, colors), state: reading ? "slow" : "read" };
  }, [caseFile, own, stored, colors]);
}
