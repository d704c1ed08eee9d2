// The circle of Events in This Area on the map: in a pane of its own above
// the sectors and points, letting every click through to them, with its
// centre dot, the radius label at its north edge (dragged where it reads
// best) and the note on what the circle does and does not mean.
import L from "leaflet";
import { useEffect, useMemo, useState } from "react";
import { Circle, CircleMarker, Marker, Pane } from "react-leaflet";
import { MapLegendBox } from "../../maps/MapLegendBox";
import { escapeXml } from "../../maps/places";
import { destinationPoint } from "../model/cellGeometry";
import { radiusText, type AreaCircleShape } from "./areaSearch";

const AREA_PANE = "cellular-area";
const AREA_PANE_STYLE = { zIndex: 450, pointerEvents: "none" } as const;
const ORANGE = "#d97706";

export function AreaCircleLayer({ circle, onLabelAt }: { circle: AreaCircleShape; onLabelAt: (at: [number, number]) => void }) {
  const placed = () => circle.labelAt ?? destinationPoint(circle.latitude, circle.longitude, 0, circle.radius);
  const [labelAt, setLabelAt] = useState<[number, number]>(placed);
  const key = `${circle.latitude},${circle.longitude},${circle.radius}`;
  // A new circle puts its label back on its north edge, or where the saved map had it.
  useEffect(() => setLabelAt(placed()), [key]); // eslint-disable-line react-hooks/exhaustive-deps
  const text = radiusText(circle.radius, circle.unit);
  const icon = useMemo(() => L.divIcon({ className: "cellular-area-label", html: `<span>${escapeXml(text)}</span>`, iconSize: undefined, iconAnchor: [0, 0] }), [text]);
  return (
    <>
      <Pane name={AREA_PANE} style={AREA_PANE_STYLE}>
        <Circle
          center={[circle.latitude, circle.longitude]}
          radius={circle.radius}
          interactive={false}
          pathOptions={{ color: ORANGE, weight: 2.5, dashArray: "8 6", fillColor: "#f59e0b", fillOpacity: 0.2 }}
        />
        <CircleMarker
          center={[circle.latitude, circle.longitude]}
          radius={5}
          interactive={false}
          pathOptions={{ color: ORANGE, weight: 2, fillColor: "#ffffff", fillOpacity: 1 }}
        />
      </Pane>
      <Marker
        position={labelAt}
        icon={icon}
        draggable
        eventHandlers={{
          dragend: (event) => {
            const at: [number, number] = [event.target.getLatLng().lat, event.target.getLatLng().lng];
            setLabelAt(at);
            onLabelAt(at);
          },
        }}
      />
    </>
  );
}

export function AreaNote() {
  return (
    <MapLegendBox id="cellular-area-note" className="map-legend cellular-area-note" title="Drag to move it; right-click for its type size and colors." label="note">
      <strong>Cellular events near location</strong>
      <p>Radius used to identify cellular activity in area. The results do not depict true coverage area of surrounding cell sites.</p>
    </MapLegendBox>
  );
}
