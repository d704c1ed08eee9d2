// A map window on given points, opened by the browser tests through the test
// probe until the screens that open maps are built.
import { Fragment, useEffect, useMemo, useState } from "react";
import { CircleMarker, useMap } from "react-leaflet";
import type { LatLngPair } from "./frameGeometry";
import { MapCallout, placedOn } from "./callouts/MapCallout";
import MapFrame from "./MapFrame";
import { usePointsView } from "./MappedPoints";
import type { Scene3D } from "./scene3d";
import { toggled, withGroup } from "../util/sets";

export interface MapFixtureSpec {
  title?: string;
  subjectLine?: string;
  summary?: string;
  points: Array<{ key: string; latitude: number; longitude: number; label?: string; account?: string; time?: string }>;
  callouts?: boolean;
  arrangeKey?: string;
  legend?: boolean;
  /** A side panel holding a table this many pixels wide. */
  sideContentWidth?: number;
  optionsBar?: string;
  /** A red box over the map that screenshots leave out. */
  excludeMarker?: boolean;
  /** The points drawn as a location map draws them: clustered above the limit, with labels while few are drawn. */
  mapped?: boolean;
  /** A view to open at and keep. */
  view?: { center: [number, number]; zoom: number };
  /** A 3D scene, standing in for the cellular analysis's. */
  view3d?: Scene3D;
}

declare global {
  interface Window {
    /** The fixture map's view after its last move. */
    zarvoTestMapView?: { zoom: number; center: [number, number] };
  }
}

function ViewReport() {
  const map = useMap();
  useEffect(() => {
    const report = () => {
      const c = map.getCenter();
      window.zarvoTestMapView = { zoom: map.getZoom(), center: [c.lat, c.lng] };
    };
    report();
    map.on("moveend zoomend", report);
    return () => {
      map.off("moveend zoomend", report);
    };
  }, [map]);
  return null;
}

const COLORS = ["#dc2626", "#2563eb", "#16a34a", "#7c3aed", "#000000"];

export default function MapFixture({ spec, onClose }: { spec: MapFixtureSpec; onClose: () => void }) {
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const positions = useMemo(() => spec.points.map((p) => [p.latitude, p.longitude] as LatLngPair), [spec.points]);
  const accounts = useMemo(() => [...new Set(spec.points.map((p) => p.account ?? "Account"))], [spec.points]);
  const colorOf = (account: string) => COLORS[accounts.indexOf(account) % COLORS.length];
  const shown = spec.points.filter((p) => !hidden.has(p.account ?? "Account"));
  const [labelledKeys, setLabelledKeys] = useState<ReadonlySet<string>>(new Set());
  const [closedKeys, setClosedKeys] = useState<ReadonlySet<string>>(new Set());
  const [labelsPossible, setLabelsPossible] = useState(false);
  const closeLabels = (keys: readonly string[], closed: boolean) => setClosedKeys((c) => withGroup(c, keys, closed));
  const labelsShown = Boolean(spec.callouts) && labelsPossible;
  const pointsView = usePointsView(spec.mapped ? spec.points : [], {
    labelsShown,
    labelsClosed: closedKeys.size,
    labelled: labelledKeys,
    closedLabels: closedKeys,
    onLabelBack: (key) => closeLabels([key], false),
  });
  useEffect(() => setLabelsPossible(pointsView.plan.labelsPossible), [pointsView.plan.labelsPossible]);
  const candidates = spec.mapped ? (spec.callouts && pointsView.plan.labelsPossible ? pointsView.plan.individual : []) : shown;
  const labelled = candidates.filter((p) => !closedKeys.has(p.key));
  const labelledNow = labelled.map((p) => p.key).join("\n");
  useEffect(() => setLabelledKeys(new Set(labelledNow ? labelledNow.split("\n") : [])), [labelledNow]);

  return (
    <MapFrame
      title={spec.title ?? "Test map"}
      subjectLine={spec.subjectLine}
      summary={spec.mapped ? pointsView.summary : spec.summary}
      headerControls={spec.mapped ? pointsView.headerControls : undefined}
      menuDisabled={spec.mapped ? pointsView.menuDisabled : undefined}
      screenshot={{ name: spec.title ?? "Test map", savedMessage: "The map picture was saved." }}
      positions={positions}
      startView={spec.view}
      view3d={spec.view3d}
      holdView={spec.view !== undefined}
      anchorPoints={spec.callouts ? labelled : undefined}
      calloutKeys={spec.callouts ? labelled.map((p) => p.key) : undefined}
      arrangeKey={spec.arrangeKey}
      labels={
        spec.callouts
          ? {
              closed: closedKeys.size,
              someClosed: closedKeys.size > 0,
              canShowAll: closedKeys.size > 0,
              onShowAll: () => setClosedKeys(new Set()),
              onCloseAll: () =>
                closeLabels(
                  candidates.map((p) => p.key),
                  true,
                ),
            }
          : undefined
      }
      optionsBar={spec.optionsBar}
      sidePanel={
        spec.sideContentWidth
          ? () => (
              <table style={{ width: spec.sideContentWidth, tableLayout: "fixed" }}>
                <tbody>
                  <tr>
                    <td>A table as wide as the test asks</td>
                  </tr>
                </tbody>
              </table>
            )
          : undefined
      }
      legend={
        spec.legend
          ? {
              entries: accounts.map((a) => ({
                key: a,
                label: a,
                symbol: "dot" as const,
                color: colorOf(a),
                positions: spec.points.filter((p) => (p.account ?? "Account") === a).map((p) => [p.latitude, p.longitude] as LatLngPair),
              })),
              hidden,
              onToggle: (key) => setHidden((h) => toggled(h, key)),
              counts: Object.fromEntries(accounts.map((a) => [a, spec.points.filter((p) => (p.account ?? "Account") === a).length])),
            }
          : undefined
      }
      mapLayers={() => [
        <ViewReport key="view" />,
        spec.mapped ? <Fragment key="points">{pointsView.layers}</Fragment> : null,
        ...(spec.mapped ? [] : shown).map((p) => (
          <CircleMarker
            key={p.key}
            center={[p.latitude, p.longitude]}
            radius={6}
            pathOptions={{ color: "#ffffff", weight: 2, fillColor: colorOf(p.account ?? "Account"), fillOpacity: 1 }}
          />
        )),
      ]}
      callouts={(api) => (
        <>
          {spec.callouts &&
            labelled.map((p, i) => (
              <MapCallout
                key={p.key}
                {...placedOn(api, p.key, i)}
                showConnector={api.connectorsVisible}
                fontSize={api.labelFontSize}
                accentColor={colorOf(p.account ?? "Account")}
                anchorClearance={{ width: 16, height: 16 }}
                onContextMenu={(e) => api.openMenu(e.clientX, e.clientY, p.key)}
                onDismiss={() => closeLabels([p.key], true)}
              >
                {p.label ?? p.key}
              </MapCallout>
            ))}
          {spec.excludeMarker && (
            <div className="screenshot-exclude test-exclude-marker" style={{ position: "absolute", left: 40, top: 60, width: 80, height: 80, background: "#ff0000" }} />
          )}
        </>
      )}
      onClose={onClose}
    />
  );
}
