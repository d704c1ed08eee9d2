// Hands the cellular map window the frame's Leaflet map, and moves it to a view asked for
// once the frame's own fit is done.
import type L from "leaflet";
import { useEffect, useRef } from "react";
import { useMap } from "react-leaflet";

/** The map frame fits newly mapped records this long after they change. */
const FRAME_FIT_MS = 100;

/** Hands the window the frame's map, to read and set its view. */
export function MapGrab({ into, view }: { into: { current: L.Map | null }; view: { center: [number, number]; zoom: number; nonce: number } | null }) {
  const map = useMap();
  into.current = map;
  // A zoom the frame animates ends by setting its own view: a move asked for meanwhile waits for that end.
  const zooming = useRef(false);
  useEffect(() => {
    const started = () => (zooming.current = true);
    const ended = () => (zooming.current = false);
    map.on("zoomanim", started);
    map.on("zoomend", ended);
    return () => {
      map.off("zoomanim", started);
      map.off("zoomend", ended);
    };
  }, [map]);
  useEffect(() => {
    if (!view) return;
    const go = () => map.setView(view.center, view.zoom, { animate: false });
    // After the frame's own fit to records mapped in the same step, which would otherwise win.
    const timer = setTimeout(() => (zooming.current ? map.once("zoomend", go) : go()), FRAME_FIT_MS);
    return () => {
      clearTimeout(timer);
      map.off("zoomend", go);
    };
  }, [map, view]);
  return null;
}
