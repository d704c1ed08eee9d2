// One location on its own map ("Location Map"): the point in its accuracy
// circle (100 m when the record gives none), a callout of its time, picture and
// chosen details, and steps to the point before or after it in time.
import { useEffect, useState } from "react";
import { Circle, CircleMarker, Tooltip, useMap } from "react-leaflet";
import { stepImage, turnImage, type ImageAdjustment } from "./boxGeometry";
import { CalloutPicture } from "./callouts/CalloutPicture";
import { radiusText, splitAt, type RadiusUnit } from "./locationTravel";
import type { PictureState } from "./locationPictures";
import { MapCallout, placedOn } from "./callouts/MapCallout";
import MapFrame from "./MapFrame";

export const DEFAULT_CIRCLE_METERS = 100;
const POINT_KEY = "point";
const PICTURE_BASE = 200;

export interface SinglePointMapProps {
  latitude: number;
  longitude: number;
  /** Metres; absent or not positive draws the default circle and reads "n/a". */
  radiusMeters?: number;
  title?: string;
  subjectLine?: string;
  label?: string;
  timeText?: string;
  source?: string;
  fileName?: string;
  database?: string;
  timeZone?: { value: string; options: Array<{ value: string; label: string }>; onChange: (value: string) => void };
  /** The picture's address (undefined while it loads, null when there is none) and its alternative text. */
  picture?: { url: string | null | undefined; text?: string };
  /** Said in place of the picture when the return names one it does not hold. */
  pictureNote?: { text: string; title?: string };
  onPictureError?: () => void;
  onPrevious?: () => void;
  onNext?: () => void;
  previousDisabled?: boolean;
  nextDisabled?: boolean;
  onClose: () => void;
}

/** "{label} | {position} | Radius: … | {time}". */
export function singlePointSummary(p: Pick<SinglePointMapProps, "label" | "latitude" | "longitude" | "radiusMeters" | "timeText">, unit: RadiusUnit = "meters") {
  const radius = p.radiusMeters !== undefined && p.radiusMeters > 0 ? radiusText(p.radiusMeters, unit) : "n/a";
  return [p.label || "Location", `${p.latitude.toFixed(6)}, ${p.longitude.toFixed(6)}`, `Radius: ${radius}`, p.timeText].filter(Boolean).join(" | ");
}

/** A zoom at which the circle of this radius fills a fair part of the window. */
export const zoomForRadius = (meters: number) => Math.max(3, Math.min(18, Math.round(17 - Math.log2(meters / DEFAULT_CIRCLE_METERS))));

/** Brings the map to the point each time it moves to another one. */
function FollowPoint({ latitude, longitude, zoom }: { latitude: number; longitude: number; zoom: number }) {
  const map = useMap();
  useEffect(() => {
    map.setView([latitude, longitude], zoom, { animate: false });
  }, [map, latitude, longitude, zoom]);
  return null;
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: () => void }) {
  return (
    <label className="map-option-check">
      <input type="checkbox" checked={checked} onChange={onChange} /> {label}
    </label>
  );
}

export default function SinglePointMap(props: SinglePointMapProps) {
  const radius = props.radiusMeters !== undefined && props.radiusMeters > 0 ? props.radiusMeters : undefined;
  const [unit, setUnit] = useState<RadiusUnit>("meters");
  const [show, setShow] = useState({ image: true, radius: false, source: false, database: false, file: false, coordinates: false });
  const [open, setOpen] = useState(true);
  const [adjustment, setAdjustment] = useState<ImageAdjustment>({});
  const [height, setHeight] = useState(PICTURE_BASE);
  const [version, setVersion] = useState(0);
  const where = `${props.latitude},${props.longitude},${props.timeText ?? ""}`;
  // Another point: its label open again, its picture straight, the callout placed afresh.
  useEffect(() => {
    setOpen(true);
    setAdjustment({});
    setVersion((v) => v + 1);
  }, [where]);

  const hasPicture = props.picture !== undefined || props.pictureNote !== undefined;
  const picture: PictureState | undefined = props.picture
    ? props.picture.url === undefined
      ? { state: "loading" }
      : props.picture.url
        ? { state: "ready", url: props.picture.url }
        : { state: "unavailable" }
    : undefined;
  const navigation = props.onPrevious !== undefined || props.onNext !== undefined;
  const toggle = (key: keyof typeof show) => setShow((s) => ({ ...s, [key]: !s[key] }));
  const [date, clock] = splitAt(props.timeText || "No timestamp");

  const optionsBar = (
    <div className="location-map-options">
      {navigation && (
        <>
          <button type="button" title="The point before this one in time" disabled={props.previousDisabled} onClick={props.onPrevious}>
            {"<< Prev"}
          </button>
          <button type="button" title="The point after this one in time" disabled={props.nextDisabled} onClick={props.onNext}>
            {"Next >>"}
          </button>
        </>
      )}
      <span className="map-option-group" role="group" aria-label="Callout">
        <span className="map-option-label">Callout</span>
        {hasPicture && <Check label="Image" checked={show.image} onChange={() => toggle("image")} />}
        {radius !== undefined && <Check label="Radius" checked={show.radius} onChange={() => toggle("radius")} />}
        {props.source && <Check label="Source" checked={show.source} onChange={() => toggle("source")} />}
        {props.database && <Check label="Database" checked={show.database} onChange={() => toggle("database")} />}
        {props.fileName && <Check label="File name" checked={show.file} onChange={() => toggle("file")} />}
        <Check label="Lat/Long" checked={show.coordinates} onChange={() => toggle("coordinates")} />
      </span>
      {radius !== undefined && (
        <span className="map-option-choice" role="group" aria-label="Radius unit">
          {(
            [
              ["meters", "Meters"],
              ["feet", "Feet"],
              ["miles", "Miles"],
            ] as Array<[RadiusUnit, string]>
          ).map(([v, text]) => (
            <button key={v} type="button" aria-pressed={unit === v} onClick={() => setUnit(v)}>
              {text}
            </button>
          ))}
        </span>
      )}
    </div>
  );

  return (
    <MapFrame
      title={props.title ?? "Location Map"}
      subjectLine={props.subjectLine}
      summary={singlePointSummary(props, unit)}
      timeZone={props.timeZone}
      screenshot={{ name: props.title ?? "Location Map", kind: "map it", timestamp: props.timeText, savedMessage: "Map screenshot saved successfully." }}
      positions={[[props.latitude, props.longitude]]}
      startView={{ center: [props.latitude, props.longitude], zoom: zoomForRadius(radius ?? DEFAULT_CIRCLE_METERS) }}
      holdView
      anchorPoints={[{ key: POINT_KEY, latitude: props.latitude, longitude: props.longitude }]}
      calloutKeys={open ? [POINT_KEY] : []}
      arrangeKey={`${where}|${version}`}
      closeOnBackdrop={false}
      optionsBar={optionsBar}
      itemMenu={() => ({
        kind: hasPicture ? "Picture" : "Location",
        title: props.label || "Location",
        labels: [
          ...(hasPicture ? [{ id: "image", label: "Image", checked: show.image }] : []),
          ...(radius !== undefined ? [{ id: "radius", label: "Radius", checked: show.radius }] : []),
          ...(props.source ? [{ id: "source", label: "Source", checked: show.source }] : []),
          ...(props.database ? [{ id: "database", label: "Database", checked: show.database }] : []),
          ...(props.fileName ? [{ id: "file", label: "File name", checked: show.file }] : []),
          { id: "coordinates", label: "Lat/Long", checked: show.coordinates },
        ],
        onToggleLabel: (id) => toggle(id as keyof typeof show),
        image: hasPicture
          ? {
              adjustment,
              onTurn: (by) => setAdjustment((a) => turnImage(a, by)),
              onStep: (by) => setAdjustment((a) => stepImage(a, height, by)),
              onReset: () => setAdjustment({}),
            }
          : undefined,
        onClose: () => setOpen(false),
      })}
      mapLayers={() => [
        <FollowPoint key="follow" latitude={props.latitude} longitude={props.longitude} zoom={zoomForRadius(radius ?? DEFAULT_CIRCLE_METERS)} />,
        <Circle
          key="circle"
          center={[props.latitude, props.longitude]}
          radius={radius ?? DEFAULT_CIRCLE_METERS}
          interactive={false}
          className="single-point-circle"
          pathOptions={{ color: "#38bdf8", weight: 2, fillColor: "#0ea5e9", fillOpacity: 0.22 }}
        />,
        <CircleMarker
          key="point"
          center={[props.latitude, props.longitude]}
          radius={6}
          className="map-point"
          pathOptions={{ color: "#ffffff", weight: 2, fillColor: "#2563eb", fillOpacity: 1 }}
          eventHandlers={{ click: () => setOpen(true) }}
        >
          {!open && (
            <Tooltip direction="top" offset={[0, -8]}>
              {props.timeText || "No timestamp"}
            </Tooltip>
          )}
        </CircleMarker>,
      ]}
      callouts={(api) =>
        open && (
          <MapCallout
            {...placedOn(api, POINT_KEY, 0)}
            showConnector={api.connectorsVisible}
            fontSize={api.labelFontSize}
            className="location-callout"
            anchorClearance={{ width: 16, height: 16 }}
            onContextMenu={(e) => api.openMenu(e.clientX, e.clientY, POINT_KEY)}
            onDismiss={() => setOpen(false)}
          >
            {props.pictureNote && show.image && (
              <div className="callout-picture-note" title={props.pictureNote.title}>
                {props.pictureNote.text}
              </div>
            )}
            {props.picture && show.image && (
              <div className="callout-picture-block">
                <CalloutPicture
                  picture={picture}
                  baseHeight={height}
                  adjustment={adjustment}
                  alt={props.picture?.text ?? props.label ?? "Picture"}
                  onBroke={props.onPictureError}
                />
                <span className="callout-picture-steps">
                  <button type="button" title="Larger" onClick={() => setHeight((h) => Math.min(400, h + 16))}>
                    +
                  </button>
                  <button type="button" title="Smaller" onClick={() => setHeight((h) => Math.max(72, h - 16))}>
                    -
                  </button>
                </span>
              </div>
            )}
            <div className="callout-time">{date}</div>
            {clock && <div className="callout-time">{clock}</div>}
            {show.radius && radius !== undefined && <div>{`Radius: ${radiusText(radius, unit)}`}</div>}
            {show.source && props.source && <div>{`Source: ${props.source}`}</div>}
            {show.database && props.database && <div>{`DB: ${props.database}`}</div>}
            {show.file && props.fileName && <div>{`File: ${props.fileName}`}</div>}
            {show.coordinates && <div>{`${props.latitude.toFixed(6)}, ${props.longitude.toFixed(6)}`}</div>}
          </MapCallout>
        )
      }
      onClose={props.onClose}
    />
  );
}
