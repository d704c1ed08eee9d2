// "Follow records": while the Time Slider plays, the map goes to each record
// as it comes on, unless it is already well inside the view.
import type L from "leaflet";
import { useEffect } from "react";
import { recordKey, type TowerSite } from "../../model/cellularRecords";
import type { MapPoint } from "../pointLayers";
import { insideMargin } from "./timeSlider";

/** How far in from each side of the view a record must lie for the map to stay put. */
export const FOLLOW_MARGIN = 0.15;
const PAN_SECONDS = 0.4;

/** Where the map goes for a record: its estimate or point, else its tower. */
export function followTarget(key: string, points: readonly MapPoint[], sites: readonly TowerSite[]): [number, number] | undefined {
  const point = points.find((p) => p.key === key);
  if (point) return [point.latitude, point.longitude];
  const site = sites.find((s) => s.activities.some((a) => recordKey(a.person, a.event) === key));
  return site ? [site.latitude, site.longitude] : undefined;
}

export function useFollowRecords(map: { current: L.Map | null }, newest: string | undefined, points: readonly MapPoint[], sites: readonly TowerSite[]): void {
  useEffect(() => {
    const view = map.current;
    if (!view || !newest) return;
    const at = followTarget(newest, points, sites);
    if (!at) return;
    const b = view.getBounds();
    if (insideMargin({ south: b.getSouth(), west: b.getWest(), north: b.getNorth(), east: b.getEast() }, at, FOLLOW_MARGIN)) return;
    view.panTo(at, { animate: true, duration: PAN_SECONDS });
    // Only a new newest record moves the map; its drawing changing as it fades does not.
  }, [newest]); // eslint-disable-line react-hooks/exhaustive-deps
}
