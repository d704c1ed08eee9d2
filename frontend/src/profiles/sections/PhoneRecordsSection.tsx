// The "device-records" section: the "PHONE RECORDS" card of a phone
// extraction with its group jumps, what the extraction holds, and each record
// group as a compact record section counted in the date range.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { inRangeTest, type RangeBounds, type RangeResult } from "../../model/rangeCounts";
import {
  PHONE_RECORD_FILTER_COLUMNS,
  PHONE_RECORD_SECTIONS,
  PHONE_RECORD_TIME_COLUMNS,
  recordCount,
  recordStoreRef,
  storePathKey,
  type PhoneRecordSection,
} from "../../model/recordStores";
import { tableDisplay } from "../../model/returnTime";
import type { Profile } from "../../model/types";
import { asRecords } from "../../model/values";
import { RecordSection } from "../../tables/RecordSection";
import { useLazySectionRows } from "../lazySectionRows";
import { HealthTimeline } from "./HealthTimeline";
import {
  coverageLines,
  coverageOf,
  EXPORT_FAILED_TITLE,
  EXPORT_READING_TITLE,
  EXPORT_TITLE,
  groupCount,
  groupCsv,
  groupFileName,
  isWaiting,
  statusLine,
  type GroupCount,
  type GroupState,
} from "./phoneRecords";
import { CSV_TYPE, useSectionExport } from "../../exports/sectionExport";

export const FLASH_MS = 1200;
const TIME_KEYS = [...PHONE_RECORD_TIME_COLUMNS];

/** "…" while counting; a count that failed is the full count, marked. */
export const countShown = (count: GroupCount) => (count.value === undefined ? "…" : `${count.value.toLocaleString("en-US")}${count.failed ? " (uncounted)" : ""}`);

export interface PhoneRecordsProps {
  profile: Profile;
  zone: string;
  range: RangeBounds;
  result: RangeResult;
  sourcePaths?: readonly string[];
}

/** The groups the profile has records in. */
export const presentGroups = (raw: Record<string, unknown>) => PHONE_RECORD_SECTIONS.filter((group) => recordCount(raw, group.key) > 0);

function storedCount(result: RangeResult, key: string) {
  const countKey = `device-records:${key}`;
  return { pending: result.pendingKeys.includes(countKey), failed: result.failedKeys.includes(countKey), value: result.counts[countKey] };
}

interface GroupProps extends PhoneRecordsProps {
  group: PhoneRecordSection;
  /** Tells the card the group's count, for its total and jump bar. */
  onCount: (key: string, count: GroupCount, hidden: boolean) => void;
  flashing: boolean;
}

function RecordGroup({ profile, zone, range, result, sourcePaths, group, onCount, flashing }: GroupProps) {
  const raw = profile.raw;
  const inline = useMemo(() => asRecords(raw[group.key]), [raw, group.key]);
  const lazy = useLazySectionRows(raw, group.key, inline);
  const exporter = useSectionExport();
  const descriptor = recordStoreRef(raw, group.key);
  const stored = descriptor !== undefined && storePathKey(descriptor.path) !== "";
  const rows = useMemo(() => (Array.isArray(lazy.rows) ? asRecords(lazy.rows) : Object.values(lazy.rows as Record<string, unknown>).flatMap(asRecords)), [lazy.rows]);
  const ranged = result.ranged;
  const inRange = useMemo(() => {
    if (!ranged) return rows;
    const test = inRangeTest(range);
    return rows.filter((row) => test(row.time));
  }, [rows, ranged, range]);
  const whole = !stored || lazy.loaded;
  const failed = stored && lazy.failed;
  const size = recordCount(raw, group.key);
  const count = groupCount(ranged, whole, inRange.length, size, storedCount(result, group.key));
  const state: GroupState = { ranged, whole, failed, read: lazy.rowsRead, size, inRange: inRange.length, count };
  const hidden = ranged && count.value === 0 && (whole || !count.failed);
  useEffect(
    () => onCount(group.key, count, hidden),
    // The count is a new object each drawing: the list names its parts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [onCount, group.key, count.value, count.failed, hidden],
  );
  if (hidden) return null;

  const columns = group.columns.map((column) => [column.key, column.label] as const);
  const status = statusLine(state, stored);
  let body: ReactNode;
  if (isWaiting(state)) {
    body = (
      <div className="record-section compact">
        <div className="record-section-head">
          <h3>
            {group.title} <span className="section-count">{countShown(count)}</span>
          </h3>
        </div>
        <p className="dialog-note" role="status">
          {count.value === undefined && !failed ? "Counting the records in the range..." : status}
        </p>
      </div>
    );
  } else {
    const headerFilters = columns.filter(([key]) => PHONE_RECORD_FILTER_COLUMNS.has(key)).map(([key, label]) => ({ key, label }));
    const name = profile.displayName || profile.primaryIdentifier || profile.id;
    body = (
      <RecordSection
        title={group.title}
        compact
        rows={inRange}
        total={count.value ?? size}
        columns={columns}
        timeKeys={TIME_KEYS}
        formatTimestamp={(value) => tableDisplay(value, zone)}
        headerFilters={headerFilters}
        pillKeys={headerFilters.map(({ key }) => key)}
        linkKeys={["url"]}
        sourcePaths={sourcePaths}
        fallbackSource={profile.source}
        zone={zone}
        status={status}
        exportCsv={{
          disabled: failed || !whole,
          title: failed ? EXPORT_FAILED_TITLE : !whole ? EXPORT_READING_TITLE : EXPORT_TITLE,
          onExport: (left, shown) =>
            void exporter.save(groupCsv(left, shown, PHONE_RECORD_TIME_COLUMNS, zone), groupFileName(name, group.title), CSV_TYPE, group.title, left.length),
        }}
      />
    );
  }
  return (
    <div ref={lazy.anchor} className={flashing ? "phone-record-group flash" : "phone-record-group"} data-group-key={group.key}>
      {group.key === "ufdr_health_activity" && whole && inRange.length > 0 && <HealthTimeline rows={inRange} zone={zone} />}
      {body}
      {exporter.notice}
    </div>
  );
}

export function PhoneRecordsSection(props: PhoneRecordsProps) {
  const groups = useMemo(() => presentGroups(props.profile.raw), [props.profile.raw]);
  const lines = useMemo(() => coverageLines(coverageOf(props.profile.raw)), [props.profile.raw]);
  const [counts, setCounts] = useState<Record<string, { count: GroupCount; hidden: boolean }>>({});
  const [flash, setFlash] = useState<string | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const card = useRef<HTMLDivElement>(null);

  const onCount = useCallback((key: string, count: GroupCount, hidden: boolean) => setCounts((all) => ({ ...all, [key]: { count, hidden } })), []);
  const shown = groups.filter((group) => !counts[group.key]?.hidden);
  const jump = (key: string) => {
    card.current?.querySelector(`[data-group-key="${key}"]`)?.scrollIntoView({ behavior: "smooth", block: "start" });
    setFlash(key);
    if (flashTimer.current) clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => setFlash(null), FLASH_MS);
  };

  return (
    <div className="phone-records" ref={card}>
      {shown.length > 1 && (
        <nav className="group-jumps" aria-label="Phone record groups">
          {shown.map((group) => (
            <button key={group.key} type="button" onClick={() => jump(group.key)}>
              {`${group.title} ${counts[group.key] ? countShown(counts[group.key].count) : "…"}`}
            </button>
          ))}
        </nav>
      )}
      {lines.length > 0 && (
        <details className="coverage">
          <summary>What this extraction holds, and what Zarvo read from it</summary>
          {lines.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </details>
      )}
      {groups.map((group) => (
        <RecordGroup key={group.key} {...props} group={group} onCount={onCount} flashing={flash === group.key} />
      ))}
    </div>
  );
}
