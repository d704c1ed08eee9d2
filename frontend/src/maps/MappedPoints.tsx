// A map's points: drawn one by one up to the cluster limit, else clustered,
// with a circle or the current view to draw the points of an area one by one
// again, and the header's buttons and summary that go with them.
import L from "leaflet";
import "leaflet.markercluster/dist/MarkerCluster.css";
import "leaflet.markercluster/dist/MarkerCluster.Default.css";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Circle, CircleMarker, Popup, Tooltip, useMap } from "react-leaflet";
import { clusterLayer, POINT_BLUE } from "./clusterLayer";
import { distanceMeters, planPoints, summaryText, type Area, type MappedPoint, type PointPlan } from "./mapPoints";
import { toggled } from "../util/sets";

const AMBER = "#f59e0b";

/** Every point in a marker-cluster group; a click reports the point's key. */
function ClusterLayer({ points, onClick }: { points: readonly MappedPoint[]; onClick: (key: string) => void }) {
  const map = useMap();
  const click = useRef(onClick);
  click.current = onClick;
  useEffect(() => {
    const group = clusterLayer(points, (key) => click.current(key));
    group.addTo(map);
    return () => {
      group.remove();
    };
  }, [map, points]);
  return null;
}

/** Reports the map's view as a bounds area after every end of a move or zoom. */
function ViewWatcher({ onView }: { onView: (area: Area) => void }) {
  const map = useMap();
  useEffect(() => {
    const report = () => {
      const b = map.getBounds();
      const west = L.Util.wrapNum(b.getWest(), [-180, 180], true);
      const east = L.Util.wrapNum(b.getEast(), [-180, 180], true);
      const whole = b.getEast() - b.getWest() >= 360;
      onView({
        kind: "bounds",
        north: b.getNorth(),
        south: b.getSouth(),
        west: whole ? -180 : west,
        east: whole ? 180 : east,
      });
    };
    report();
    map.on("moveend zoomend", report);
    return () => {
      map.off("moveend zoomend", report);
    };
  }, [map, onView]);
  return null;
}

/**
 * The circle tool: a click for the centre, the pointer sizes it, a second
 * click settles it. A layer over the markers takes the pointer, so that a
 * click on a cluster places the circle instead of opening the cluster.
 */
function CircleTool({ onCircle }: { onCircle: (area: Area) => void }) {
  const map = useMap();
  const [center, setCenter] = useState<L.LatLng | null>(null);
  const [radius, setRadius] = useState(0);
  const at = (e: React.MouseEvent) => map.mouseEventToLatLng(e.nativeEvent);
  const layer = (
    <div
      className="map-circle-layer"
      onClick={(e) => {
        e.stopPropagation();
        const ll = at(e);
        if (!center) {
          setCenter(ll);
          setRadius(0);
          return;
        }
        const r = distanceMeters(center.lat, center.lng, ll.lat, ll.lng);
        if (r > 0) onCircle({ kind: "circle", latitude: center.lat, longitude: center.lng, radiusMeters: r });
      }}
      onMouseMove={(e) => {
        if (!center) return;
        const ll = at(e);
        setRadius(distanceMeters(center.lat, center.lng, ll.lat, ll.lng));
      }}
      onDoubleClick={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
    />
  );
  return (
    <>
      {createPortal(layer, map.getContainer())}
      {center && radius > 0 && <Circle center={center} radius={radius} interactive={false} pathOptions={{ color: AMBER, weight: 2, dashArray: "6 6", fillOpacity: 0.1 }} />}
      {center && <CircleMarker center={center} radius={4} interactive={false} pathOptions={{ color: AMBER, fillColor: AMBER, fillOpacity: 1 }} />}
    </>
  );
}

export interface PointsView<P> {
  plan: PointPlan<P>;
  selected: ReadonlySet<string>;
  summary: string;
  /** The cluster view's buttons, for the map header. */
  headerControls: ReactNode;
  /** No right-click menu while a circle is being drawn. */
  menuDisabled: boolean;
  /** The layers to give the map. */
  layers: ReactNode;
}

/**
 * The points of a map and what it draws of them. `marker` draws one point
 * drawn individually (its label and popup are the caller's).
 */
export function usePointsView<P extends MappedPoint>(
  points: readonly P[],
  options: {
    beforeFilters?: number;
    /** Labels are drawn for the points that carry one. */
    labelsShown?: boolean;
    labelsClosed?: number;
    /** Keys of the points whose label is on the map. */
    labelled?: ReadonlySet<string>;
    /** Keys of the points whose label the user closed. */
    closedLabels?: ReadonlySet<string>;
    /** A click on a point whose label was closed, while labels are shown. */
    onLabelBack?: (key: string) => void;
  } = {},
): PointsView<P> {
  const labelled = options.labelled ?? new Set<string>();
  const [area, setArea] = useState<Area>({ kind: "none" });
  const [drawing, setDrawing] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const lastView = useRef<Area>({ kind: "none" });
  const plan = useMemo(() => planPoints(points, area, selected), [points, area, selected]);
  const click = (key: string) => {
    if (drawing) return;
    if (options.labelsShown) {
      if (options.closedLabels?.has(key)) options.onLabelBack?.(key);
      return;
    }
    setSelected((s) => toggled(s, key));
  };
  const onView = useMemo(() => (view: Area) => (lastView.current = view), []);
  const onCircle = useMemo(
    () => (circle: Area) => {
      setArea(circle);
      setDrawing(false);
    },
    [],
  );

  const summary = summaryText({
    clustered: plan.clustered,
    total: points.length,
    area,
    inside: plan.inside,
    selected: selected.size,
    labelsShown: options.labelsShown,
    labelsClosed: options.labelsClosed,
    beforeFilters: options.beforeFilters,
  });

  const headerControls = plan.clustered ? (
    <>
      <button type="button" aria-pressed={drawing} title="Click the map to place the center, move to size it, click again to settle it" onClick={() => setDrawing((d) => !d)}>
        {drawing ? "Click to place…" : "Draw circle"}
      </button>
      <button
        type="button"
        title="Draw the points currently on screen"
        onClick={() => {
          setDrawing(false);
          setArea(lastView.current);
        }}
      >
        Points in this view
      </button>
      <button
        type="button"
        disabled={area.kind === "none" && selected.size === 0}
        onClick={() => {
          setArea({ kind: "none" });
          setSelected(new Set());
        }}
      >
        Clear
      </button>
    </>
  ) : null;

  const layers = (
    <>
      {plan.clustered && <ClusterLayer points={points} onClick={click} />}
      {plan.clustered && <ViewWatcher onView={onView} />}
      {drawing && <CircleTool onCircle={onCircle} />}
      {area.kind === "circle" && (
        <Circle center={[area.latitude, area.longitude]} radius={area.radiusMeters} interactive={false} pathOptions={{ color: AMBER, weight: 2, fillOpacity: 0.08 }} />
      )}
      {plan.individual.map((p) =>
        p.radiusMeters && p.radiusMeters > 0 ? (
          <Circle
            key={`accuracy:${p.key}`}
            center={[p.latitude, p.longitude]}
            radius={p.radiusMeters}
            interactive={false}
            pathOptions={{ color: p.color ?? "#38bdf8", fillColor: p.color ?? "#0ea5e9", fillOpacity: 0.12, weight: 1 }}
          />
        ) : null,
      )}
      {plan.individual.map((p) => (
        <CircleMarker
          key={p.key}
          center={[p.latitude, p.longitude]}
          radius={7}
          className="map-point"
          pathOptions={{
            color: selected.has(p.key) ? AMBER : "#ffffff",
            weight: selected.has(p.key) ? 3 : 2,
            fillColor: p.color ?? POINT_BLUE,
            fillOpacity: 1,
          }}
          eventHandlers={{ click: () => click(p.key) }}
        >
          {!labelled.has(p.key) && (
            <Tooltip direction="top" offset={[0, -8]}>
              {p.time ?? "No timestamp"}
            </Tooltip>
          )}
          {!options.labelsShown && (
            <Popup>
              <div className="map-point-popup">
                <strong>{p.label || "Location"}</strong>
                {p.detail && <div>{p.detail}</div>}
                <div>{p.time ?? "No timestamp"}</div>
                <div>{p.sourceType || "Location"}</div>
                {p.rating && <div>{p.rating}</div>}
              </div>
            </Popup>
          )}
        </CircleMarker>
      ))}
    </>
  );

  return { plan, selected, summary, headerControls, menuDisabled: drawing, layers };
}
