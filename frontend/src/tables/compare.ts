// How every table orders its values: blanks last in either direction, numbers
// before texts, texts in a numeric-aware order that ignores case and accents.

import type { TimeOrder } from "../storage/settings";
import { parseDateText } from "../model/dateText";

/** The one collator of the tables: "item 9" before "item 10", "a" equal to "Á". */
export const tableCollator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

export type SortValue = string | number | null | undefined;

/** Absent, empty, "-" or a number that is not finite. */
export function isBlankSortValue(value: SortValue): boolean {
  if (value === null || value === undefined) return true;
  if (typeof value === "number") return !Number.isFinite(value);
  const text = value.trim();
  return text === "" || text === "-";
}

/**
 * Compares two values for a sort. Blanks go after everything else whichever
 * the direction and are equal to each other; descending reverses only the
 * order of values that are there.
 */
export function compareSortValues(a: SortValue, b: SortValue, ascending = true): number {
  const blankA = isBlankSortValue(a);
  const blankB = isBlankSortValue(b);
  if (blankA || blankB) return blankA === blankB ? 0 : blankA ? 1 : -1;
  const numberA = typeof a === "number";
  const numberB = typeof b === "number";
  let order: number;
  if (numberA && numberB) order = (a as number) - (b as number);
  else if (numberA !== numberB) return numberA ? -1 : 1;
  else order = tableCollator.compare(a as string, b as string);
  return ascending ? order : -order;
}

const YEAR = /\b\d{4}\b/;
const CLOCK = /\b\d{1,2}:\d{2}\b/;
const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

/**
 * What a displayed cell sorts by: a date (a text with a four-digit year and
 * a clock time) as milliseconds, else a number written with or without
 * thousands commas, else the text itself.
 */
export function cellSortValue(text: string): SortValue {
  const trimmed = text.trim();
  if (YEAR.test(trimmed) && CLOCK.test(trimmed)) {
    const ms = parseDateText(trimmed.replace(/ at /gi, " "));
    if (Number.isFinite(ms)) return ms;
  }
  const bare = trimmed.replace(/,/g, "");
  if (bare !== "" && NUMBER.test(bare)) return Number(bare);
  return trimmed;
}

/** Two record times in a time order; a record without a finite time goes last either way. */
export function compareTimes(a: number, b: number, order: TimeOrder): number {
  const finiteA = Number.isFinite(a);
  const finiteB = Number.isFinite(b);
  if (!finiteA || !finiteB) return finiteA === finiteB ? 0 : finiteA ? -1 : 1;
  return order === "newest" ? b - a : a - b;
}

/** A sorted copy; equal rows keep their order (the engine's sort is stable). */
export function sortedRows<T>(rows: readonly T[], compare: (a: T, b: T) => number): T[] {
  return rows.slice().sort(compare);
}
