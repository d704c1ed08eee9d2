// Pieces both trip maps draw: the playback bar, a round marker that opens its
// point menu on right-click, a callout of text lines, and per-point label
// choices that fall back to the map's own.

import { useState } from "react";
import "./vehicles.css";
import { CircleMarker } from "react-leaflet";
import type { CalloutApi } from "../maps/callouts/MapCallout";
import { MapCallout, placedOn } from "../maps/callouts/MapCallout";
import type { Playback } from "./playback";

export function PlaybackBar({
  playback,
  count,
  countText,
  timeText,
  speed,
  speeds,
  onSpeed,
  speedTitle,
}: {
  playback: Playback;
  count: number;
  countText: string;
  timeText: string;
  speed: number;
  speeds: ReadonlyArray<[number, string]>;
  onSpeed: (speed: number) => void;
  speedTitle?: string;
}) {
  return (
    <div className="trip-playback map-obstacle" role="group" aria-label="Trip playback">
      <button type="button" onClick={playback.toggle} aria-label={playback.playing ? "Pause" : "Play"}>
        {playback.playing ? "Pause" : "Play"}
      </button>
      <select aria-label="Playback speed" title={speedTitle} value={speed} onChange={(e) => onSpeed(Number(e.target.value))}>
        {speeds.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <span className="trip-playback-time">{timeText}</span>
      <input
        type="range"
        aria-label="Trip playback timeline"
        min={0}
        max={Math.max(0, count - 1)}
        value={playback.cursor}
        onChange={(e) => playback.seek(Number(e.target.value))}
      />
      <span className="trip-playback-count">{countText}</span>
    </div>
  );
}

export function PointMarker({
  pointKey,
  lat,
  lng,
  radius,
  color,
  fill,
  weight,
  api,
}: {
  pointKey: string;
  lat: number;
  lng: number;
  radius: number;
  color: string;
  fill: string;
  weight: number;
  api: CalloutApi;
}) {
  return (
    <CircleMarker
      center={[lat, lng]}
      radius={radius}
      pathOptions={{ color, weight, fillColor: fill, fillOpacity: 1, opacity: 1 }}
      eventHandlers={{
        contextmenu: (e) => {
          e.originalEvent.preventDefault();
          e.originalEvent.stopPropagation();
          api.openMenu(e.originalEvent.clientX, e.originalEvent.clientY, pointKey);
        },
      }}
    />
  );
}

/** A callout of plain text lines; an italic line for a note. */
export function TextCallout({
  api,
  calloutKey,
  index,
  color,
  lines,
  note,
  connector = true,
  onDismiss,
}: {
  api: CalloutApi;
  calloutKey: string;
  index: number;
  color: string;
  lines: readonly string[];
  note?: string;
  connector?: boolean;
  onDismiss?: () => void;
}) {
  return (
    <MapCallout
      {...placedOn(api, calloutKey, index)}
      showConnector={api.connectorsVisible && connector}
      fontSize={api.labelFontSize}
      accentColor={color}
      anchorClearance={{ width: 18, height: 18 }}
      title="Drag to reposition. Right-click for this point's options."
      onContextMenu={(e) => {
        e.preventDefault();
        api.openMenu(e.clientX, e.clientY, calloutKey);
      }}
      onDismiss={onDismiss}
    >
      {lines.map((line, i) => (
        <div key={i} className={i === 0 ? "trip-callout-title" : undefined}>
          {line}
        </div>
      ))}
      {note && (
        <div>
          <em>{note}</em>
        </div>
      )}
    </MapCallout>
  );
}

export type LabelChoices = Record<string, boolean>;

/** Label choices per point, over the map's defaults; a reset drops a point's own. */
export function usePointChoices(defaults: LabelChoices) {
  const [own, setOwn] = useState<Record<string, LabelChoices>>({});
  const of = (key: string): LabelChoices => ({ ...defaults, ...own[key] });
  const toggle = (key: string, id: string) => setOwn((held) => ({ ...held, [key]: { ...held[key], [id]: !of(key)[id] } }));
  const reset = (key: string) =>
    setOwn((held) => {
      const next = { ...held };
      delete next[key];
      return next;
    });
  const custom = (key: string) => own[key] !== undefined && Object.entries(own[key]).some(([id, on]) => on !== defaults[id]);
  return { of, toggle, reset, custom, own, setOwn };
}
