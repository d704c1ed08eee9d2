// "{SOURCE} DATA": a plate reader's reads with plate and partial-plate search,
// the CSV for the outside mapping tool, and the reads on maps with their pictures.
import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { ExportResultDialog, type ExportResult } from "../../ui/dialogs/ExportStatus";
import { NoticeDialog, type Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { notInThisVersion } from "../../util/notBuilt";
import { CSV_FILTERS, TextFileSaver } from "../../exports/textFileSaver";
import type { LocationMapPoint } from "../../maps/LocationMapWindow";
import { READ_PICTURES_AT_ONCE } from "../../maps/locationPictures";
import { formatInstantInZone } from "../../model/zones";
import { isCancellation } from "../../shell";
import { compareSortValues } from "../../tables/compare";
import { DateRangeFilter } from "../../tables/DateRangeFilter";
import { boundsSet, boundsTest, daySpan, type DateBounds } from "../../tables/dateBounds";
import { PageBar, usePaging } from "../../tables/PageBar";
import { SortHeader } from "../../tables/SortHeader";
import { parseReturnTime } from "../../model/returnTime";
import { mappedRead, partialPlateMatcher, plateContains, plateCsv, plateFileName, plateForm, READ_MAGENTA, readNumber, type PlateMatch, type PlateRead } from "./plateReads";
import { pointPicture, usePointPicture } from "./pointPictures";
import { toggled, withGroup } from "../../util/sets";

const LocationMapWindow = lazy(() => import("../../maps/LocationMapWindow"));
const SinglePointMap = lazy(() => import("../../maps/SinglePointMap"));
const PlateReadsMap = lazy(() => import("./PlateReadsMap"));

export interface PlateReadsSectionProps {
  reads: readonly PlateRead[];
  source?: string;
  subjectLine?: string;
  zone: string;
}

const text = (v: unknown) => (typeof v === "string" ? v.trim() : typeof v === "number" ? String(v) : "");
const vehicle = (r: PlateRead) => [r.color, r.make, r.body].map(text).filter(Boolean).join(" ");

interface Row {
  read: PlateRead;
  index: number;
  key: string;
  time: number | null;
  match: PlateMatch | null;
}

type Column = "plate" | "state" | "camera" | "network" | "vehicle" | "latitude" | "longitude";
const COLUMN_VALUE: Record<Column, (r: PlateRead) => string | number | undefined> = {
  plate: (r) => text(r.plate),
  state: (r) => text(r.state),
  camera: (r) => text(r.capture_camera),
  network: (r) => text(r.capture_network),
  vehicle,
  latitude: (r) => readNumber(r.latitude),
  longitude: (r) => readNumber(r.longitude),
};

/** What a callout says in place of a picture the return names but does not hold. */
export function PlateReadsSection({ reads, source = "Flock", subjectLine, zone }: PlateReadsSectionProps) {
  const [plate, setPlate] = useState("");
  const [partial, setPartial] = useState("");
  const [bounds, setBounds] = useState<DateBounds>({ start: "", end: "" });
  const [column, setColumn] = useState<{ key: Column; ascending: boolean } | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  // The points are made once when a map opens: a map starts again when its reads change.
  const [map, setMap] = useState<{ points: LocationMapPoint[]; title: string; all: boolean } | null>(null);
  const [single, setSingle] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [exportResult, setExportResult] = useState<ExportResult | null>(null);

  const rows = useMemo<Row[]>(
    () =>
      reads.map((read, index) => {
        const ms = parseReturnTime(read.capture_datetime_utc ?? read.capture_datetime_raw);
        return { read, index, key: `${text(read.id) || index}|${index}`, time: Number.isNaN(ms) ? null : ms, match: null };
      }),
    [reads],
  );
  const spanOf = () =>
    daySpan(
      rows.map((r) => r.time),
      zone,
    );
  const plates = useMemo(() => new Set(rows.map((r) => plateForm(r.read.plate)).filter(Boolean)), [rows]);
  const matcher = useMemo(() => (plateForm(partial) ? partialPlateMatcher(partial) : null), [partial]);
  const listed = useMemo(() => {
    const inRange = boundsSet(bounds) ? boundsTest(bounds, zone) : null;
    const kept: Row[] = [];
    for (const row of rows) {
      if (plate && !plateContains(row.read.plate, plate)) continue;
      const match = matcher ? matcher(text(row.read.plate)) : null;
      if (matcher && !match) continue;
      if (inRange && (row.time === null || !inRange(row.time))) continue;
      kept.push({ ...row, match });
    }
    const byTime = (a: Row, b: Row) => (a.time ?? Infinity) - (b.time ?? Infinity) || a.index - b.index;
    if (column) return kept.sort((a, b) => compareSortValues(COLUMN_VALUE[column.key](a.read), COLUMN_VALUE[column.key](b.read), column.ascending) || a.index - b.index);
    return kept.sort((a, b) => (a.match && b.match ? a.match.rank - b.match.rank : 0) || byTime(a, b));
  }, [rows, plate, matcher, bounds, zone, column]);
  const paging = usePaging(listed.length, `${plate}|${partial}|${bounds.start}|${bounds.end}|${column?.key}|${column?.ascending}`);
  const mapped = listed.filter((r) => mappedRead(r.read));
  const searching = plate !== "" || matcher !== null;
  const listedPlates = new Set(listed.map((r) => plateForm(r.read.plate)).filter(Boolean)).size;
  const allTicked = mapped.length > 0 && mapped.every((r) => ticked.has(r.key));
  useEffect(() => setTicked(new Set()), [reads]);

  const timeText = (row: Row) => (row.time === null ? text(row.read.capture_datetime_raw) || "-" : formatInstantInZone(row.time, zone));
  const toPoint = (row: Row): LocationMapPoint => ({
    key: row.key,
    latitude: readNumber(row.read.latitude)!,
    longitude: readNumber(row.read.longitude)!,
    record: { label: text(row.read.plate) || `${source} capture`, sourceType: `${source} read` },
    time: row.time,
    timeText: timeText(row),
    dataSet: "flock",
    ...pointPicture(row.key, { flockRead: row.read }, { latitude: readNumber(row.read.latitude)!, longitude: readNumber(row.read.longitude)! }),
  });

  const exportCsv = async () => {
    if (mapped.length === 0) {
      setNotice({ title: "Unable to Export", message: "None of the listed reads has a position, so there is nothing to map." });
      return;
    }
    try {
      const path = await TextFileSaver.save(plateCsv(mapped.map((r) => r.read)), plateFileName(mapped.map((r) => r.read)), CSV_FILTERS);
      if (path) setExportResult({ title: "Export Complete", message: `${mapped.length} mapped reads exported for the mapping tool.`, path, isError: false });
    } catch (error) {
      const message = errorText(error);
      if (!isCancellation(message)) setExportResult({ title: "Export Failed", message, isError: true });
    }
  };

  // The single read, stepping through the listed mapped reads oldest first.
  const stepping = useMemo(() => [...mapped].sort((a, b) => (a.time ?? Infinity) - (b.time ?? Infinity) || a.index - b.index), [mapped]);
  const at = single ? stepping.findIndex((r) => r.key === single) : -1;
  const singleRow = at >= 0 ? stepping[at] : null;
  const singlePicture = usePointPicture(singleRow?.key ?? null, singleRow ? { flockRead: singleRow.read } : undefined);

  const sort = (key: Column) => setColumn((c) => (c?.key === key ? { key, ascending: !c.ascending } : { key, ascending: true }));
  const head = (label: string, key: Column, title?: string) => (
    <SortHeader
      label={label}
      kind={key === "latitude" || key === "longitude" ? "number" : "text"}
      active={column?.key === key}
      ascending={column?.ascending ?? true}
      onSort={() => sort(key)}
      inactiveTitle={title}
    />
  );

  return (
    <div className="plate-reads">
      <div className="plate-reads-search">
        {plates.size > 1 && (
          <>
            <label title="A plate, or any part of it, as typed">
              Plate <input value={plate} placeholder="Plate or part of it" onChange={(e) => setPlate(e.target.value)} />
            </label>
            <label title="What was given of a plate, JFN say: plates holding it; then J, F and N in order with numbers between; then two of the three, one missing or misread. Strongest matches first.">
              Partial Plate <input value={partial} placeholder="e.g. JFN" onChange={(e) => setPartial(e.target.value)} />
            </label>
          </>
        )}
        <span role="status">
          {searching ? `${listed.length} ${listed.length === 1 ? "read" : "reads"} of ${listedPlates} ${listedPlates === 1 ? "plate" : "plates"} match` : `${plates.size} plates`}
        </span>
        {reads.length > 10 && <DateRangeFilter label="Read dates" bounds={bounds} onBounds={setBounds} spanOf={spanOf} />}
      </div>
      <div className="plate-reads-actions">
        <button type="button" onClick={() => void exportCsv()}>
          Export CSV
        </button>
        <button
          type="button"
          disabled={ticked.size === 0}
          onClick={() =>
            setMap({
              points: stepping.filter((r) => ticked.has(r.key)).map((r) => ({ ...toPoint(r), color: READ_MAGENTA })),
              title: text(stepping.find((r) => ticked.has(r.key))?.read.plate) || `${source} selected`,
              all: false,
            })
          }
        >
          Map Selected
        </button>
        <button
          type="button"
          disabled={mapped.length === 0}
          onClick={() => setMap({ points: stepping.map(toPoint), title: text(stepping[0]?.read.plate) || `${source} captures`, all: true })}
        >
          Map All
        </button>
        <button type="button" disabled title={notInThisVersion("Find Places")}>
          Find Places
        </button>
      </div>
      <PageBar paging={paging} label="Read pages" />
      {listed.length === 0 ? (
        <p className="dialog-note">{searching ? "No plate matches." : "No reads in these dates."}</p>
      ) : (
        <table className="record-table plate-reads-table">
          <thead>
            <tr>
              <th scope="col">
                <input
                  type="checkbox"
                  aria-label={allTicked ? `Deselect all ${mapped.length} mapped captures` : `Select all ${mapped.length} mapped captures`}
                  checked={allTicked}
                  onChange={() =>
                    setTicked((t) =>
                      withGroup(
                        t,
                        mapped.map((r) => r.key),
                        !allTicked,
                      ),
                    )
                  }
                />
              </th>
              <th scope="col">
                <button type="button" className="sort-button" onClick={() => setColumn(null)} title="Oldest first, strongest plate matches first while searching">
                  Date/Time
                </button>
              </th>
              {head("Plate", "plate")}
              {head("State", "state", "The reader's guess at the plate's state, read by read")}
              {head("Camera", "camera")}
              {head("Network", "network")}
              {head("Vehicle", "vehicle")}
              {head("Latitude", "latitude")}
              {head("Longitude", "longitude")}
              <th scope="col">Map</th>
            </tr>
          </thead>
          <tbody>
            {paging.slice(listed).map((row) => {
              const r = row.read;
              const lat = readNumber(r.latitude);
              const lon = readNumber(r.longitude);
              const where = `${text(r.latitude)}, ${text(r.longitude)}${text(r.location_source) ? ` (${text(r.location_source)})` : ""}`;
              return (
                <tr key={row.key}>
                  <td>
                    {mappedRead(r) && <input type="checkbox" aria-label="Map this read" checked={ticked.has(row.key)} onChange={() => setTicked((t) => toggled(t, row.key))} />}
                  </td>
                  <td>{timeText(row)}</td>
                  <td>
                    {text(r.plate) || "-"}
                    {row.match && <span className="plate-match">{` ${row.match.label}`}</span>}
                  </td>
                  <td>{text(r.state) || "-"}</td>
                  <td>{text(r.capture_camera) || "-"}</td>
                  <td>{text(r.capture_network) || "-"}</td>
                  <td>{vehicle(r) || "-"}</td>
                  <td title={where}>{lat === undefined ? "-" : lat.toFixed(4)}</td>
                  <td title={where}>{lon === undefined ? "-" : lon.toFixed(4)}</td>
                  <td>
                    {mappedRead(r) && (
                      <button type="button" onClick={() => setSingle(row.key)}>
                        Map It
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {paging.pages > 1 && <PageBar paging={paging} label="Read pages, below the table" />}
      <Suspense fallback={null}>
        {map && !map.all && (
          <LocationMapWindow
            points={map.points}
            title={map.title}
            subjectLine={subjectLine}
            timeSpanSummary
            removable
            picturesAtOnce={READ_PICTURES_AT_ONCE}
            screenshotMessage={`Selected ${source} map screenshot saved successfully.`}
            onClose={() => setMap(null)}
          />
        )}
        {map?.all && <PlateReadsMap points={map.points} source={source} title={map.title} subjectLine={subjectLine} zone={zone} onClose={() => setMap(null)} />}
        {singleRow && (
          <SinglePointMap
            latitude={readNumber(singleRow.read.latitude)!}
            longitude={readNumber(singleRow.read.longitude)!}
            title={text(singleRow.read.plate) || `${source} capture`}
            subjectLine={subjectLine}
            label={text(singleRow.read.capture_camera) || text(singleRow.read.capture_network) || text(singleRow.read.plate)}
            timeText={timeText(singleRow)}
            {...singlePicture}
            onPrevious={() => setSingle(stepping[at - 1]?.key ?? single)}
            onNext={() => setSingle(stepping[at + 1]?.key ?? single)}
            previousDisabled={at <= 0}
            nextDisabled={at >= stepping.length - 1}
            onClose={() => setSingle(null)}
          />
        )}
      </Suspense>
      {notice && <NoticeDialog notice={notice} onClose={() => setNotice(null)} />}
      {exportResult && <ExportResultDialog result={exportResult} onChange={setExportResult} />}
    </div>
  );
}
