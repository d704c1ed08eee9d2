// The building zone chosen for each access-control profile ("provider:id"),
// kept while the case is open and forgotten when another case opens.

import { useState } from "react";
import { caseGeneration } from "../../storage/caseState";

let heldFor = -1;
let held = new Map<string, string>();

function zones(): Map<string, string> {
  if (heldFor !== caseGeneration()) {
    heldFor = caseGeneration();
    held = new Map();
  }
  return held;
}

/** The profile's building zone (undefined while not set) and its setter. */
export function useBuildingZone(profileKey: string): [string | undefined, (zone: string | undefined) => void] {
  const [zone, setZone] = useState(() => zones().get(profileKey));
  const choose = (next: string | undefined) => {
    if (next) zones().set(profileKey, next);
    else zones().delete(profileKey);
    setZone(next);
  };
  return [zone, choose];
}
