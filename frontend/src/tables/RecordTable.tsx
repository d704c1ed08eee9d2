// A titled table of records inside a section: sortable columns, a time
// column found by its label, value and IP filters, a date range, pages of
// 10, and rows that may open to show more.

import { useCallback, useMemo, useState, type ReactNode } from "react";
import type { TimeOrder } from "../storage/settings";
import { EMPTY_IP_FILTER, ipFilterActive, labelMentionsIp, matchesIpFilter, type IpFilter as IpFilterValue } from "../model/ip";
import { cellSortValue, compareSortValues, compareTimes, sortedRows, tableCollator, type SortValue } from "./compare";
import { DateRangeFilter } from "./DateRangeFilter";
import { boundsTest, daySpan, NO_BOUNDS, type DateBounds } from "./dateBounds";
import { IpFilter } from "./IpFilter";
import { PageBar, usePaging } from "./PageBar";
import { defaultRecordTime, recordHoverText } from "./recordValues";
import { SortHeader, TimeOrderToggle, type SortKind } from "./SortHeader";
import { reversedOrder, useTimeOrder } from "./timeOrder";
import { ValueFilter } from "./ValueFilter";
import { valueFilterTest } from "./valueFilter";

export interface RecordTableColumn<Row> {
  label: string;
  /** The cell's value; its text is what the cell shows, sorts and filters by ("-" when empty). */
  value: (row: Row) => unknown;
  /** Draws the cell instead of its text (a link, a list); sorting and filters still read `value`. */
  render?: (row: Row) => ReactNode;
  width?: number | string;
  /** What the column sorts by instead of the sort value of its text. */
  sortValue?: (row: Row) => SortValue;
  /** False keeps the column from sorting (and from a value filter). */
  sortable?: boolean;
  /** False keeps the column from a value filter. */
  filter?: boolean;
}

export interface RecordExpansion<Row> {
  isOpen: (row: Row) => boolean;
  toggle: (row: Row) => void;
  canExpand?: (row: Row) => boolean;
  /** Named in the button's "Expand <label>" and "Collapse <label>". */
  label?: (row: Row) => string;
  render: (row: Row) => ReactNode;
}

export interface RecordTableProps<Row> {
  title: string;
  rows: readonly Row[];
  columns: readonly RecordTableColumn<Row>[];
  /** Where a record's fields show on hover: the whole row (default) or its first cell. */
  hoverOn?: "row" | "first";
  expansion?: RecordExpansion<Row>;
  /** The record's time in milliseconds; by default its first usual time field. */
  time?: (row: Row) => number;
  /** The table's own order when the settings choose none. */
  defaultOrder?: TimeOrder;
  /** The display zone the date range's bounds are read in. */
  zone?: string;
  /** The label of the time column, when it is not one of the usual time labels. */
  timeLabel?: string;
  /** The text that orders rows the chosen order leaves equal (reversed when that order is descending). */
  tieBreak?: (row: Row) => string;
}

const TIME_LABELS = new Set(["date/time", "time", "date", "start", "taken", "linked date/time", "date range", "when"]);

/** The first column whose label names a time, when any record has a finite time. */
export function timeColumnIndex(labels: readonly string[], anyTimed: boolean, timeLabel?: string): number {
  if (!anyTimed) return -1;
  if (timeLabel !== undefined) return labels.indexOf(timeLabel);
  return labels.findIndex((label) => TIME_LABELS.has(label.trim().toLowerCase()));
}

export const cellText = (value: unknown): string => {
  if (value === null || value === undefined) return "";
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "";
  return typeof value === "string" ? value : JSON.stringify(value);
};

type ColumnFilter = { kind: "value"; filter: string } | { kind: "ip"; filter: IpFilterValue };

function passes(filter: ColumnFilter | undefined, text: string): boolean {
  if (!filter) return true;
  return filter.kind === "ip" ? matchesIpFilter(text, filter.filter) : valueFilterTest(filter.filter)(text);
}

const filterSet = (filter: ColumnFilter | undefined) => filter !== undefined && (filter.kind === "ip" ? ipFilterActive(filter.filter) : filter.filter !== "");

export function RecordTable<Row>({
  title,
  rows,
  columns,
  hoverOn = "row",
  expansion,
  time = defaultRecordTime as (row: Row) => number,
  defaultOrder = "newest",
  zone = "UTC",
  timeLabel,
  tieBreak,
}: RecordTableProps<Row>) {
  const [order, setOrder] = useTimeOrder(defaultOrder);
  const [chosen, setChosen] = useState<{ index: number; ascending: boolean } | null>(null);
  const [filters, setFilters] = useState<Record<number, ColumnFilter>>({});
  const [bounds, setBounds] = useState<DateBounds>(NO_BOUNDS);

  const times = useMemo(() => rows.map((row) => time(row)), [rows, time]);
  const texts = useMemo(() => columns.map((column) => rows.map((row) => cellText(column.value(row)))), [rows, columns]);
  const anyTimed = times.some(Number.isFinite);
  const spanOf = () => daySpan(times, zone);
  const timeIndex = timeColumnIndex(
    columns.map((c) => c.label),
    anyTimed,
    timeLabel,
  );
  const showBounds = timeIndex >= 0 && rows.length > 10;

  const kinds = columns.map((column, index): "ip" | "value" | undefined => {
    if (labelMentionsIp(column.label)) return "ip";
    if (!column.label.trim() || column.sortable === false || column.filter === false || index === timeIndex) return undefined;
    const sortValue = column.sortValue;
    if (sortValue && rows.some((row) => typeof sortValue(row) === "number")) return undefined;
    return "value";
  });

  /** Row indexes that pass every filter but the one of `skip`, and the date range. */
  const passing = useCallback(
    (skip: number) => {
      const inBounds = showBounds ? boundsTest(bounds, zone) : () => true;
      const active = Object.entries(filters).filter(([index, filter]) => Number(index) !== skip && filterSet(filter));
      const kept: number[] = [];
      for (let i = 0; i < rows.length; i += 1) {
        if (!inBounds(times[i])) continue;
        if (active.every(([index, filter]) => passes(filter, texts[Number(index)][i]))) kept.push(i);
      }
      return kept;
    },
    [rows, filters, bounds, showBounds, zone, times, texts],
  );

  const shown = useMemo(() => {
    const kept = passing(-1);
    const ties = tieBreak ? rows.map(tieBreak) : undefined;
    const tie = (a: number, b: number, descending: boolean) => {
      if (!ties) return 0;
      const order = tableCollator.compare(ties[a], ties[b]);
      return descending ? -order : order;
    };
    if (chosen) {
      const column = columns[chosen.index];
      const key = (i: number) => (column.sortValue ? column.sortValue(rows[i]) : cellSortValue(texts[chosen.index][i]));
      const keys = new Map(kept.map((i) => [i, key(i)]));
      return sortedRows(kept, (a, b) => compareSortValues(keys.get(a), keys.get(b), chosen.ascending) || tie(a, b, !chosen.ascending));
    }
    return sortedRows(kept, (a, b) => compareTimes(times[a], times[b], order) || tie(a, b, order === "newest"));
  }, [passing, chosen, columns, rows, texts, times, order, tieBreak]);

  const resetKey = JSON.stringify([bounds, filters]);
  const paging = usePaging(shown.length, resetKey);
  if (rows.length === 0) return null;

  const sortBy = (index: number) => {
    if (index === timeIndex) {
      if (chosen === null) setOrder(reversedOrder(order));
      else setChosen(null);
      return;
    }
    setChosen(chosen?.index === index ? { index, ascending: !chosen.ascending } : { index, ascending: true });
  };
  const kindOf = (column: RecordTableColumn<Row>, index: number): SortKind =>
    index === timeIndex ? "time" : column.sortValue && rows.some((row) => typeof column.sortValue!(row) === "number") ? "number" : "text";

  const fixed = columns.some((column) => column.width !== undefined);
  const pageRows = paging.slice(shown);
  const setFilter = (index: number, filter: ColumnFilter) => setFilters((held) => ({ ...held, [index]: filter }));

  return (
    <div className="record-table">
      <h4>
        {title} <span className="section-count">{rows.length.toLocaleString("en-US")}</span>
      </h4>
      <div className="table-controls">
        {showBounds && <DateRangeFilter label={`${title} date and time filter`} bounds={bounds} onBounds={setBounds} spanOf={spanOf} />}
        {timeIndex < 0 && anyTimed && <TimeOrderToggle order={order} onOrder={(next) => (setChosen(null), setOrder(next))} />}
      </div>
      <PageBar paging={paging} label={`${title} pages`} />
      <div className="table-scroll">
        <table className={fixed ? "records fixed" : "records"}>
          <thead>
            <tr>
              {expansion && <th scope="col" className="expand-column" aria-label="Expand" />}
              {columns.map((column, index) => {
                const kind = kindOf(column, index);
                const active = index === timeIndex ? chosen === null : chosen?.index === index;
                const ascending = index === timeIndex ? order === "oldest" : (chosen?.ascending ?? true);
                const filterKind = kinds[index];
                const held = filters[index];
                const values = () => passing(index).map((i) => texts[index][i]);
                const control =
                  filterKind === "ip" ? (
                    <IpFilter
                      label={column.label}
                      filter={held?.kind === "ip" ? held.filter : EMPTY_IP_FILTER}
                      onFilter={(filter) => setFilter(index, { kind: "ip", filter })}
                      values={values}
                    />
                  ) : filterKind === "value" ? (
                    <ValueFilter
                      label={column.label}
                      filter={held?.kind === "value" ? held.filter : ""}
                      onFilter={(filter) => setFilter(index, { kind: "value", filter })}
                      values={values}
                    />
                  ) : null;
                if (column.sortable === false)
                  return (
                    <th key={index} scope="col" style={column.width === undefined ? undefined : { width: column.width }}>
                      <div className="table-head">
                        {column.label}
                        {control}
                      </div>
                    </th>
                  );
                return (
                  <SortHeader key={index} label={column.label} kind={kind} active={active} ascending={ascending} onSort={() => sortBy(index)} width={column.width}>
                    {control}
                  </SortHeader>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {pageRows.map((i) => {
              const row = rows[i];
              const hover = recordHoverText(row);
              const expandable = expansion && (expansion.canExpand?.(row) ?? true);
              const open = expandable && expansion.isOpen(row);
              const name = expansion?.label?.(row) ?? "record";
              return [
                <tr
                  key={i}
                  title={hoverOn === "row" ? hover : undefined}
                  className={expandable ? "expandable" : undefined}
                  onClick={expandable ? () => expansion.toggle(row) : undefined}
                >
                  {expansion && (
                    <td className="expand-column">
                      {expandable && (
                        <button
                          type="button"
                          aria-expanded={open}
                          aria-label={open ? `Collapse ${name}` : `Expand ${name}`}
                          onClick={(event) => {
                            event.stopPropagation();
                            expansion.toggle(row);
                          }}
                        >
                          {open ? "-" : "+"}
                        </button>
                      )}
                    </td>
                  )}
                  {columns.map((column, index) => {
                    const text = texts[index][i];
                    return (
                      <td key={index} title={hoverOn === "first" && index === 0 ? hover : undefined}>
                        {column.render ? column.render(row) : text.trim() === "" ? "-" : text}
                      </td>
                    );
                  })}
                </tr>,
                open ? (
                  <tr key={`${i}-open`} className="expansion-row">
                    <td colSpan={columns.length + 1}>{expansion.render(row)}</td>
                  </tr>
                ) : null,
              ];
            })}
          </tbody>
        </table>
      </div>
      <PageBar paging={paging} label={`${title} pages`} />
    </div>
  );
}
