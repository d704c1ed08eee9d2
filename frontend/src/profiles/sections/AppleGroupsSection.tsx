// The record groups of an Apple return, one record section per group with
// rows, store-backed groups read when they come near.

import { useCallback } from "react";
import type { Profile } from "../../model/types";
import type { SectionRow } from "../../tables/RecordSection";
import { APPLE_GROUP_SPECS, appleRow } from "./appleGroups";
import { StoredRecordSection } from "./StoredRecordSection";

export function AppleGroupsSection({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const shape = useCallback((row: SectionRow) => appleRow(row, zone), [zone]);
  return (
    <div className="apple-groups">
      {APPLE_GROUP_SPECS.map((spec) => (
        <StoredRecordSection key={spec.field} profile={profile} zone={zone} sourcePaths={sourcePaths} spec={spec} shape={shape} />
      ))}
    </div>
  );
}
