// "Meta Relationships": friends, removed friends, friend requests and
// privacy blocks, read from the profile's store once the section comes near.

import { useMemo, useState } from "react";
import { presenceLines } from "../../exports/exhibit/exhibitRows";
import { parseReturnTime } from "../../model/returnTime";
import type { Profile, RawData } from "../../model/types";
import { asRecords, firstValue } from "../../model/values";
import { formatInstantInZone } from "../../model/zones";
import { RecordTable, type RecordTableColumn } from "../../tables/RecordTable";
import { InstagramIdsInText } from "../../providers/instagramLookup";
import { lazyRecords, useLazySectionRows } from "../lazySectionRows";

const TYPE_NAMES: Record<string, string> = {
  friend: "Friends",
  removed_friend: "Removed Friends",
  friend_request: "Friend Requests",
  privacy_block: "Privacy Blocks",
};

/** The name a relationship type is shown by: the known ones by their own, any other with its words capitalised. */
export function relationshipTypeName(kind: string): string {
  const known = TYPE_NAMES[kind];
  if (known) return known;
  return kind
    .split("_")
    .filter(Boolean)
    .map((word) => word[0].toUpperCase() + word.slice(1))
    .join(" ");
}

const text = (row: RawData, key: string) => firstValue(row[key]) ?? "";

/** The account a record names: its person, else sender, blocker, recipient or blocked, else "Unknown". */
export function relationshipAccount(row: RawData): string {
  for (const key of ["person", "sender", "blocker", "recipient", "blocked"]) {
    const value = text(row, key).trim();
    if (value) return value;
  }
  return "Unknown";
}

const relationshipTime = (row: RawData) => parseReturnTime(text(row, "time"));

/** The hover of a row: where the record was and was not found, with its source; else its raw fields. */
export function relationshipHover(row: RawData): string {
  const source = text(row, "source");
  const note = [...presenceLines({ source_presence: row.source_presence }), ...(source ? [`Source: ${source}`] : [])];
  if (note.length > 0) return note.join("\n");
  return row.raw_fields === undefined ? "" : JSON.stringify(row.raw_fields);
}

export function MetaRelationshipsSection({ profile, zone }: { profile: Profile; zone: string }) {
  const lazy = useLazySectionRows(profile.raw, "meta_relationships", asRecords(profile.raw.meta_relationships));
  const records = useMemo(() => lazyRecords(lazy.rows), [lazy.rows]);
  const [query, setQuery] = useState("");
  const [type, setType] = useState("");
  const types = useMemo(() => [...new Set(records.map((row) => text(row, "kind")).filter(Boolean))].sort(), [records]);
  const needle = query.trim().toLowerCase();
  const left = useMemo(
    () =>
      records.filter(
        (row) =>
          (type === "" || text(row, "kind") === type) &&
          (needle === "" ||
            Object.values(row)
              .map((value) => (typeof value === "string" ? value : JSON.stringify(value)))
              .join(" ")
              .toLowerCase()
              .includes(needle)),
      ),
    [records, type, needle],
  );
  const columns: RecordTableColumn<RawData>[] = [
    { label: "Status", value: (row) => relationshipTypeName(text(row, "kind")) },
    {
      label: "Account",
      value: relationshipAccount,
      render: (row) => (
        <span title={relationshipHover(row) || undefined}>
          <InstagramIdsInText text={relationshipAccount(row)} />
        </span>
      ),
    },
    {
      label: "Date/Time",
      value: (row) => {
        const ms = relationshipTime(row);
        return Number.isFinite(ms) ? formatInstantInZone(ms, zone) : text(row, "time");
      },
    },
    { label: "Platform", value: (row) => text(row, "platform") },
  ];
  return (
    <div ref={lazy.anchor} className="record-section meta-relationships">
      {lazy.failed && <p className="dialog-note">Some of the relationships could not be read from their store; those that could are listed.</p>}
      {records.length > 0 && (
        <>
          <div className="table-controls">
            <input type="search" aria-label="Search" placeholder="Name, ID, status, source" value={query} onChange={(event) => setQuery(event.target.value)} />
            <label className="header-filter">
              <span>Type</span>
              <select aria-label="Type" value={type} onChange={(event) => setType(event.target.value)}>
                <option value="">All Types</option>
                {types.map((kind) => (
                  <option key={kind} value={kind}>
                    {relationshipTypeName(kind)}
                  </option>
                ))}
              </select>
            </label>
            <span className="matching-count">{`${left.length.toLocaleString("en-US")} of ${records.length.toLocaleString("en-US")}`}</span>
          </div>
          <RecordTable title="Relationships" rows={left} columns={columns} time={relationshipTime} zone={zone} hoverOn="first" />
        </>
      )}
    </div>
  );
}
