// One record section over a raw record list of the profile that may be held
// in a record store: the store is read once the section comes near, its
// total shows in the header meanwhile, and an empty list shows nothing.

import { useMemo, useState } from "react";
import { SmartAnalysis, type AnalysisTarget } from "../../analysis/SmartAnalysis";
import { tableNote } from "../../model/recordStores";
import { tableDisplay } from "../../model/returnTime";
import type { Profile } from "../../model/types";
import { asRecords, flattenValues } from "../../model/values";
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
  /** The keys whose text Smart Analysis reads for phone numbers and addresses; without them it is not offered. */
  textKeys?: readonly string[];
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

/** A section's records as the texts Smart Analysis reads: the text keys of each, its first time, the section as source. */
export function recordTextItems(rows: readonly SectionRow[], spec: RecordListSpec): Extract<AnalysisTarget, { kind: "texts" }>["items"] {
  const textOf = (value: unknown) => flattenValues(value).join("\n");
  return rows.map((row, index) => ({
    id: textOf(row.id) || String(index + 1),
    text: (spec.textKeys ?? [])
      .map((key) => textOf(row[key]))
      .filter(Boolean)
      .join("\n"),
    time: (spec.timeKeys ?? []).map((key) => textOf(row[key])).find(Boolean) ?? "",
    who: "",
    source: spec.title,
    thread: "",
    direction: "",
  }));
}

export function StoredRecordSection({ profile, zone, sourcePaths, spec, shape, formatTimestamp, extra }: StoredRecordSectionProps) {
  const [analysing, setAnalysing] = useState<AnalysisTarget | null>(null);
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
        analyse={spec.textKeys ? (shown) => setAnalysing({ kind: "texts", items: recordTextItems(shown, spec) }) : undefined}
      />
      {analysing && (
        <SmartAnalysis target={analysing} listOwner={`${profile.provider}:${profile.id}:${spec.field}`} title={spec.title} zone={zone} onClose={() => setAnalysing(null)} />
      )}
    </div>
  );
}
