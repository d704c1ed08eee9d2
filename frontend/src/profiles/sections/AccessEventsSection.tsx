// The "access-events" section of a building access-control report.

import { RecordSection, type SectionRow } from "../../tables/RecordSection";
import { tableDisplay } from "../../model/returnTime";
import type { Profile } from "../../model/types";
import { asRecord, firstValue } from "../../model/values";
import { zoneLabel } from "../../model/zones";
import { accessEventsCsv, accessEventsFileName, accessRows, BUILDING_ZONES, durationText, eventsByDay, localClockText, shownLocalTime, type AccessRow } from "./accessEvents";
import { useBuildingZone } from "./buildingZones";
import { CSV_TYPE, useSectionExport } from "../../exports/sectionExport";
import { useMemo } from "react";

const COLUMNS = [
  ["time", "Time"],
  ["event_number", "Event #"],
  ["event_type", "Event"],
  ["door", "Door / Reader"],
  ["clock", "Clock"],
  ["page", "Report Page"],
] as const;
const HEADER_FILTERS = [
  { key: "event_type", label: "Event" },
  { key: "door", label: "Door / Reader" },
];

function Facts({ title, rows }: { title: string; rows: [string, string][] }) {
  const shown = rows.filter(([, value]) => value !== "");
  if (shown.length === 0) return null;
  return (
    <div className="section-panel" role="group" aria-label={title}>
      <h4>{title}</h4>
      <dl className="fact-list">
        {shown.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

const counts = (value: unknown): [string, string][] => Object.entries(asRecord(value)).map(([name, n]) => [name, String(n)]);
const text = (value: unknown) => firstValue(value) ?? "";

export function AccessEventsSection({ profile, zone, sourcePaths }: { profile: Profile; zone: string; sourcePaths?: readonly string[] }) {
  const raw = profile.raw;
  const [building, setBuilding] = useBuildingZone(`${profile.provider}:${profile.id}`);
  const rows = useMemo(() => accessRows(raw, building), [raw, building]);
  const exporter = useSectionExport();
  const summary = asRecord(raw.access_summary);
  const report = asRecord(raw.access_report);
  const facility = text(raw.facility_code);
  const card = text(raw.card_number);
  const range = Array.isArray(summary.event_number_range) ? summary.event_number_range.map(String) : [];
  const disagreements = Object.entries(asRecord(summary.clock_disagreements));
  const format = (value: unknown) => (typeof value === "string" && value.endsWith("Z") ? tableDisplay(value, zone) : text(value));

  return (
    <div className="access-events">
      <label className="header-filter">
        <span>Building time zone</span>
        <select aria-label="Building time zone" value={building ?? ""} onChange={(event) => setBuilding(event.target.value || undefined)}>
          <option value="">Not set: show times as the report wrote them</option>
          {BUILDING_ZONES.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      </label>
      {building ? (
        <p className="dialog-note">{`The report's times are read as ${zoneLabel(building)} time and shown in the case's time zone (${zoneLabel(zone)}), like the case's other records.`}</p>
      ) : (
        <p className="dialog-note warning" role="note">
          The report gives the building's local time and names no time zone. Choose the zone the building is in to show these events in the case's time zone and compare them with
          the case's other records. Until then they are shown exactly as the report wrote them.
        </p>
      )}
      <div className="section-panels">
        <Facts
          title="Credential"
          rows={[
            ["Cardholder", text(raw.holder)],
            ["Credential", facility && card ? `${facility}:${card}` : text(raw.credential)],
            ["Facility Code", facility],
            ["Card Number", card],
            ["First Event", shownLocalTime(text(summary.first_local), building, zone)],
            ["Last Event", shownLocalTime(text(summary.last_local), building, zone)],
            ["Event Numbers", range.length === 2 ? `${range[0]} to ${range[1]}` : ""],
          ]}
        />
        <Facts
          title="Report"
          rows={[
            ["Report", [text(report.vendor), text(report.report_name)].filter(Boolean).join(" ")],
            ["Filter", text(report.filter)],
            ["Printed", text(report.printed_local) ? `${localClockText(text(report.printed_local))} (as printed)` : ""],
            ["File", text(report.file_name)],
            ["Pages", text(report.pages)],
            ["SHA-256", text(report.sha256)],
          ]}
        />
      </div>
      {disagreements.length > 0 && (
        <div className="section-panel warning" role="group" aria-label="Clock disagreements">
          <p>The readers' clocks disagree. The system numbers events in the order it logs them, and some are timed earlier than the event logged before them:</p>
          <ul>
            {disagreements.map(([reader, value]) => {
              const entry = asRecord(value);
              const n = Number(entry.events) || 0;
              return (
                <li
                  key={reader}
                >{`${reader}: ${n} event${n === 1 ? "" : "s"}, usually ${durationText(Number(entry.median_seconds_behind) || 0)} earlier (at most ${durationText(Number(entry.most_seconds_behind) || 0)})`}</li>
              );
            })}
          </ul>
          <p>The event number is the order the system logged events. Compare times at these readers with times at others to within this margin, not to the second.</p>
        </div>
      )}
      <div className="section-panels">
        <Facts title="By Event Type" rows={counts(summary.event_types)} />
        <Facts title="By Door or Reader" rows={counts(summary.doors)} />
        <Facts title="By Day" rows={eventsByDay(raw).map(([day, n]) => [day, String(n)])} />
      </div>
      <RecordSection
        title="ACCESS EVENTS"
        compact
        rows={rows as unknown as SectionRow[]}
        columns={COLUMNS}
        timeKeys={["time"]}
        formatTimestamp={format}
        headerFilters={HEADER_FILTERS}
        pillKeys={["event_type"]}
        defaultSort={{ key: "event_number", ascending: true }}
        sourcePaths={sourcePaths}
        fallbackSource={profile.source}
        zone={zone}
        exportCsv={{
          title: "Export the events the filters leave, as CSV",
          onExport: (left) =>
            void exporter.save(accessEventsCsv(left as unknown as AccessRow[], building, zone), accessEventsFileName(profile.id), CSV_TYPE, "Access events", left.length),
        }}
      />
      {exporter.notice}
    </div>
  );
}
