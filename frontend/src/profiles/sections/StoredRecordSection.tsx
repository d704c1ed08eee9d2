// One record section over a raw record list of the profile that may be held
// in a record store: the store is read once the section comes near, its
// total shows in the header meanwhile, and an empty list shows nothing.

import { useMemo } from "react";
import { tableNote } from "../../model/recordStores";
import { tableDisplay } from "../../model/returnTime";
import type { Profile } from "../../model/types";
import { asRecords } from "../../model/values";
import { RecordSection, type RecordSectionProps, type SectionRow } from "../../tables/RecordSection";
import { lazyRecords, useLazySectionRows } from "../lazySectionRows";

export interface RecordListSpec {
  field: string;
  title: string;
  columns: readonly (readonly [string, string])[];
  timeKeys?: readonly string[];
  headerFilters?: readonly { key: string; label: string }[];
  multilineKeys?: readonly string[];
  linkKeys?: readonly string[];
  pillKeys?: readonly string[];
  defaultSort?: { key: string; ascending: boolean };
}

type Extra = Pick<RecordSectionProps, "cellActions" | "status">;

export interface StoredRecordSectionProps {
  profile: Profile;
  zone: string;
  sourcePaths?: readonly string[];
  spec: RecordListSpec;
  /** Rewrites each row before it is shown (derived columns, named codes). */
  shape?: (row: SectionRow) => SectionRow;
  formatTimestamp?: (value: unknown) => string;
  extra?: Extra;
}

export function StoredRecordSection({ profile, zone, sourcePaths, spec, shape, formatTimestamp, extra }: StoredRecordSectionProps) {
  const raw = profile.raw;
  const inline = useMemo(() => asRecords(raw[spec.field]), [raw, spec.field]);
  const lazy = useLazySectionRows(raw, spec.field, inline);
  const rows = useMemo(() => {
    const list = lazyRecords(lazy.rows) as SectionRow[];
    return shape ? list.map(shape) : list;
  }, [lazy.rows, shape]);
  const total = Math.max(lazy.total, rows.length);
  if (total === 0) return <div ref={lazy.anchor} />;
  if (rows.length === 0) {
    // A store not read yet, or unreadable: its title, its total and why no rows show.
    return (
      <div ref={lazy.anchor} className="stored-record-section" data-record-list={spec.field}>
        <div className="record-section compact">
          <div className="record-section-head">
            <h3>
              {spec.title} <span className="section-count">{total.toLocaleString("en-US")}</span>
            </h3>
          </div>
          <p className="dialog-note" role="status">
            {lazy.failed ? `The ${total.toLocaleString("en-US")} records could not be read from the store.` : `Loading ${total.toLocaleString("en-US")} records...`}
          </p>
        </div>
      </div>
    );
  }
  const note = tableNote(lazy.rowsRead || rows.length, total, lazy.failed ? "failed" : lazy.loaded ? "loaded" : "loading");
  return (
    <div ref={lazy.anchor} className="stored-record-section" data-record-list={spec.field}>
      <RecordSection
        title={spec.title}
        compact
        rows={rows}
        total={total}
        columns={spec.columns}
        timeKeys={spec.timeKeys}
        headerFilters={spec.headerFilters}
        multilineKeys={spec.multilineKeys}
        linkKeys={spec.linkKeys}
        pillKeys={spec.pillKeys}
        defaultSort={spec.defaultSort}
        formatTimestamp={formatTimestamp ?? ((value) => tableDisplay(value, zone))}
        sourcePaths={sourcePaths}
        fallbackSource={profile.source}
        zone={zone}
        status={
          note || extra?.status ? (
            <>
              {note}
              {extra?.status}
            </>
          ) : undefined
        }
        cellActions={extra?.cellActions}
      />
    </div>
  );
}
