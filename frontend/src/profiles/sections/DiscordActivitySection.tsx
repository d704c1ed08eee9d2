// "DISCORD ACTIVITY": a Discord account's relationships, message transaction
// records, deleted messages and voice or video events, under one date range
// and one search.

import { useMemo, useState } from "react";
import { DateRangeFilter } from "../../tables/DateRangeFilter";
import { boundInstant, boundsSet, daySpan, NO_BOUNDS, type DateBounds } from "../../tables/dateBounds";
import { RecordTable, type RecordTableColumn } from "../../tables/RecordTable";
import { parseReturnTime } from "../../model/returnTime";
import type { RawData } from "../../model/types";
import { asRecords, firstValue } from "../../model/values";
import { lazyRecords, useLazySectionRows } from "../lazySectionRows";
import { formatInstantInZone } from "../../model/zones";

const TIME_KEYS = ["timestamp", "time", "created_at", "last_seen", "first_seen"];

const text = (row: RawData, key: string) => firstValue(row[key]) ?? "";

/** The first time a row gives, as written; "" when none. */
function rowTimeText(row: RawData): string {
  for (const key of TIME_KEYS) {
    const value = text(row, key);
    if (value) return value;
  }
  return "";
}

export const discordRowTime = (row: RawData): number => {
  const value = rowTimeText(row);
  return value ? parseReturnTime(value) : Number.NaN;
};

/**
 * The range test of the activity lists: a row without a time always passes;
 * one whose time does not read passes only while no bound is set.
 */
export function discordRangeTest(bounds: DateBounds, zone: string): (row: RawData) => boolean {
  if (!boundsSet(bounds)) return () => true;
  const low = boundInstant(bounds.start, zone);
  const high = boundInstant(bounds.end, zone);
  return (row) => {
    if (!rowTimeText(row)) return true;
    const ms = discordRowTime(row);
    if (!Number.isFinite(ms)) return false;
    return (Number.isNaN(low) || ms >= low) && (Number.isNaN(high) || ms <= high + 999);
  };
}

function ActivityTable({ title, rows, columns, zone }: { title: string; rows: readonly RawData[]; columns: RecordTableColumn<RawData>[]; zone: string }) {
  if (rows.length === 0) return null;
  return (
    <div className="discord-table">
      <RecordTable title={title} rows={rows} columns={columns.map((column) => ({ width: "140px", ...column }))} time={discordRowTime} zone={zone} />
      <p className="dialog-note">{`${rows.length.toLocaleString("en-US")} records`}</p>
    </div>
  );
}

/** One of the activity lists: from its store once the section comes near, else as the profile holds it. */
function useActivityList(raw: RawData, field: string) {
  const lazy = useLazySectionRows(raw, field, asRecords(raw[field]));
  return { rows: useMemo(() => lazyRecords(lazy.rows), [lazy.rows]), anchor: lazy.anchor, failed: lazy.failed };
}

export function DiscordActivitySection({ raw, zone }: { raw: RawData; zone: string }) {
  const [bounds, setBounds] = useState<DateBounds>(NO_BOUNDS);
  const [query, setQuery] = useState("");
  const read = {
    relationships: useActivityList(raw, "discord_relationships"),
    transactions: useActivityList(raw, "discord_message_transactions"),
    deleted: useActivityList(raw, "discord_deleted_messages"),
    voice: useActivityList(raw, "discord_voice_video"),
  };
  const lists = { relationships: read.relationships.rows, transactions: read.transactions.rows, deleted: read.deleted.rows, voice: read.voice.rows };
  const anchor = (element: HTMLDivElement | null) => Object.values(read).forEach((list) => list.anchor(element));
  const failed = Object.values(read).some((list) => list.failed);
  const needle = query.trim().toLowerCase();
  const searched = (row: RawData) =>
    needle === "" ||
    Object.values(row)
      .map((value) => (typeof value === "string" ? value : JSON.stringify(value)))
      .join(" ")
      .toLowerCase()
      .includes(needle);
  const inRange = discordRangeTest(bounds, zone);
  const spanOf = () =>
    daySpan(
      Object.values(lists).flatMap((rows) => rows.map(discordRowTime)),
      zone,
    );
  const left = {
    relationships: lists.relationships.filter(searched),
    transactions: lists.transactions.filter((row) => inRange(row) && searched(row)),
    deleted: lists.deleted.filter((row) => inRange(row) && searched(row)),
    voice: lists.voice.filter((row) => inRange(row) && searched(row)),
  };
  if (Object.values(lists).every((list) => list.length === 0)) return <div ref={anchor} />;

  const time: RecordTableColumn<RawData> = {
    label: "Time",
    value: (row) => {
      const ms = discordRowTime(row);
      return Number.isFinite(ms) ? formatInstantInZone(ms, zone) : rowTimeText(row);
    },
  };
  return (
    <div ref={anchor} className="record-section discord-activity">
      {failed && <p className="dialog-note">Some of the activity could not be read from its store; the records that could are listed.</p>}
      <div className="table-controls">
        <DateRangeFilter label="Discord activity date and time filter" bounds={bounds} onBounds={setBounds} spanOf={spanOf} />
        <input
          type="search"
          aria-label="Search activity"
          placeholder="Search users, IDs, IPs, channels, messages"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {query && (
          <button type="button" aria-label="Clear search" onClick={() => setQuery("")}>
            x
          </button>
        )}
        {(boundsSet(bounds) || query) && (
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setBounds(NO_BOUNDS);
              setQuery("");
            }}
          >
            {boundsSet(bounds) && query ? "Clear Filters" : "Clear Filter"}
          </button>
        )}
      </div>
      <ActivityTable
        title="Relationships"
        rows={left.relationships}
        zone={zone}
        columns={[
          { label: "User", value: (row) => text(row, "username") || "Unknown" },
          { label: "User ID", value: (row) => text(row, "user_id") },
          { label: "Relationship", value: (row) => text(row, "relationship") },
          { label: "Source", value: (row) => text(row, "source") },
        ]}
      />
      <ActivityTable
        title="Message Transaction Records"
        rows={left.transactions}
        zone={zone}
        columns={[
          time,
          { label: "User", value: (row) => [text(row, "username"), text(row, "user_id")].filter(Boolean).join(" ") },
          { label: "IP", value: (row) => text(row, "ip") },
          { label: "Device", value: (row) => text(row, "device") },
          { label: "Message Stats", value: (row) => `${text(row, "word_count") || "0"} words / ${text(row, "num_attachments") || "0"} attachments` },
        ]}
      />
      <ActivityTable
        title="Deleted Messages"
        rows={left.deleted}
        zone={zone}
        columns={[
          time,
          { label: "Message ID", value: (row) => text(row, "message_id") },
          { label: "Channel", value: (row) => text(row, "channel_id") },
          { label: "Stats", value: (row) => `${text(row, "word_count") || "0"} words / ${text(row, "num_attachments") || "0"} attachments` },
        ]}
      />
      <ActivityTable
        title="Voice / Video"
        rows={left.voice}
        zone={zone}
        columns={[
          time,
          { label: "User ID", value: (row) => text(row, "user_id") },
          { label: "Channel", value: (row) => text(row, "channel_id") },
          { label: "Event", value: (row) => `${text(row, "event_type")}${text(row, "main_user") ? ` / main user ${text(row, "main_user")}` : ""}` },
        ]}
      />
    </div>
  );
}
