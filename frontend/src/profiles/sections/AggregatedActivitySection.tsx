// "AGGREGATED ACTIVITY": the activity groups of a return that are lists of
// values with the dates each was seen, folded to a one-line tally by default.

import { useState } from "react";
import { presenceLines } from "../../exports/exhibit/exhibitRows";
import { parseReturnTime } from "../../model/returnTime";
import type { ActivityAggregate, ActivityRow } from "../../model/types";
import { formatInstantInZone } from "../../model/zones";

/** A row's dates, each in the zone where it reads, newest first (those that do not read last, as written). */
export function datesNewestFirst(row: ActivityRow, zone: string): string[] {
  const dated = row.dates.map((text) => ({ text, ms: parseReturnTime(text) }));
  dated.sort((a, b) => (Number.isFinite(b.ms) ? b.ms : -Infinity) - (Number.isFinite(a.ms) ? a.ms : -Infinity));
  return dated.map(({ text, ms }) => (Number.isFinite(ms) ? formatInstantInZone(ms, zone) : text));
}

/** "<first> - <last>" of the dates that read, one date when they agree, else "Unknown date". */
export function dateSpan(row: ActivityRow, zone: string): string {
  const times = row.dates.map(parseReturnTime).filter(Number.isFinite);
  if (times.length === 0) return "Unknown date";
  const low = Math.min(...times);
  const high = Math.max(...times);
  return low === high ? formatInstantInZone(low, zone) : `${formatInstantInZone(low, zone)} - ${formatInstantInZone(high, zone)}`;
}

export const foldedTally = (aggregates: readonly ActivityAggregate[]) => aggregates.map((group) => `${group.title} (${group.rows.length})`).join(" · ");

function ActivityValue({ row, zone }: { row: ActivityRow; zone: string }) {
  const [open, setOpen] = useState(false);
  const hover = presenceLines({ source_presence: row.source_presence }).join("\n");
  return (
    <li title={hover || undefined}>
      <span className="activity-value">{row.value}</span> <span className="activity-dates">{dateSpan(row, zone)}</span>
      {row.dates.length > 1 && (
        <>
          {" "}
          <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? "Collapse" : "Expand"}
          </button>
          {open && <p className="activity-all-dates">{datesNewestFirst(row, zone).join("; ")}</p>}
        </>
      )}
    </li>
  );
}

export function AggregatedActivitySection({ aggregates, zone }: { aggregates: readonly ActivityAggregate[]; zone: string }) {
  const [open, setOpen] = useState(false);
  const total = aggregates.reduce((sum, group) => sum + group.rows.length, 0);
  if (total === 0) return null;
  return (
    <div className="record-section aggregated-activity">
      <div className="record-section-head">
        <h4>
          AGGREGATED ACTIVITY <span className="section-count">{total.toLocaleString("en-US")}</span>
        </h4>
        <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? "Collapse" : "Expand"}
        </button>
      </div>
      {open ? (
        <div className="section-panels">
          {aggregates.map((group) => (
            <div key={group.title} className="section-panel" role="group" aria-label={group.title}>
              <h4>{group.title}</h4>
              <ul className="activity-values">
                {group.rows.map((row) => (
                  <ActivityValue key={row.value} row={row} zone={zone} />
                ))}
              </ul>
            </div>
          ))}
        </div>
      ) : (
        <p className="dialog-note">{foldedTally(aggregates)}</p>
      )}
    </div>
  );
}
