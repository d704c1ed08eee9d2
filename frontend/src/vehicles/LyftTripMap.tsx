// The trip map of a Lyft ride: the requested trip beside the actual one, the
// requested drop-off placed from its address when map access allows, and the
// GPS route played back.

import { useEffect, useMemo, useRef, useState } from "react";
import { CircleMarker, Polyline, useMap } from "react-leaflet";
import type { CalloutApi } from "../maps/callouts/MapCallout";
import MapFrame from "../maps/MapFrame";
import { useMapAccess } from "../maps/mapAccess";
import { tableDisplay } from "../model/returnTime";
import { SHORT_ZONE_LIST } from "../model/zones";
import { firstValue } from "../model/values";
import { invokeJson } from "../shell";
import { estimatedDropoff, gpsPoints, latLngText, playbackStepMs, requestedDestinationAddress, tripPoints, type Ride, type TripPoint } from "./lyftTrips";
import { useStepPlayback } from "./playback";
import { PlaybackBar, PointMarker, TextCallout, usePointChoices } from "./tripMapParts";
import { toggled } from "../util/sets";

const REQUESTED_COLOR = "#7c3aed";
const ACTUAL_COLOR = "#0ea5e9";
const DOT_COLOR = "#111827";
const PLAYBACK_KEY = "playback";
type LatLngPair = [number, number];
export const DROPOFF_ESTIMATING = "Estimating the requested drop-off from its address...";
export const DROPOFF_NEEDS_ACCESS = "Requested drop-off not placed: looking its address up needs Map Access.";
export const DROPOFF_NOT_FOUND = "The requested drop-off's address could not be found.";
const LYFT_SPEEDS: Array<[number, string]> = [1, 2, 3, 4, 5].map((n) => [n, `${n}x`]);

type Estimate = { state: "estimating" } | { state: "placed"; point: TripPoint } | { state: "blocked" } | { state: "not-found" } | { state: "none" };

interface GeocodeAnswer {
  ok?: boolean;
  latitude?: unknown;
  longitude?: unknown;
}

/** The requested drop-off of a ride, looked up by its address only while map access is allowed. */
function useRequestedDropoff(ride: Ride, allowed: boolean): Estimate {
  const address = requestedDestinationAddress(ride);
  const [estimate, setEstimate] = useState<Estimate>({ state: "none" });
  useEffect(() => {
    if (!address) return setEstimate({ state: "none" });
    if (!allowed) return setEstimate({ state: "blocked" });
    let live = true;
    setEstimate({ state: "estimating" });
    invokeJson<GeocodeAnswer>("geocode_address", { address }).then(
      (answer) => {
        if (!live) return;
        if (answer?.ok && typeof answer.latitude === "number" && typeof answer.longitude === "number") {
          setEstimate({ state: "placed", point: estimatedDropoff(ride, answer.latitude, answer.longitude) });
        } else setEstimate({ state: "not-found" });
      },
      () => live && setEstimate({ state: "not-found" }),
    );
    return () => {
      live = false;
    };
  }, [address, allowed, ride]);
  return estimate;
}

const STATUS: Partial<Record<Estimate["state"], string>> = {
  estimating: DROPOFF_ESTIMATING,
  blocked: DROPOFF_NEEDS_ACCESS,
  "not-found": DROPOFF_NOT_FOUND,
};

/** While anchored the map holds the stored view: no dragging, zooming or keys, and the view back on every ride. */
function AnchorHold({ view, rideKey, onView }: { view: { center: LatLngPair; zoom: number } | null; rideKey: string; onView: (v: { center: LatLngPair; zoom: number }) => void }) {
  const map = useMap();
  const anchored = view !== null;
  useEffect(() => {
    const handlers = [map.dragging, map.scrollWheelZoom, map.doubleClickZoom, map.boxZoom, map.keyboard, map.touchZoom];
    for (const h of handlers) {
      if (!h) continue;
      if (anchored) h.disable();
      else h.enable();
    }
    if (!anchored) return;
    const moved = () => {
      const c = map.getCenter();
      onView({ center: [c.lat, c.lng], zoom: map.getZoom() });
    };
    map.on("moveend", moved);
    return () => {
      map.off("moveend", moved);
    };
  }, [map, anchored, onView]);
  useEffect(() => {
    if (view) map.setView(view.center, view.zoom, { animate: false });
    // The held view is put back when the ride changes, not on each of its own moves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rideKey, anchored]);
  return null;
}

/** Hands the map's current view to the anchor button. */
function ViewReader({ into }: { into: { current: (() => { center: LatLngPair; zoom: number }) | null } }) {
  const map = useMap();
  useEffect(() => {
    into.current = () => {
      const c = map.getCenter();
      return { center: [c.lat, c.lng], zoom: map.getZoom() };
    };
  }, [map, into]);
  return null;
}

export interface LyftTripMapProps {
  rides: readonly Ride[];
  startIndex: number;
  zone: string;
  onClose: () => void;
}

export default function LyftTripMap({ rides, startIndex, zone: pageZone, onClose }: LyftTripMapProps) {
  const [index, setIndex] = useState(startIndex);
  const ride = rides[index];
  const rideKey = firstValue(ride.id) ?? `ride-${index}`;
  const [zone, setZone] = useState(pageZone);
  const allowed = useMapAccess();
  const estimate = useRequestedDropoff(ride, allowed);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [callout, setCallout] = useState({ address: true, latlng: true });
  const choices = usePointChoices({ address: callout.address, latlng: callout.latlng, connector: true });
  const [anchorView, setAnchorView] = useState<{ center: LatLngPair; zoom: number } | null>(null);
  const readView = useRef<(() => { center: LatLngPair; zoom: number }) | null>(null);
  const [closed, setClosed] = useState<ReadonlySet<string>>(new Set());
  const [speed, setSpeed] = useState(1);

  const points = useMemo(() => {
    const own = tripPoints(ride);
    return estimate.state === "placed" ? [...own, estimate.point] : own;
  }, [ride, estimate]);
  const gps = useMemo(() => gpsPoints(ride), [ride]);
  const requested = points.filter((p) => p.group === "requested");
  const actual = points.filter((p) => p.group === "actual");
  const showRequested = !hidden.has("requested");
  const showActual = !hidden.has("actual");
  const visible = useMemo(() => points.filter((p) => (p.group === "requested" ? showRequested : showActual)), [points, showRequested, showActual]);
  const route = useMemo(
    () => (gps.length >= 2 ? gps.map((g) => [g.lat, g.lng] as LatLngPair) : points.filter((p) => p.group === "actual").map((p) => [p.lat, p.lng] as LatLngPair)),
    [gps, points],
  );
  const playable = showActual && gps.length >= 2;
  const playback = useStepPlayback(playable ? gps.length : 0, playbackStepMs(gps.length, speed));
  const dot = playable && (playback.playing || playback.cursor > 0) ? gps[playback.cursor] : undefined;
  const positions = useMemo(
    () => [...visible.map((p) => [p.lat, p.lng] as LatLngPair), ...(showActual ? gps.map((g) => [g.lat, g.lng] as LatLngPair) : [])],
    [visible, gps, showActual],
  );
  useEffect(() => {
    playback.seek(0);
    setClosed(new Set());
    // A new ride starts its playback at its first point.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rideKey]);

  const requestTime = firstValue(ride.ride_requested);
  const timeText = (value: string | undefined) => (value ? tableDisplay(value, zone) : "");
  const labelled = visible.filter((p) => !closed.has(p.key));
  const anchors = [...labelled.map((p) => ({ key: p.key, latitude: p.lat, longitude: p.lng })), ...(dot ? [{ key: PLAYBACK_KEY, latitude: dot.lat, longitude: dot.lng }] : [])];
  const legendShown = (requested.length > 0 && actual.length > 0) || gps.length > 0;
  const status = STATUS[estimate.state];
  const byKey = new Map(points.map((p) => [p.key, p]));

  const layers = (api: CalloutApi) => [
    <ViewReader key="view" into={readView} />,
    <AnchorHold key="hold" view={anchorView} rideKey={rideKey} onView={setAnchorView} />,
    showRequested && requested.length >= 2 ? (
      <Polyline
        key="requested-line"
        positions={requested.map((p) => [p.lat, p.lng] as LatLngPair)}
        pathOptions={{ color: REQUESTED_COLOR, weight: 4, opacity: 0.78, dashArray: "8 8" }}
      />
    ) : null,
    showActual && route.length >= 2 ? <Polyline key="actual-line" positions={route} pathOptions={{ color: ACTUAL_COLOR, weight: 5, opacity: 0.82 }} /> : null,
    ...visible.map((p) =>
      p.group === "requested" ? (
        <PointMarker key={p.key} pointKey={p.key} lat={p.lat} lng={p.lng} radius={8} color={p.markerColor} fill="#ffffff" weight={4} api={api} />
      ) : (
        <PointMarker key={p.key} pointKey={p.key} lat={p.lat} lng={p.lng} radius={9} color="#ffffff" fill={p.markerColor} weight={3} api={api} />
      ),
    ),
    dot ? <CircleMarker key="dot" center={[dot.lat, dot.lng]} radius={6} pathOptions={{ color: "#ffffff", weight: 2, fillColor: DOT_COLOR, fillOpacity: 1 }} /> : null,
  ];

  const callouts = (api: CalloutApi) => (
    <>
      {labelled.map((p, i) => {
        const chosen = choices.of(p.key);
        const lines = [p.role, timeText(p.dateTime), chosen.address ? p.address : "", chosen.latlng ? latLngText(p.lat, p.lng) : ""].filter(Boolean);
        return (
          <TextCallout
            key={p.key}
            api={api}
            calloutKey={p.key}
            index={i}
            color={p.markerColor}
            lines={lines}
            note={p.estimateNote}
            connector={chosen.connector}
            onDismiss={() => setClosed((c) => new Set(c).add(p.key))}
          />
        );
      })}
      {dot && <TextCallout api={api} calloutKey={PLAYBACK_KEY} index={labelled.length} color={DOT_COLOR} lines={[timeText(dot.dateTime) || "Time unavailable"]} />}
      {playable && (
        <PlaybackBar
          playback={playback}
          count={gps.length}
          countText={`${gps.length.toLocaleString("en-US")} GPS point${gps.length === 1 ? "" : "s"}`}
          timeText={timeText(gps[playback.cursor]?.dateTime) || "Time unavailable"}
          speed={speed}
          speeds={LYFT_SPEEDS}
          onSpeed={setSpeed}
        />
      )}
    </>
  );

  const toggleGroup = (key: string) => setHidden((h) => toggled(h, key));

  return (
    <MapFrame
      title="Lyft Trip"
      subjectLine={`Rider: ${firstValue(ride.rider_name) ?? "Unknown"}`}
      summary={`Requested ${requestTime ? timeText(requestTime) : "Unknown request time"}`}
      timeZone={{ value: zone, options: SHORT_ZONE_LIST.map((z) => ({ value: z.value, label: z.label })), onChange: setZone }}
      screenshot={{ name: "Lyft", timestamp: requestTime, kind: "trip", savedMessage: "Lyft trip map screenshot saved successfully." }}
      closeOnBackdrop={false}
      positions={positions}
      holdView={anchorView !== null}
      anchorPoints={anchors}
      calloutKeys={anchors.map((a) => a.key)}
      arrangeKey={`${rideKey}|${estimate.state === "placed"}`}
      labels={{
        closed: closed.size,
        someClosed: closed.size > 0,
        canShowAll: closed.size > 0,
        onShowAll: () => setClosed(new Set()),
        onCloseAll: () => setClosed(new Set(visible.map((p) => p.key))),
      }}
      legend={
        legendShown
          ? {
              entries: [
                { key: "requested", label: "Requested trip", detail: "Pickup and drop-off as asked for", symbol: "dot", color: REQUESTED_COLOR },
                { key: "actual", label: "Actual trip", detail: "Pickup, drop-off and GPS route", symbol: "dot", color: ACTUAL_COLOR },
              ],
              hidden,
              onToggle: toggleGroup,
              counts: { requested: requested.length, actual: actual.length + gps.length },
            }
          : undefined
      }
      itemMenu={(key) => {
        const p = byKey.get(key);
        if (!p) return null;
        const chosen = choices.of(key);
        return {
          kind: "Lyft",
          title: p.role,
          labels: [
            { id: "address", label: "Address", checked: chosen.address },
            { id: "latlng", label: "Lat/Long", checked: chosen.latlng },
            { id: "connector", label: "Connector", checked: chosen.connector },
          ],
          onToggleLabel: (id) => choices.toggle(key, id),
          custom: choices.custom(key),
          onResetLabels: () => choices.reset(key),
          onClose: () => setClosed((c) => new Set(c).add(key)),
        };
      }}
      optionsBar={
        <div className="trip-options">
          <button type="button" title="The ride before this one" disabled={index === 0} onClick={() => setIndex(index - 1)}>
            Prev
          </button>
          <button type="button" title="The ride after this one" disabled={index >= rides.length - 1} onClick={() => setIndex(index + 1)}>
            Next
          </button>
          <button
            type="button"
            aria-pressed={anchorView !== null}
            title={
              anchorView
                ? "Anchored: the view is held as you set it, ride to ride. Click to let it fit each ride again."
                : "Anchor: hold this view while stepping through rides with Prev and Next"
            }
            onClick={() => setAnchorView(anchorView ? null : (readView.current?.() ?? null))}
          >
            {anchorView ? "Unanchor map" : "Anchor map"}
          </button>
          <span className="trip-options-group">Callout</span>
          <label>
            <input type="checkbox" checked={callout.address} onChange={(e) => setCallout({ ...callout, address: e.target.checked })} /> Address
          </label>
          <label>
            <input type="checkbox" checked={callout.latlng} onChange={(e) => setCallout({ ...callout, latlng: e.target.checked })} /> Lat/Long
          </label>
          {status && (
            <span className="trip-status" role="status">
              {status}
            </span>
          )}
        </div>
      }
      mapLayers={layers}
      callouts={callouts}
      onClose={onClose}
    />
  );
}
