// Hands the cellular map window the frame's Leaflet map, to read and set its view.
import type L from "leaflet";
import { useMap } from "react-leaflet";

export function MapGrab({ into }: { into: { current: L.Map | null } }) {
  into.current = useMap();
  return null;
}
