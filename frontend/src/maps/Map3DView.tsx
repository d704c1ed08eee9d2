// The 3D view: a tilted map drawn by the map library over the flat map, with
// the scene's raised columns and badges, the case's places, and the same
// base map as the flat one. While it shows, the frame's zoom and fit act on
// it, and its moves are handed back to the flat map.
import { useEffect, useRef, useState } from "react";
import { describeFailure } from "../shell";
import { readMapServices, type MapStyle } from "./mapSettings";
import { displayName, placemarkerSvg, shapeOf, type Place } from "./places";
import { baseStyle3D, raisedFeatures, withNames, type LatLngPair, type Scene3D } from "./scene3d";
import { streetStyle } from "./streets/streetStyle";
import { resolveStreetTiles } from "./streets/streetTiles";
import { drawMissingIcons, maplibregl, setUpMapLibrary, trackMap } from "./streets/zarvoStreetsGL";

export interface View3DOperations {
  zoomIn: () => void;
  zoomOut: () => void;
  fit: (positions: readonly LatLngPair[]) => void;
}

export interface Map3DViewProps {
  scene: Scene3D;
  places: readonly Place[];
  /** Ids of the places that carry their label. */
  labelled: ReadonlySet<string>;
  baseMap: MapStyle;
  streetNames: boolean;
  allowed: boolean;
  /** The street map is read from a file on this computer, which needs no Map Access. */
  localStreets: boolean;
  center: LatLngPair;
  zoom: number;
  /** After each move: the centre and the zoom for the flat map. */
  onView: (center: LatLngPair, zoom: number) => void;
  onReady: (operations: View3DOperations | null) => void;
}

const POPUP_WIDTH = "340px";

/** A group's details as DOM: its title in its colour, then one line per text. */
function detailsNode(details: Scene3D["details"][string] | undefined, fallback: string): HTMLElement {
  const box = document.createElement("div");
  box.className = "map-3d-details";
  const title = document.createElement("strong");
  title.textContent = details?.title ?? fallback;
  if (details?.color) title.style.color = details.color;
  box.appendChild(title);
  for (const line of details?.lines ?? []) {
    const row = document.createElement("div");
    row.textContent = line;
    box.appendChild(row);
  }
  return box;
}

function addRaised(map: maplibregl.Map, scene: Scene3D) {
  if (map.getSource("raised")) return;
  map.addSource("raised", { type: "geojson", data: raisedFeatures(scene.columns) });
  map.addLayer({ id: "raised-feet", type: "line", source: "raised", paint: { "line-color": "#ffffff", "line-width": 2, "line-opacity": 0.9 } });
  map.addLayer({
    id: "raised-columns",
    type: "fill-extrusion",
    source: "raised",
    paint: {
      "fill-extrusion-color": ["get", "color"],
      "fill-extrusion-height": ["get", "height"],
      "fill-extrusion-base": 0,
      "fill-extrusion-opacity": 0.95,
      "fill-extrusion-vertical-gradient": true,
    },
  });
}

export default function Map3DView(props: Map3DViewProps) {
  const container = useRef<HTMLDivElement>(null);
  const [map, setMap] = useState<maplibregl.Map | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const scene = useRef(props.scene);
  scene.current = props.scene;
  const popup = useRef<maplibregl.Popup | null>(null);
  const openDetails = useRef<(group: string, at: maplibregl.LngLatLike, fallback: string) => void>(() => {});
  const handlers = useRef(props);
  handlers.current = props;

  // The map, once.
  useEffect(() => {
    setUpMapLibrary();
    const gl = new maplibregl.Map({
      container: container.current!,
      style: baseStyle3D({ style: props.baseMap, allowed: props.allowed, services: readMapServices(), origin: window.location.origin }),
      center: [props.center[1], props.center[0]],
      zoom: Math.max(0, props.zoom - 1.5),
      pitch: 55,
      maxPitch: 75,
      canvasContextAttributes: { preserveDrawingBuffer: true },
      attributionControl: { compact: true },
    });
    gl.addControl(new maplibregl.NavigationControl({ showZoom: false, showCompass: true, visualizePitch: true }), "top-left");
    drawMissingIcons(gl);
    trackMap(gl);
    gl.on("style.load", () => addRaised(gl, scene.current));
    openDetails.current = (group, at, fallback) => {
      popup.current?.remove();
      popup.current = new maplibregl.Popup({ maxWidth: POPUP_WIDTH }).setLngLat(at).setDOMContent(detailsNode(scene.current.details[group], fallback)).addTo(gl);
    };
    gl.on("click", "raised-columns", (e) => {
      const f = e.features?.[0];
      if (f) openDetails.current(String(f.properties?.group ?? ""), e.lngLat, "");
    });
    gl.on("mouseenter", "raised-columns", () => (gl.getCanvas().style.cursor = "pointer"));
    gl.on("mouseleave", "raised-columns", () => (gl.getCanvas().style.cursor = ""));
    gl.on("moveend", () => {
      const c = gl.getCenter();
      handlers.current.onView([c.lat, c.lng], gl.getZoom() + 1);
    });
    setMap(gl);
    handlers.current.onReady({
      zoomIn: () => gl.zoomIn(),
      zoomOut: () => gl.zoomOut(),
      fit: (positions) => {
        const valid = positions.filter((p) => Number.isFinite(p[0]) && Number.isFinite(p[1]) && Math.abs(p[0]) <= 90 && Math.abs(p[1]) <= 180);
        if (valid.length === 0) return;
        const bounds = new maplibregl.LngLatBounds();
        for (const [lat, lon] of valid) bounds.extend([lon, lat]);
        gl.fitBounds(bounds, { padding: 90, maxZoom: 16, pitch: gl.getPitch(), bearing: gl.getBearing() });
      },
    });
    return () => {
      handlers.current.onReady(null);
      popup.current?.remove();
      gl.remove();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The base map follows the flat map's choice.
  const { baseMap, streetNames, allowed, localStreets } = props;
  useEffect(() => {
    if (!map) return;
    let gone = false;
    setFailure(null);
    const origin = window.location.origin;
    const base = baseStyle3D({ style: baseMap, allowed, services: readMapServices(), origin });
    // Whole styles, not differences: each load adds the raised columns again.
    map.setStyle(base, { diff: false });
    const names = baseMap === "satellite" && streetNames && allowed;
    const full = baseMap === "zarvo" && (allowed || localStreets);
    if (names || full)
      void resolveStreetTiles()
        .then((tiles) => {
          if (gone) return;
          const streets = streetStyle({ origin, tiles, namesOnly: names });
          map.setStyle(names ? withNames(base, streets) : { ...streets, sky: base.sky }, { diff: false });
        })
        .catch((error) => {
          if (!gone) setFailure(describeFailure(error));
        });
    return () => {
      gone = true;
    };
  }, [map, baseMap, streetNames, allowed, localStreets]);

  // A new scene replaces the columns and badges and closes an open popup.
  useEffect(() => {
    if (!map) return;
    popup.current?.remove();
    const source = map.getSource("raised") as maplibregl.GeoJSONSource | undefined;
    source?.setData(raisedFeatures(props.scene.columns));
    const badges = props.scene.badges.map((b) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "map-3d-badge";
      button.textContent = b.text;
      button.style.background = b.color;
      button.title = props.scene.details[b.group]?.title ?? b.text;
      button.addEventListener("click", (e) => {
        e.stopPropagation();
        openDetails.current(b.group, [b.longitude, b.latitude], b.text);
      });
      return new maplibregl.Marker({ element: button }).setLngLat([b.longitude, b.latitude]).addTo(map);
    });
    return () => badges.forEach((m) => m.remove());
  }, [map, props.scene]);

  // The places, rebuilt when they or their labels change.
  useEffect(() => {
    if (!map) return;
    const markers = props.places.map((p) => {
      const element = document.createElement("div");
      element.className = "map-3d-place";
      const { name } = displayName(p);
      element.title = name;
      // The marker picture takes only the place's colour and numbers into its markup.
      element.innerHTML = placemarkerSvg(p, p.size);
      if (props.labelled.has(p.id)) {
        const label = document.createElement("span");
        label.className = "map-3d-place-label";
        label.textContent = p.name || p.label;
        label.style.fontSize = `${p.labelSize}px`;
        element.appendChild(label);
      }
      const [ax, ay] = shapeOf(p.icon).anchor;
      return new maplibregl.Marker({ element, anchor: "top-left", offset: [-ax * p.size, -ay * p.size] }).setLngLat([p.longitude, p.latitude]).addTo(map);
    });
    return () => markers.forEach((m) => m.remove());
  }, [map, props.places, props.labelled]);

  const empty = props.scene.columns.length === 0 ? props.scene.empty : undefined;
  return (
    <div className="map-3d">
      <div className="map-3d-canvas" ref={container} />
      <div className="map-3d-hint">Right-drag (or Ctrl-drag) to turn and tilt</div>
      {empty && (
        <div className="map-3d-empty" role="status">
          {empty}
        </div>
      )}
      {failure && (
        <div className="map-streets-failure" role="status">
          {`Zarvo Streets could not be read: ${failure}`}
        </div>
      )}
    </div>
  );
}
