// The Geofence Review: a geofence return's fences and fixes on the map, the
// fixes filtered by window, source, radius and step, the devices walked
// through one by one with their passage through the fence, marked as
// candidates or ruled out with a note, their fixes in a table under the map,
// and the fixes shown played in time order on the Time Slider.
import L from "leaflet";
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { Circle, Polygon, Polyline, Tooltip, useMap } from "react-leaflet";
import type { PlaybackSettings } from "../timeSlider/playback";
import { readPlaybackSettings, writePlaybackSettings } from "../timeSlider/playback";
import type { Profile } from "../../model/types";
import { shownTime } from "../../model/zones";
import { compareSortValues } from "../../tables/compare";
import { PageBar, usePaging } from "../../tables/PageBar";
import { SortHeader, type SortKind } from "../../tables/SortHeader";
import { FixLayer, type DrawnFix, type FixStyle } from "../fixLayer";
import type { LatLngPair } from "../frameGeometry";
import {
  byTime,
  deviceColor,
  FENCE_COLOR,
  fenceMiddle,
  fixKey,
  fixPasses,
  listedDevices,
  metresFrom,
  minutesText,
  passageOf,
  pressedStatus,
  RADIUS_PRESETS,
  readFilters,
  readMarks,
  shortDeviceName,
  SOURCE_LABELS,
  SOURCES,
  sourceCounts,
  stepsText,
  storeMark,
  toggledWindow,
  withoutFraction,
  writeFilters,
  type AccountLabel,
  type DeviceMark,
  type GeofenceData,
  type GeofenceDevice,
  type GeofenceFilters,
  type GeofenceFix,
  type MarkFilter,
  type MarkStatus,
} from "./geofence";
import "./geofence.css";
import MapFrame from "../MapFrame";
import { plural } from "../../util/plural";

const PlaybackBar = lazy(() => import("../timeSlider/PlaybackBar").then((m) => ({ default: m.PlaybackBar })));

export const PLAYBACK_KEY = "zarvo.geofence-playback.v1";
const CLOSE_TITLE = "Close the Time Slider: the map shows every fix again";
const TABLE_PAGE = 50;
/** Accuracy circles are drawn for radii above 0 and up to this. */
const MOST_CIRCLE_M = 2000;
/** The current fix may move within the middle 70 % of the view before the map follows it. */
const FOLLOW_MARGIN = 0.15;
/** The frame fits its view 70 ms after opening; a device opened on is flown to after that. */
const OPEN_FLY_MS = 300;

export interface GeofenceWindowProps {
  profile: Profile;
  data: GeofenceData;
  /** Step 3's accounts as the case's Google profiles name them. */
  accounts: ReadonlyMap<string, AccountLabel>;
  zone: string;
  /** The device to open on, by id. */
  startDevice?: string;
  onClose: () => void;
}

const MARK_CHOICES: Array<[MarkFilter, string]> = [
  ["all", "All devices"],
  ["candidate", "Candidates"],
  ["unmarked", "Not yet marked"],
  ["ruled_out", "Ruled out"],
];

type Column = "time" | "device" | "window" | "step" | "source" | "radius" | "lat" | "lon" | "in" | "from";
const COLUMNS: Array<[Column, string, SortKind]> = [
  ["time", "Time", "time"],
  ["device", "Device", "text"],
  ["window", "Window", "text"],
  ["step", "Step", "text"],
  ["source", "Source", "text"],
  ["radius", "Radius (m)", "number"],
  ["lat", "Latitude", "number"],
  ["lon", "Longitude", "number"],
  ["in", "In Fence", "text"],
  ["from", "Read From", "text"],
];

/** Flies to a point when its request changes, and follows the current fix while the Time Slider plays. */
function MapMoves({ fly, follow }: { fly: { at: L.LatLngTuple; zoom: number; nonce: number } | null; follow: L.LatLngTuple | null }) {
  const map = useMap();
  useEffect(() => {
    if (fly) map.flyTo(fly.at, fly.zoom, { duration: 0.6 });
  }, [map, fly]);
  const followKey = follow ? `${follow[0]},${follow[1]}` : "";
  useEffect(() => {
    if (!follow) return;
    const size = map.getSize();
    const p = map.latLngToContainerPoint(follow);
    const inside = p.x >= size.x * FOLLOW_MARGIN && p.x <= size.x * (1 - FOLLOW_MARGIN) && p.y >= size.y * FOLLOW_MARGIN && p.y <= size.y * (1 - FOLLOW_MARGIN);
    if (!inside) map.panTo(follow, { animate: true, duration: 0.4 });
  }, [map, followKey]); // eslint-disable-line react-hooks/exhaustive-deps
  return null;
}

/** The fixes on one canvas; the handlers are read afresh on each event. */
function Fixes({ fixes, tooltip, onClick }: { fixes: readonly DrawnFix[]; tooltip: (i: number) => string[]; onClick: (i: number) => void }) {
  const map = useMap();
  const handlers = useRef({ tooltip, onClick });
  handlers.current = { tooltip, onClick };
  const layer = useRef<FixLayer | null>(null);
  useEffect(() => {
    const pane = map.getPane("geofence-fixes") ?? map.createPane("geofence-fixes");
    pane.style.zIndex = "450";
    const fixLayer = new FixLayer([], { tooltip: (i) => handlers.current.tooltip(i), onClick: (i) => handlers.current.onClick(i) }, { pane: "geofence-fixes" });
    fixLayer.addTo(map);
    layer.current = fixLayer;
    return () => {
      fixLayer.remove();
      layer.current = null;
    };
  }, [map]);
  useEffect(() => layer.current?.setFixes(fixes), [fixes]);
  return null;
}

export default function GeofenceWindow({ profile, data, accounts, zone, startDevice, onClose }: GeofenceWindowProps) {
  const [filters, setFiltersState] = useState<GeofenceFilters>(readFilters);
  const [marks, setMarks] = useState<Record<string, DeviceMark>>(() => readMarks(profile.id));
  const [chosen, setChosen] = useState<number | null>(() => {
    const index = data.devices.findIndex((d) => d.id === startDevice);
    return index >= 0 ? index : null;
  });
  const [circles, setCircles] = useState(false);
  const [radiusText, setRadiusText] = useState(() => (filters.maxRadius === null ? "" : String(filters.maxRadius)));
  const [fly, setFly] = useState<{ at: L.LatLngTuple; zoom: number; nonce: number } | null>(null);
  const [sort, setSort] = useState<{ key: Column; ascending: boolean }>({ key: "time", ascending: true });
  const [copied, setCopied] = useState(false);
  // The Time Slider: open or not, where it stands (kept while the window is open), its settings and what it shows.
  const [slider, setSlider] = useState(false);
  const [playing, setPlaying] = useState(false);
  const sliderTime = useRef<number | undefined>(undefined);
  const [playback, setPlaybackState] = useState<PlaybackSettings>(() => readPlaybackSettings(PLAYBACK_KEY));
  const [onSlider, setOnSlider] = useState<ReadonlyMap<string, number>>(new Map());

  const time = (t: string) => (t ? shownTime(withoutFraction(t), zone) : "-");
  const setFilters = (next: GeofenceFilters) => {
    setFiltersState(next);
    writeFilters(next);
  };
  const change = (part: Partial<GeofenceFilters>) => setFilters({ ...filters, ...part });

  const listed = useMemo(() => listedDevices(data, marks, filters), [data, marks, filters]);
  const device = chosen === null ? null : data.devices[chosen];
  const devices = useMemo(() => new Set(device ? [device.index] : listed.map((d) => d.index)), [device, listed]);
  const shown = useMemo(() => data.fixes.filter((f) => devices.has(f.device) && fixPasses(f, filters)), [data, devices, filters]);
  const shownOf = useMemo(() => {
    const counts = new Map<number, number>();
    const listedSet = new Set(listed.map((d) => d.index));
    for (const f of data.fixes) if (listedSet.has(f.device) && fixPasses(f, filters)) counts.set(f.device, (counts.get(f.device) ?? 0) + 1);
    return counts;
  }, [data, listed, filters]);
  const counts = useMemo(() => sourceCounts(data.fixes, devices), [data, devices]);
  const passage = useMemo(() => (device ? passageOf(shown) : null), [device, shown]);
  const middle = useMemo(() => fenceMiddle(data.areas), [data]);
  const keys = useMemo(() => new Map(shown.map((f) => [f, fixKey(data, f)])), [data, shown]);
  const items = useMemo(() => shown.filter((f) => !Number.isNaN(f.ms)).map((f) => ({ key: keys.get(f)!, start: f.ms, end: f.ms })), [shown, keys]);
  const itemsEnd = items.reduce((end, item) => Math.max(end, item.end), 0);

  // While the Time Slider is open only what it reports is drawn, faded as it says; the latest of those is the current fix.
  const drawn = useMemo(() => (slider ? shown.filter((f) => onSlider.has(keys.get(f)!)) : shown), [slider, shown, onSlider, keys]);
  const current = useMemo(() => {
    if (!slider) return null;
    let best: GeofenceFix | null = null;
    for (const f of drawn) if (!best || f.ms > best.ms || (f.ms === best.ms && keys.get(f)! > keys.get(best)!)) best = f;
    return best;
  }, [slider, drawn, keys]);
  const fade = (f: GeofenceFix) => (slider ? (onSlider.get(keys.get(f)!) ?? 0) : 1);

  const drawnFixes = useMemo(() => {
    const styles = new Map<string, FixStyle>();
    const styleOf = (f: GeofenceFix): FixStyle => {
      const isCurrent = f === current;
      const opacity = fade(f);
      const base = device ? 5 : 4;
      const key = `${f.device}|${f.inside === true}|${opacity}|${isCurrent}`;
      let style = styles.get(key);
      if (!style) {
        style = {
          color: deviceColor(f.device),
          radius: isCurrent ? base + 3 : base,
          weight: isCurrent ? 3 : 1.5,
          fillOpacity: (f.inside === true ? 0.85 : 0.15) * opacity,
          opacity,
        };
        styles.set(key, style);
      }
      return style;
    };
    const list = drawn.filter((f) => f !== current);
    if (current) list.push(current);
    return list.map((f) => ({ lat: f.lat, lon: f.lon, style: styleOf(f), fix: f }));
    // fade and current follow from the slider's report.
  }, [drawn, current, device, onSlider]); // eslint-disable-line react-hooks/exhaustive-deps

  const windowsAll = data.windows.map((w) => w.label);
  const fences = data.areas.filter((a) => a.polygon.length > 2);
  const fencePoints = fences.flatMap((a) => a.polygon);
  const listedFixes = useMemo(() => data.fixes.filter((f) => shownOf.has(f.device) && fixPasses(f, filters)), [data, shownOf, filters]);

  // A new device or filter shows the table from its first page again.
  const sorted = useMemo(() => {
    const value = (f: GeofenceFix): string | number | undefined => {
      switch (sort.key) {
        case "time":
          return Number.isNaN(f.ms) ? undefined : f.ms;
        case "device":
          return shortDeviceName(data.devices[f.device].id);
        case "window":
          return data.devices[f.device].window;
        case "step":
          return stepsText(f.steps);
        case "source":
          return SOURCE_LABELS[f.source];
        case "radius":
          return f.radius;
        case "lat":
          return f.lat;
        case "lon":
          return f.lon;
        case "in":
          return f.inside === undefined ? undefined : f.inside ? "Yes" : "No";
        case "from":
          return f.origin;
      }
    };
    return [...shown].sort((a, b) => compareSortValues(value(a), value(b), sort.ascending) || byTime(a, b));
  }, [shown, sort, data]);
  const paging = usePaging(sorted.length, `${chosen}|${JSON.stringify(filters)}`, TABLE_PAGE);

  const choose = (index: number | null) => {
    setChosen(index);
    if (index === null) return;
    const own = data.fixes.filter((f) => f.device === index && fixPasses(f, filters)).sort(byTime);
    const target = own.find((f) => f.inside === true) ?? own[0];
    if (target) setFly({ at: [target.lat, target.lon], zoom: 16, nonce: Date.now() });
  };
  // Opening on a device flies to it once, after the frame's first fit of the view to every fix.
  useEffect(() => {
    if (chosen === null) return;
    const timer = setTimeout(() => choose(chosen), OPEN_FLY_MS);
    return () => clearTimeout(timer);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const mark = (id: string, next: DeviceMark) => setMarks(storeMark(profile.id, id, next));
  const place = device ? listed.findIndex((d) => d.index === device.index) : -1;
  const step = (by: number) => {
    if (listed.length === 0) return;
    const from = place < 0 ? (by > 0 ? -1 : 0) : place;
    choose(listed[(from + by + listed.length) % listed.length].index);
  };

  const fixLines = (f: GeofenceFix): string[] => {
    const d = data.devices[f.device];
    return [
      `Device ${shortDeviceName(d.id)} (${d.window})`,
      time(f.time),
      `${SOURCE_LABELS[f.source]}${f.radius === undefined ? "" : ` ±${f.radius} m`}`,
      `Step ${stepsText(f.steps)}${f.inside === undefined ? "" : f.inside ? ", inside the fence" : ", outside the fence"}`,
    ];
  };
  const fixFact = (f: GeofenceFix) => `${time(f.time)} · ${SOURCE_LABELS[f.source]}${f.radius === undefined ? "" : ` · ±${f.radius} m`}`;

  const short = device ? shortDeviceName(device.id) : "";
  const summaryWindows = filters.windows.length > 0 ? filters.windows.length : data.windows.length;
  const summary = `${plural(listed.length, "device", "devices")} in ${plural(summaryWindows, "window", "windows")} · ${plural(shown.length, "fix", "fixes")} shown`;
  const deviceMark = device ? marks[device.id] : undefined;

  const changeRadius = (value: number | null) => {
    setRadiusText(value === null ? "" : String(value));
    change({ maxRadius: value });
  };

  const sidePanel = () => (
    <section className="geofence-side" aria-label="Geofence review column">
      {device && (
        <section className="geofence-device" aria-label="Device">
          <div className="geofence-device-steps">
            <button type="button" title="The device before in the list" onClick={() => step(-1)} disabled={listed.length === 0}>
              ‹ Prev
            </button>
            <span>{place >= 0 ? `${place + 1} of ${listed.length}` : "Not in the list"}</span>
            <button type="button" title="The next device in the list" onClick={() => step(1)} disabled={listed.length === 0}>
              Next ›
            </button>
            <button type="button" onClick={() => choose(null)}>
              All devices
            </button>
          </div>
          <h3 style={{ color: deviceColor(device.index) }}>{`Device ${short}`}</h3>
          <button
            type="button"
            className="geofence-whole-id"
            title="Copy the whole Reverse Location Obfuscated ID"
            onClick={() =>
              void navigator.clipboard.writeText(device.id).then(
                () => setCopied(true),
                () => {},
              )
            }
          >
            {copied ? "Copied" : device.id}
          </button>
          <dl className="fact-list">
            <div>
              <dt>Window</dt>
              <dd>{device.window || "-"}</dd>
            </div>
            <div>
              <dt>In fence (step 1)</dt>
              <dd>{device.step1 ?? 0}</dd>
            </div>
            <div>
              <dt>Context (step 2)</dt>
              <dd>{device.step2 === undefined ? "not asked for" : device.step2}</dd>
            </div>
            <div>
              <dt>Shown</dt>
              <dd>{`${shown.length} of ${data.fixes.filter((f) => f.device === device.index).length}`}</dd>
            </div>
            <div>
              <dt>Google account (step 3)</dt>
              <dd>
                {device.accounts.length === 0
                  ? "Not named (no step 3 for this device)."
                  : device.accounts.map((a) => (
                      <div key={a} title={accounts.get(a)?.detail}>
                        {accounts.get(a)?.shown ?? a}
                      </div>
                    ))}
              </dd>
            </div>
          </dl>
          {passage && passage.inside === 0 ? (
            <p className="geofence-passage-note">No fix shown is inside the fence.</p>
          ) : (
            passage && (
              <dl className="fact-list geofence-passage" aria-label="Passage">
                {passage.before && (
                  <div>
                    <dt>Before</dt>
                    <dd>{`${fixFact(passage.before)}${middle ? ` · ${metresFrom(middle, passage.before).toLocaleString("en-US")} m from the fence's middle` : ""}`}</dd>
                  </div>
                )}
                <div>
                  <dt>First in</dt>
                  <dd>{fixFact(passage.firstIn!)}</dd>
                </div>
                <div>
                  <dt>Last in</dt>
                  <dd>{`${fixFact(passage.lastIn!)}${passage.minutesInside === undefined ? "" : ` · ${minutesText(passage.minutesInside)} after the first`}`}</dd>
                </div>
                {passage.after && (
                  <div>
                    <dt>After</dt>
                    <dd>{`${fixFact(passage.after)}${middle ? ` · ${metresFrom(middle, passage.after).toLocaleString("en-US")} m from the fence's middle` : ""}`}</dd>
                  </div>
                )}
              </dl>
            )
          )}
          <div className="geofence-marks" role="group" aria-label="Mark">
            <button
              type="button"
              aria-pressed={deviceMark?.status === "candidate"}
              title="A device that came and went as the people sought did: kept as a Candidate"
              onClick={() => mark(device.id, { ...deviceMark, status: pressedStatus(deviceMark?.status, "candidate") })}
            >
              {deviceMark?.status === "candidate" ? "★ Candidate" : "☆ Candidate"}
            </button>
            <button
              type="button"
              aria-pressed={deviceMark?.status === "ruled_out"}
              title="Looked at and set aside"
              onClick={() => mark(device.id, { ...deviceMark, status: pressedStatus(deviceMark?.status, "ruled_out") })}
            >
              Ruled Out
            </button>
          </div>
          <label className="geofence-note">
            <span>Note</span>
            <textarea value={deviceMark?.note ?? ""} onChange={(e) => mark(device.id, { ...deviceMark, note: e.target.value })} />
          </label>
        </section>
      )}
      <section aria-label="Windows">
        <h3>Windows</h3>
        <div className="geofence-chips">
          {data.windows.map((w) => (
            <button
              key={w.label}
              type="button"
              className="map-option-pill"
              aria-pressed={filters.windows.length === 0 || filters.windows.includes(w.label)}
              title={`Google Ref. No. ${w.ref}\n${time(w.from)} to ${time(w.to)}\n${w.devices ?? 0} devices, ${w.points ?? 0} fixes in the fence`}
              onClick={() => change({ windows: toggledWindow(filters.windows, w.label, windowsAll) })}
            >
              {`Window ${w.label}`}
            </button>
          ))}
        </div>
      </section>
      <section aria-label="Precision">
        <h3>Precision</h3>
        {SOURCES.map((s) => (
          <label key={s} className="map-option-check">
            <input
              type="checkbox"
              checked={filters.sources.includes(s)}
              onChange={() => change({ sources: SOURCES.filter((o) => (o === s ? !filters.sources.includes(s) : filters.sources.includes(o))) })}
            />
            {` ${SOURCE_LABELS[s]} (${counts[s]})`}
          </label>
        ))}
      </section>
      <section aria-label="Radius under">
        <h3>Radius under</h3>
        <div className="geofence-radius">
          <input
            type="number"
            min={1}
            aria-label="Radius under (m)"
            placeholder="any"
            value={radiusText}
            onChange={(e) => {
              setRadiusText(e.target.value);
              const n = Number(e.target.value);
              change({ maxRadius: e.target.value.trim() !== "" && Number.isFinite(n) && n > 0 ? n : null });
            }}
          />
          {RADIUS_PRESETS.map((r) => (
            <button key={r} type="button" aria-pressed={filters.maxRadius === r} onClick={() => changeRadius(r)}>
              {`${r} m`}
            </button>
          ))}
          <button type="button" aria-pressed={filters.maxRadius === null} onClick={() => changeRadius(null)}>
            Any
          </button>
        </div>
        <p className="dialog-note">Google’s display radius is its estimate of how far off a fix may be. A fix with none given is put away while a radius is set.</p>
      </section>
      <section aria-label="Records">
        <h3>Records</h3>
        <label className="map-option-check">
          <input type="checkbox" checked={filters.step1} onChange={() => change({ step1: !filters.step1 })} /> In the fence (step 1)
        </label>
        <label className="map-option-check">
          <input type="checkbox" checked={filters.step2} onChange={() => change({ step2: !filters.step2 })} /> Context (step 2)
        </label>
        <label className="map-option-check">
          <input type="checkbox" checked={circles} onChange={() => setCircles((c) => !c)} /> Accuracy circles (one device)
        </label>
      </section>
      <section aria-label="Devices" className="geofence-devices">
        <h3>
          {`Devices ${listed.length} of ${data.devices.length}`}{" "}
          <select aria-label="Devices listed" value={filters.marks} onChange={(e) => change({ marks: e.target.value as MarkFilter })}>
            {MARK_CHOICES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </h3>
        <ul>
          {listed.map((d) => (
            <DeviceEntry
              key={d.id}
              device={d}
              shown={shownOf.get(d.index) ?? 0}
              account={d.accounts[0] ? (accounts.get(d.accounts[0])?.shown ?? d.accounts[0]) : undefined}
              status={marks[d.id]?.status}
              chosen={d.index === chosen}
              onClick={() => choose(d.index === chosen ? null : d.index)}
            />
          ))}
        </ul>
      </section>
    </section>
  );

  const sliderBar = slider && (
    <Suspense fallback={null}>
      <PlaybackBar
        items={items}
        end={itemsEnd}
        longest={0}
        startAt={sliderTime.current}
        playing={playing}
        settings={playback}
        groups={[]}
        timeText={(ms) => shownTime(new Date(ms).toISOString(), zone)}
        onShown={setOnSlider}
        onTime={(t) => {
          sliderTime.current = t;
        }}
        onPlaying={setPlaying}
        onSettings={(next) => {
          setPlaybackState(next);
          writePlaybackSettings(PLAYBACK_KEY, next);
        }}
        onGroup={() => {}}
        onClose={() => {
          setSlider(false);
          setPlaying(false);
        }}
        offersOnlyTicked={false}
        offersCallouts={false}
        closeTitle={CLOSE_TITLE}
      />
    </Suspense>
  );

  const bottomPanel = (
    <div className="geofence-bottom">
      <section className="geofence-table" aria-label="Fixes">
        <h3>
          {device ? `Device ${short}'s fixes` : "Every device's fixes"} <span className="section-count">{`${shown.length.toLocaleString("en-US")} shown`}</span>
        </h3>
        <PageBar paging={paging} label="Fix pages" />
        <table className="record-table">
          <thead>
            <tr>
              {COLUMNS.map(([key, label, kind]) => (
                <SortHeader
                  key={key}
                  label={label}
                  kind={kind}
                  active={sort.key === key}
                  ascending={sort.ascending}
                  onSort={() => setSort((s) => (s.key === key ? { key, ascending: !s.ascending } : { key, ascending: true }))}
                />
              ))}
            </tr>
          </thead>
          <tbody>
            {paging.slice(sorted).map((f) => {
              const d = data.devices[f.device];
              return (
                <tr key={f.index} className={f.inside ? "geofence-inside" : undefined} onClick={() => setFly({ at: [f.lat, f.lon], zoom: 17, nonce: Date.now() })}>
                  <td>{time(f.time)}</td>
                  <td>
                    <span className="geofence-dot" style={{ background: deviceColor(f.device) }} aria-hidden="true" />
                    {shortDeviceName(d.id)}
                  </td>
                  <td>{d.window || "-"}</td>
                  <td>{stepsText(f.steps)}</td>
                  <td>{SOURCE_LABELS[f.source]}</td>
                  <td>{f.radius ?? "-"}</td>
                  <td>{f.lat}</td>
                  <td>{f.lon}</td>
                  <td>{f.inside === undefined ? "-" : f.inside ? "Yes" : "No"}</td>
                  <td>{f.origin ?? "-"}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </section>
    </div>
  );

  const path = device ? [...drawn].sort(byTime).map((f): L.LatLngTuple => [f.lat, f.lon]) : [];
  return (
    <MapFrame
      title="Geofence Review"
      subjectLine={profile.displayName}
      summary={summary}
      modalClassName="geofence-window"
      startPictureShape="full"
      closeOnBackdrop={false}
      screenshot={{ name: device ? `Geofence device ${short}` : "Geofence", kind: "geofence map", savedMessage: "Geofence map screenshot saved." }}
      positions={[...listedFixes.map((f) => [f.lat, f.lon] as LatLngPair), ...fencePoints]}
      fitViewPositions={[...shown.map((f) => [f.lat, f.lon] as LatLngPair), ...fencePoints]}
      quickActions={
        <button
          type="button"
          aria-pressed={slider}
          title={slider ? CLOSE_TITLE : "Play the fixes shown onto the map in time order, or drag through them"}
          onClick={() => {
            setSlider((s) => !s);
            setPlaying(false);
          }}
        >
          Time Slider
        </button>
      }
      sidePanel={sidePanel}
      sidePanelWidth={{ key: "geofence", standard: 380 }}
      bottomPanel={bottomPanel}
      mapLayers={() => [
        ...fences.map((a) => (
          <Polygon
            key={`fence:${a.id}`}
            positions={a.polygon.map(([lat, lon]): L.LatLngTuple => [lat, lon])}
            pathOptions={{ color: FENCE_COLOR, weight: 2.5, dashArray: "6 4", fillOpacity: 0.08 }}
          >
            <Tooltip sticky>{`Fence ${a.id}`}</Tooltip>
          </Polygon>
        )),
        device && path.length > 1 && <Polyline key="path" positions={path} interactive={false} pathOptions={{ color: deviceColor(device.index), weight: 2, opacity: 0.7 }} />,
        ...(device && circles
          ? drawn
              .filter((f) => f.radius !== undefined && f.radius > 0 && f.radius <= MOST_CIRCLE_M)
              .map((f) => (
                <Circle
                  key={`circle:${f.index}`}
                  center={[f.lat, f.lon]}
                  radius={f.radius!}
                  interactive={false}
                  pathOptions={{ color: deviceColor(f.device), weight: 1, opacity: 0.35 * fade(f), fillOpacity: 0.05 * fade(f) }}
                />
              ))
          : []),
        <Fixes
          key="fixes"
          fixes={drawnFixes}
          tooltip={(i) => fixLines(drawnFixes[i].fix)}
          onClick={(i) => {
            if (!device) choose(drawnFixes[i].fix.device);
          }}
        />,
        <MapMoves key="moves" fly={fly} follow={slider && playback.follow && current ? [current.lat, current.lon] : null} />,
      ]}
      callouts={() => sliderBar}
      onClose={onClose}
    />
  );
}

function DeviceEntry({
  device,
  shown,
  account,
  status,
  chosen,
  onClick,
}: {
  device: GeofenceDevice;
  shown: number;
  account?: string;
  status?: MarkStatus;
  chosen: boolean;
  onClick: () => void;
}) {
  const parts = [`${device.window} · ${device.step1 ?? 0} in`, device.step2 !== undefined ? ` · ${device.step2} context` : "", shown === 0 ? " · none shown" : ""].join("");
  return (
    <li>
      <button type="button" className="geofence-device-entry" aria-pressed={chosen} onClick={onClick}>
        <span className="geofence-dot" style={{ background: deviceColor(device.index) }} aria-hidden="true" />
        <strong>{shortDeviceName(device.id)}</strong>
        <span>{parts}</span>
        {account && <span className="geofence-account">{account}</span>}
        {status && <span className={`geofence-badge ${status}`}>{status === "candidate" ? "★" : "✕"}</span>}
      </button>
    </li>
  );
}
