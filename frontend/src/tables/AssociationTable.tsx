// A small sortable table of the records tied to one value (an anchor line
// above it), paged only when it holds more than a page.

import { useMemo, useState } from "react";
import type { SourceRef } from "../model/types";
import { compareTimes, tableCollator } from "./compare";
import { PageBar, usePaging } from "./PageBar";
import { cellText } from "./RecordTable";
import { recordSources, timeValueMs } from "./recordValues";
import { DEFAULT_TIME_KEYS, type SectionRow } from "./RecordSection";
import { SortHeader } from "./SortHeader";
import { sourceMenuFiles, useSourceMenu } from "./SourceMenu";
import { reversedOrder, useTimeOrder } from "./timeOrder";
import { readTimeOrder } from "../storage/settings";

export interface AssociationAnchor {
  label: string;
  value: string;
  /** The value is the account the return is about. */
  isTarget?: boolean;
  note?: string;
}

export interface AssociationTableProps {
  title: string;
  anchor: AssociationAnchor;
  rows: readonly SectionRow[];
  columns: readonly (readonly [string, string])[];
  timeKeys?: readonly string[];
  sourcePaths?: readonly string[];
  fallbackSource?: SourceRef;
  formatTimestamp?: (value: unknown) => string;
}

const empty = (value: unknown) => value === undefined || value === null || (typeof value === "string" && value.trim() === "");

export function AssociationTable({ title, anchor, rows, columns, timeKeys = DEFAULT_TIME_KEYS, sourcePaths = [], fallbackSource, formatTimestamp }: AssociationTableProps) {
  const [sort, setSort] = useState<{ key: string; ascending: boolean } | null>(null);
  // Time keys start from the default order of the settings, else the oldest first.
  const [order, setOrder] = useTimeOrder("oldest");
  const sourceMenu = useSourceMenu(sourcePaths);
  const isTime = (key: string) => timeKeys.includes(key);

  const sorted = useMemo(() => {
    if (!sort) return rows;
    const { key, ascending } = sort;
    return rows.slice().sort((a, b) => {
      if (empty(a[key]) || empty(b[key])) return empty(a[key]) === empty(b[key]) ? 0 : empty(a[key]) ? 1 : -1;
      if (isTime(key)) return compareTimes(timeValueMs(a[key]), timeValueMs(b[key]), order);
      const result = tableCollator.compare(cellText(a[key]), cellText(b[key]));
      return ascending ? result : -result;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, sort, order, timeKeys.join("|")]);
  const paging = usePaging(sorted.length);

  const onSort = (key: string) => {
    if (isTime(key)) {
      if (sort?.key === key) setOrder(reversedOrder(order));
      else {
        setOrder(readTimeOrder() ?? "oldest");
        setSort({ key, ascending: true });
      }
      return;
    }
    setSort(sort?.key === key ? { key, ascending: !sort.ascending } : { key, ascending: true });
  };

  return (
    <div className="association-table">
      <h4>
        {title} <span className="section-count">{rows.length.toLocaleString("en-US")}</span>
      </h4>
      <p className="association-anchor">
        <strong>{anchor.label}</strong> {anchor.value}
        {anchor.isTarget && <span className="pill target">target account</span>}
        {anchor.note && <span className="dialog-note"> {anchor.note}</span>}
      </p>
      <PageBar paging={paging} label={`${title} pages`} />
      <div className="table-scroll">
        <table className="records">
          <thead>
            <tr>
              {columns.map(([key, label]) => (
                <SortHeader
                  key={key}
                  label={label}
                  kind={isTime(key) ? "time" : "text"}
                  active={sort?.key === key}
                  ascending={isTime(key) ? order === "oldest" : (sort?.ascending ?? true)}
                  onSort={() => onSort(key)}
                />
              ))}
            </tr>
          </thead>
          <tbody>
            {paging.slice(sorted).map((row, index) => {
              const { refs, labels } = recordSources(row, fallbackSource?.provider);
              const files = sourceMenuFiles(refs, labels, fallbackSource);
              return (
                <tr key={paging.from + index}>
                  {columns.map(([key]) => {
                    const raw = cellText(row[key]);
                    if (empty(row[key])) return <td key={key}>—</td>;
                    const shown = isTime(key) && formatTimestamp ? formatTimestamp(row[key]) : raw;
                    return (
                      <td key={key} title={shown !== raw ? `Source time: ${raw}` : undefined} onContextMenu={(event) => sourceMenu.onContextMenu(event, files)}>
                        {shown}
                      </td>
                    );
                  })}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      {sourceMenu.menu}
    </div>
  );
}
