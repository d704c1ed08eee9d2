// The header of a sortable column, and the newest/oldest toggle of a table
// whose records have times but no time column.

import type { ReactNode } from "react";
import type { TimeOrder } from "../storage/settings";

export type SortKind = "time" | "number" | "text";

export const TIME_ZONE_LINE = "Each time shows its zone for its own date (EST or EDT, CST or CDT): daylight saving is applied time by time.";

/** The direction word of a column: for time, ascending is the oldest first. */
export function directionWord(kind: SortKind, ascending: boolean): string {
  if (kind === "time") return ascending ? "Oldest first" : "Newest first";
  if (kind === "number") return ascending ? "Lowest first" : "Highest first";
  return ascending ? "A–Z" : "Z–A";
}

/** The header's title; `inactiveTitle` replaces "Sort by <label>" for a column not sorted by. */
export function sortTitle(label: string, kind: SortKind, active: boolean, ascending: boolean, inactiveTitle?: string): string {
  let title: string;
  if (!active) title = inactiveTitle ?? `Sort by ${label}`;
  else if (kind === "time") title = ascending ? "Oldest first. Click to list the newest first." : "Newest first. Click to list the oldest first.";
  else title = `Sorted ${directionWord(kind, ascending)}. Click to reverse.`;
  return kind === "time" ? `${title}\n${TIME_ZONE_LINE}` : title;
}

export interface SortHeaderProps {
  label: string;
  kind: SortKind;
  active: boolean;
  ascending: boolean;
  onSort: () => void;
  inactiveTitle?: string;
  width?: number | string;
  /** Drawn after the sort button: the column's filter. */
  children?: ReactNode;
}

/** A column header cell with its sort button, arrow and direction word, and `aria-sort`. */
export function SortHeader({ label, kind, active, ascending, onSort, inactiveTitle, width, children }: SortHeaderProps) {
  return (
    <th scope="col" aria-sort={active ? (ascending ? "ascending" : "descending") : "none"} style={width === undefined ? undefined : { width }}>
      <div className="table-head">
        <button type="button" className="sort-button" title={sortTitle(label, kind, active, ascending, inactiveTitle)} onClick={onSort}>
          {label}
          {active && <span className="sort-direction">{` ${ascending ? "↑" : "↓"} ${directionWord(kind, ascending)}`}</span>}
        </button>
        {children}
      </div>
    </th>
  );
}

/** "Sort Newest" and "Sort Oldest", the current one pressed. */
export function TimeOrderToggle({ order, onOrder }: { order: TimeOrder; onOrder: (order: TimeOrder) => void }) {
  return (
    <div className="time-order-toggle" role="group" aria-label="Time order">
      {(["newest", "oldest"] as const).map((choice) => (
        <button key={choice} type="button" aria-pressed={order === choice} onClick={() => onOrder(choice)}>
          <span aria-hidden="true" className="three-bars">
            ≡
          </span>
          {choice === "newest" ? " Sort Newest" : " Sort Oldest"}
        </button>
      ))}
    </div>
  );
}
