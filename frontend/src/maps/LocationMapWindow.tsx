// The location map ("Selected Locations"): many location records on one map,
// with exhibit callouts whose lines are chosen per kind of record, account
// paths, and a box of the distance and speed from the first point in time to
// the last. Its settings are saved with the profile's maps.
import { Fragment, useMemo, useState } from "react";
import { Polyline } from "react-leaflet";
import { NameDialog } from "../ui/dialogs/NameDialog";
import type { LocationRecord } from "../model/types";
import { stepImage, turnImage, type ImageAdjustment } from "./boxGeometry";
import { ReadCalloutBody } from "./callouts/CalloutPicture";
import type { LatLngPair } from "./frameGeometry";
import {
  calloutKind,
  CALLOUT_KIND_LABELS,
  databaseText,
  LABELS_OPEN_MOST,
  orderedSources,
  radiusText,
  sourceName,
  speedText,
  splitAt,
  stableKey,
  travelLines,
  travelSummary,
  type CalloutKind,
  type RadiusUnit,
  type SpeedUnits,
} from "./locationTravel";
import { usePictures } from "./locationPictures";
import { MapCallout, placedOn } from "./callouts/MapCallout";
import MapFrame from "./MapFrame";
import { MapLegendBox } from "./MapLegendBox";
import { usePointsView } from "./MappedPoints";
import type { MapView } from "./savedMaps";
import { withGroup } from "../util/sets";

/** A plate read, or a photo shaped like one, as a picture callout shows it. */
export interface PictureRead {
  id?: string;
  plate?: string;
  capture_camera?: string;
  image_file_name?: string;
  latitude?: number | string;
  longitude?: number | string;
  [field: string]: unknown;
}

export interface LocationMapPoint {
  /** The row key: the record's label, time, position and its place in the list, joined by "|". */
  key: string;
  latitude: number;
  longitude: number;
  record: LocationRecord;
  /** Milliseconds, or null without a readable time. */
  time: number | null;
  /** The time as the table shows it. */
  timeText: string;
  dataSet?: string;
  /** Label and value pairs of reminders and calendar events. */
  fields?: Array<{ label: string; value: string }>;
  /** The account, when several are mapped together. */
  group?: string;
  color?: string;
  detail?: string;
  read?: PictureRead;
  pictureKind?: "flock" | "photo";
  loadImage?: (fresh?: boolean) => Promise<string | null>;
  /** Said in place of the picture when the return names one it does not hold. */
  pictureNote?: { text: string; title?: string };
}

export interface PictureDisplay {
  image?: boolean;
  camera?: boolean;
  coordinates?: boolean;
}

export interface FieldDisplay {
  fields?: string[];
  coordinates?: boolean;
}

export interface LocationMapSettings {
  hiddenGroups?: string[];
  flockDisplay?: PictureDisplay;
  photoDisplay?: PictureDisplay;
  labelChoices?: Record<string, Record<string, boolean>>;
  imageTurns?: Record<string, number>;
  imageSizes?: Record<string, number>;
  readLayout?: { imageHeight?: number; labelFontSize?: number };
  pathsVisible?: boolean;
  hiddenSources?: string[];
  maxRadiusText?: string;
  radiusUnit?: RadiusUnit;
  showRadius?: boolean;
  showSource?: boolean;
  showFileName?: boolean;
  showDatabase?: boolean;
  showCoordinates?: boolean;
  showTravel?: boolean;
  speedInCallouts?: boolean;
  speedUnits?: SpeedUnits;
  fieldDisplay?: { reminders?: FieldDisplay; calendar?: FieldDisplay };
  labelsClosed?: boolean;
  closedKeys?: string[];
}

export interface LegendAccount {
  key: string;
  label: string;
  color: string;
}

export interface SavedLocationMap {
  id: string;
  name: string;
  view: MapView;
  settings: LocationMapSettings;
}

export interface LocationMapProps {
  points: readonly LocationMapPoint[];
  title?: string;
  subjectLine?: string;
  timeZone?: { value: string; options: Array<{ value: string; label: string }>; onChange: (value: string) => void };
  /** Ratings are shown in the points' popups. */
  ratings?: boolean;
  /** The Google source filter applies (records read as GPS, Wi-Fi or Cellular). */
  googleFilters?: boolean;
  /** The header says the span of the points' times ("{first} to {last}") instead of their count. */
  timeSpanSummary?: boolean;
  /** The accounts, when points of several are mapped: a legend, and paths in their colours. */
  legend?: readonly LegendAccount[];
  startSettings?: LocationMapSettings;
  saved?: SavedLocationMap;
  /** Saving with the profile's maps; absent where the map cannot be saved. */
  onSave?: (name: string, view: MapView, settings: LocationMapSettings) => SavedLocationMap | void;
  onUpdate?: (view: MapView, settings: LocationMapSettings) => void;
  takenNames?: string[];
  /** Points can be taken off the map one by one and restored together. */
  removable?: boolean;
  /** Pictures fetched at once (default four). */
  picturesAtOnce?: number;
  /** What the notice says when a screenshot is saved. */
  screenshotMessage?: string;
  onClose: () => void;
}

// ---- what a point's callout shows

type LabelId = "radius" | "source" | "database" | "file" | "speed" | "coordinates" | "image" | "camera" | string;

const LOCATION_LABELS: Array<[LabelId, string]> = [
  ["radius", "Radius"],
  ["source", "Source"],
  ["database", "Database"],
  ["file", "File name"],
  ["speed", "Speed"],
  ["coordinates", "Lat/Long"],
];

const position6 = (p: { latitude: number; longitude: number }) => `${p.latitude.toFixed(6)}, ${p.longitude.toFixed(6)}`;
const exifFile = (p: LocationMapPoint) => (p.dataSet === "photos" ? (p.record.label ?? "").replace(/^Photo: /, "") : "");
const radiusOf = (p: LocationMapPoint) => (p.record.radiusMeters !== undefined && p.record.radiusMeters > 0 ? p.record.radiusMeters : undefined);

/** The kind's own choice of each label id, from the map's settings. */
export function kindChoices(kind: CalloutKind, s: LocationMapSettings, fieldsFound: Record<string, string[]>): Record<string, boolean> {
  if (kind === "flock" || kind === "photos") {
    const d = (kind === "flock" ? s.flockDisplay : s.photoDisplay) ?? {};
    return { image: d.image ?? true, camera: d.camera ?? false, coordinates: d.coordinates ?? false };
  }
  if (kind === "reminders" || kind === "calendar") {
    const d = s.fieldDisplay?.[kind] ?? {};
    const found = fieldsFound[kind] ?? [];
    const chosen = d.fields ?? found.slice(0, 1);
    return { ...Object.fromEntries(found.map((f) => [`field:${f}`, chosen.includes(f)])), coordinates: d.coordinates ?? false };
  }
  return {
    radius: s.showRadius ?? false,
    source: s.showSource ?? false,
    database: s.showDatabase ?? false,
    file: s.showFileName ?? false,
    speed: s.speedInCallouts ?? false,
    coordinates: s.showCoordinates ?? false,
  };
}

/** The lines of a location callout, after its time. */
export function calloutLines(p: LocationMapPoint, choices: Record<string, boolean>, s: LocationMapSettings, legSpeed: number | undefined): string[] {
  const kind = calloutKind(p);
  const lines: string[] = [];
  if (kind === "reminders" || kind === "calendar") {
    for (const f of p.fields ?? []) if (choices[`field:${f.label}`] && f.value) lines.push(`${f.label}: ${f.value}`);
  } else {
    const radius = radiusOf(p);
    if (choices.radius && radius !== undefined) lines.push(`Radius: ${radiusText(radius, s.radiusUnit ?? "meters")}`);
    if (choices.source && p.record.sourceType) lines.push(`Source: ${p.record.sourceType}`);
    const db = databaseText(p.record.sourceDb, p.record.sourceTable);
    if (choices.database && db) lines.push(`DB: ${db}`);
    const file = exifFile(p);
    if (choices.file && file) lines.push(`File: ${file}`);
    if (choices.speed && legSpeed !== undefined) lines.push(`Speed: ${speedText(legSpeed, s.speedUnits ?? "imperial")} since previous`);
  }
  if (choices.coordinates) lines.push(position6(p));
  return lines;
}

// ---- the window

/** "{first time} to {last time}" of the timed points, and how many labels are closed. */
export function timeSpan(points: readonly LocationMapPoint[], closed: number): string {
  const timed = points.filter((p) => p.time !== null).sort((a, b) => a.time! - b.time!);
  let text = timed.length ? `${timed[0].timeText} to ${timed[timed.length - 1].timeText}` : "No mapped timestamps";
  if (closed > 0) text += `. ${closed} ${closed === 1 ? "label" : "labels"} closed; click a point to bring its label back.`;
  return text;
}

const TRAVEL_TITLE =
  "From the first point in time to the last. An average over the time between them, not the speed at any moment. Drag to move it; right-click for its type size and position.";

const toggled = (list: readonly string[] | undefined, value: string) => {
  const set = new Set(list ?? []);
  if (set.has(value)) set.delete(value);
  else set.add(value);
  return [...set];
};

const numberOrUndefined = (text: string | undefined) => {
  const n = Number.parseFloat((text ?? "").trim());
  return Number.isFinite(n) && n >= 0 ? n : undefined;
};

function Check({ label, title, checked, onChange }: { label: string; title?: string; checked: boolean; onChange: () => void }) {
  return (
    <label className="map-option-check" title={title}>
      <input type="checkbox" checked={checked} onChange={onChange} /> {label}
    </label>
  );
}

function Choice<T extends string>({ options, value, onChange, label }: { options: Array<[T, string]>; value: T; onChange: (v: T) => void; label: string }) {
  return (
    <span className="map-option-choice" role="group" aria-label={label}>
      {options.map(([v, text]) => (
        <button key={v} type="button" aria-pressed={value === v} onClick={() => onChange(v)}>
          {text}
        </button>
      ))}
    </span>
  );
}

export default function LocationMapWindow(props: LocationMapProps) {
  const { legend } = props;
  const [removed, setRemoved] = useState<ReadonlySet<string>>(new Set());
  const points = useMemo(() => (removed.size ? props.points.filter((p) => !removed.has(p.key)) : props.points), [props.points, removed]);
  const [settings, setSettings] = useState<LocationMapSettings>(() => props.saved?.settings ?? props.startSettings ?? {});
  const change = (patch: Partial<LocationMapSettings>) => setSettings((s) => ({ ...s, ...patch }));
  const [saved, setSaved] = useState<SavedLocationMap | undefined>(props.saved);
  const [naming, setNaming] = useState(false);

  // 1. the points the map's filters keep
  const hiddenGroups = new Set(settings.hiddenGroups ?? []);
  const maxRadius = numberOrUndefined(settings.maxRadiusText);
  const hiddenSources = new Set(settings.hiddenSources ?? []);
  const shown = useMemo(
    () =>
      points.filter((p) => {
        if (p.group !== undefined && hiddenGroups.has(p.group)) return false;
        if (p.pictureKind) return true;
        const radius = radiusOf(p);
        if (maxRadius !== undefined && radius !== undefined && radius > maxRadius) return false;
        if (props.googleFilters && hiddenSources.has(sourceName(p.record.sourceType))) return false;
        return true;
      }),
    // The sets are rebuilt from the settings each time.
    [points, settings.hiddenGroups, maxRadius, settings.hiddenSources, props.googleFilters], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const kinds = useMemo(() => {
    const seen: CalloutKind[] = [];
    for (const p of points) {
      const k = calloutKind(p);
      if (!seen.includes(k)) seen.push(k);
    }
    return (Object.keys(CALLOUT_KIND_LABELS) as CalloutKind[]).filter((k) => seen.includes(k));
  }, [points]);
  const [openKind, setOpenKind] = useState<CalloutKind | null>(() => (kinds.length === 1 ? kinds[0] : null));
  const fieldsFound = useMemo(() => {
    const out: Record<string, string[]> = {};
    for (const p of points) {
      const k = calloutKind(p);
      if (k !== "reminders" && k !== "calendar") continue;
      const list = (out[k] ??= []);
      for (const f of p.fields ?? []) if (!list.includes(f.label)) list.push(f.label);
    }
    return out;
  }, [points]);
  const locationPoints = points.filter((p) => calloutKind(p) === "locations");
  const has = {
    radii: locationPoints.some((p) => radiusOf(p) !== undefined),
    sources: locationPoints.some((p) => p.record.sourceType),
    databases: locationPoints.some((p) => databaseText(p.record.sourceDb, p.record.sourceTable)),
    files: locationPoints.some((p) => exifFile(p)),
  };
  const sources = useMemo(() => orderedSources(points.map((p) => sourceName(p.record.sourceType))), [points]);

  // travel
  const travel = useMemo(() => travelSummary(shown.map((p) => ({ ...p, radiusMeters: radiusOf(p) }))), [shown]);
  const units = settings.speedUnits ?? "imperial";

  // labels
  const allKeys = useMemo(() => points.map((p) => stableKey(p.key)), [points]);
  const [closed, setClosed] = useState<ReadonlySet<string>>(() => {
    const startClosed = settings.labelsClosed ?? points.length > LABELS_OPEN_MOST;
    return new Set([...(startClosed ? allKeys : []), ...(settings.closedKeys ?? [])]);
  });
  const closeLabels = (keys: readonly string[], close: boolean) => setClosed((c) => withGroup(c, keys, close));
  const mapped = useMemo(
    () =>
      shown.map((p) => ({
        key: p.key,
        latitude: p.latitude,
        longitude: p.longitude,
        color: p.color,
        radiusMeters: radiusOf(p),
        label: p.record.label,
        detail: p.detail,
        time: p.timeText,
        sourceType: p.record.sourceType,
        rating: props.ratings ? p.record.rating : undefined,
      })),
    [shown, props.ratings],
  );
  const closedShown = shown.filter((p) => closed.has(stableKey(p.key))).length;
  const [labelledKeys, setLabelledKeys] = useState<ReadonlySet<string>>(new Set());
  const pointsView = usePointsView(mapped, {
    labelsShown: true,
    labelsClosed: closedShown,
    labelled: labelledKeys,
    closedLabels: new Set(shown.filter((p) => closed.has(stableKey(p.key))).map((p) => p.key)),
    onLabelBack: (key) => closeLabels([stableKey(key)], false),
    beforeFilters: points.length,
  });
  const candidates = pointsView.plan.labelsPossible ? pointsView.plan.individual : [];
  const byKey = useMemo(() => new Map(shown.map((p) => [p.key, p])), [shown]);
  const labelled = candidates.filter((p) => !closed.has(stableKey(p.key))).map((p) => byKey.get(p.key)!);
  const labelledNow = labelled.map((p) => p.key).join("\n");
  if (labelledNow !== [...labelledKeys].join("\n")) setLabelledKeys(new Set(labelledNow ? labelledNow.split("\n") : []));

  // pictures
  const pictureSources = useMemo(
    () => labelled.filter((p) => p.loadImage).map((p) => ({ key: p.key, loadImage: p.loadImage! })),
    // The labelled keys stand for the labelled points.
    [labelledNow], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const { pictures, broke } = usePictures(pictureSources, props.picturesAtOnce);
  const layout = { imageHeight: settings.readLayout?.imageHeight ?? 200, labelFontSize: settings.readLayout?.labelFontSize ?? 15 };

  const choicesOf = (p: LocationMapPoint) => ({
    ...kindChoices(calloutKind(p), settings, fieldsFound),
    ...(settings.labelChoices?.[stableKey(p.key)] ?? {}),
  });
  const adjustmentOf = (key: string): ImageAdjustment => {
    const k = stableKey(key);
    const out: ImageAdjustment = {};
    if (settings.imageTurns?.[k]) out.turns = settings.imageTurns[k];
    if (settings.imageSizes?.[k]) out.steps = settings.imageSizes[k];
    return out;
  };
  const setAdjustment = (key: string, next: ImageAdjustment) => {
    const k = stableKey(key);
    const turns = { ...(settings.imageTurns ?? {}) };
    const sizes = { ...(settings.imageSizes ?? {}) };
    if (next.turns) turns[k] = next.turns;
    else delete turns[k];
    if (next.steps) sizes[k] = next.steps;
    else delete sizes[k];
    change({ imageTurns: turns, imageSizes: sizes });
  };

  const labelIdsOf = (p: LocationMapPoint): Array<[string, string]> => {
    const kind = calloutKind(p);
    if (kind === "flock" || kind === "photos")
      return [
        ["image", "Image"],
        ["camera", kind === "photos" ? "File name" : "Camera"],
        ["coordinates", "Lat/Long"],
      ];
    if (kind === "reminders" || kind === "calendar") return [...(fieldsFound[kind] ?? []).map((f) => [`field:${f}`, f] as [string, string]), ["coordinates", "Lat/Long"]];
    return LOCATION_LABELS;
  };

  // ---- the options bar

  const pictureDisplay = (kind: "flock" | "photos") => {
    const key = kind === "flock" ? "flockDisplay" : "photoDisplay";
    const d = settings[key] ?? {};
    const set = (patch: PictureDisplay) => change({ [key]: { ...d, ...patch } });
    return (
      <>
        <Check label="Image" checked={d.image ?? true} onChange={() => set({ image: !(d.image ?? true) })} />
        <Check label={kind === "photos" ? "File name" : "Camera"} checked={d.camera ?? false} onChange={() => set({ camera: !(d.camera ?? false) })} />
        <Check label="Lat/Long" checked={d.coordinates ?? false} onChange={() => set({ coordinates: !(d.coordinates ?? false) })} />
      </>
    );
  };
  const fieldOptions = (kind: "reminders" | "calendar") => {
    const d = settings.fieldDisplay?.[kind] ?? {};
    const found = fieldsFound[kind] ?? [];
    const chosen = d.fields ?? found.slice(0, 1);
    const set = (patch: FieldDisplay) => change({ fieldDisplay: { ...(settings.fieldDisplay ?? {}), [kind]: { fields: chosen, ...d, ...patch } } });
    return (
      <>
        {found.map((f) => (
          <Check key={f} label={f} checked={chosen.includes(f)} onChange={() => set({ fields: toggled(chosen, f) })} />
        ))}
        <Check label="Lat/Long" checked={d.coordinates ?? false} onChange={() => set({ coordinates: !(d.coordinates ?? false) })} />
      </>
    );
  };
  const locationOptions = (
    <>
      {props.googleFilters && sources.length > 1 && (
        <span className="map-option-group" role="group" aria-label="Source">
          <span className="map-option-label">Source</span>
          {sources.map((name) => (
            <Check key={name} label={name} checked={!hiddenSources.has(name)} onChange={() => change({ hiddenSources: toggled(settings.hiddenSources, name) })} />
          ))}
        </span>
      )}
      {has.radii && (
        <label className="map-option-group" title="Hide points whose radius is larger than this. Points with no radius stated are kept.">
          Max radius
          <input
            inputMode="numeric"
            placeholder="Any"
            size={6}
            value={settings.maxRadiusText ?? ""}
            onChange={(e) => change({ maxRadiusText: e.target.value.replace(/\D/g, "") })}
          />
          m
        </label>
      )}
      <span className="map-option-group" role="group" aria-label="Callout">
        <span className="map-option-label">Callout</span>
        {has.radii && <Check label="Show radius" checked={settings.showRadius ?? false} onChange={() => change({ showRadius: !settings.showRadius })} />}
        {has.sources && <Check label="Show source" checked={settings.showSource ?? false} onChange={() => change({ showSource: !settings.showSource })} />}
        {has.databases && (
          <Check
            label="Show database"
            title="The database and table each location was decoded from - to check each against what testing found reliable"
            checked={settings.showDatabase ?? false}
            onChange={() => change({ showDatabase: !settings.showDatabase })}
          />
        )}
        <Check
          label="Show lat/long"
          title="Each point's latitude and longitude, to six decimal places"
          checked={settings.showCoordinates ?? false}
          onChange={() => change({ showCoordinates: !settings.showCoordinates })}
        />
        {has.files && (
          <Check
            label="Show filename"
            title="For points read from a photo's EXIF"
            checked={settings.showFileName ?? false}
            onChange={() => change({ showFileName: !settings.showFileName })}
          />
        )}
      </span>
      {travel && (
        <span className="map-option-group" role="group" aria-label="Travel">
          <span className="map-option-label">Travel</span>
          <Check
            label="Distance & speed"
            title="From the first point in time to the last: the distance, the time between and the average speed, in a box on the map"
            checked={settings.showTravel ?? false}
            onChange={() => change({ showTravel: !settings.showTravel })}
          />
          <Check
            label="Speed in callouts"
            title="Each point's average speed from the point before it in time"
            checked={settings.speedInCallouts ?? false}
            onChange={() => change({ speedInCallouts: !settings.speedInCallouts })}
          />
          <Choice
            label="Speed unit"
            options={[
              ["imperial", "mph"],
              ["metric", "km/h"],
            ]}
            value={units}
            onChange={(v) => change({ speedUnits: v })}
          />
        </span>
      )}
      {has.radii && (
        <Choice
          label="Radius unit"
          options={[
            ["meters", "Meters"],
            ["feet", "Feet"],
            ["miles", "Miles"],
          ]}
          value={settings.radiusUnit ?? "meters"}
          onChange={(v) => change({ radiusUnit: v })}
        />
      )}
    </>
  );
  const optionsBar = (
    <div className="location-map-options">
      <span className="map-option-label">Callout options for</span>
      {kinds.map((k) => (
        <button key={k} type="button" className="map-option-pill" aria-pressed={openKind === k} onClick={() => setOpenKind((o) => (o === k ? null : k))}>
          {CALLOUT_KIND_LABELS[k]}
        </button>
      ))}
      {legend && legend.length > 0 && (
        <Check
          label="Paths"
          title="Join each account's points in time order, in its color"
          checked={settings.pathsVisible ?? false}
          onChange={() => change({ pathsVisible: !settings.pathsVisible })}
        />
      )}
      {openKind && (
        <div className="map-option-row" data-kind={openKind}>
          {openKind === "flock" || openKind === "photos"
            ? pictureDisplay(openKind)
            : openKind === "reminders" || openKind === "calendar"
              ? fieldOptions(openKind)
              : locationOptions}
        </div>
      )}
    </div>
  );

  // ---- layers, callouts and the travel box

  const paths = useMemo(() => {
    if (!settings.pathsVisible || !legend) return [];
    return legend.map((account) => ({
      account,
      line: shown
        .filter((p) => p.group === account.key && p.time !== null)
        .sort((a, b) => a.time! - b.time!)
        .map((p): [number, number] => [p.latitude, p.longitude]),
    }));
  }, [settings.pathsVisible, legend, shown]);

  const travelBox = travel && settings.showTravel && (
    <MapLegendBox id="travel" className="map-legend location-travel" title={TRAVEL_TITLE} label="distance and speed box" legendFont>
      <strong>Distance &amp; speed</strong>
      <dl>
        {travelLines(travel, units, (p) => byKey.get(p.key)?.timeText ?? "").map(([label, value]) => (
          <Fragment key={label}>
            <dt>{label}</dt>
            <dd>{label === "Avg. speed" ? value.split("; ").map((v) => <div key={v}>{v}</div>) : value}</dd>
          </Fragment>
        ))}
      </dl>
    </MapLegendBox>
  );

  const settingsNow = (): LocationMapSettings => ({
    ...settings,
    labelsClosed: allKeys.length > 0 && allKeys.every((k) => closed.has(k)),
    closedKeys: [...closed],
  });

  const firstTimed = [...points].filter((p) => p.time !== null).sort((a, b) => a.time! - b.time!)[0];
  const title = props.title ?? "Selected Locations";

  return (
    <MapFrame
      key={saved?.id ?? "unsaved"}
      title={saved?.name ?? title}
      subjectLine={props.subjectLine}
      summary={props.timeSpanSummary ? timeSpan(shown, closedShown) : pointsView.summary}
      timeZone={props.timeZone}
      headerControls={pointsView.headerControls}
      menuDisabled={pointsView.menuDisabled}
      screenshot={{
        name: title,
        kind: "selected map",
        timestamp: firstTimed?.timeText,
        savedMessage: props.screenshotMessage ?? "Selected location map screenshot saved successfully.",
      }}
      positions={shown.map((p) => [p.latitude, p.longitude] as LatLngPair)}
      startView={saved ? { center: saved.view.center, zoom: saved.view.zoom } : undefined}
      startHeader={saved?.view.header}
      holdView={saved !== undefined}
      anchorPoints={labelled}
      calloutKeys={labelled.map((p) => p.key)}
      arrangeKey={labelledNow}
      closeOnBackdrop={false}
      optionsBar={optionsBar}
      labels={{
        closed: closedShown,
        someClosed: closedShown > 0,
        canShowAll: closedShown > 0,
        onShowAll: () => setClosed(new Set()),
        onCloseAll: () => setClosed(new Set(allKeys)),
      }}
      legend={
        legend && legend.length > 0
          ? {
              entries: legend.map((a) => ({
                key: a.key,
                label: a.label,
                symbol: "dot" as const,
                color: a.color,
                positions: points.filter((p) => p.group === a.key).map((p) => [p.latitude, p.longitude] as LatLngPair),
              })),
              hidden: hiddenGroups,
              onToggle: (key) => change({ hiddenGroups: toggled(settings.hiddenGroups, key) }),
              counts: Object.fromEntries(legend.map((a) => [a.key, points.filter((p) => p.group === a.key).length])),
            }
          : undefined
      }
      itemMenu={(key) => {
        const p = byKey.get(key);
        if (!p) return null;
        const own = settings.labelChoices?.[stableKey(key)];
        const choices = choicesOf(p);
        const picture = p.loadImage !== undefined;
        return {
          kind: picture ? "Picture" : "Location",
          title: p.record.label || "Location",
          labels: labelIdsOf(p).map(([id, label]) => ({ id, label, checked: Boolean(choices[id]) })),
          onToggleLabel: (id) => change({ labelChoices: { ...(settings.labelChoices ?? {}), [stableKey(key)]: { ...(own ?? {}), [id]: !choices[id] } } }),
          custom: own !== undefined,
          onResetLabels: () => {
            const next = { ...(settings.labelChoices ?? {}) };
            delete next[stableKey(key)];
            change({ labelChoices: next });
          },
          image: picture
            ? {
                adjustment: adjustmentOf(key),
                onTurn: (by) => setAdjustment(key, turnImage(adjustmentOf(key), by)),
                onStep: (by) => setAdjustment(key, stepImage(adjustmentOf(key), layout.imageHeight, by)),
                onReset: () => setAdjustment(key, {}),
              }
            : undefined,
          onClose: () => closeLabels([stableKey(key)], true),
          onRemove: props.removable ? () => setRemoved((r) => new Set([...r, key])) : undefined,
        };
      }}
      removed={props.removable ? { count: removed.size, onRestore: () => setRemoved(new Set()) } : undefined}
      mapLayers={() => [
        <Fragment key="points">{pointsView.layers}</Fragment>,
        ...paths.map(({ account, line }) =>
          line.length > 1 ? <Polyline key={`path:${account.key}`} positions={line} interactive={false} pathOptions={{ color: account.color, weight: 3, opacity: 0.75 }} /> : null,
        ),
      ]}
      callouts={(api) => (
        <>
          {labelled.map((p, i) => {
            const choices = choicesOf(p);
            const kind = calloutKind(p);
            const picture = kind === "flock" || kind === "photos";
            const [date, clock] = splitAt(p.timeText || "No timestamp");
            return (
              <MapCallout
                key={p.key}
                {...placedOn(api, p.key, i)}
                showConnector={api.connectorsVisible}
                fontSize={picture ? layout.labelFontSize : api.labelFontSize}
                accentColor={p.color}
                className={picture ? "location-picture-callout" : "location-callout"}
                picture={picture}
                title={picture ? "Drag to reposition. Right-click for exhibit options." : undefined}
                anchorClearance={{ width: 16, height: 16 }}
                onContextMenu={(e) => api.openMenu(e.clientX, e.clientY, p.key)}
                onDismiss={() => closeLabels([stableKey(p.key)], true)}
              >
                {picture ? (
                  <ReadCalloutBody
                    picture={p.loadImage ? (pictures.get(p.key) ?? { state: "loading" }) : undefined}
                    note={p.pictureNote}
                    show={{ image: Boolean(choices.image), camera: Boolean(choices.camera), coordinates: Boolean(choices.coordinates) }}
                    timeText={p.timeText}
                    camera={kind === "photos" ? exifFile(p) || p.read?.image_file_name : p.read?.capture_camera ? String(p.read.capture_camera) : undefined}
                    latitude={p.latitude}
                    longitude={p.longitude}
                    baseHeight={layout.imageHeight}
                    adjustment={adjustmentOf(p.key)}
                    alt={p.record.label ?? "Picture"}
                    onBroke={() => broke(p.key)}
                  />
                ) : (
                  <>
                    <div className="callout-time">{date}</div>
                    {clock && <div className="callout-time">{clock}</div>}
                    {calloutLines(p, choices, settings, travel?.legs.get(p.key)).map((line) => (
                      <div key={line}>{line}</div>
                    ))}
                  </>
                )}
              </MapCallout>
            );
          })}
          {travelBox}
        </>
      )}
      saveMap={
        props.onSave
          ? (currentView) => (
              <>
                {saved && props.onUpdate && (
                  <button
                    type="button"
                    title="Keeps the view and these map settings for this saved map"
                    onClick={() => props.onUpdate!({ ...saved.view, ...currentView() }, settingsNow())}
                  >
                    Save Map
                  </button>
                )}
                <button type="button" title="Saves this map with the profile's maps, under a name" onClick={() => setNaming(true)}>
                  {saved ? "Save as New…" : "Save Map…"}
                </button>
                {naming && (
                  <NameDialog
                    title="Save Map"
                    taken={props.takenNames}
                    kind="map"
                    onCancel={() => setNaming(false)}
                    onSave={(name) => {
                      setNaming(false);
                      const next = props.onSave!(name, currentView(), settingsNow());
                      if (next) setSaved(next);
                    }}
                  />
                )}
              </>
            )
          : undefined
      }
      onClose={props.onClose}
    />
  );
}
