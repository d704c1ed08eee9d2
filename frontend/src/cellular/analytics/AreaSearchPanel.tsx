// The "Events in This Area" panel over the cellular map: where the circle
// stands and how large it is, how a record counts as in it, which records are
// searched, what was found, and the summary to paste into a report. The
// window ticks and lists what it finds; the panel only says so.
import { useEffect, useMemo, useState, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { SCREENSHOT_EXCLUDE } from "../../maps/mapScreenshot";
import { displayName, type Place } from "../../maps/places";
import { errorText } from "../../util/errorText";
import { writeClipboard } from "../table/recordExports";
import {
  AREA_LIMIT,
  areaGroups,
  areaMatches,
  areaSummary,
  filterWords,
  listedNotice,
  OVER_LIMIT_TEXT,
  radiusInUnit,
  radiusText,
  readPanelSpot,
  resultText,
  rowsInGroups,
  rowsSpan,
  searchedText as textOfSearch,
  UNITS,
  writeAreaDefaults,
  writePanelSpot,
  type AreaMatch,
  type AreaOptions,
  type AreaSearch,
  type AreaUnit,
  type FilterState,
} from "./areaSearch";
import type { CellularPerson } from "../model/cellularBase";
import type { MapRow } from "../model/mapRecords";
import "./areaSearch.css";

export interface AreaResult {
  matches: AreaMatch[];
  /** Rows of the matches, in the table's order. */
  rows: MapRow[];
  /** The rows the table's filters leave, and those of them searched. */
  listed: readonly MapRow[];
  searched: MapRow[];
  over: boolean;
  notice: string;
  /** What was searched, in words. */
  searchedText: string;
}

export interface AreaWords {
  /** The table's filters, read only while a search is open. */
  filters: () => FilterState;
  formatTime: (iso: string) => string;
}

/** What the search finds among the rows the table's filters leave. */
export function useAreaResult(area: AreaSearch | null, listed: readonly MapRow[], options: Omit<AreaOptions, "by" | "maxAccuracy">, words: AreaWords): AreaResult | null {
  const { handovers, picks, overrides, arm, inset } = options;
  const found = useMemo(() => {
    if (!area) return null;
    const searched = rowsInGroups(listed, area.groups);
    const matches = areaMatches(searched, area.centre, area.radius, {
      by: area.by,
      handovers,
      picks,
      overrides,
      arm,
      inset,
      maxAccuracy: area.precise ? area.radius : undefined,
    });
    const keys = new Set(matches.map((m) => m.key));
    return {
      matches,
      rows: listed.filter((row) => keys.has(row.key)),
      listed,
      searched,
      over: matches.length > AREA_LIMIT && !area.anyway,
      notice: listedNotice(matches.length),
    };
  }, [area, listed, handovers, picks, overrides, arm, inset]);
  if (!area || !found) return null;
  const labels =
    area.groups.length === 0
      ? []
      : areaGroups(found.listed)
          .filter((g) => area.groups.includes(g.key))
          .map((g) => g.label);
  const searchedText = textOfSearch({
    searched: found.searched.length,
    leftByFilters: found.listed.length,
    filters: filterWords(words.filters()),
    groups: labels,
    precise: area.precise ? radiusText(area.radius, area.unit) : undefined,
    dates: rowsSpan(found.searched, words.formatTime),
  });
  return { ...found, searchedText };
}

/** The keys a search ticks: estimates of other records as estimates, the rest as records. */
export function areaTicks(matches: readonly AreaMatch[]): { mapped: string[]; fixMapped: string[] } {
  const estimateOnly = (m: AreaMatch) => m.how === "estimate" && m.event.kind !== "location";
  return { mapped: matches.filter((m) => !estimateOnly(m)).map((m) => m.key), fixMapped: matches.filter(estimateOnly).map((m) => m.key) };
}

export interface AreaSearchPanelProps {
  /** The map's container: the panel goes beside it, over the map's boxes and controls, which the callouts' layer lies under. */
  host: HTMLElement;
  area: AreaSearch;
  result: AreaResult;
  onArea: (next: AreaSearch) => void;
  /** The case's places shown on this map. */
  places: readonly Place[];
  /** Fits the map to the circle about a centre. */
  onZoomTo: (centre: { latitude: number; longitude: number }, radius: number) => void;
  formatTime: (iso: string) => string;
  title: (person: CellularPerson) => string;
  names?: ReadonlyMap<string, string>;
  onPutBack: () => void;
  onClose: () => void;
}

const COPY_CLEARS_MS = 4000;
const POINT_CLICKED = "";

export function AreaSearchPanel(props: AreaSearchPanelProps) {
  const { area, result, onArea } = props;
  const [spot, setSpot] = useState(() => readPanelSpot() ?? { left: 64, top: 64 });
  const [copied, setCopied] = useState("");
  // The radius as typed, while it is typed: "0." is on its way to "0.5", not a radius to search with.
  const [typed, setTyped] = useState<string | null>(null);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(""), COPY_CLEARS_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const change = (next: Partial<AreaSearch>) => {
    const merged = { ...area, ...next };
    writeAreaDefaults({ radius: merged.radius, unit: merged.unit, by: merged.by, precise: merged.precise });
    onArea(merged);
  };
  const unit = UNITS[area.unit];
  const shown = radiusInUnit(area.radius, area.unit);
  const setShown = (value: number) => {
    if (!Number.isFinite(value) || value <= 0) return;
    change({ radius: Math.min(unit.max, Math.max(unit.min, value)) * unit.metres });
  };
  // The groups of every row the filters leave, so that a group unticked stays offered.
  const offered = useMemo(() => areaGroups(result.listed), [result.listed]);
  const toggleGroup = (key: string) => {
    const current = area.groups.length === 0 ? offered.map((g) => g.key) : area.groups;
    const next = current.includes(key) ? current.filter((k) => k !== key) : [...current, key];
    change({ groups: next.length === offered.length ? [] : next });
  };
  const searched = result.searchedText;
  const centreText = `${area.centre.label ? `${area.centre.label}: ` : "Center "}${area.centre.latitude.toFixed(6)}, ${area.centre.longitude.toFixed(6)}`;

  const copy = async () => {
    const { text, html } = areaSummary({
      matches: result.matches,
      centre: area.centre,
      radius: area.radius,
      unit: area.unit,
      by: area.by,
      searched,
      title: props.title,
      formatTime: props.formatTime,
      names: props.names,
    });
    try {
      await writeClipboard(text, html);
      setCopied("Copied. Paste it into a report or an email.");
    } catch (error) {
      setCopied(`Could not copy: ${errorText(error)}`);
    }
  };

  const startDrag = (event: ReactPointerEvent) => {
    if ((event.target as HTMLElement).closest("button")) return;
    event.preventDefault();
    // From where the panel stands, which a kept place too large for the window does not say.
    const box = (event.currentTarget as HTMLElement).parentElement!;
    const from = { x: event.clientX, y: event.clientY, left: box.offsetLeft, top: box.offsetTop };
    let last = { left: from.left, top: from.top };
    const move = (e: PointerEvent) => {
      last = { left: Math.max(0, from.left + e.clientX - from.x), top: Math.max(0, from.top + e.clientY - from.y) };
      setSpot(last);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      writePanelSpot(last);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const choosePlace = (id: string) => {
    const place = props.places.find((p) => p.id === id);
    const centre = place ? { latitude: place.latitude, longitude: place.longitude, label: displayName(place).name } : { ...area.origin };
    change({ centre });
    props.onZoomTo(centre, area.radius);
  };
  const chosenPlace =
    (area.centre.label !== undefined && props.places.find((p) => p.latitude === area.centre.latitude && p.longitude === area.centre.longitude)?.id) || POINT_CLICKED;

  const parent = props.host.parentElement;
  if (!parent) return null;
  // A place kept from a larger window still shows the panel's head.
  const left = Math.max(0, Math.min(spot.left, parent.clientWidth - 160));
  const top = Math.max(0, Math.min(spot.top, parent.clientHeight - 80));
  return createPortal(
    <div
      className={`cellular-area-panel ${SCREENSHOT_EXCLUDE}`}
      role="dialog"
      aria-label="Events in This Area"
      style={{ left, top, maxHeight: `calc(100% - ${top + 12}px)` }}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.stopPropagation()}
    >
      <header className="cellular-area-head" onPointerDown={startDrag}>
        <h3>Events in This Area</h3>
        <button type="button" aria-label="Close" title="Close (the records found stay mapped)" onClick={props.onClose}>
          ×
        </button>
      </header>
      {props.places.length > 0 && (
        <label>
          Center on
          <select value={chosenPlace} onChange={(e) => choosePlace(e.target.value)}>
            <option value={POINT_CLICKED}>The point clicked</option>
            {props.places.map((p) => (
              <option key={p.id} value={p.id}>
                {displayName(p).name}
              </option>
            ))}
          </select>
        </label>
      )}
      <p className="cellular-area-centre">{centreText}</p>
      <div className="cellular-area-radius">
        <label>
          Radius
          <input
            type="number"
            aria-label="Radius"
            min={unit.min}
            max={unit.max}
            step={unit.step}
            value={typed ?? shown}
            onChange={(e) => {
              setTyped(e.target.value);
              setShown(Number(e.target.value));
            }}
            onBlur={() => setTyped(null)}
          />
        </label>
        <select aria-label="Unit" value={area.unit} onChange={(e) => change({ unit: e.target.value as AreaUnit })}>
          {(Object.keys(UNITS) as AreaUnit[]).map((u) => (
            <option key={u} value={u}>
              {UNITS[u].label}
            </option>
          ))}
        </select>
      </div>
      <input type="range" aria-label="Radius slider" min={unit.min} max={unit.max} step={unit.step} value={shown} onChange={(e) => setShown(Number(e.target.value))} />
      <fieldset>
        <legend>A record is in the area by</legend>
        <label title="A location estimate or point within the circle (its accuracy counted), a timing advance arc crossing it, or a sector reaching it: where the phone could have been.">
          <input type="radio" name="cellular-area-by" checked={area.by === "reach"} onChange={() => change({ by: "reach" })} />
          Sector, arc or estimate reaches the area
        </label>
        <label title="Only records whose tower stands inside the circle, and estimates or points within it.">
          <input type="radio" name="cellular-area-by" checked={area.by === "tower"} onChange={() => change({ by: "tower" })} />
          Tower in the area
        </label>
      </fieldset>
      <fieldset>
        <legend>Search</legend>
        <label>
          <input type="checkbox" checked={area.groups.length === 0} onChange={() => change({ groups: [] })} />
          All
        </label>
        {offered.map((g) => (
          <label key={g.key}>
            <input type="checkbox" checked={area.groups.length === 0 || area.groups.includes(g.key)} onChange={() => toggleGroup(g.key)} />
            {`${g.label} (${g.count.toLocaleString("en-US")})`}
          </label>
        ))}
      </fieldset>
      <label title="A location whose accuracy radius is larger than the search radius is left out: it could have been almost anywhere around the area.">
        <input type="checkbox" checked={area.precise} onChange={(e) => change({ precise: e.target.checked })} />
        Leave out locations less precise than the radius
      </label>
      <p className="cellular-area-searched">{searched}</p>
      <p className="cellular-area-result" role="status">
        {result.over ? (
          <>
            {`${OVER_LIMIT_TEXT} `}
            <button type="button" className="link-button" onClick={() => change({ anyway: true })}>
              Map them anyway
            </button>
          </>
        ) : (
          resultText(result.matches)
        )}
      </p>
      <div className="cellular-area-actions">
        <button type="button" onClick={() => void copy()}>
          Copy Summary
        </button>
        <button type="button" title="Map again what was mapped before this search" onClick={props.onPutBack}>
          Put Back What Was Mapped
        </button>
      </div>
      {copied && (
        <p className="cellular-area-copied" role="status">
          {copied}
        </p>
      )}
    </div>,
    parent,
  );
}
