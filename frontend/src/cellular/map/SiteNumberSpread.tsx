// Tower numbers of towers close together on screen are moved apart after each
// zoom, each out along its sectors' mean direction, so that every number can
// be read and clicked.
import { useMemo, useState } from "react";
import { useMap, useMapEvents } from "react-leaflet";
import { DEFAULT_ARM_METRES, DEFAULT_INSET, sectorSpecOf, spreadSiteNumbers, type LabelPoint, type SectorOverride } from "../model/cellGeometry";
import type { TowerSite } from "../model/cellularRecords";

// Only the direction is read here: the arm and inset do not move a number.
const DIRECTION_ONLY = { arm: DEFAULT_ARM_METRES, inset: DEFAULT_INSET };

/** The azimuths drawn at a site: its cells' directional beams, overrides first. */
function siteAzimuths(site: TowerSite, overrides: Readonly<Record<string, SectorOverride>>): number[] {
  const out: number[] = [];
  for (const activity of site.activities) {
    const spec = sectorSpecOf(activity.place, overrides[activity.cell], DIRECTION_ONLY);
    if (spec && spec.beamwidth < 360) out.push(spec.azimuth);
  }
  return out;
}

/** Screen offsets of the tower numbers, by site key; none for a number that stands clear. */
export function useSpreadNumbers(sites: readonly TowerSite[], overrides: Readonly<Record<string, SectorOverride>>, size: number): ReadonlyMap<string, { x: number; y: number }> {
  const map = useMap();
  const [zoom, setZoom] = useState(() => map.getZoom());
  useMapEvents({ zoomend: () => setZoom(map.getZoom()) });
  return useMemo(() => {
    const points: LabelPoint[] = sites.map((site) => {
      const at = map.project([site.latitude, site.longitude], zoom);
      return { key: site.key, x: at.x, y: at.y, azimuths: siteAzimuths(site, overrides) };
    });
    return spreadSiteNumbers(points, size);
  }, [map, zoom, sites, overrides, size]);
}
