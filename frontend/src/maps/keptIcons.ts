// Leaflet gives a marker a new element whenever its icon object changes, and
// an icon built during a drawing is a new object every time. Icons are kept
// from one drawing to the next by what they show, so a marker drawn again
// unchanged keeps its element: no flicker, no lost hover, no churn of the page
// on a map of many towers.
import type L from "leaflet";
import { useEffect, useRef } from "react";

/** An icon for a look (a string naming everything the icon shows), the one of the last drawing when it showed the same. */
export function useKeptIcons(): (look: string, make: () => L.DivIcon) => L.DivIcon {
  const kept = useRef(new Map<string, L.DivIcon>());
  const drawn = new Map<string, L.DivIcon>();
  // Only this drawing's icons are kept for the next, so the store never outgrows the map.
  useEffect(() => {
    kept.current = drawn;
  });
  return (look, make) => {
    const icon = drawn.get(look) ?? kept.current.get(look) ?? make();
    drawn.set(look, icon);
    return icon;
  };
}
