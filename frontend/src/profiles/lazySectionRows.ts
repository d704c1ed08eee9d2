// A section's rows from its record store, read only once the section comes
// near the visible area; the rows held in memory stand in until then.
import { useCallback, useEffect, useState } from "react";
import { fullCountKey, recordStoreRef, storePathKey } from "../model/recordStores";
import { readWholeRecordStore, rowsAsField } from "../model/storeReading";
import type { RawData } from "../model/types";
import { asRecord, asRecords } from "../model/values";

/** How far outside the visible area a section starts reading its store. */
export const LAZY_READ_MARGIN = "600px";

export interface LazySectionRows {
  /** The records, grouped by bucket when any row has one; the in-memory list until the store is read. */
  rows: unknown;
  /** How many rows the store gave so far. */
  rowsRead: number;
  reading: boolean;
  loaded: boolean;
  failed: boolean;
  total: number;
  /** Set on the section's element. */
  anchor: (element: Element | null) => void;
}

interface ReadState {
  key: string;
  rows?: unknown;
  rowsRead: number;
  reading: boolean;
  failed: boolean;
}

export function useLazySectionRows(raw: RawData, field: string, inMemory: readonly unknown[]): LazySectionRows {
  const descriptor = recordStoreRef(raw, field);
  const stored = descriptor !== undefined && storePathKey(descriptor.path) !== "";
  const key = stored ? fullCountKey(descriptor) : "";
  const [element, setElement] = useState<Element | null>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  const [state, setState] = useState<ReadState>({ key: "", rowsRead: 0, reading: false, failed: false });
  const anchor = useCallback((next: Element | null) => setElement(next), []);

  useEffect(() => {
    if (near || !element) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setNear(true);
      },
      { rootMargin: LAZY_READ_MARGIN },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, near]);

  useEffect(() => {
    if (!stored || !near) return;
    let live = true;
    setState({ key, rowsRead: 0, reading: true, failed: false });
    readWholeRecordStore(descriptor).then(
      ({ rows, failedPaths }) => {
        if (live) setState({ key, rows: rowsAsField(rows), rowsRead: rows.length, reading: false, failed: failedPaths.length > 0 });
      },
      () => {
        if (live) setState({ key, rowsRead: 0, reading: false, failed: true });
      },
    );
    return () => {
      live = false;
    };
    // The descriptor is read again only when its store set or extra rows change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, near]);

  const current = stored && state.key === key ? state : undefined;
  return {
    rows: current?.rows ?? inMemory,
    rowsRead: current?.rowsRead ?? 0,
    reading: stored && (current?.reading ?? false),
    loaded: !stored || (current !== undefined && current.rows !== undefined && !current.failed),
    failed: current?.failed ?? false,
    total: typeof descriptor?.count === "number" ? descriptor.count : inMemory.length,
    anchor,
  };
}

/** A section's rows as one list of records, its buckets joined. */
export function lazyRecords(rows: unknown): RawData[] {
  return Array.isArray(rows) ? asRecords(rows) : Object.values(asRecord(rows)).flatMap(asRecords);
}
