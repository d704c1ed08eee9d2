// The column value filter's rule: a value, "(blank)" or "contains" a text,
// and the values its menu lists.

import { tableCollator } from "./compare";

/** The filter for blank values (empty or "-" once trimmed). */
export const BLANK_MARKER = "\u0000empty";
const CONTAINS = "\u0000contains:";

export const containsMarker = (text: string) => `${CONTAINS}${text}`;

/** The most values a menu or header filter lists. */
export const VALUE_LIST_LIMIT = 200;

export const isBlankCell = (value: string) => {
  const text = value.trim();
  return text === "" || text === "-";
};

/** The text a filter reads as on its button and in its title. */
export function valueFilterText(filter: string): string {
  if (filter === BLANK_MARKER) return "(blank)";
  if (filter.startsWith(CONTAINS)) return `contains "${filter.slice(CONTAINS.length)}"`;
  return filter;
}

/** A test of displayed values against a filter; "" passes every value. */
export function valueFilterTest(filter: string): (value: string) => boolean {
  if (filter === "") return () => true;
  if (filter === BLANK_MARKER) return isBlankCell;
  if (filter.startsWith(CONTAINS)) {
    const needle = filter.slice(CONTAINS.length).toLowerCase();
    return (value) => value.toLowerCase().includes(needle);
  }
  return (value) => value === filter;
}

export interface ValueCount {
  value: string;
  count: number;
}

export interface ValueList {
  /** At most the limit, by count (highest first), then in numeric-aware order. */
  listed: ValueCount[];
  /** Distinct values past the limit. */
  more: number;
  /** Distinct values that match the search, listed or not. */
  matching: number;
  blanks: number;
}

/** The distinct values of a column with their counts. */
export function countValues(values: Iterable<string>): { counts: Map<string, number>; blanks: number } {
  const counts = new Map<string, number>();
  let blanks = 0;
  for (const value of values) {
    if (isBlankCell(value)) blanks += 1;
    else counts.set(value, (counts.get(value) ?? 0) + 1);
  }
  return { counts, blanks };
}

export const byCountThenText = (a: ValueCount, b: ValueCount) => b.count - a.count || tableCollator.compare(a.value, b.value);

/** The values a menu lists for what is typed in its search box. */
export function listValues(counted: { counts: Map<string, number>; blanks: number }, query: string, limit = VALUE_LIST_LIMIT): ValueList {
  const needle = query.trim().toLowerCase();
  const found: ValueCount[] = [];
  for (const [value, count] of counted.counts) {
    if (needle === "" || value.toLowerCase().includes(needle)) found.push({ value, count });
  }
  found.sort(byCountThenText);
  return { listed: found.slice(0, limit), more: Math.max(0, found.length - limit), matching: found.length, blanks: counted.blanks };
}
