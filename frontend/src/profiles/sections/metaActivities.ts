// The lists of "META ACTIVITIES" read from a Meta profile's activity groups,
// evidence and notes: the media lists, the encrypted connections and groups,
// the notes, the searches and the other dated lists.

import { parseReturnTime } from "../../model/returnTime";
import type { RawData } from "../../model/types";
import { asRecord, asRecords, firstValue, flattenValues } from "../../model/values";
import { factLabel } from "./metaFacts";

/** A group title in one form: lower case, other characters as "_", the platform prefixes dropped. */
export const normalisedTitle = (title: string) =>
  title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .replace(/^(?:instagram|threads)_/, "");

const MEDIA_LISTS = ["videos", "live_videos", "archived_live_videos", "saved_media", "likes", "archived_stories", "community_notes"];
const MEDIA_JOINED: Record<string, string> = { liked_posts: "likes" };
const SEARCHES = new Set(["searches", "account_searches", "keyword_searches"]);
const NOT_PANELS = new Set([
  "name_changes",
  "vanity_changes",
  "vanity_name_changes",
  "email_changes",
  "phone_number_changes",
  "password_changes",
  "account_status_history",
  "privacy_settings",
  "account_read_receipts",
  "community_notes",
  "liked_posts",
  "likes",
  "videos",
  "photos",
  "live_videos",
  "archived_live_videos",
  "saved_media",
  "archived_stories",
  "unarchived_stories",
  "archived_quicksnap",
]);

/** A field of a record's raw fields by its label, in any letter case and spacing. */
function rawField(record: RawData, ...labels: string[]): string | undefined {
  const fields = asRecord(record.raw_fields);
  const wanted = labels.map((label) => label.toLowerCase().replace(/[^a-z0-9]+/g, ""));
  for (const [name, value] of Object.entries(fields)) {
    if (wanted.includes(name.toLowerCase().replace(/[^a-z0-9]+/g, ""))) {
      const text = firstValue(value);
      if (text) return text;
    }
  }
  return undefined;
}

export interface MediaList {
  key: string;
  title: string;
  rows: RawData[];
}

/** The media lists of the activity groups, Threads lists joined to the Instagram ones. */
export function mediaLists(groups: Record<string, unknown>): MediaList[] {
  const lists = new Map<string, MediaList>();
  for (const [title, items] of Object.entries(groups)) {
    const normal = normalisedTitle(title);
    const key = MEDIA_JOINED[normal] ?? normal;
    if (!MEDIA_LISTS.includes(key)) continue;
    const list = lists.get(key) ?? { key, title: factLabel(key), rows: [] };
    for (const item of asRecords(items)) {
      const saved = rawField(item, "saved time", "saved", "time saved");
      const dates = flattenValues(item.dates);
      const shared = rawField(item, "shared to", "shared", "share target", "target");
      const url = rawField(item, "url", "link") ?? (/^https?:\/\//i.test(firstValue(item.value) ?? "") ? firstValue(item.value) : undefined);
      list.rows.push({
        ...item,
        time: saved ?? dates[0] ?? item.time,
        media: key === "saved_media" ? "Saved media" : (firstValue(item.media_id) ?? firstValue(item.value) ?? ""),
        taken: rawField(item, "taken", "taken at", "date taken"),
        status: rawField(item, "status"),
        media_source: rawField(item, "source"),
        published: rawField(item, "published", "publish time"),
        platform: `${firstValue(item.platform) ?? "Instagram"}${shared ? `; shared: ${shared}` : ""}`,
        url,
      });
    }
    lists.set(key, list);
  }
  return MEDIA_LISTS.map((key) => lists.get(key)).filter((list): list is MediaList => list !== undefined && list.rows.length > 0);
}

/** The searches of the activity groups that have a text and a date. */
export function searchRows(groups: Record<string, unknown>): RawData[] {
  const rows: RawData[] = [];
  for (const [title, items] of Object.entries(groups)) {
    if (!SEARCHES.has(normalisedTitle(title))) continue;
    const platform = /threads/i.test(title) ? "Threads" : "Instagram";
    for (const item of asRecords(items)) {
      const value = firstValue(item.value);
      const dates = flattenValues(item.dates);
      if (!value || dates.length === 0) continue;
      rows.push({ ...item, time: dates[0], value, platform });
    }
  }
  return rows;
}

const encryptedRow = (record: RawData): RawData => {
  const participants = rawField(record, "participants");
  const size = rawField(record, "size", "group size", "participant count");
  return {
    ...record,
    device: rawField(record, "display name", "device display name") ?? rawField(record, "model", "device model"),
    name: rawField(record, "subject", "name"),
    participants: `${participants ?? "-"} (${size ?? ""})`,
    ip: rawField(record, "current ip", "ip") ?? rawField(record, "last connected ip"),
  };
};

/** The encrypted connections and groups of the evidence. */
export function encryptedRows(evidence: unknown): { connections: RawData[]; groups: RawData[] } {
  const records = asRecords(evidence);
  return {
    connections: records.filter((record) => record.artifact_type === "encrypted_connection").map(encryptedRow),
    groups: records.filter((record) => record.artifact_type === "encrypted_group_info").map(encryptedRow),
  };
}

/** The notes worth listing: not empty, not an "id" header, not "no responsive records". */
export function noteRows(notes: unknown): RawData[] {
  return (Array.isArray(notes) ? notes : [])
    .map((note) => (typeof note === "string" ? { text: note } : asRecord(note)))
    .filter((note) => {
      const text = (firstValue(note.text) ?? "").trim().toLowerCase();
      return text !== "" && text !== "id" && !text.startsWith("no responsive records");
    });
}

export interface ActivityPanel {
  title: string;
  rows: { value: string; dates: string[]; first: number }[];
  dated: boolean;
}

/** The other dated groups, one panel each, rows and dates by first date. */
export function otherPanels(groups: Record<string, unknown>): ActivityPanel[] {
  const panels: ActivityPanel[] = [];
  for (const [title, items] of Object.entries(groups)) {
    const normal = normalisedTitle(title);
    if (NOT_PANELS.has(normal) || SEARCHES.has(normal)) continue;
    const rows = asRecords(items)
      .map((item) => {
        const dates = flattenValues(item.dates)
          .map((text) => ({ text, ms: parseReturnTime(text) }))
          .sort((a, b) => (Number.isFinite(a.ms) ? a.ms : Infinity) - (Number.isFinite(b.ms) ? b.ms : Infinity));
        return { value: firstValue(item.value) ?? "", dates: dates.map((d) => d.text), first: dates[0]?.ms ?? Number.NaN };
      })
      .filter((row) => row.value !== "" && row.dates.length > 0)
      .sort((a, b) => (Number.isFinite(a.first) ? a.first : Infinity) - (Number.isFinite(b.first) ? b.first : Infinity));
    if (rows.length > 0) panels.push({ title: factLabel(normal), rows, dated: rows.some((row) => Number.isFinite(row.first)) });
  }
  return panels;
}
