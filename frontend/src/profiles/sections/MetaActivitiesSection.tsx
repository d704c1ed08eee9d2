// "META ACTIVITIES": the media lists, encrypted connections and groups,
// notes, searches and the other dated lists of a Meta profile, the activity
// groups read from their store once the section comes near.

import { useMemo, useState } from "react";
import { recordStoreRef } from "../../model/recordStores";
import { parseReturnTime, tableDisplay } from "../../model/returnTime";
import type { Profile } from "../../model/types";
import { asRecord, isRecord } from "../../model/values";
import { RecordSection } from "../../tables/RecordSection";
import { useLazySectionRows } from "../lazySectionRows";
import { encryptedRows, mediaLists, noteRows, otherPanels, searchRows, type ActivityPanel } from "./metaActivities";

const MEDIA_COLUMNS = [
  ["time", "Date/Time"],
  ["media", "Media"],
  ["taken", "Taken"],
  ["status", "Status"],
  ["media_source", "Source"],
  ["published", "Published"],
  ["platform", "Platform"],
  ["url", "URL"],
] as const;
const ENCRYPTED_COLUMNS = [
  ["time", "Date/Time"],
  ["device", "Device"],
  ["name", "Name"],
  ["participants", "Participants (#)"],
  ["ip", "IP"],
] as const;

function Panel({ panel, zone }: { panel: ActivityPanel; zone: string }) {
  const [newest, setNewest] = useState(false);
  const shown = (text: string) => (Number.isFinite(parseReturnTime(text)) ? tableDisplay(text, zone) : text);
  const rows = newest ? [...panel.rows].reverse() : panel.rows;
  return (
    <div className="info-panel activity-panel">
      <h4>
        {panel.title} <span className="section-count">{panel.rows.length.toLocaleString("en-US")}</span>
      </h4>
      {panel.dated && (
        <button type="button" className="link-button" onClick={() => setNewest(!newest)}>
          {newest ? "Sort Oldest" : "Sort Newest"}
        </button>
      )}
      <ul className="activity-values">
        {rows.map((row, index) => (
          <li key={`${row.value}-${index}`}>
            <span className="activity-value">{row.value}</span> <span className="activity-dates">{(newest ? [...row.dates].reverse() : row.dates).map(shown).join("; ")}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function MetaActivitiesSection({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const raw = profile.raw;
  const lazy = useLazySectionRows(raw, "activity_aggregates", []);
  const stored = recordStoreRef(raw, "activity_aggregates") !== undefined;
  const groups = useMemo(
    () => (stored && isRecord(lazy.rows) ? lazy.rows : asRecord(raw.activity_aggregates)) as Record<string, unknown>,
    [stored, lazy.rows, raw.activity_aggregates],
  );
  const media = useMemo(() => mediaLists(groups), [groups]);
  const searches = useMemo(() => searchRows(groups), [groups]);
  const panels = useMemo(() => otherPanels(groups), [groups]);
  const encrypted = useMemo(() => encryptedRows(raw.meta_account_evidence), [raw.meta_account_evidence]);
  const notes = useMemo(() => noteRows(raw.meta_notes), [raw.meta_notes]);
  const formatTimestamp = (value: unknown) => tableDisplay(value, zone);
  const common = { compact: true, formatTimestamp, sourcePaths, fallbackSource: profile.source, zone };
  return (
    <div ref={lazy.anchor} className="meta-activities">
      {stored && lazy.reading && (
        <p className="dialog-note" role="status">
          Reading the activity lists from their store...
        </p>
      )}
      {lazy.failed && (
        <p className="dialog-note" role="status">
          Some activity lists could not be read from their store; those that could are shown.
        </p>
      )}
      {media.map((list) => (
        <RecordSection key={list.key} title={list.title} rows={list.rows} columns={MEDIA_COLUMNS} linkKeys={["url"]} {...common} />
      ))}
      <RecordSection title="Encrypted Connections" rows={encrypted.connections} columns={ENCRYPTED_COLUMNS} {...common} />
      <RecordSection title="Encrypted Groups" rows={encrypted.groups} columns={ENCRYPTED_COLUMNS} {...common} />
      <RecordSection
        title="Notes"
        rows={notes}
        columns={[
          ["date_created", "Date"],
          ["text", "Text"],
          ["audience", "Audience"],
          ["note_style", "Note Style"],
        ]}
        timeKeys={["date_created"]}
        search={{ label: "Search Notes", placeholder: "Text, audience, or style" }}
        defaultSort={{ key: "date_created", ascending: false }}
        {...common}
      />
      <RecordSection
        title="Searches"
        rows={searches}
        columns={[
          ["time", "Date/Time"],
          ["value", "Search Text"],
          ["platform", "Platform"],
        ]}
        defaultSort={{ key: "time", ascending: false }}
        search={{ label: "Filter searches", placeholder: "Search text or timestamp" }}
        emptyText="No searches match the current filter."
        {...common}
      />
      {panels.length > 0 && (
        <div className="info-panels">
          {panels.map((panel) => (
            <Panel key={panel.title} panel={panel} zone={zone} />
          ))}
        </div>
      )}
    </div>
  );
}
