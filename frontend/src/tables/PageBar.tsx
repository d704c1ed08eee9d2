// Paging of a table: pages of 10 by default, the bar hidden while every row
// fits on one page of 10.

import { useEffect, useState } from "react";

export const DEFAULT_PAGE_SIZE = 10;
const SIZES = [10, 25, 50];

/** The page sizes offered: 10, 25, 50 and the total held to 10..50, ascending, each once. */
export function pageSizeChoices(total: number): number[] {
  const whole = Math.min(50, Math.max(10, total));
  return [...new Set([...SIZES, whole])].sort((a, b) => a - b);
}

export interface Paging {
  /** The page shown, from 0, held inside the pages there are. */
  page: number;
  size: number;
  total: number;
  pages: number;
  /** Index of the first row shown and one past the last. */
  from: number;
  to: number;
  setPage: (page: number) => void;
  setSize: (size: number) => void;
  /** The rows of the page shown. */
  slice: <T>(rows: readonly T[]) => T[];
}

/**
 * The paging of `total` rows; the table goes back to its first page when
 * `resetKey` changes (a filter, a search, a bound).
 */
export function usePaging(total: number, resetKey = "", initialSize = DEFAULT_PAGE_SIZE): Paging {
  const [page, setPage] = useState(0);
  const [size, setSize] = useState(initialSize);
  useEffect(() => setPage(0), [resetKey]);
  const pages = Math.max(1, Math.ceil(total / size));
  const shown = Math.min(page, pages - 1);
  const from = total === 0 ? 0 : shown * size;
  const to = Math.min(total, from + size);
  return {
    page: shown,
    size,
    total,
    pages,
    from,
    to,
    setPage: (next) => setPage(Math.max(0, Math.min(next, pages - 1))),
    setSize: (next) => {
      setSize(next);
      setPage(0);
    },
    slice: (rows) => rows.slice(from, to),
  };
}

/** A typed page size: digits only, held to 1..50; anything else is the default 10. */
export function manualPageSize(text: string): number {
  const digits = text.trim();
  if (!/^\d+$/.test(digits)) return DEFAULT_PAGE_SIZE;
  return Math.min(50, Math.max(1, Number(digits)));
}

const MANUAL = "manual";

/**
 * The bar of a paged table: nothing for 10 rows or fewer. With `manual` the
 * sizes offered end in "Manual", which takes a typed count of rows.
 */
export function PageBar({ paging, label = "Table pages", manual = false }: { paging: Paging; label?: string; manual?: boolean }) {
  const { total, size, from, to, page, pages } = paging;
  const choices = pageSizeChoices(total);
  const [typing, setTyping] = useState<string | null>(null);
  if (total <= DEFAULT_PAGE_SIZE) return null;
  const manualShown = manual && (typing !== null || !choices.includes(size));
  return (
    <div className="page-bar" role="group" aria-label={label}>
      <label>
        <span>Rows</span>
        <select
          value={manualShown ? MANUAL : size}
          onChange={(event) => {
            if (event.target.value === MANUAL) return setTyping(String(size));
            setTyping(null);
            paging.setSize(Number(event.target.value));
          }}
        >
          {choices.map((choice) => (
            <option key={choice} value={choice}>
              {choice === total ? `All (${total})` : choice}
            </option>
          ))}
          {manual && <option value={MANUAL}>Manual</option>}
        </select>
      </label>
      {manualShown && (
        <label>
          <span>Count</span>
          <input
            inputMode="numeric"
            size={3}
            value={typing ?? String(size)}
            onChange={(event) => setTyping(event.target.value.replace(/\D/g, ""))}
            onBlur={() => typing !== null && paging.setSize(manualPageSize(typing))}
            onKeyDown={(event) => {
              if (event.key === "Enter" && typing !== null) paging.setSize(manualPageSize(typing));
            }}
          />
        </label>
      )}
      <span className="page-bar-range">{`Showing ${total === 0 ? 0 : from + 1}-${to} of ${total.toLocaleString("en-US")}`}</span>
      <button type="button" disabled={page <= 0} onClick={() => paging.setPage(page - 1)}>
        Previous
      </button>
      <button type="button" disabled={page >= pages - 1} onClick={() => paging.setPage(page + 1)}>
        Next
      </button>
    </div>
  );
}
