// Location estimates and other sources' points on the cellular map: a radius
// circle and a dot each, a click opening its callout, and for sources' points
// a menu that removes or restores the shaded radius and shows or hides the
// connectors of the source's callouts.
import L from "leaflet";
import { Fragment, useState } from "react";
import { Circle, CircleMarker, Pane, Popup, Tooltip } from "react-leaflet";
import { MapCallout, placedOn, type CalloutApi } from "../../maps/callouts/MapCallout";
import type { LatLon } from "../model/cellGeometry";
import { sourceName } from "./otherSources";
import { connectorKind, estimateLines, estimateTitle, fixCalloutKey, isPlateRead, pointCalloutKey, sourcePointLines, sourcePointTitle, type MapPoint } from "./pointLayers";

export interface PointLayersProps {
  estimates: readonly MapPoint[];
  points: readonly MapPoint[];
  /** Record keys of points whose shaded radius is put away. */
  hiddenRadii: ReadonlySet<string>;
  timeText: (point: MapPoint) => string;
  onToggleCallout: (calloutKey: string) => void;
  onHiddenRadii: (next: ReadonlySet<string>) => void;
  /** Connector kinds put away: a source's callouts go without their connectors when its provider is among them. */
  hiddenConnectors: readonly string[];
  onConnectorsShown: (provider: string, shown: boolean) => void;
  /** While the Time Slider plays: record key to opacity. */
  shown?: ReadonlyMap<string, number>;
}

// Above the sectors and bands, so that a point inside a shaded sector takes its own clicks; under the tower numbers.
const POINT_PANE = "cellular-points";
const POINT_PANE_STYLE = { zIndex: 430 } as const;

export function PointLayers({ estimates, points, hiddenRadii, timeText, onToggleCallout, onHiddenRadii, hiddenConnectors, onConnectorsShown, shown }: PointLayersProps) {
  const fadeOf = (point: MapPoint) => (shown ? (shown.get(point.key) ?? 0) : 1);
  const [menu, setMenu] = useState<{ at: LatLon; point: MapPoint } | null>(null);
  const withRadius = points.filter((p) => p.radius);
  const allHidden = withRadius.every((p) => hiddenRadii.has(p.key));
  const choose = (next: ReadonlySet<string>) => {
    onHiddenRadii(next);
    setMenu(null);
  };
  const provider = menu ? connectorKind(menu.point) : "";
  const connectorsShown = !hiddenConnectors.includes(provider);
  return (
    <Pane name={POINT_PANE} style={POINT_PANE_STYLE}>
      {estimates.map((point) => (
        <Fragment key={`fix:${point.key}`}>
          {point.radius && (
            <Circle
              center={[point.latitude, point.longitude]}
              radius={point.radius}
              pathOptions={{ color: point.color, weight: 1.5, dashArray: "3 4", fillColor: point.color, fillOpacity: 0.2 * fadeOf(point), opacity: fadeOf(point) }}
              interactive={false}
            />
          )}
          <CircleMarker
            center={[point.latitude, point.longitude]}
            radius={4}
            className="cellular-estimate-dot"
            pathOptions={{ color: "#ffffff", weight: 1.5, fillColor: point.color, fillOpacity: fadeOf(point), opacity: fadeOf(point) }}
            eventHandlers={{ click: () => onToggleCallout(fixCalloutKey(point.key)) }}
          >
            <Tooltip>{estimateTitle(point, timeText(point))}</Tooltip>
          </CircleMarker>
        </Fragment>
      ))}
      {points.map((point) => {
        const plate = isPlateRead(point.event);
        return (
          <Fragment key={`point:${point.key}`}>
            {point.radius && !hiddenRadii.has(point.key) && (
              <Circle
                center={[point.latitude, point.longitude]}
                radius={point.radius}
                pathOptions={{ color: point.color, weight: 1, fillColor: point.color, fillOpacity: 0.12 * fadeOf(point), opacity: fadeOf(point) }}
                interactive={false}
              />
            )}
            <CircleMarker
              center={[point.latitude, point.longitude]}
              radius={plate ? 8 : 7}
              className="cellular-source-dot"
              pathOptions={
                plate
                  ? { color: "#ffffff", weight: 3, fillColor: point.color, fillOpacity: fadeOf(point), opacity: fadeOf(point) }
                  : { stroke: false, fillColor: point.color, fillOpacity: fadeOf(point) }
              }
              eventHandlers={{
                click: () => onToggleCallout(pointCalloutKey(point.key)),
                contextmenu: (event) => {
                  L.DomEvent.stopPropagation(event);
                  event.originalEvent.preventDefault();
                  setMenu({ at: [point.latitude, point.longitude], point });
                },
              }}
            >
              <Tooltip>{sourcePointTitle(point, timeText(point))}</Tooltip>
            </CircleMarker>
          </Fragment>
        );
      })}
      {menu && (
        // In the map's own popup pane, above the tower numbers, not in the points' pane it is declared in.
        <Popup pane="popupPane" position={menu.at} minWidth={220} eventHandlers={{ remove: () => setMenu(null) }}>
          <div className="cellular-point-menu" role="menu" aria-label="Shaded Radius">
            <strong>Shaded Radius</strong>
            {menu.point.radius ? (
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  const next = new Set(hiddenRadii);
                  if (next.has(menu.point.key)) next.delete(menu.point.key);
                  else next.add(menu.point.key);
                  choose(next);
                }}
              >
                {hiddenRadii.has(menu.point.key) ? "Restore Shaded Radius" : "Remove Shaded Radius"}
              </button>
            ) : (
              <p className="dialog-note">This point has no radius.</p>
            )}
            {withRadius.length > 1 && (
              <button type="button" role="menuitem" onClick={() => choose(allHidden ? new Set() : new Set(withRadius.map((p) => p.key)))}>
                {allHidden ? "Restore All Shaded Radii" : "Remove All Shaded Radii"}
              </button>
            )}
          </div>
          <div className="cellular-point-menu" role="menu" aria-label="Connectors">
            <strong>Connectors</strong>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                onConnectorsShown(provider, !connectorsShown);
                setMenu(null);
              }}
            >
              {`${connectorsShown ? "Hide" : "Show"} ${sourceName(provider)} Connectors`}
            </button>
          </div>
        </Popup>
      )}
    </Pane>
  );
}

/** The open callouts of estimates and points: the time in the point's colour, then its lines. */
export function PointCallouts({
  api,
  open,
  estimates,
  points,
  timeText,
  calloutOff,
  hiddenConnectors,
  onClose,
}: {
  api: CalloutApi;
  open: ReadonlySet<string>;
  /** Lines of sources' points left out: "Radius", "Database", "Lat/Long", "Source". */
  calloutOff: ReadonlySet<string>;
  /** Connector kinds put away: "cellular" for the estimates, else a source's provider. */
  hiddenConnectors: readonly string[];
  estimates: readonly MapPoint[];
  points: readonly MapPoint[];
  timeText: (point: MapPoint) => string;
  onClose: (calloutKey: string) => void;
}) {
  const shown = [
    ...estimates.map((p) => ({ point: p, key: fixCalloutKey(p.key), lines: estimateLines(p) })),
    ...points.map((p) => ({
      point: p,
      key: pointCalloutKey(p.key),
      lines: sourcePointLines(p, calloutOff),
    })),
  ].filter((c) => open.has(c.key));
  return (
    <>
      {shown.map(({ point, key, lines }, i) => (
        <MapCallout
          key={key}
          {...placedOn(api, key, i)}
          showConnector={api.connectorsVisible && !hiddenConnectors.includes(connectorKind(point))}
          fontSize={api.labelFontSize}
          className="cellular-point-callout"
          accentColor={point.color}
          title="Drag to reposition."
          onDismiss={() => onClose(key)}
        >
          <strong style={{ color: point.color }}>{timeText(point) || "No time"}</strong>
          {lines.map((line, n) => (
            <div key={n}>{line}</div>
          ))}
        </MapCallout>
      ))}
    </>
  );
}
