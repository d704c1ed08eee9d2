// The records table under the cellular map: every record of the numbers
// shown, one row each, drawn only where it can be seen, with its toolbar,
// column filters, sorting, ticks that map records, handovers to pick from and
// the way into the exports. The window owns the rows, the filters and what is
// mapped; the table owns how it is sorted, sized and scrolled.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { writeSetting } from "../../storage/settings";
import { otherFromDetail } from "../model/tollPairing";
import { towerListValue } from "../model/cellPlacement";
import { RATINGS } from "../../profiles/sections/locationRecords";
import {
  carrierText,
  cautionOf,
  durationText,
  durationWords,
  flowOnTheMinute,
  hasEstimate,
  KIND_LABELS,
  mapBasisText,
  mappable,
  mappableByDefault,
  cellsNotFound,
  normaliseNumber,
  notMappedEligible,
  roamingExplanation,
  splitFeatures,
  unplacedReason,
  type Handovers,
} from "../model/cellularRecords";
import { recordCarrier } from "../model/cellularBase";
import { rowsToMapAll, type MapRow } from "../model/mapRecords";
import {
  applyFilters,
  cellPicked,
  cellText,
  COL,
  FILTER_KINDS,
  FILTER_TEXTS,
  filterChoices,
  handoverLines,
  LEAST_WIDTH,
  measureWidths,
  OVERSCAN,
  ROW_HEIGHT,
  shownColumns,
  sortRows,
  TABLE_HEIGHT,
  TABLE_HEIGHT_KEY,
  togglePick,
  type CellContext,
  type ColumnFilters,
  type FilterKind,
  type TableColumn,
} from "./cellularTable";
import { FilterPanel } from "./TableFilterPanel";
import { RecordExportDialog, SelectionBar } from "./RecordExportDialog";
import type { RecordExportOptions } from "./recordExports";
import { dateTimeParts, safeColor } from "../model/recordValues";
import "./cellularTable.css";
import { PeriodFields } from "../../ui/DateField";

const KIND_BUTTONS: ReadonlyArray<[string, string, string?]> = [
  ["voice", "Voice"],
  ["data", "Data"],
  ["sms", "SMS"],
  ["mms", "MMS"],
  ["ta", "Timing Advance"],
];

export interface CellularTableProps {
  open: boolean;
  onToggle: () => void;
  height: number;
  onHeight: (height: number) => void;
  /** The rows before the column filters, whose choices they offer. */
  rows: readonly MapRow[];
  /** The rows the column filters leave: the table's records. */
  listed: readonly MapRow[];
  filters: ColumnFilters;
  onFilters: (filters: ColumnFilters) => void;
  towers: { byRecord: ReadonlyMap<string, readonly number[]>; byCell: ReadonlyMap<string, number> };
  mapped: ReadonlySet<string>;
  noAzimuthCells: readonly string[];
  handovers: Handovers;
  picks: ReadonlyMap<string, readonly number[]>;
  onPicks: (key: string, picks: number[]) => void;
  kinds: readonly string[];
  onKinds: (kinds: string[]) => void;
  /** The button of the precision-location records, when there are any. */
  locations?: { label: string; title: string };
  showIms: boolean;
  onShowIms: (on: boolean) => void;
  mappableOnly: boolean;
  onMappableOnly: (on: boolean) => void;
  hideTa0: boolean;
  onHideTa0: (on: boolean) => void;
  period: { from: string; to: string };
  onPeriod: (period: { from: string; to: string }) => void;
  /** The first and last record's times, which bound the Start and End fields. */
  span?: { min: string; max: string };
  durationStyle: "mmss" | "seconds";
  formatTime: (iso: string) => string;
  zone: { value: string; options: Array<{ value: string; label: string }>; onChange: (zone: string) => void };
  names: Readonly<Record<string, string>>;
  /** Colours of numbers: the names' colours and the targets' map colours. */
  nameColors: Readonly<Record<string, string>>;
  onTick: (key: string, on: boolean) => void;
  onMapRows: (rows: readonly MapRow[]) => void;
  onUnmap: (keys: readonly string[]) => void;
  onClear: () => void;
  /** "Summarize Mapped": the Communication Summary of the period the mapped records span; disabled with nothing mapped. */
  onSummarizeMapped?: () => void;
  onFocus: (row: MapRow) => void;
  /** The records whose carrier's estimates are ticked, to map or take off the map; a click on one maps it and goes there. */
  estimates: ReadonlySet<string>;
  onEstimates: (keys: readonly string[], on: boolean) => void;
  onEstimateFocus: (row: MapRow) => void;
  /** A row's right-click menu, opened where the pointer is. */
  onRowMenu?: (row: MapRow, at: { x: number; y: number }) => void;
  /** A message of the window's, or of the table's own work (exports). */
  notice: string;
  /** Why the table lists fewer records than its filters leave, while that lasts. */
  listNotice?: string;
  onNotice: (text: string) => void;
  loading: string;
  error: string;
  empty: string;
}

/** One drawn line: a record, one of its cells, or one detail of a point. */
type Line = { kind: "record"; row: MapRow } | { kind: "cell"; row: MapRow; index: number } | { kind: "detail"; row: MapRow; label: string; value: string };

const plural = (n: number, word: string) => `${n.toLocaleString()} ${word}${n === 1 ? "" : "s"}`;

/** A canvas measure in the table's own font, or none where the page has no canvas. */
function canvasMeasure(element: HTMLElement | null): ((text: string, bold: boolean) => number) | null {
  if (!element) return null;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = document.createElement("canvas").getContext("2d");
  } catch {
    return null;
  }
  if (!context) return null;
  const style = getComputedStyle(element);
  const font = `${style.fontSize || "13px"} ${style.fontFamily || "sans-serif"}`;
  return (text, bold) => {
    context!.font = bold ? `bold ${font}` : font;
    return context!.measureText(text).width;
  };
}

function useVisibleRange(count: number, scroller: React.RefObject<HTMLDivElement | null>) {
  const [view, setView] = useState({ top: 0, height: 0 });
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    let frame = 0;
    const read = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setView({ top: element.scrollTop, height: element.clientHeight }));
    };
    setView({ top: element.scrollTop, height: element.clientHeight });
    element.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(read);
    observer?.observe(element);
    return () => {
      cancelAnimationFrame(frame);
      element.removeEventListener("scroll", read);
      observer?.disconnect();
    };
  }, [scroller]);
  const seen = Math.ceil((view.height || ROW_HEIGHT * 10) / ROW_HEIGHT);
  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.floor(view.top / ROW_HEIGHT) + seen + OVERSCAN);
  return { first, last };
}

export function CellularTable(props: CellularTableProps) {
  const { rows, listed, mapped, towers } = props;
  const [sort, setSort] = useState<{ id: number; descending: boolean } | null>(null);
  const [notFoundOnly, setNotFoundOnly] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [openFilter, setOpenFilter] = useState<{ kind: FilterKind; left: number; top: number; bottom: number } | null>(null);
  const [selecting, setSelecting] = useState<ReadonlySet<string> | null>(null);
  const [exporting, setExporting] = useState(false);
  const [resized, setResized] = useState<ReadonlyMap<number, number>>(new Map());
  const scroller = useRef<HTMLDivElement>(null);
  const section = useRef<HTMLElement>(null);

  const names = useMemo(() => new Map(Object.entries(props.names)), [props.names]);
  const ctx: CellContext = useMemo(
    () => ({ formatTime: props.formatTime, durationStyle: props.durationStyle, names, nameRecord: props.names, towers: towers.byRecord }),
    [props.formatTime, props.durationStyle, names, props.names, towers.byRecord],
  );

  const notFound = useMemo(() => listed.filter((r) => cellsNotFound(r.person, r.event).length > 0), [listed]);
  const shown = notFoundOnly && notFound.length > 0 ? notFound : listed;
  const sorted = useMemo(() => (sort ? sortRows(shown, sort.id, sort.descending, ctx) : shown), [shown, sort, ctx]);
  const columns = useMemo(() => shownColumns(rows, props.filters.charging !== undefined), [rows, props.filters.charging]);

  const choices = useMemo(() => {
    const out: Partial<Record<FilterKind, ReturnType<typeof filterChoices>>> = {};
    for (const kind of FILTER_KINDS) out[kind] = filterChoices(kind, applyFilters(rows, props.filters, kind), names);
    return out as Record<FilterKind, ReturnType<typeof filterChoices>>;
  }, [rows, props.filters, names]);
  const filterOffered = (kind: FilterKind) => kind === "other" || (kind === "charging" ? columns.some((c) => c.id === COL.charging) : choices.precision.length >= 2);

  // Widths from the table's font once it shows, again when the rows or columns change.
  const [measured, setMeasured] = useState<ReadonlyMap<number, number>>(new Map());
  useLayoutEffect(() => {
    if (!props.open) return;
    setMeasured(measureWidths(rows, columns, ctx, canvasMeasure(section.current)));
    // Widths follow the rows and columns, not each change of what is mapped.
  }, [props.open, rows, columns]); // eslint-disable-line react-hooks/exhaustive-deps
  const widthOf = (id: number) => resized.get(id) ?? measured.get(id) ?? 110;

  const lines = useMemo(() => {
    const out: Line[] = [];
    for (const row of sorted) {
      out.push({ kind: "record", row });
      if (!expanded.has(row.key)) continue;
      if (row.event.kind === "point") for (const d of pointDetails(row)) out.push({ kind: "detail", row, ...d });
      else (row.event.cells ?? []).forEach((_, index) => out.push({ kind: "cell", row, index }));
    }
    return out;
  }, [sorted, expanded]);
  const { first, last } = useVisibleRange(lines.length, scroller);

  // Counted once per change of the rows or of what is mapped, not at each frame of a scroll.
  const defaultKeys = useMemo(() => rowsToMapAll(sorted), [sorted]);
  const cautions = useMemo(() => sorted.filter((r) => mappable(r.person, r.event) && !mappableByDefault(r.person, r.event)).length, [sorted]);
  const { mappedOfDefault, mappedInTable } = useMemo(
    () => ({ mappedOfDefault: defaultKeys.filter((k) => mapped.has(k)).length, mappedInTable: sorted.filter((r) => mapped.has(r.key)).length }),
    [defaultKeys, sorted, mapped],
  );

  const estimateKeys = useMemo(() => sorted.filter((r) => hasEstimate(r.event)).map((r) => r.key), [sorted]);
  const estimatesShown = useMemo(() => estimateKeys.filter((k) => props.estimates.has(k)).length, [estimateKeys, props.estimates]);

  const exportOptions: RecordExportOptions = {
    zone: props.zone.value,
    formatTime: props.formatTime,
    durationStyle: props.durationStyle,
    names: props.names,
    nameColors: props.nameColors,
    towers: towers.byRecord,
  };

  const header = (column: TableColumn): ReactNode => {
    if (column.id === COL.tick) {
      if (selecting) return <span className="cellular-export-tick-head">Export</span>;
      const all = defaultKeys.length > 0 && mappedOfDefault === defaultKeys.length;
      return (
        <HeaderTick
          checked={all}
          mixed={mappedOfDefault > 0 && !all}
          disabled={defaultKeys.length === 0}
          title={
            all
              ? "Take every record in the table off the map"
              : `Map every record in the table (${defaultKeys.length.toLocaleString()} can be mapped)${cautions > 0 ? `; ${cautions.toLocaleString()} to use with caution are left for you to tick` : ""}`
          }
          onChange={() => (all ? props.onUnmap(defaultKeys) : props.onMapRows(sorted))}
        />
      );
    }
    const sortedHere = sort?.id === column.id;
    const estimateTick = column.id === COL.precision && estimateKeys.length > 0 && (
      <HeaderTick
        label="Map every estimate in the table"
        checked={estimatesShown === estimateKeys.length}
        mixed={estimatesShown > 0 && estimatesShown < estimateKeys.length}
        disabled={false}
        title={estimatesShown === estimateKeys.length ? "Take every estimate in the table off the map" : "Map every estimate in the table"}
        onChange={() => props.onEstimates(estimateKeys, estimatesShown < estimateKeys.length)}
      />
    );
    const filterKind = FILTER_KINDS.find((k) => FILTER_TEXTS[k].column === column.id && filterOffered(k));
    return (
      <>
        {estimateTick}
        <button
          type="button"
          className="cellular-sort"
          title={column.title ?? (sortedHere ? "Click to sort the other way" : "Click to sort by this column")}
          onClick={() => setSort((s) => (s?.id === column.id ? { id: column.id, descending: !s.descending } : { id: column.id, descending: false }))}
        >
          {column.header}
          {sortedHere && <span aria-hidden="true">{sort!.descending ? " ▼" : " ▲"}</span>}
        </button>
        {filterKind && (
          <button
            type="button"
            className={`cellular-funnel${props.filters[filterKind] ? " active" : ""}`}
            aria-label={`Filter ${FILTER_TEXTS[filterKind].name}`}
            title={`Filter by ${FILTER_TEXTS[filterKind].name}`}
            onClick={(event) => {
              const box = event.currentTarget.getBoundingClientRect();
              setOpenFilter({ kind: filterKind, left: Math.min(box.left, window.innerWidth - 320), top: box.top, bottom: box.bottom });
            }}
          >
            ⏷
          </button>
        )}
        <span
          className="cellular-col-grip"
          title="Drag to widen or narrow; double-click to fit"
          onDoubleClick={() => setResized((r) => new Map([...r].filter(([id]) => id !== column.id)))}
          onPointerDown={(event) => {
            event.preventDefault();
            const startX = event.clientX;
            const startWidth = widthOf(column.id);
            const move = (e: PointerEvent) => setResized((r) => new Map(r).set(column.id, Math.max(LEAST_WIDTH, startWidth + e.clientX - startX)));
            const up = () => {
              window.removeEventListener("pointermove", move);
              window.removeEventListener("pointerup", up);
            };
            window.addEventListener("pointermove", move);
            window.addEventListener("pointerup", up);
          }}
        />
      </>
    );
  };

  const chips = FILTER_KINDS.filter((k) => props.filters[k]).map((kind) => {
    const total = choices[kind].length;
    const picked = choices[kind].filter((c) => props.filters[kind]!.has(c.key)).length;
    return (
      <button key={kind} type="button" className="cellular-filter-chip" title="Clear this filter" onClick={() => props.onFilters({ ...props.filters, [kind]: undefined })}>
        {`${FILTER_TEXTS[kind].name}: ${picked} of ${total} ✕`}
      </button>
    );
  });

  const startResize = (event: React.PointerEvent) => {
    event.preventDefault();
    const startY = event.clientY;
    const startHeight = props.height;
    let height = startHeight;
    const most = () => Math.round(window.innerHeight * 0.75);
    const move = (e: PointerEvent) => {
      height = Math.min(most(), Math.max(TABLE_HEIGHT.least, startHeight - (e.clientY - startY)));
      props.onHeight(height);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      writeSetting(TABLE_HEIGHT_KEY, String(height));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const noAzimuth = props.noAzimuthCells;
  const bodyStyle: CSSProperties = { height: props.height };

  return (
    <section className={`cellular-records${props.open ? "" : " closed"}`} aria-label="Records" ref={section} style={props.open ? bodyStyle : undefined}>
      {props.open && <div className="cellular-table-grip" title="Drag to make the table taller or shorter" onPointerDown={startResize} />}
      <div className="cellular-records-bar" role="toolbar" aria-label="Records table">
        <button type="button" onClick={props.onToggle}>
          {props.open ? "Hide Table" : "Show Table"}
        </button>
        {[...KIND_BUTTONS, ...(props.locations ? [["location", props.locations.label, props.locations.title]] : [])].map(([kind, label, title]) => (
          <button
            key={kind}
            type="button"
            title={title}
            aria-pressed={props.kinds.includes(kind)}
            onClick={() => props.onKinds(props.kinds.includes(kind) ? props.kinds.filter((k) => k !== kind) : [...props.kinds, kind])}
          >
            {label}
          </button>
        ))}
        <label title="IMS sessions carry calls and messages, not data use, and are never mapped">
          <input type="checkbox" checked={props.showIms} onChange={(e) => props.onShowIms(e.target.checked)} />
          Show IMS
        </label>
        <label title="Only records that put something on the map: toll records, Wi-Fi calls and others with no cell site are left out">
          <input type="checkbox" checked={props.mappableOnly} onChange={(e) => props.onMappableOnly(e.target.checked)} />
          Mappable only
        </label>
        <label title="Leave timing advance 0 out of the table: it can mean the phone was at the tower, or that no real measurement was taken">
          <input type="checkbox" checked={props.hideTa0} onChange={(e) => props.onHideTa0(e.target.checked)} />
          Hide TA 0
        </label>
        {notFound.length > 0 && (
          <button
            type="button"
            aria-pressed={notFoundOnly}
            title={notFoundOnly ? "Show every record again" : "Records with a cell site that is not in the records or in any cell site list. Click to list only those."}
            onClick={() => setNotFoundOnly((on) => !on)}
          >
            {`⚠ ${plural(notFound.length, "record")}: cell site not found${notFoundOnly ? " ✕" : ""}`}
          </button>
        )}
        {chips}
        <label title="The zone the table, the callouts and the Start and End dates use. The carrier's records are in UTC.">
          Time zone
          <select value={props.zone.value} onChange={(e) => props.zone.onChange(e.target.value)}>
            {props.zone.options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
        <PeriodFields period={props.period} onPeriod={props.onPeriod} span={props.span} words={["Start", "End"]} />
        <button type="button" onClick={() => props.onPeriod({ from: "", to: "" })}>
          Clear
        </button>
        <span className="cellular-records-count">{props.loading || `${plural(sorted.length, "record")}, ${mappedInTable.toLocaleString()} mapped`}</span>
        <button type="button" onClick={() => props.onMapRows(sorted)}>
          Map All in Table
        </button>
        {props.onSummarizeMapped && (
          <button
            type="button"
            disabled={props.mapped.size === 0 && props.estimates.size === 0}
            title="A summary of every call and message over the period the mapped records span, between the parties in it"
            onClick={props.onSummarizeMapped}
          >
            Summarize Mapped
          </button>
        )}
        <button type="button" onClick={props.onClear}>
          Clear Map
        </button>
        <button type="button" title="Export the table's records to Excel, all of them or the rows you pick, with the columns you choose" onClick={() => setExporting(true)}>
          Export…
        </button>
      </div>
      {props.error && (
        <p className="cellular-records-notice" role="alert">
          {props.error}
        </p>
      )}
      {props.listNotice && <p className="cellular-records-notice cellular-list-notice">{props.listNotice}</p>}
      {props.notice && (
        <p className="cellular-records-notice" role="status">
          {props.notice}
        </p>
      )}
      {noAzimuth.length > 0 && (
        <p className="cellular-records-notice">
          {`⚠ ${noAzimuth.length} mapped cell${noAzimuth.length === 1 ? " has" : "s have"} no azimuth in the cell site list (${noAzimuth.slice(0, 5).join(", ")}${noAzimuth.length > 5 ? ", ..." : ""}): drawn as 360°. Right-click one on the map to set its azimuth.`}
        </p>
      )}
      {selecting && (
        <SelectionBar
          ticked={sorted.filter((r) => selecting.has(r.key))}
          total={sorted.length}
          options={exportOptions}
          onTickAll={() => setSelecting(new Set(sorted.map((r) => r.key)))}
          onUntickAll={() => setSelecting(new Set())}
          onDone={(message) => {
            props.onNotice(message);
            setSelecting(null);
          }}
          onNotice={props.onNotice}
          onCancel={() => setSelecting(null)}
        />
      )}
      {props.open &&
        (props.empty ? (
          <p>{props.empty}</p>
        ) : (
          <div className="cellular-records-scroll" ref={scroller}>
            <table style={{ width: columns.reduce((sum, c) => sum + widthOf(c.id), 0) }}>
              <colgroup>
                {columns.map((c) => (
                  <col key={c.id} style={{ width: c.id === COL.notes ? undefined : widthOf(c.id) }} />
                ))}
              </colgroup>
              <thead>
                <tr>
                  {columns.map((c) => (
                    <th key={c.id} data-column={c.id} aria-sort={sort?.id === c.id ? (sort.descending ? "descending" : "ascending") : undefined}>
                      {header(c)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {first > 0 && <tr className="cellular-spacer" aria-hidden="true" style={{ height: first * ROW_HEIGHT }} />}
                {lines.slice(first, last).map((line) =>
                  line.kind === "record" ? (
                    <RecordRow
                      key={line.row.key}
                      row={line.row}
                      columns={columns}
                      ctx={ctx}
                      mapped={mapped.has(line.row.key)}
                      expanded={expanded.has(line.row.key)}
                      exportTick={selecting ? selecting.has(line.row.key) : undefined}
                      nameColors={props.nameColors}
                      noAzimuth={noAzimuth}
                      onExportTick={(on) => setSelecting((s) => new Set([...(s ?? [])].filter((k) => k !== line.row.key).concat(on ? [line.row.key] : [])))}
                      onTick={(on) => props.onTick(line.row.key, on)}
                      onExpand={() => setExpanded((e) => (e.has(line.row.key) ? new Set([...e].filter((k) => k !== line.row.key)) : new Set([...e, line.row.key])))}
                      onFocus={() => props.onFocus(line.row)}
                      estimate={props.estimates.has(line.row.key)}
                      onEstimate={(on) => props.onEstimates([line.row.key], on)}
                      onEstimateFocus={() => props.onEstimateFocus(line.row)}
                      onMenu={props.onRowMenu && ((x, y) => props.onRowMenu!(line.row, { x, y }))}
                    />
                  ) : line.kind === "detail" ? (
                    <tr key={`${line.row.key}:${line.label}`} className="cellular-detail-row">
                      <td />
                      <td colSpan={columns.length - 1}>{`${line.label}: ${line.value}`}</td>
                    </tr>
                  ) : (
                    <CellLine
                      key={`${line.row.key}#${line.index}`}
                      row={line.row}
                      index={line.index}
                      columns={columns}
                      ctx={ctx}
                      handovers={props.handovers}
                      mapped={mapped.has(line.row.key)}
                      picks={props.picks.get(line.row.key)}
                      towerOf={(i) => towers.byCell.get(`${line.row.key}#${i}`)}
                      onPicks={(picks) => props.onPicks(line.row.key, picks)}
                    />
                  ),
                )}
                {last < lines.length && <tr className="cellular-spacer" aria-hidden="true" style={{ height: (lines.length - last) * ROW_HEIGHT }} />}
              </tbody>
            </table>
          </div>
        ))}
      {openFilter && (
        <FilterPanel
          kind={openFilter.kind}
          choices={choices[openFilter.kind]}
          picked={props.filters[openFilter.kind]}
          at={openFilter}
          onPick={(picked) => {
            props.onFilters({ ...props.filters, [openFilter.kind]: picked ?? undefined });
            setOpenFilter(null);
          }}
          onClose={() => setOpenFilter(null)}
        />
      )}
      {exporting && (
        <RecordExportDialog
          rows={sorted}
          options={exportOptions}
          onSelect={() => {
            setExporting(false);
            setSelecting(new Set());
          }}
          onClose={() => setExporting(false)}
        />
      )}
    </section>
  );
}

function HeaderTick(props: { label?: string; checked: boolean; mixed: boolean; disabled: boolean; title: string; onChange: () => void }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = props.mixed;
  }, [props.mixed]);
  return (
    <input
      ref={ref}
      type="checkbox"
      aria-label={props.label ?? "Map every record in the table"}
      title={props.title}
      checked={props.checked}
      disabled={props.disabled}
      onChange={props.onChange}
    />
  );
}

function pointDetails(row: MapRow): Array<{ label: string; value: string }> {
  const { event } = row;
  const given = event.details ?? [];
  const own = [
    event.rating ? { label: "Rating", value: `${event.rating}${event.ratingNote ? ` (${event.ratingNote})` : ""}` } : null,
    typeof event.fix?.accuracy === "number" ? { label: "Accuracy", value: `${event.fix.accuracy} m` } : null,
    event.start ? { label: "Recorded", value: event.start } : null,
  ].filter((d): d is { label: string; value: string } => d !== null);
  return [...own, ...given];
}

function rowTitle(row: MapRow, ctx: CellContext): string {
  const { person, event } = row;
  const caution = recordCarrier(person, event) === "tmobile" ? cautionOf(event) : undefined;
  if (caution) return caution.note;
  if (!mappable(person, event) && !hasEstimate(event)) return `Not mapped: ${unplacedReason(event) ?? "no cell site"}`;
  const basis = mapBasisText(event, ctx.formatTime);
  return `${basis ? `${basis}\n\n` : ""}Click to map this record and go to it; tick to map it where the map is.`;
}

function rowClass(row: MapRow, mapped: boolean): string {
  const { person, event } = row;
  return [
    "cellular-record-row",
    mapped && "mapped",
    event.ims === true && "ims",
    !mappable(person, event) && "unmappable",
    (event.names_other_for?.length ?? 0) > 0 && "names-other",
    recordCarrier(person, event) === "tmobile" && cautionOf(event) && "caution",
    flowOnTheMinute(person, event) && "on-the-minute",
  ]
    .filter(Boolean)
    .join(" ");
}

function RecordRow(props: {
  row: MapRow;
  columns: readonly TableColumn[];
  ctx: CellContext;
  mapped: boolean;
  expanded: boolean;
  exportTick?: boolean;
  nameColors: Readonly<Record<string, string>>;
  noAzimuth: readonly string[];
  onExportTick: (on: boolean) => void;
  onTick: (on: boolean) => void;
  onExpand: () => void;
  onFocus: () => void;
  estimate: boolean;
  onEstimate: (on: boolean) => void;
  onEstimateFocus: () => void;
  onMenu?: (x: number, y: number) => void;
}) {
  const { row, ctx } = props;
  const { person, event } = row;
  const canTick = mappable(person, event) || notMappedEligible(person, event);
  const cell = (id: number): ReactNode => {
    const text = cellText(id, row, ctx);
    switch (id) {
      case COL.tick:
        return props.exportTick !== undefined ? (
          <input type="checkbox" aria-label={`Export record ${event.id} of ${person.label}`} checked={props.exportTick} onChange={(e) => props.onExportTick(e.target.checked)} />
        ) : (
          <input
            type="checkbox"
            aria-label={`Map record ${event.id} of ${person.label}`}
            checked={props.mapped}
            disabled={!canTick}
            title={
              mappable(person, event)
                ? "Map this record"
                : canTick
                  ? "No cell site: tick to list it in the Not Mapped callout"
                  : `Nothing to map: ${unplacedReason(event) ?? "no cell site"}`
            }
            onChange={(e) => props.onTick(e.target.checked)}
          />
        );
      case COL.person:
        return (
          <>
            <span className="cellular-swatch cellular-person-dot" style={{ background: safeColor(person.color) }} aria-hidden="true" />
            <span style={{ color: safeColor(props.nameColors[normaliseNumber(person.number)]) }} title={text}>
              {text}
            </span>
          </>
        );
      case COL.rating:
        return <span title={event.ratingNote || RATINGS.find(([rating]) => rating === event.rating)?.[1]}>{text}</span>;
      case COL.carrier:
        return <span title={roamingExplanation(person, event) || undefined}>{carrierText(person, event)}</span>;
      case COL.other: {
        const color = safeColor(props.nameColors[normaliseNumber(event.other)]);
        return (
          <span style={color ? { color, fontWeight: 600 } : undefined} title={otherFromDetail(event, ctx.formatTime) || undefined}>
            {text}
          </span>
        );
      }
      case COL.duration:
        return <span title={durationWords(event.duration)}>{durationText(event.duration, ctx.durationStyle)}</span>;
      case COL.cells: {
        const missing = cellsNotFound(person, event);
        const several = (event.cells ?? []).length > 1 || event.kind === "point";
        const labels = text.split(" → ");
        return (
          <>
            {several && (
              <button
                type="button"
                className="cellular-expand"
                aria-expanded={props.expanded}
                title={
                  event.kind === "point"
                    ? props.expanded
                      ? "Close"
                      : "Show what this point is: its reliability rating, accuracy, the time as recorded and where it was recorded"
                    : props.expanded
                      ? "Close the handovers"
                      : "Show each handover, with its own time, to map or leave off"
                }
                onClick={props.onExpand}
              >
                {props.expanded ? "▾" : "▸"}
              </button>
            )}
            <span title={missing.length > 0 ? `Not found: ${missing.join(", ")}` : (event.cells ?? []).map((c) => c.cell).join(", ")}>
              {missing.length > 0 && "⚠ "}
              {text &&
                labels.map((label, i) => (
                  <span key={i} className={i === 0 && event.rollover === true ? "cellular-rollover" : undefined}>
                    {i > 0 && " → "}
                    {label}
                  </span>
                ))}
            </span>
          </>
        );
      }
      case COL.list:
        return (
          <span className={text.endsWith("(after)") ? "cellular-warning" : undefined} title={text ? towerListValue(person, event).title : undefined}>
            {text}
          </span>
        );
      case COL.status:
        return <span className={text === "Not mapped" ? "cellular-warning" : undefined}>{text}</span>;
      case COL.type:
        return KIND_LABELS[event.kind] ?? event.kind;
      case COL.notes: {
        const bare = (event.cells ?? []).some((c) => props.noAzimuth.includes(c.cell));
        const title = [
          bare ? "No azimuth in the cell site list: drawn as 360°." : "",
          mapBasisText(event, ctx.formatTime),
          text,
          roamingExplanation(person, event),
          otherFromDetail(event, ctx.formatTime),
          ...splitFeatures(event.features).details,
        ].filter(Boolean);
        return <span title={title.join("\n") || undefined}>{`${bare ? "⚠ No azimuth " : ""}${text}`}</span>;
      }
      case COL.precision:
        return (
          text && (
            <span className="cellular-precision">
              <input
                type="checkbox"
                aria-label={`Map the estimate of record ${event.id}`}
                title="Map the carrier's estimate in the person's color"
                checked={props.estimate}
                onChange={(e) => props.onEstimate(e.target.checked)}
              />
              <button type="button" title="Map the estimate and go to it" onClick={props.onEstimateFocus}>
                {text}
              </button>
            </span>
          )
        );
      default:
        return text;
    }
  };
  return (
    <tr
      className={rowClass(row, props.mapped)}
      data-key={row.key}
      title={`${rowTitle(row, ctx)}${props.onMenu ? " Right-click for its menu." : ""}`}
      onContextMenu={
        props.onMenu &&
        ((e) => {
          e.preventDefault();
          props.onMenu!(e.clientX, e.clientY);
        })
      }
      onClick={(e) => {
        if (props.exportTick !== undefined || (e.target as HTMLElement).closest("input, button")) return;
        props.onFocus();
      }}
    >
      {props.columns.map((c) => (
        <td key={c.id}>{cell(c.id)}</td>
      ))}
    </tr>
  );
}

function CellLine(props: {
  row: MapRow;
  index: number;
  columns: readonly TableColumn[];
  ctx: CellContext;
  handovers: Handovers;
  mapped: boolean;
  picks?: readonly number[];
  towerOf: (index: number) => number | undefined;
  onPicks: (picks: number[]) => void;
}) {
  const { row, index } = props;
  const line = handoverLines(row.person, row.event, props.towerOf)[index];
  const picked = props.mapped && cellPicked(index, props.picks, props.handovers);
  const shownTime = dateTimeParts(line.at ? props.ctx.formatTime(line.at) : "");
  const value = (id: number): ReactNode => {
    switch (id) {
      case COL.tick:
        return (
          <input
            type="checkbox"
            aria-label={`Map ${line.label.toLowerCase()} of record ${row.event.id}`}
            checked={picked}
            disabled={!line.placeable}
            title={line.rollover ? "Carried over from the session before: not mapped" : line.placeable ? "Map this cell, or leave it off" : "This cell is not placed"}
            onChange={() => props.onPicks(togglePickFor(row, index, props))}
          />
        );
      case COL.person:
        return line.label;
      case COL.date:
        return shownTime.date;
      case COL.time:
        return shownTime.time;
      case COL.type:
        return line.step;
      case COL.duration:
        return <span title="Time on tower">{line.tot === undefined ? "" : durationText(line.tot, props.ctx.durationStyle)}</span>;
      case COL.tower:
        return line.tower ?? "";
      case COL.cells:
        return <span className={line.rollover ? "cellular-rollover" : undefined}>{line.cell}</span>;
      case COL.tech:
        return line.tech;
      case COL.list:
        return line.list;
      case COL.notes:
        return line.note;
      default:
        return "";
    }
  };
  return (
    <tr className="cellular-cell-row">
      {props.columns.map((c) => (
        <td key={c.id}>{value(c.id)}</td>
      ))}
    </tr>
  );
}

/** Picks after a cell's tick; a cell of an unmapped record starts from no pick but itself. */
function togglePickFor(row: MapRow, index: number, props: { mapped: boolean; picks?: readonly number[]; handovers: Handovers }): number[] {
  const count = (row.event.cells ?? []).length;
  if (!props.mapped) return [index];
  return togglePick(count, index, props.picks, props.handovers);
}
