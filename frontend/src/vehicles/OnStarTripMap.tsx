// The OnStar trip map: one or more trips, each in its own colour, with start
// and end markers and their labels, played back in real time, and saved as a
// map of the profile.

import { useEffect, useMemo, useState } from "react";
import { CircleMarker, Polyline } from "react-leaflet";
import { NameDialog } from "../ui/dialogs/NameDialog";
import type { CalloutApi } from "../maps/callouts/MapCallout";
import MapFrame from "../maps/MapFrame";
import { createProfileMap, profileMapDrawings, readProfileMaps, updateProfileMap, type ProfileMap } from "../maps/savedMaps";
import { tableDisplay } from "../model/returnTime";
import { SHORT_ZONE_LIST } from "../model/zones";
import { byStart, clockTimes, DEFAULT_SPEED, KM_PER_MILE, SPEEDS, tripColor, type Fix, type Trip } from "./onstarTrips";
import { useClockPlayback } from "./playback";
import { PlaybackBar, PointMarker, TextCallout, type LabelChoices } from "./tripMapParts";
import { toggled } from "../util/sets";

type LatLngPair = [number, number];
const DOT_COLOR = "#111827";
const PLAYBACK_KEY = "playback";
export const ONSTAR_TOOL = "onstar-trips";
const UNSAVED_DRAWINGS = "onstar-trip";
const SAVE_NOTE = "Listed under this profile in the sidebar and saved with the case: these trips, the view as it is now and the map's settings.";

export interface OnStarMapSettings {
  labels: boolean;
  display: { time: boolean; latlng: boolean };
  labelChoices: Record<string, LabelChoices>;
  hidden: string[];
}

export interface OnStarMapState {
  trips: number[];
  settings: OnStarMapSettings;
}

const fmt6 = (n: number) => n.toFixed(6);

export interface OnStarTripMapProps {
  profileKey: string;
  vin: string;
  allTrips: readonly Trip[];
  fixes: ReadonlyMap<number, Fix[]>;
  /** The trips to show, by number. */
  tripNumbers: readonly number[];
  saved?: ProfileMap;
  zone: string;
  onClose: () => void;
}

export function readMapState(state: unknown): OnStarMapState | null {
  if (typeof state !== "object" || state === null) return null;
  const s = state as Record<string, unknown>;
  if (!Array.isArray(s.trips)) return null;
  const settings = (typeof s.settings === "object" && s.settings !== null ? s.settings : {}) as Record<string, unknown>;
  const display = (typeof settings.display === "object" && settings.display !== null ? settings.display : {}) as Record<string, unknown>;
  return {
    trips: s.trips.filter((n): n is number => typeof n === "number"),
    settings: {
      labels: settings.labels !== false,
      display: { time: display.time !== false, latlng: display.latlng === true },
      labelChoices: (typeof settings.labelChoices === "object" && settings.labelChoices !== null ? settings.labelChoices : {}) as Record<string, LabelChoices>,
      hidden: Array.isArray(settings.hidden) ? settings.hidden.filter((k): k is string => typeof k === "string") : [],
    },
  };
}

export default function OnStarTripMap({ profileKey, vin, allTrips, fixes, tripNumbers, saved: savedAtStart, zone: pageZone, onClose }: OnStarTripMapProps) {
  const ordered = useMemo(() => byStart(allTrips), [allTrips]);
  const savedState = savedAtStart ? readMapState(savedAtStart.state) : null;
  const [numbers, setNumbers] = useState<readonly number[]>(savedState?.trips ?? tripNumbers);
  const [saved, setSaved] = useState<ProfileMap | undefined>(savedAtStart);
  const trips = useMemo(() => ordered.filter((t) => numbers.includes(t.trip)), [ordered, numbers]);
  const several = trips.length > 1;
  const [zone, setZone] = useState(pageZone);
  const [labels, setLabels] = useState(savedState?.settings.labels ?? trips.length <= 5);
  const [display, setDisplay] = useState(savedState?.settings.display ?? { time: true, latlng: false });
  const [labelChoices, setLabelChoices] = useState<Record<string, LabelChoices>>(savedState?.settings.labelChoices ?? {});
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set(savedState?.settings.hidden ?? []));
  const [speed, setSpeed] = useState(DEFAULT_SPEED);
  const [naming, setNaming] = useState<"new" | "copy" | null>(null);
  const [justSaved, setJustSaved] = useState(false);
  useEffect(() => {
    if (!justSaved) return;
    const timer = setTimeout(() => setJustSaved(false), 2000);
    return () => clearTimeout(timer);
  }, [justSaved]);

  const time = (value: string | undefined) => (value ? tableDisplay(value, zone) : "");
  const keyOf = (trip: Trip) => `trip-${trip.trip}`;
  const visible = trips.filter((t) => !hidden.has(keyOf(t)));
  const visibleKey = visible.map((t) => t.trip).join(",");
  // Kept from tick to tick of the playback: the routes and the positions the view fits do not change with it.
  const routes = useMemo(
    () => visible.map((trip) => ({ trip, fixes: fixes.get(trip.trip) ?? [] })),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [fixes, visibleKey],
  );

  // The fixes of the visible trips in time order, for playback.
  const played = useMemo(() => {
    const all = routes.flatMap((r) => r.fixes);
    const times = clockTimes(all.map((f) => f.time));
    const order = all.map((_, i) => i).sort((a, b) => times[a] - times[b] || a - b);
    const sorted = order.map((i) => all[i]);
    return { fixes: sorted, times: clockTimes(sorted.map((f) => f.time)) };
  }, [routes]);
  const playback = useClockPlayback(played.times, speed);
  const current = played.fixes[playback.cursor];
  const dot = played.fixes.length >= 2 && (playback.playing || playback.cursor > 0) ? current : undefined;

  interface Marker {
    key: string;
    trip: Trip;
    role: "start" | "end";
    fix: Fix;
    color: string;
  }
  const markers: Marker[] = routes.flatMap(({ trip, fixes: list }) => {
    if (list.length === 0) return [];
    const out: Marker[] = [{ key: `${keyOf(trip)}|start`, trip, role: "start", fix: list[0], color: "#16a34a" }];
    if (list.length > 1) out.push({ key: `${keyOf(trip)}|end`, trip, role: "end", fix: list[list.length - 1], color: "#dc2626" });
    return out;
  });
  const choicesOf = (key: string): LabelChoices => ({ time: display.time, latlng: display.latlng, connector: true, ...labelChoices[key] });
  const labelled = labels ? markers : [];
  const anchors = [
    ...labelled.map((m) => ({ key: m.key, latitude: m.fix.lat, longitude: m.fix.lng })),
    ...(dot ? [{ key: PLAYBACK_KEY, latitude: dot.lat, longitude: dot.lng }] : []),
  ];
  const positions = useMemo(() => routes.flatMap((r) => r.fixes.map((f) => [f.lat, f.lng] as LatLngPair)), [routes]);
  const lines = useMemo(() => routes.map((r) => r.fixes.map((f) => [f.lat, f.lng] as LatLngPair)), [routes]);
  const speedText = (fix: Fix | undefined) => (fix?.kmh !== undefined ? ` · ${(fix.kmh / KM_PER_MILE).toFixed(1)} mph` : "");
  const nowText = current ? `${time(current.time) || "Time unavailable"}${speedText(current)}` : "";

  const first = trips[0];
  const last = trips[trips.length - 1];
  const title = trips.length === 1 ? `OnStar Trip ${first.trip}` : "OnStar Trips";
  const summary =
    trips.length === 1 ? `Trip ${first.trip}: ${time(first.startUtc)} to ${time(first.endUtc)}` : `${trips.length} trips, ${time(first?.startUtc)} to ${time(last?.endUtc)}`;

  const state = (): OnStarMapState => ({ trips: [...numbers], settings: { labels, display, labelChoices, hidden: [...hidden] } });
  const single = trips.length === 1 ? ordered.indexOf(first) : -1;

  const layers = (api: CalloutApi) => [
    ...routes.map(({ trip }, i) =>
      lines[i].length >= 2 ? <Polyline key={`line-${trip.trip}`} positions={lines[i]} pathOptions={{ color: tripColor(trip.trip, several), weight: 5, opacity: 0.82 }} /> : null,
    ),
    ...markers.map((m) => <PointMarker key={m.key} pointKey={m.key} lat={m.fix.lat} lng={m.fix.lng} radius={8} color="#ffffff" fill={m.color} weight={3} api={api} />),
    dot ? <CircleMarker key="dot" center={[dot.lat, dot.lng]} radius={6} pathOptions={{ color: "#ffffff", weight: 2, fillColor: DOT_COLOR, fillOpacity: 1 }} /> : null,
  ];

  const callouts = (api: CalloutApi) => (
    <>
      {labelled.map((m, i) => {
        const chosen = choicesOf(m.key);
        const lines = [`Trip ${m.trip.trip} ${m.role}`, chosen.time ? time(m.fix.time) : "", chosen.latlng ? `${fmt6(m.fix.lat)}, ${fmt6(m.fix.lng)}` : ""].filter(Boolean);
        return <TextCallout key={m.key} api={api} calloutKey={m.key} index={i} color={tripColor(m.trip.trip, several)} lines={lines} connector={chosen.connector} />;
      })}
      {dot && <TextCallout api={api} calloutKey={PLAYBACK_KEY} index={labelled.length} color={DOT_COLOR} lines={[nowText]} />}
      {played.fixes.length >= 2 && (
        <PlaybackBar
          playback={playback}
          count={played.fixes.length}
          countText={`${played.fixes.length.toLocaleString("en-US")} GPS fix${played.fixes.length === 1 ? "" : "es"}`}
          timeText={nowText}
          speed={speed}
          speeds={SPEEDS}
          onSpeed={setSpeed}
          speedTitle="1x is real time; gaps over 2 minutes (the vehicle off) are skipped"
        />
      )}
    </>
  );

  const byKey = new Map(markers.map((m) => [m.key, m]));
  const drawings = saved ? profileMapDrawings(saved.id) : UNSAVED_DRAWINGS;

  return (
    <MapFrame
      key={saved?.id ?? "unsaved"}
      title={title}
      subjectLine={vin ? `VIN ${vin}` : undefined}
      summary={summary}
      timeZone={{ value: zone, options: SHORT_ZONE_LIST.map((z) => ({ value: z.value, label: z.label })), onChange: setZone }}
      screenshot={{ name: "OnStar", timestamp: first?.startUtc, kind: "trip", savedMessage: "OnStar trip map screenshot saved successfully." }}
      drawingsKind={drawings}
      closeOnBackdrop={false}
      positions={positions}
      startView={saved ? { center: saved.view.center, zoom: saved.view.zoom } : undefined}
      startHeader={saved?.view.header}
      holdView={saved !== undefined}
      anchorPoints={anchors}
      calloutKeys={anchors.map((a) => a.key)}
      arrangeKey={`${numbers.join(",")}|${labels}`}
      legend={{
        entries: trips.map((trip) => ({
          key: keyOf(trip),
          label: `Trip ${trip.trip}`,
          detail: `${time(trip.startUtc)} to ${time(trip.endUtc)}`,
          symbol: "dot" as const,
          color: tripColor(trip.trip, several),
        })),
        hidden,
        onToggle: (key) => setHidden((h) => toggled(h, key)),
        counts: Object.fromEntries(trips.map((trip) => [keyOf(trip), (fixes.get(trip.trip) ?? []).length])),
      }}
      itemMenu={(key) => {
        const m = byKey.get(key);
        if (!m) return null;
        const chosen = choicesOf(key);
        return {
          kind: "OnStar",
          title: `Trip ${m.trip.trip} ${m.role}`,
          labels: [
            { id: "time", label: "Time", checked: chosen.time },
            { id: "latlng", label: "Lat/Long", checked: chosen.latlng },
            { id: "connector", label: "Connector", checked: chosen.connector },
          ],
          onToggleLabel: (id) => setLabelChoices((held) => ({ ...held, [key]: { ...held[key], [id]: !chosen[id] } })),
          custom: labelChoices[key] !== undefined,
          onResetLabels: () =>
            setLabelChoices((held) => {
              const next = { ...held };
              delete next[key];
              return next;
            }),
        };
      }}
      optionsBar={
        <div className="trip-options">
          {single >= 0 && (
            <>
              <button type="button" title="The trip before this one" disabled={single === 0} onClick={() => setNumbers([ordered[single - 1].trip])}>
                Prev
              </button>
              <button type="button" title="The trip after this one" disabled={single >= ordered.length - 1} onClick={() => setNumbers([ordered[single + 1].trip])}>
                Next
              </button>
            </>
          )}
          <label>
            <input type="checkbox" checked={labels} onChange={(e) => setLabels(e.target.checked)} /> Start / End labels
          </label>
          <label>
            <input type="checkbox" checked={display.time} disabled={!labels} onChange={(e) => setDisplay({ ...display, time: e.target.checked })} /> Time
          </label>
          <label>
            <input type="checkbox" checked={display.latlng} disabled={!labels} onChange={(e) => setDisplay({ ...display, latlng: e.target.checked })} /> Lat/Long
          </label>
        </div>
      }
      saveMap={(currentView) => (
        <>
          {saved ? (
            <>
              <button
                type="button"
                title="Keeps these trips, the view as it is now and the map's settings for this map"
                onClick={() => {
                  updateProfileMap(profileKey, saved.id, { ...currentView(), header: saved.view.header }, state());
                  setSaved(readProfileMaps(profileKey).find((m) => m.id === saved.id) ?? saved);
                  setJustSaved(true);
                }}
              >
                {justSaved ? "Saved" : "Save Map"}
              </button>
              <button type="button" title="Another map of this profile, from this one as it is now" onClick={() => setNaming("copy")}>
                Save as New…
              </button>
            </>
          ) : (
            <button type="button" title="Names this map and lists it under this profile in the sidebar" onClick={() => setNaming("new")}>
              Save Map…
            </button>
          )}
          {naming && (
            <NameDialog
              title={naming === "new" ? "Save Map" : "Save as a new map"}
              note={SAVE_NOTE}
              initialName={naming === "copy" && saved ? `${saved.name} (copy)` : title}
              taken={readProfileMaps(profileKey).map((m) => m.name)}
              onCancel={() => setNaming(null)}
              onSave={(chosen) => {
                const view = currentView();
                setNaming(null);
                setSaved(createProfileMap(profileKey, ONSTAR_TOOL, chosen, { ...view, drawingsKind: drawings }, state()));
              }}
            />
          )}
        </>
      )}
      mapLayers={layers}
      callouts={callouts}
      onClose={onClose}
    />
  );
}
