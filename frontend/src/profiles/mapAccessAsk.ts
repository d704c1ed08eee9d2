// A profile page that shows places (locations, Lyft rides, plate reads) asks
// for map access the first time, as the Map Access prompt's rules allow.

import { useEffect } from "react";
import { askForMapAccess } from "../maps/mapAccess";

const PLACE_SECTIONS = new Set(["locations", "lyft-activity", "flock-data"]);

export const showsPlaces = (sectionKeys: readonly string[]) => sectionKeys.some((key) => PLACE_SECTIONS.has(key));

export function useMapAccessAsk(sectionKeys: readonly string[], shown: boolean): void {
  const asks = shown && showsPlaces(sectionKeys);
  useEffect(() => {
    if (asks) askForMapAccess();
  }, [asks]);
}
