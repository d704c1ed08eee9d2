// The cluster layer of a map's points: a marker-cluster group of small
// circle markers, clustering off from zoom 17.
import L from "leaflet";
import "leaflet.markercluster";
import type { MappedPoint } from "./mapPoints";

export const POINT_BLUE = "#2563eb";

/** A cluster's badge of its count: 30, 36, 42 or 48 px for fewer than 10, 100, 1,000 or more points. */
export function countBadge(count: number): L.DivIcon {
  const size = count < 10 ? 30 : count < 100 ? 36 : count < 1000 ? 42 : 48;
  return L.divIcon({ html: `<span>${count.toLocaleString("en-US")}</span>`, className: "map-count-badge", iconSize: [size, size] });
}

export function clusterLayer(points: readonly MappedPoint[], onClick: (key: string) => void, options: { badges?: boolean } = {}): L.MarkerClusterGroup {
  const group = L.markerClusterGroup({
    ...(options.badges ? { iconCreateFunction: (cluster: L.MarkerCluster) => countBadge(cluster.getChildCount()) } : {}),
    chunkedLoading: true,
    spiderfyOnMaxZoom: false,
    showCoverageOnHover: false,
    disableClusteringAtZoom: 17,
    maxClusterRadius: 60,
  });
  group.addLayers(
    points.map((p) => {
      const marker = L.circleMarker([p.latitude, p.longitude], {
        radius: 5,
        color: "#ffffff",
        weight: 1,
        fillColor: POINT_BLUE,
        fillOpacity: 0.9,
      });
      marker.on("click", () => onClick(p.key));
      return marker;
    }),
  );
  return group;
}
