// The cell-site dots of the cellular map: one canvas in its own pane under
// the sectors, redrawn from the database's sites in view once the view has
// settled, a newer request superseding an older one.
import L from "leaflet";
import { useEffect, useRef, useState } from "react";
import { useMap } from "react-leaflet";
import { errorText } from "../../util/errorText";
import type { CellularPerson } from "../model/cellularBase";
import type { ListEntry } from "../model/cellPlacement";
import { boxKey, dotColor, dotTitle, listDots, ownPlaceDots, SITES_SETTLE_MS, widenBox, type Box, type SiteDotLayer } from "./cellSiteDots";

export const DOTS_PANE = "cellular-site-dots";

export interface DotRequest {
  carrier: string;
  list?: ListEntry;
  from: string;
}

interface CellSiteDotsProps {
  folder: string;
  requests: readonly DotRequest[];
  people: readonly CellularPerson[];
  siteColors: Readonly<Record<string, string>>;
  onLayers: (layers: SiteDotLayer[], error: string) => void;
}

const boxOf = (map: L.Map): Box => {
  const b = map.getBounds();
  return { south: b.getSouth(), west: b.getWest(), north: b.getNorth(), east: b.getEast() };
};

/** A tooltip's content as text: Leaflet reads a string as HTML, and site names and addresses come from outside. */
function textElement(text: string): HTMLElement {
  const element = document.createElement("span");
  element.textContent = text;
  return element;
}

/** Draws the dots on one canvas in their own pane under the sectors; returns their removal. */
export function drawSiteDots(map: L.Map, layers: readonly SiteDotLayer[], siteColors: Readonly<Record<string, string>>): () => void {
  const pane = map.getPane(DOTS_PANE) ?? map.createPane(DOTS_PANE);
  pane.style.zIndex = "350";
  const renderer = L.canvas({ pane: DOTS_PANE, padding: 0.3 });
  const group = L.layerGroup();
  for (const layer of layers) {
    const fillColor = dotColor(layer.carrier, siteColors);
    for (const dot of layer.dots)
      L.circleMarker([dot.latitude, dot.longitude], { renderer, pane: DOTS_PANE, radius: 4, color: "#ffffff", weight: 1, fillColor, fillOpacity: 0.92 })
        .bindTooltip(() => textElement(dotTitle(layer.carrier, dot, layer.from)))
        .addTo(group);
  }
  group.addTo(map);
  return () => {
    group.remove();
    renderer.remove();
  };
}

export function CellSiteDots({ folder, requests, people, siteColors, onLayers }: CellSiteDotsProps) {
  const map = useMap();
  const [view, setView] = useState(() => boxKey(boxOf(map)));
  const [layers, setLayers] = useState<SiteDotLayer[]>([]);
  const asked = useRef(0);
  const report = useRef(onLayers);
  report.current = onLayers;

  useEffect(() => {
    const moved = () => setView(boxKey(boxOf(map)));
    map.on("moveend zoomend", moved);
    return () => {
      map.off("moveend zoomend", moved);
    };
  }, [map]);

  const choice = requests.map((r) => `${r.carrier}:${r.list?.id ?? ""}`).join(",");
  useEffect(() => {
    const ask = ++asked.current;
    if (requests.length === 0) {
      setLayers([]);
      report.current([], "");
      return;
    }
    const timer = setTimeout(() => {
      const box = widenBox(boxOf(map));
      void Promise.all(
        requests.map(async ({ carrier, list, from }): Promise<SiteDotLayer> => {
          if (!list || !folder) return { carrier, dots: ownPlaceDots(people, carrier, box), more: false, from };
          return { carrier, from, ...(await listDots(folder, carrier, list, box)) };
        }),
      ).then(
        (answered) => {
          if (ask !== asked.current) return;
          setLayers(answered);
          report.current(answered, "");
        },
        (error: unknown) => {
          if (ask !== asked.current) return;
          report.current([], `Cell sites could not be read: ${errorText(error)}`);
        },
      );
    }, SITES_SETTLE_MS);
    return () => clearTimeout(timer);
    // The choice text stands for the requests, the view key for the map's box.
  }, [map, folder, choice, view, people]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => drawSiteDots(map, layers, siteColors), [map, layers, siteColors]);

  return null;
}
