// "LOCATION": a profile's location records as a filtered, sorted, paged table
// with tick boxes, mapped as the ticked rows, every row or one row, saved as
// the profile's location maps, and exported as a CSV.
import { Fragment, lazy, Suspense, useEffect, useMemo, useState } from "react";
import { errorText } from "../../util/errorText";
import { writeCsv } from "../../model/csv";
import { CSV_FILTERS, TextFileSaver } from "../../exports/textFileSaver";
import type { LocationMapPoint, LocationMapSettings, SavedLocationMap } from "../../maps/LocationMapWindow";
import { orderedSources, sourceName } from "../../maps/locationTravel";
import { createProfileMap, OPEN_PROFILE_MAP, readProfileMaps, replaceProfileMap, takeProfileMapRequest, updateProfileMap, type ProfileMapRequest } from "../../maps/savedMaps";
import type { LocationRecord } from "../../model/types";
import { zoneLabel } from "../../model/zones";
import { isCancellation } from "../../shell";
import { compareSortValues } from "../../tables/compare";
import { DateRangeFilter } from "../../tables/DateRangeFilter";
import { boundsSet, boundsTest, daySpan, type DateBounds } from "../../tables/dateBounds";
import { PageBar, usePaging } from "../../tables/PageBar";
import { SortHeader, type SortKind } from "../../tables/SortHeader";
import { useTimeOrder } from "../../tables/timeOrder";
import { ValueFilter } from "../../tables/ValueFilter";
import { valueFilterTest } from "../../tables/valueFilter";
import { DataSetToggles, useHiddenDataSets } from "./DataSetToggles";
import { positionOf } from "../../model/profile/derivedLocations";
import {
  dataSetOf,
  gpsHeightText,
  hasSpeeds,
  LOCATION_EXPORT_NAME,
  locationCsvRows,
  mphText,
  passesFilters,
  ratingClass,
  ratingExplanation,
  RATINGS,
  recordedInText,
  recordTime,
  routeDetail,
  rowKey,
  timeOrdered,
  timeText,
  timeTitle,
  vehicleDetail,
  vehicleWhat,
  type ListedRow,
} from "./locationRecords";
import { pointPicture, usePointPicture } from "./pointPictures";
import { toggled, withGroup } from "../../util/sets";

const LocationMapWindow = lazy(() => import("../../maps/LocationMapWindow"));
const SinglePointMap = lazy(() => import("../../maps/SinglePointMap"));

export const LOCATIONS_TOOL = "locations";

export interface LocationSectionProps {
  records: readonly LocationRecord[];
  provider: string;
  subjectLine?: string;
  zone: string;
  /** For saved maps. */
  profileKey?: string;
  /** Vehicle data: every record listed, searchable, with its event, detail and route. */
  variant?: "vehicle";
}

interface TableFilters {
  ratings?: string[];
  start?: string;
  end?: string;
  maxRadius?: string;
  hiddenSources?: string[];
  search?: string;
}

type ColumnKey = "name" | "source" | "route" | "rating" | "latitude" | "longitude" | "radius" | "speed" | "heading" | "height";
type FilterKey = "name" | "source" | "route" | "rating";
const FILTERED: ReadonlySet<ColumnKey> = new Set(["name", "source", "route", "rating"]);
const NUMERIC: ReadonlySet<ColumnKey> = new Set(["latitude", "longitude", "radius", "speed", "heading", "height"]);

const dash = (v: unknown) => (v === undefined || v === null || v === "" ? "-" : String(v));
const toggledInList = (list: readonly string[], value: string) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);
const stable = (key: string) => key.slice(0, key.lastIndexOf("|"));

export function LocationSection({ records, provider, subjectLine, zone, profileKey, variant }: LocationSectionProps) {
  const vehicle = variant === "vehicle";
  // Rows listed: records with a position (vehicle data: every record).
  const all = useMemo<ListedRow[]>(
    () =>
      records.map((record, index) => ({ record, index, key: rowKey(record, index), time: recordTime(record) })).filter((row) => vehicle || positionOf(row.record) !== undefined),
    [records, vehicle],
  );
  const hasRatings = provider === "mobile_device" && all.some((r) => r.record.rating);
  const speeds = hasSpeeds(all);
  const hasRadii = all.some((r) => (r.record.radiusMeters ?? 0) > 0);
  const sources = useMemo(() => orderedSources(all.map((r) => sourceName(r.record.sourceType))), [all]);
  const googleSources = provider === "google" && sources.length > 1;
  const nameColumn = vehicle ? "What" : all.some((r) => ["photos", "reminders", "calendar"].includes(dataSetOf(r.record))) ? "Name" : "Page Name";

  // data sets
  const { hidden: hiddenNow, setHidden } = useHiddenDataSets();
  const setCounts = useMemo(() => {
    const counts = new Map<string, number>();
    for (const r of all) counts.set(dataSetOf(r.record), (counts.get(dataSetOf(r.record)) ?? 0) + 1);
    return counts;
  }, [all]);

  const spanOf = () =>
    daySpan(
      all.map((r) => r.time),
      zone,
    );

  // filters
  const [table, setTable] = useState<TableFilters>({});
  const bounds: DateBounds = { start: table.start ?? "", end: table.end ?? "" };
  const ratingsTicked = table.ratings ?? RATINGS.map(([r]) => r);
  const maxRadius = table.maxRadius ? Number(table.maxRadius) : null;
  const filters = {
    search: table.search ?? "",
    hiddenSets: hiddenNow,
    ratings: hasRatings ? new Set(ratingsTicked) : null,
    inRange: boundsSet(bounds) ? boundsTest(bounds, zone) : null,
    maxRadius: hasRadii && provider === "google" && maxRadius !== null && Number.isFinite(maxRadius) ? maxRadius : null,
    hiddenSources: googleSources ? new Set(table.hiddenSources ?? []) : null,
  };
  // The column value filters, over the texts the cells show.
  const [columnFilters, setColumnFilters] = useState<Partial<Record<FilterKey, string>>>({});
  const cellText = (r: LocationRecord, key: FilterKey): string =>
    dash(
      key === "name"
        ? vehicle
          ? vehicleWhat(r)
          : nameColumn === "Name"
            ? (r.label ?? r.pageName)
            : (r.pageName ?? r.label)
        : key === "source"
          ? vehicle
            ? vehicleDetail(r)
            : r.sourceType
          : key === "route"
            ? r.routeName
            : r.rating,
    );
  const passingColumns = (rows: readonly ListedRow[], skip?: FilterKey) => {
    const tests = (Object.entries(columnFilters) as [FilterKey, string][])
      .filter(([key, value]) => value && key !== skip)
      .map(([key, value]) => [key, valueFilterTest(value)] as const);
    return tests.length === 0 ? rows : rows.filter((r) => tests.every(([key, test]) => test(cellText(r.record, key))));
  };
  const filterKey = JSON.stringify({ ...table, hidden: [...hiddenNow], columns: columnFilters });

  // order
  const [timeOrder, setTimeOrder] = useTimeOrder("newest");
  const [column, setColumn] = useState<{ key: ColumnKey; ascending: boolean } | null>(null);
  const valueOf = (r: LocationRecord, key: ColumnKey) =>
    key === "name"
      ? vehicle
        ? vehicleWhat(r)
        : (r.pageName ?? r.label)
      : key === "source"
        ? vehicle
          ? vehicleDetail(r)
          : r.sourceType
        : key === "route"
          ? r.routeName
          : key === "rating"
            ? r.rating
            : key === "radius"
              ? r.radiusMeters
              : key === "speed"
                ? r.speedKmh
                : key === "heading"
                  ? r.headingDegrees
                  : key === "height"
                    ? r.gpsHeightMeters
                    : positionOf(r)?.[key];
  const listed = useMemo(() => {
    const kept = passingColumns(all.filter((r) => passesFilters(r.record, filters)));
    if (!column) return timeOrdered(kept, timeOrder === "newest");
    return [...kept].sort((a, b) => compareSortValues(valueOf(a.record, column.key), valueOf(b.record, column.key), column.ascending) || a.index - b.index);
    // The filter key stands for the filters.
  }, [all, filterKey, timeOrder, column, zone]); // eslint-disable-line react-hooks/exhaustive-deps
  const paging = usePaging(listed.length, `${filterKey}|${timeOrder}|${records.length}`);

  // ticks
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const keys = useMemo(() => new Set(all.map((r) => r.key)), [all]);
  useEffect(() => setTicked((t) => new Set([...t].filter((k) => keys.has(k)))), [keys]);
  const listedKeys = new Set(listed.map((r) => r.key));
  const hiddenTicks = [...ticked].filter((k) => !listedKeys.has(k)).length;
  const allTicked = listed.length > 0 && listed.every((r) => ticked.has(r.key));

  // maps
  const [map, setMap] = useState<{ rows: ListedRow[]; saved?: SavedLocationMap; scope: "picked" | "all" } | null>(null);
  const [single, setSingle] = useState<string | null>(null);
  const [openRoutes, setOpenRoutes] = useState<ReadonlySet<string>>(new Set());
  const withPosition = (rows: readonly ListedRow[]) => rows.filter((r) => positionOf(r.record) !== undefined);
  const mapped = useMemo(() => withPosition(listed).sort((a, b) => (a.time ?? Infinity) - (b.time ?? Infinity) || a.index - b.index), [listed]);
  const toPoint = (r: ListedRow): LocationMapPoint => {
    const at = positionOf(r.record)!;
    return {
      key: r.key,
      latitude: at.latitude,
      longitude: at.longitude,
      record: r.record,
      time: r.time,
      timeText: timeText(r.record, zone),
      dataSet: dataSetOf(r.record),
      fields: r.record.calloutFields,
      ...pointPicture(r.key, r.record, at),
    };
  };

  // The map's points are made again only when the map or the zone changes.
  const mapPoints = useMemo(() => (map ? map.rows.map(toPoint) : []), [map, zone]); // eslint-disable-line react-hooks/exhaustive-deps

  const openSaved = (request: ProfileMapRequest) => {
    const saved = readProfileMaps(request.profileKey).find((m) => m.id === request.mapId);
    if (!saved) return;
    const state = (saved.state ?? {}) as { scope?: "picked" | "all"; points?: string[]; settings?: LocationMapSettings; table?: TableFilters };
    const restored = state.table ?? {};
    setTable(restored);
    const kept = all.filter((r) =>
      passesFilters(r.record, {
        ...filters,
        ratings: hasRatings ? new Set(restored.ratings ?? RATINGS.map(([x]) => x)) : null,
        inRange: boundsSet({ start: restored.start ?? "", end: restored.end ?? "" }) ? boundsTest({ start: restored.start ?? "", end: restored.end ?? "" }, zone) : null,
        maxRadius: restored.maxRadius ? Number(restored.maxRadius) : null,
        hiddenSources: googleSources ? new Set(restored.hiddenSources ?? []) : null,
        search: restored.search ?? "",
      }),
    );
    const wanted = new Set(state.points ?? []);
    const rows = withPosition(state.scope === "picked" ? all.filter((r) => wanted.has(stable(r.key))) : kept);
    setMap({ rows, scope: state.scope ?? "all", saved: { id: saved.id, name: saved.name, view: saved.view, settings: state.settings ?? {} } });
  };
  useEffect(() => {
    if (!profileKey) return;
    const pending = takeProfileMapRequest(profileKey, LOCATIONS_TOOL);
    if (pending) openSaved(pending);
    const listener = (e: Event) => {
      const request = (e as CustomEvent<ProfileMapRequest>).detail;
      if (request.profileKey === profileKey && request.tool === LOCATIONS_TOOL && takeProfileMapRequest(profileKey, LOCATIONS_TOOL)) openSaved(request);
    };
    window.addEventListener(OPEN_PROFILE_MAP, listener);
    return () => window.removeEventListener(OPEN_PROFILE_MAP, listener);
  }, [profileKey, all]); // eslint-disable-line react-hooks/exhaustive-deps

  // export
  const [exported, setExported] = useState<string | null>(null);
  const exportCsv = async () => {
    try {
      const text = writeCsv(locationCsvRows(listed, zone, zoneLabel(zone), hasRatings, vehicle), "quoted-lf");
      const path = await TextFileSaver.save(text, LOCATION_EXPORT_NAME, CSV_FILTERS);
      if (path) setExported(`Exported: ${path}`);
    } catch (error) {
      const message = errorText(error);
      if (!isCancellation(message)) setExported(message);
    }
  };

  const singleIndex = single ? mapped.findIndex((r) => r.key === single) : -1;
  const singleRow = singleIndex >= 0 ? mapped[singleIndex] : null;
  const singlePicture = usePointPicture(singleRow?.key ?? null, singleRow?.record);

  if (all.length === 0) return <p className="dialog-note">No location records with a position.</p>;

  const sort = (key: ColumnKey) => setColumn((c) => (c?.key === key ? { key, ascending: !c.ascending } : { key, ascending: true }));
  const header = (label: string, key: ColumnKey) => (
    <SortHeader label={label} kind={(NUMERIC.has(key) ? "number" : "text") as SortKind} active={column?.key === key} ascending={column?.ascending ?? true} onSort={() => sort(key)}>
      {FILTERED.has(key) && (
        <ValueFilter
          label={label}
          filter={columnFilters[key as FilterKey] ?? ""}
          onFilter={(value) => setColumnFilters((held) => ({ ...held, [key]: value }))}
          values={() =>
            passingColumns(
              all.filter((r) => passesFilters(r.record, filters)),
              key as FilterKey,
            ).map((r) => cellText(r.record, key as FilterKey))
          }
        />
      )}
    </SortHeader>
  );

  return (
    <div className="location-section">
      <DataSetToggles counts={setCounts} hidden={hiddenNow} setHidden={setHidden} />
      <div className="location-filters">
        {vehicle && (
          <label>
            Search timeline{" "}
            <input
              type="search"
              placeholder="Place, event, route, or coordinate"
              value={table.search ?? ""}
              onChange={(e) => setTable((t) => ({ ...t, search: e.target.value }))}
            />
          </label>
        )}
        {hasRatings && (
          <div className="location-ratings" role="group" aria-label="Ratings">
            {RATINGS.map(([rating, explanation]) => (
              <label key={rating} title={explanation}>
                <input type="checkbox" checked={ratingsTicked.includes(rating)} onChange={() => setTable((t) => ({ ...t, ratings: toggledInList(ratingsTicked, rating) }))} />
                {rating}
              </label>
            ))}
            <label>
              <input type="checkbox" checked={ratingsTicked.length === 0} onChange={() => setTable((t) => ({ ...t, ratings: [] }))} />
              Unselect All
            </label>
          </div>
        )}
        <DateRangeFilter label="Location dates" bounds={bounds} onBounds={(b) => setTable((t) => ({ ...t, start: b.start, end: b.end }))} spanOf={spanOf} />
        {provider === "google" && hasRadii && (
          <label title="Hide points whose radius is larger than this. Points with no radius stated are kept.">
            Max radius{" "}
            <input
              inputMode="numeric"
              placeholder="Any"
              size={6}
              value={table.maxRadius ?? ""}
              onChange={(e) => setTable((t) => ({ ...t, maxRadius: e.target.value.replace(/\D/g, "") }))}
            />{" "}
            m{" "}
            <button type="button" onClick={() => setTable((t) => ({ ...t, maxRadius: "" }))}>
              Clear
            </button>
          </label>
        )}
        {googleSources && (
          <div role="group" aria-label="Source">
            Source{" "}
            {sources.map((s) => (
              <label key={s}>
                <input
                  type="checkbox"
                  checked={!(table.hiddenSources ?? []).includes(s)}
                  onChange={() => setTable((t) => ({ ...t, hiddenSources: toggledInList(t.hiddenSources ?? [], s) }))}
                />
                {s}
              </label>
            ))}
          </div>
        )}
      </div>
      <div className="location-actions">
        <button type="button" disabled={ticked.size === 0} onClick={() => setMap({ rows: withPosition(all.filter((r) => ticked.has(r.key))), scope: "picked" })}>
          Map Selected
        </button>
        <button
          type="button"
          title="Every location that passes the current filters, on one map"
          disabled={mapped.length === 0}
          onClick={() => setMap({ rows: withPosition(listed), scope: "all" })}
        >
          Map All
        </button>
        <button type="button" disabled={listed.length === 0} onClick={() => void exportCsv()}>
          Export
        </button>
        {exported && <span role="status">{exported}</span>}
      </div>
      {hiddenTicks > 0 && (
        <p className="dialog-note" role="status">
          {`${hiddenTicks} ticked ${hiddenTicks === 1 ? "row is" : "rows are"} hidden by the filters `}
          <button type="button" title="Map Selected maps these as well as the ticked rows shown" onClick={() => setTicked(new Set())}>
            Clear all ticks
          </button>
        </p>
      )}
      <PageBar paging={paging} label="Location pages" manual />
      {listed.length === 0 ? (
        <p className="dialog-note">No location records pass these filters.</p>
      ) : (
        <table className="record-table location-table">
          <thead>
            <tr>
              <th scope="col">
                <input
                  type="checkbox"
                  aria-label={allTicked ? `Deselect all ${listed.length} mapped locations` : `Select all ${listed.length} mapped locations`}
                  title={allTicked ? `Deselect all ${listed.length} mapped locations` : `Select all ${listed.length} mapped locations`}
                  checked={allTicked}
                  onChange={() =>
                    setTicked((t) =>
                      withGroup(
                        t,
                        listed.map((r) => r.key),
                        !allTicked,
                      ),
                    )
                  }
                />
              </th>
              <th scope="col" aria-sort={column ? "none" : timeOrder === "newest" ? "descending" : "ascending"}>
                <button
                  type="button"
                  className="sort-button"
                  title={timeOrder === "newest" ? "Newest first. Click to list the oldest first." : "Oldest first. Click to list the newest first."}
                  onClick={() => {
                    if (column) setColumn(null);
                    else setTimeOrder(timeOrder === "newest" ? "oldest" : "newest");
                  }}
                >
                  Date/Time
                </button>
              </th>
              {header(nameColumn, "name")}
              {header(vehicle ? "Place / Detail" : "Source", "source")}
              {vehicle && header(speeds ? "Trip" : "Route", "route")}
              {speeds && header("Speed", "speed")}
              {speeds && header("Heading", "heading")}
              {speeds && header("GPS Height", "height")}
              {speeds && header("Radius", "radius")}
              {hasRatings && header("Rating", "rating")}
              {header("Latitude", "latitude")}
              {header("Longitude", "longitude")}
              {!speeds && !vehicle && header("Radius", "radius")}
              <th scope="col">Map</th>
            </tr>
          </thead>
          <tbody>
            {paging.slice(listed).map((row) => {
              const r = row.record;
              const at = positionOf(r);
              const routeOpen = vehicle && r.routeRecord !== undefined && openRoutes.has(row.key);
              const columns = 7 + (vehicle ? 1 : 0) + (speeds ? 4 : 0) + (hasRatings ? 1 : 0) + (!speeds && !vehicle ? 1 : 0);
              return (
                <Fragment key={row.key}>
                  <tr data-row-key={row.key}>
                    <td>
                      <input type="checkbox" aria-label="Map this location" checked={ticked.has(row.key)} onChange={() => setTicked((t) => toggled(t, row.key))} />
                    </td>
                    <td title={timeTitle(r) || undefined}>{dash(timeText(r, zone))}</td>
                    {vehicle ? (
                      <td>
                        {r.routeRecord !== undefined && (
                          <button
                            type="button"
                            className="route-toggle"
                            aria-expanded={routeOpen}
                            aria-label={routeOpen ? "Close the route detail" : "Open the route detail"}
                            onClick={() => setOpenRoutes((open) => toggled(open, row.key))}
                          >
                            {routeOpen ? "−" : "+"}
                          </button>
                        )}
                        {dash(vehicleWhat(r))}
                      </td>
                    ) : (
                      <td>
                        {dash(nameColumn === "Name" ? (r.label ?? r.pageName) : (r.pageName ?? r.label))}
                        {r.pageId && <PageIdButton id={r.pageId} />}
                      </td>
                    )}
                    {vehicle ? <td title={recordedInText(r) ? `Recorded in ${recordedInText(r)}.` : undefined}>{dash(vehicleDetail(r))}</td> : <td>{dash(r.sourceType)}</td>}
                    {vehicle && <td>{dash(r.routeName)}</td>}
                    {speeds && <td>{r.speedKmh === undefined ? "-" : `${mphText(r.speedKmh)} mph`}</td>}
                    {speeds && <td>{r.headingDegrees === undefined ? "-" : `${r.headingDegrees}°`}</td>}
                    {speeds && <td title="Height above the GPS ellipsoid, not above sea level">{r.gpsHeightMeters === undefined ? "-" : gpsHeightText(r.gpsHeightMeters)}</td>}
                    {speeds && <td>{r.radiusMeters !== undefined && r.radiusMeters > 0 ? `${r.radiusMeters} m` : "-"}</td>}
                    {hasRatings && (
                      <td>
                        {r.rating ? (
                          <span className={ratingClass(r.rating)} title={ratingExplanation(r)}>
                            {r.rating}
                          </span>
                        ) : (
                          "-"
                        )}
                      </td>
                    )}
                    <td>{dash(at?.latitude)}</td>
                    <td>{dash(at?.longitude)}</td>
                    {!speeds && !vehicle && <td>{r.radiusMeters !== undefined && r.radiusMeters > 0 ? `${r.radiusMeters} m` : "-"}</td>}
                    <td>
                      <button type="button" disabled={!at} title={at ? undefined : "This record has no position"} onClick={() => setSingle(row.key)}>
                        Map It
                      </button>
                    </td>
                  </tr>
                  {routeOpen && <RouteDetailRow route={r.routeRecord!} zone={zone} columns={columns} />}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      )}
      {paging.pages > 1 && <PageBar paging={paging} label="Location pages, below the table" manual />}
      <Suspense fallback={null}>
        {map && (
          <LocationMapWindow
            points={mapPoints}
            subjectLine={subjectLine}
            ratings={hasRatings}
            googleFilters={provider === "google"}
            saved={map.saved}
            takenNames={profileKey ? readProfileMaps(profileKey).map((m) => m.name) : undefined}
            onSave={
              profileKey
                ? (name, view, settings) => {
                    const state = {
                      scope: map.scope,
                      points: map.scope === "picked" ? map.rows.map((r) => stable(r.key)) : undefined,
                      settings,
                      table,
                    };
                    const same = readProfileMaps(profileKey).find((m) => m.name.toLowerCase() === name.toLowerCase());
                    const stored = same ? replaceProfileMap(profileKey, same.id, name, view, state) : createProfileMap(profileKey, LOCATIONS_TOOL, name, view, state);
                    return stored ? { id: stored.id, name: stored.name, view: stored.view, settings } : undefined;
                  }
                : undefined
            }
            onUpdate={
              profileKey && map.saved
                ? (view, settings) =>
                    updateProfileMap(profileKey, map.saved!.id, view, {
                      scope: map.scope,
                      points: map.scope === "picked" ? map.rows.map((r) => stable(r.key)) : undefined,
                      settings,
                      table,
                    })
                : undefined
            }
            onClose={() => setMap(null)}
          />
        )}
        {singleRow && (
          <SinglePointMap
            latitude={positionOf(singleRow.record)!.latitude}
            longitude={positionOf(singleRow.record)!.longitude}
            radiusMeters={singleRow.record.radiusMeters}
            subjectLine={subjectLine}
            label={singleRow.record.label}
            timeText={timeText(singleRow.record, zone)}
            source={singleRow.record.sourceType}
            database={[singleRow.record.sourceDb, singleRow.record.sourceTable].filter(Boolean).join(" > ") || undefined}
            fileName={dataSetOf(singleRow.record) === "photos" ? (singleRow.record.label ?? "").replace(/^Photo: /, "") : undefined}
            {...singlePicture}
            onPrevious={() => setSingle(mapped[singleIndex - 1]?.key ?? single)}
            onNext={() => setSingle(mapped[singleIndex + 1]?.key ?? single)}
            previousDisabled={singleIndex <= 0}
            nextDisabled={singleIndex >= mapped.length - 1}
            onClose={() => setSingle(null)}
          />
        )}
      </Suspense>
    </div>
  );
}

function RouteDetailRow({ route, zone, columns }: { route: Record<string, unknown>; zone: string; columns: number }) {
  const detail = routeDetail(route, zone);
  return (
    <tr className="route-detail">
      <td colSpan={columns}>
        <dl>
          {detail.fields.map(([label, value]) => (
            <Fragment key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </Fragment>
          ))}
        </dl>
        {detail.points.length > 0 && (
          <div className="route-points">
            {detail.points.map((point) => (
              <div key={point}>{point}</div>
            ))}
          </div>
        )}
        <p className="dialog-note">{detail.count}</p>
      </td>
    </tr>
  );
}

function PageIdButton({ id }: { id: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1400);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button
      type="button"
      className="page-id-button"
      title={`Page ID: ${id}. Click to copy.`}
      onClick={() =>
        void navigator.clipboard.writeText(id).then(
          () => setCopied(true),
          (error) => window.alert(errorText(error)),
        )
      }
    >
      {copied ? "Copied" : `ID: ${id}`}
    </button>
  );
}
