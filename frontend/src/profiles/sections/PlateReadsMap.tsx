// The map of every read of a plate-reader return: the reads clustered with
// their counts, a read's picture callout opened by a click (the last five kept,
// thirty after Show All), and a playback of the reads in time order.
import L from "leaflet";
import { useEffect, useMemo, useRef, useState } from "react";
import { Circle, CircleMarker, useMap } from "react-leaflet";
import { notInThisVersion } from "../../util/notBuilt";
import { ReadCalloutBody } from "../../maps/callouts/CalloutPicture";
import { clusterLayer } from "../../maps/clusterLayer";
import type { LatLngPair } from "../../maps/frameGeometry";
import type { LocationMapPoint } from "../../maps/LocationMapWindow";
import { READ_PICTURES_AT_ONCE, usePictures } from "../../maps/locationPictures";
import { MapCallout, placedOn } from "../../maps/callouts/MapCallout";
import MapFrame from "../../maps/MapFrame";
import { DateRangeFilter } from "../../tables/DateRangeFilter";
import { boundsSet, boundsTest, daySpan, type DateBounds } from "../../tables/dateBounds";
import { useStepPlayback } from "../../vehicles/playback";
import { PLAYBACK_SPEEDS, playbackStepMs, READ_MAGENTA } from "./plateReads";

/** Open callouts kept, and kept after "Show All". */
const OPEN_MOST = 5;
const SHOW_ALL_MOST = 30;

export interface PlateReadsMapProps {
  /** The mapped reads, oldest first. */
  points: readonly LocationMapPoint[];
  source: string;
  title: string;
  subjectLine?: string;
  zone: string;
  onClose: () => void;
}

function ReadClusters({ points, onClick }: { points: readonly LocationMapPoint[]; onClick: (key: string) => void }) {
  const map = useMap();
  const click = useRef(onClick);
  click.current = onClick;
  useEffect(() => {
    const mapped = points.map((p) => ({ key: p.key, latitude: p.latitude, longitude: p.longitude }));
    const group = clusterLayer(mapped, (key) => click.current(key), { badges: true });
    group.addTo(map);
    return () => void group.remove();
  }, [map, points]);
  return null;
}

function PanTo({ point }: { point: LocationMapPoint | undefined }) {
  const map = useMap();
  useEffect(() => {
    if (point) map.panTo(L.latLng(point.latitude, point.longitude), { animate: true, duration: 0.8 });
  }, [map, point]);
  return null;
}

export default function PlateReadsMap({ points, source, title, subjectLine, zone, onClose }: PlateReadsMapProps) {
  const [mode, setMode] = useState<"all" | "playback">("all");
  const [bounds, setBounds] = useState<DateBounds>({ start: "", end: "" });
  const [show, setShow] = useState({ image: true, camera: false, coordinates: false });
  const [open, setOpen] = useState<string[]>([]);
  const [most, setMost] = useState(OPEN_MOST);
  const [speed, setSpeed] = useState(1);

  const shown = useMemo(() => {
    if (!boundsSet(bounds)) return points;
    const test = boundsTest(bounds, zone);
    return points.filter((p) => p.time !== null && test(p.time));
  }, [points, bounds, zone]);
  const spanOf = () =>
    daySpan(
      points.map((p) => p.time),
      zone,
    );
  const playback = useStepPlayback(shown.length, playbackStepMs(speed));
  const current = playback.cursor;
  // New dates or reads: the playback and the labels start again.
  useEffect(() => {
    playback.seek(0);
    setOpen([]);
    setMost(OPEN_MOST);
    // The playback's seek is made anew each render; the reads shown are what matters.
  }, [shown]); // eslint-disable-line react-hooks/exhaustive-deps

  const byKey = useMemo(() => new Map(shown.map((p) => [p.key, p])), [shown]);
  const currentPoint = shown[Math.min(current, shown.length - 1)];
  const labelled = mode === "playback" ? (currentPoint ? [currentPoint] : []) : open.map((k) => byKey.get(k)).filter((p): p is LocationMapPoint => p !== undefined);
  const toggle = (key: string) => setOpen((o) => (o.includes(key) ? o.filter((k) => k !== key) : [...o, key].slice(-most)));
  const pictureSources = useMemo(
    () => labelled.filter((p) => p.loadImage).map((p) => ({ key: p.key, loadImage: p.loadImage! })),
    // The labelled keys stand for the labelled points.
    [labelled.map((p) => p.key).join("\n")], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const { pictures, broke } = usePictures(pictureSources, READ_PICTURES_AT_ONCE);
  const [imageHeight, setImageHeight] = useState(200);

  const captures = `${shown.length.toLocaleString("en-US")} mapped ${shown.length === 1 ? "capture" : "captures"}`;
  const check = (key: keyof typeof show, label: string) => (
    <label className="map-option-check">
      <input type="checkbox" checked={show[key]} onChange={() => setShow((s) => ({ ...s, [key]: !s[key] }))} /> {label}
    </label>
  );

  return (
    <MapFrame
      title={title}
      subjectLine={subjectLine}
      summary={mode === "playback" ? `${captures}, played in time order` : `${captures}, all shown`}
      screenshot={
        mode === "playback"
          ? { name: title, kind: "playback map", savedMessage: `${source} playback map screenshot saved successfully.` }
          : { name: title, kind: "all reads map", savedMessage: `${source} map screenshot saved successfully.` }
      }
      positions={shown.map((p) => [p.latitude, p.longitude] as LatLngPair)}
      anchorPoints={labelled}
      calloutKeys={labelled.map((p) => p.key)}
      arrangeKey={labelled.map((p) => p.key).join("\n")}
      closeOnBackdrop={false}
      labels={
        mode === "all"
          ? {
              closed: 0,
              someClosed: false,
              canShowAll: shown.length <= SHOW_ALL_MOST,
              onShowAll: () => {
                setMost(SHOW_ALL_MOST);
                setOpen(shown.slice(0, SHOW_ALL_MOST).map((p) => p.key));
              },
              onCloseAll: () => setOpen([]),
            }
          : undefined
      }
      optionsBar={
        <div className="location-map-options">
          <span className="map-option-choice" role="group" aria-label="Map mode">
            <button type="button" aria-pressed={mode === "all"} onClick={() => setMode("all")}>
              All Reads
            </button>
            <button type="button" aria-pressed={mode === "playback"} onClick={() => setMode("playback")}>
              Playback
            </button>
          </span>
          <DateRangeFilter label="Read times" bounds={bounds} onBounds={setBounds} spanOf={spanOf} />
          <span className="map-option-group" role="group" aria-label="Callout">
            <span className="map-option-label">Callout</span>
            {check("image", "Image")}
            {check("camera", "Camera")}
            {check("coordinates", "Lat/Long")}
          </span>
          <button type="button" disabled title={notInThisVersion("The place search")}>
            Find Places
          </button>
        </div>
      }
      bottomPanel={
        mode === "playback" ? (
          <div className="plate-playback" role="group" aria-label="Playback">
            <button type="button" disabled={shown.length < 2} onClick={playback.toggle}>
              {playback.playing ? "Pause" : "Play"}
            </button>
            <span>Speed</span>
            <button type="button" disabled={speed <= PLAYBACK_SPEEDS[0]} onClick={() => setSpeed((s) => Math.max(0.5, s - 0.5))}>
              Slower
            </button>
            <span aria-label="Playback speed">{`${speed}×`}</span>
            <button type="button" disabled={speed >= PLAYBACK_SPEEDS[PLAYBACK_SPEEDS.length - 1]} onClick={() => setSpeed((s) => Math.min(4, s + 0.5))}>
              Faster
            </button>
            <span className="plate-playback-time">{currentPoint ? currentPoint.timeText : "No captures"}</span>
            <input
              type="range"
              aria-label="Read"
              min={0}
              max={Math.max(0, shown.length - 1)}
              value={Math.min(current, Math.max(0, shown.length - 1))}
              onChange={(e) => playback.seek(Number(e.target.value))}
            />
            <span>{`${shown.length} ${shown.length === 1 ? "point" : "points"}`}</span>
          </div>
        ) : undefined
      }
      mapLayers={() =>
        mode === "all"
          ? [
              <ReadClusters key="clusters" points={shown} onClick={toggle} />,
              ...labelled.map((p) => (
                <CircleMarker
                  key={`open:${p.key}`}
                  center={[p.latitude, p.longitude]}
                  radius={9}
                  pathOptions={{ color: "#ffffff", weight: 3, fillColor: READ_MAGENTA, fillOpacity: 1 }}
                  eventHandlers={{ click: () => toggle(p.key) }}
                />
              )),
            ]
          : [
              <PanTo key="pan" point={currentPoint} />,
              ...shown.map((p, i) =>
                i === current ? null : (
                  <CircleMarker
                    key={p.key}
                    center={[p.latitude, p.longitude]}
                    radius={i < current ? 5 : 4}
                    interactive={false}
                    pathOptions={
                      i < current
                        ? { color: "#64748b", fillColor: "#64748b", fillOpacity: 0.82, opacity: 0.82, weight: 1 }
                        : { color: "#38bdf8", fillColor: "#38bdf8", fillOpacity: 0.35, opacity: 0.35, weight: 1 }
                    }
                  />
                ),
              ),
              currentPoint && (
                <Circle
                  key="circle"
                  center={[currentPoint.latitude, currentPoint.longitude]}
                  radius={100}
                  interactive={false}
                  pathOptions={{ color: "#38bdf8", weight: 2, fillColor: "#0ea5e9", fillOpacity: 0.22 }}
                />
              ),
              currentPoint && (
                <CircleMarker
                  key="current"
                  center={[currentPoint.latitude, currentPoint.longitude]}
                  radius={9}
                  pathOptions={{ color: "#ffffff", weight: 3, fillColor: READ_MAGENTA, fillOpacity: 1 }}
                />
              ),
            ]
      }
      callouts={(api) => (
        <>
          {labelled.map((p, i) => (
            <MapCallout
              key={p.key}
              {...placedOn(api, p.key, i)}
              showConnector={api.connectorsVisible}
              fontSize={api.labelFontSize}
              className="location-picture-callout"
              picture
              title="Drag to reposition. Right-click for exhibit options."
              anchorClearance={{ width: 18, height: 18 }}
              onContextMenu={(e) => api.openMenu(e.clientX, e.clientY, p.key)}
              onDismiss={mode === "all" ? () => toggle(p.key) : undefined}
            >
              <ReadCalloutBody
                picture={p.loadImage ? (pictures.get(p.key) ?? { state: "loading" }) : undefined}
                note={p.pictureNote}
                show={show}
                timeText={p.timeText}
                camera={p.read?.capture_camera ? String(p.read.capture_camera) : undefined}
                latitude={p.latitude}
                longitude={p.longitude}
                baseHeight={imageHeight}
                alt={p.record.label ?? "Plate read"}
                onBroke={() => broke(p.key)}
              />
              {show.image && p.loadImage && (
                <span className="callout-picture-steps">
                  <button type="button" title="Enlarge every image" onClick={() => setImageHeight((h) => Math.min(400, h + 16))}>
                    +
                  </button>
                  <button type="button" title="Shrink every image" onClick={() => setImageHeight((h) => Math.max(72, h - 16))}>
                    -
                  </button>
                </span>
              )}
            </MapCallout>
          ))}
        </>
      )}
      onClose={onClose}
    />
  );
}
