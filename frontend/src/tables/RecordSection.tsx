// A whole section of records drawn from a list of record keys: search,
// header or column filters, a date range, sorting with time keys, pages, the
// cell kinds (links, actions, pills, times with their source), CSV export
// and a compact mode.

import { useMemo, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { openExternalLink } from "../ui/linkGuard";
import { EMPTY_IP_FILTER, ipFilterActive, labelMentionsIp, matchesIpFilter, type IpFilter as IpFilterValue } from "../model/ip";
import { citationText, toSourceRef } from "../model/sourceRef";
import type { SourceRef } from "../model/types";
import { flattenValues, isRecord } from "../model/values";
import { compareTimes, tableCollator } from "./compare";
import { DateRangeFilter } from "./DateRangeFilter";
import { boundsSet, boundsTest, daySpan, NO_BOUNDS, type DateBounds } from "./dateBounds";
import { IpFilter } from "./IpFilter";
import { PageBar, usePaging } from "./PageBar";
import { cellText } from "./RecordTable";
import { pillHue, recordSources, shortAddress, timeValueMs, unresolvedZoneNote, webAddress } from "./recordValues";
import { SortHeader } from "./SortHeader";
import { sourceMenuFiles, useSourceMenu } from "./SourceMenu";
import { reversedOrder, useTimeOrder } from "./timeOrder";
import { ValueFilter } from "./ValueFilter";
import { BLANK_MARKER, byCountThenText, countValues, VALUE_LIST_LIMIT, valueFilterTest } from "./valueFilter";
import { toggled } from "../util/sets";

export type SectionRow = Record<string, unknown>;

export interface CellAction {
  available: (row: SectionRow) => boolean;
  /** The second line of the button's title. */
  title: string;
  run: (row: SectionRow) => void;
}

export interface RecordSectionProps {
  title: string;
  /** Plain records; for a store-backed section, the rows read so far. */
  rows: readonly SectionRow[];
  /** A larger count known for the section (its store's), shown in the header. */
  total?: number;
  /** The columns as [record key, label]; a column is shown when any record has a value in it. */
  columns: readonly (readonly [string, string])[];
  /** The case's inputs that a value's source file is looked for in. */
  sourcePaths?: readonly string[];
  /** The source of the section, for records that name none of their own. */
  fallbackSource?: SourceRef;
  /** Shows a time key's value in the display zone. */
  formatTimestamp?: (value: unknown) => string;
  /** Select filters over these keys instead of a filter in each column's header. */
  headerFilters?: readonly { key: string; label: string }[];
  defaultSort?: { key: string; ascending: boolean };
  /** Keys whose http(s) addresses are links that open in the browser. */
  linkKeys?: readonly string[];
  /** Keys drawn as coloured pills. */
  pillKeys?: readonly string[];
  /** Keys whose cells keep their line breaks. */
  multilineKeys?: readonly string[];
  cellActions?: Readonly<Record<string, CellAction>>;
  /** A first hover line of a key's cells (what a short value stands for). */
  cellTitles?: Readonly<Record<string, (row: SectionRow) => string | undefined>>;
  /** Keys that hold times; by default "time", "created", "modified" and "received". */
  timeKeys?: readonly string[];
  /** A line under the controls (a store still being read, one that failed). */
  status?: ReactNode;
  exportCsv?: { onExport: (rows: SectionRow[], columns: [string, string][]) => void; disabled?: boolean; title?: string };
  /** Offers Smart Analysis of the records the search and filters leave. */
  analyse?: (rows: SectionRow[]) => void;
  compact?: boolean;
  /** The search box's name and hint, when not "Search <title>". */
  search?: { label: string; placeholder: string };
  /** What an empty result says, when not "No matching records." */
  emptyText?: string;
  /** The display zone the date range's bounds are read in. */
  zone?: string;
}

export const DEFAULT_TIME_KEYS = ["time", "created", "modified", "received"];
/** The most records the shown columns are decided by. */
export const COLUMN_SCAN_ROWS = 50_000;
const NUMBER_KEYS = new Set(["amount", "size", "count"]);
const EXPORT_TITLE = "Every record the search and filters leave, not only this page";
const ANALYSE_TITLE = "The phone numbers and addresses in every record the search and filters leave";

const present = (value: unknown) => value !== undefined && value !== null && !(typeof value === "string" && value.trim() === "") && !(Array.isArray(value) && value.length === 0);

/** The columns a section shows: those with a value in one of its first 50,000 records, all of them past that. */
export function shownColumns(rows: readonly SectionRow[], columns: readonly (readonly [string, string])[]): [string, string][] {
  if (rows.length > COLUMN_SCAN_ROWS) return columns.map(([key, label]) => [key, label]);
  return columns
    .filter(([key]) => {
      for (let i = 0; i < rows.length; i += 1) if (present(rows[i][key])) return true;
      return false;
    })
    .map(([key, label]) => [key, label]);
}

export const isIpKey = (key: string, label: string) => key === "ip" || key === "ip_address" || key.endsWith("_ip") || key.endsWith("_ip_address") || labelMentionsIp(label);

const NUMERIC = /^[+-]?(?:\d+\.?\d*|\.\d+)$/;
function asNumber(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && NUMERIC.test(value.trim())) return Number(value.trim());
  return undefined;
}

/**
 * The order of the rows for one sort key: empty values last, times by
 * instant (unreadable ones after readable ones), amounts, sizes and counts
 * by number when both are numbers, else text in numeric-aware order. Each
 * row's key is read once; equal rows keep their order.
 */
export function sortedOrder(rows: readonly SectionRow[], key: string, isTime: boolean, ascending: boolean): number[] {
  const n = rows.length;
  const empty = new Uint8Array(n);
  const times = isTime ? new Float64Array(n) : undefined;
  const numbers = NUMBER_KEYS.has(key) ? new Array<number | undefined>(n) : undefined;
  const texts = new Array<string>(n);
  for (let i = 0; i < n; i += 1) {
    const value = rows[i][key];
    if (!present(value)) {
      empty[i] = 1;
      continue;
    }
    if (times) times[i] = timeValueMs(value);
    else {
      if (numbers) numbers[i] = asNumber(value);
      texts[i] = cellText(value);
    }
  }
  const order = Array.from({ length: n }, (_, i) => i);
  return order.sort((a, b) => {
    if (empty[a] || empty[b]) return empty[a] === empty[b] ? 0 : empty[a] ? 1 : -1;
    if (times) return compareTimes(times[a], times[b], ascending ? "oldest" : "newest");
    if (numbers) {
      const x = numbers[a];
      const y = numbers[b];
      if (x !== undefined && y !== undefined) return ascending ? x - y : y - x;
    }
    const result = tableCollator.compare(texts[a], texts[b]);
    return ascending ? result : -result;
  });
}

/** A row's time for the date range: the first of "time", "created", "modified" and "received" that is there. */
export function sectionRowTime(row: SectionRow): number {
  for (const key of DEFAULT_TIME_KEYS) if (present(row[key])) return timeValueMs(row[key]);
  return Number.NaN;
}

type Filters = Record<string, string>;
type IpFilters = Record<string, IpFilterValue>;

/** The hover lines of a plain value: its source time, the record's sources and zone, its time issues. */
function valueHover(row: SectionRow, raw: string, shown: string, isTime: boolean): string[] {
  const lines: string[] = [];
  if (isTime && shown !== raw) lines.push(`Source time: ${raw}`);
  lines.push(...flattenValues(row.evidence_sources));
  if (isRecord(row.source)) {
    const cited = citationText(toSourceRef(row.source));
    if (cited) lines.push(cited);
  } else lines.push(...flattenValues(row.source));
  const zone = flattenValues(row.source_timezone)[0];
  if (zone) lines.push(`Source zone: ${zone}`);
  if (isRecord(row.timestamp_issues)) for (const [key, value] of Object.entries(row.timestamp_issues)) lines.push(`${key}: ${cellText(value)}`);
  return lines;
}

export function RecordSection(props: RecordSectionProps) {
  const { title, rows, columns, compact = false, zone = "UTC" } = props;
  const timeKeys = props.timeKeys ?? DEFAULT_TIME_KEYS;
  const isTimeKey = (key: string) => timeKeys.includes(key);
  const shown = useMemo(() => shownColumns(rows, columns), [rows, columns]);
  const sourceMenu = useSourceMenu(props.sourcePaths ?? []);

  const [query, setQuery] = useState("");
  const [headerChoice, setHeaderChoice] = useState<Filters>({});
  const [valueFilters, setValueFilters] = useState<Filters>({});
  const [ipFilters, setIpFilters] = useState<IpFilters>({});
  const [bounds, setBounds] = useState<DateBounds>(NO_BOUNDS);
  const [expanded, setExpanded] = useState<ReadonlySet<SectionRow>>(new Set());

  const defaultKey = props.defaultSort && shown.some(([key]) => key === props.defaultSort!.key) ? props.defaultSort.key : shown[0]?.[0];
  const startsOldest = props.defaultSort !== undefined && isTimeKey(props.defaultSort.key) && props.defaultSort.ascending;
  const [order, setOrder] = useTimeOrder(startsOldest ? "oldest" : "newest");
  const [sort, setSort] = useState<{ key: string; ascending: boolean } | null>(null);
  const sortKey = sort && shown.some(([key]) => key === sort.key) ? sort.key : defaultKey;
  // No shown column (no rows yet) has no sort key.
  const ascending =
    sortKey === undefined
      ? true
      : isTimeKey(sortKey)
        ? order === "oldest"
        : sort?.key === sortKey
          ? sort.ascending
          : props.defaultSort?.key === sortKey
            ? props.defaultSort.ascending
            : true;

  const textOf = (row: SectionRow, key: string) => {
    const value = row[key];
    return isTimeKey(key) && props.formatTimestamp && present(value) ? props.formatTimestamp(value) : cellText(value);
  };

  // Sorted once per key and direction; the filters keep that order.
  const sorted = useMemo(
    () => (sortKey === undefined ? rows.map((_, i) => i) : sortedOrder(rows, sortKey, isTimeKey(sortKey), ascending)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [rows, sortKey, ascending, timeKeys.join("|")],
  );
  // Each row's JSON text in lower case, made the first time a search needs it.
  const searchTexts = useMemo(() => new Array<string | undefined>(rows.length), [rows]);
  const searchText = (i: number) => {
    let text = searchTexts[i];
    if (text === undefined) {
      text = JSON.stringify(rows[i]).toLowerCase();
      searchTexts[i] = text;
    }
    return text;
  };

  const headerKeys = props.headerFilters ?? [];
  const ipKeys = headerKeys.length > 0 ? [] : shown.filter(([key, label]) => isIpKey(key, label)).map(([key]) => key);
  const valueKeys = headerKeys.length > 0 ? [] : shown.filter(([key, label]) => !isIpKey(key, label)).map(([key]) => key);

  const needle = query.trim().toLowerCase();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const searched = useMemo(() => (needle === "" ? sorted : sorted.filter((i) => searchText(i).includes(needle))), [sorted, needle]);

  /** The rows (by index) that pass the value and header filters (but the one of `skip`) and the IP filters (but `skipIp`). */
  const filterRows = (from: readonly number[], skip?: string, skipIp?: string): readonly number[] => {
    const tests: Array<[string, (text: string) => boolean]> = [];
    for (const [key, filter] of Object.entries(headerKeys.length > 0 ? headerChoice : valueFilters)) if (filter !== "" && key !== skip) tests.push([key, valueFilterTest(filter)]);
    const ips = Object.entries(ipFilters).filter(([key, filter]) => key !== skipIp && ipFilterActive(filter));
    if (tests.length === 0 && ips.length === 0) return from;
    return from.filter((i) => tests.every(([key, test]) => test(textOf(rows[i], key))) && ips.every(([key, filter]) => matchesIpFilter(cellText(rows[i][key]), filter)));
  };

  const showBounds = rows.length > 10;
  const left = useMemo(() => {
    const filtered = filterRows(searched);
    if (!showBounds || !boundsSet(bounds)) return filtered;
    const inBounds = boundsTest(bounds, zone);
    return filtered.filter((i) => inBounds(sectionRowTime(rows[i])));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [searched, headerChoice, valueFilters, ipFilters, bounds, showBounds, zone]);
  const spanOf = () => daySpan(rows.map(sectionRowTime), zone);

  const paging = usePaging(left.length, JSON.stringify([needle, headerChoice, valueFilters, ipFilters, bounds]));

  // With no rows there is nothing to draw, unless the section has a status to tell (a store still being read, or one that failed).
  if (rows.length === 0 ? props.status === undefined : shown.length === 0) return null;

  const headerFilterSet = Object.values(headerChoice).some((v) => v !== "");
  const anythingSet = headerFilterSet || (compact && (needle !== "" || boundsSet(bounds)));
  const clearFilters = () => {
    setHeaderChoice({});
    if (compact) {
      setQuery("");
      setBounds(NO_BOUNDS);
    }
  };

  const onSort = (key: string) => {
    if (isTimeKey(key)) {
      if (sortKey === key) setOrder(reversedOrder(order));
      else setSort({ key, ascending: order === "oldest" });
      return;
    }
    setSort(sortKey === key ? { key, ascending: !ascending } : { key, ascending: true });
  };

  const headerSelects = headerKeys.map(({ key, label }) => {
    const base = filterRows(searched, key);
    const counted = countValues(base.map((i) => textOf(rows[i], key)));
    if (counted.counts.size > VALUE_LIST_LIMIT) return null;
    const values = [...counted.counts].map(([value, count]) => ({ value, count })).sort(byCountThenText);
    return (
      <label key={key} className="header-filter">
        <span>{label}</span>
        <select aria-label={label} value={headerChoice[key] ?? ""} onChange={(event) => setHeaderChoice((held) => ({ ...held, [key]: event.target.value }))}>
          <option value="">{`All (${base.length.toLocaleString("en-US")})`}</option>
          {values.map(({ value, count }) => (
            <option key={value} value={value}>{`${value} (${count.toLocaleString("en-US")})`}</option>
          ))}
          {counted.blanks > 0 && <option value={BLANK_MARKER}>{`(blank) (${counted.blanks.toLocaleString("en-US")})`}</option>}
        </select>
      </label>
    );
  });

  const searchBox = (
    <input
      type="search"
      className="section-search"
      aria-label={props.search?.label ?? `Search ${title}`}
      placeholder={props.search?.placeholder ?? `Search ${title.toLowerCase()}`}
      value={query}
      onChange={(event) => setQuery(event.target.value)}
    />
  );
  const matching = <span className="matching-count">{`${left.length.toLocaleString("en-US")} matching records`}</span>;
  const dateRange = showBounds && <DateRangeFilter label={`${title} date and time filter`} bounds={bounds} onBounds={setBounds} spanOf={spanOf} />;
  const clear = anythingSet && (
    <button type="button" className="link-button" onClick={clearFilters}>
      Clear filters
    </button>
  );

  const cell = (row: SectionRow, key: string): ReactNode => {
    const value = row[key];
    if (!present(value)) return "—";
    if (props.linkKeys?.includes(key)) {
      const address = webAddress(value);
      if (address)
        return (
          <a
            href={address}
            title={`${address}\nOpens in your browser`}
            onClick={(event) => {
              event.preventDefault();
              void openExternalLink(address);
            }}
          >
            {shortAddress(address)}
          </a>
        );
    }
    const action = props.cellActions?.[key];
    if (action?.available(row)) {
      const text = cellText(value);
      return (
        <button type="button" className="link-button" title={`${text}\n${action.title}`} onClick={() => action.run(row)}>
          {text}
        </button>
      );
    }
    if (props.pillKeys?.includes(key)) {
      const text = cellText(value);
      return (
        <span className="pill" style={{ backgroundColor: `hsl(${pillHue(text)} 55% 38%)` }}>
          {text}
        </span>
      );
    }
    const raw = cellText(value);
    const time = isTimeKey(key);
    const text = time ? textOf(row, key) : raw;
    const note = time ? unresolvedZoneNote(raw, text) : "";
    const hover = valueHover(row, raw, text, time);
    if (compact && text.length > 40) hover.unshift(text);
    const own = props.cellTitles?.[key]?.(row);
    if (own) hover.unshift(own);
    const { refs, labels } = recordSources(row, props.fallbackSource?.provider);
    return (
      <span
        className={props.multilineKeys?.includes(key) ? "cell-value multiline" : "cell-value"}
        title={hover.length > 0 ? hover.join("\n") : undefined}
        onContextMenu={(event) => sourceMenu.onContextMenu(event, sourceMenuFiles(refs, labels, props.fallbackSource))}
      >
        {text}
        {note}
      </span>
    );
  };

  const toggleRow = (row: SectionRow) => setExpanded((held) => toggled(held, row));
  const onRowClick = (event: MouseEvent, row: SectionRow) => {
    if ((event.target as Element).closest("a, button, input, select, textarea, label")) return;
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.toString() !== "") return;
    toggleRow(row);
  };
  const onRowKey = (event: KeyboardEvent, row: SectionRow) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    toggleRow(row);
  };

  const count = Math.max(props.total ?? 0, rows.length);
  const exportable = props.exportCsv;
  return (
    <div className={compact ? "record-section compact" : "record-section"}>
      <div className="record-section-head">
        <h3>
          {title} <span className="section-count">{count.toLocaleString("en-US")}</span>
        </h3>
        {exportable && (
          <button
            type="button"
            title={exportable.title ?? EXPORT_TITLE}
            disabled={exportable.disabled || left.length === 0}
            onClick={() =>
              exportable.onExport(
                left.map((i) => rows[i]),
                shown,
              )
            }
          >
            Export CSV
          </button>
        )}
        {props.analyse && (
          <button type="button" title={ANALYSE_TITLE} disabled={left.length === 0} onClick={() => props.analyse?.(left.map((i) => rows[i]))}>
            Smart Analysis
          </button>
        )}
      </div>
      {compact ? (
        <>
          <div className="table-controls">
            {searchBox}
            {headerSelects}
            {dateRange}
            {clear}
          </div>
          {props.status && (
            <p className="dialog-note" role="status">
              {props.status}
            </p>
          )}
          <div className="table-controls">
            {matching}
            <PageBar paging={paging} label={`${title} pages`} />
          </div>
        </>
      ) : (
        <>
          <div className="table-controls">
            {searchBox}
            {matching}
          </div>
          {props.status && (
            <p className="dialog-note" role="status">
              {props.status}
            </p>
          )}
          {(headerSelects.some(Boolean) || clear) && (
            <div className="table-controls">
              {headerSelects}
              {clear}
            </div>
          )}
          {dateRange && <div className="table-controls">{dateRange}</div>}
          <PageBar paging={paging} label={`${title} pages`} />
        </>
      )}
      {left.length === 0 ? (
        <p className="dialog-note">{props.emptyText ?? "No matching records."}</p>
      ) : (
        <div className="table-scroll">
          <table className="records">
            <thead>
              <tr>
                {shown.map(([key, label]) => {
                  const time = isTimeKey(key);
                  const filter = ipKeys.includes(key) ? (
                    <IpFilter
                      label={label}
                      filter={ipFilters[key] ?? EMPTY_IP_FILTER}
                      onFilter={(next) => setIpFilters((held) => ({ ...held, [key]: next }))}
                      values={() => filterRows(sorted, undefined, key).map((i) => cellText(rows[i][key]))}
                    />
                  ) : valueKeys.includes(key) ? (
                    <ValueFilter
                      label={label}
                      filter={valueFilters[key] ?? ""}
                      onFilter={(next) => setValueFilters((held) => ({ ...held, [key]: next }))}
                      values={() => filterRows(sorted, key).map((i) => textOf(rows[i], key))}
                    />
                  ) : null;
                  return (
                    <SortHeader
                      key={key}
                      label={label}
                      kind={time ? "time" : NUMBER_KEYS.has(key) ? "number" : "text"}
                      active={key === sortKey}
                      ascending={key === sortKey ? ascending : true}
                      inactiveTitle={time ? `Sort by ${label}, ${startsOldest ? "oldest" : "newest"} first` : undefined}
                      onSort={() => onSort(key)}
                    >
                      {filter}
                    </SortHeader>
                  );
                })}
              </tr>
            </thead>
            <tbody>
              {paging.slice(left).map((i, index) => {
                const row = rows[i];
                return (
                  <tr
                    key={paging.from + index}
                    className={compact ? (expanded.has(row) ? "compact-row expanded" : "compact-row") : undefined}
                    tabIndex={compact ? 0 : undefined}
                    onClick={compact ? (event) => onRowClick(event, row) : undefined}
                    onKeyDown={compact ? (event) => onRowKey(event, row) : undefined}
                  >
                    {shown.map(([key]) => (
                      <td key={key}>{cell(row, key)}</td>
                    ))}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {sourceMenu.menu}
    </div>
  );
}
