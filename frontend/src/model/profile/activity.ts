// A profile entry's IP address rows, activity aggregates, Meta machine
// cookies and location records.

import { isCarrierProvider, providerDisplayName } from "../providers";
import { displayDate, earliestTime, parseReturnTime, rowSortTime } from "../returnTime";
import type { ActivityAggregate, ActivityRow, IpAddressRow, LocationRecord, MachineCookie, RawData } from "../types";
import { asRecord, asRecords, firstValue, flattenValues, isRecord, uniqueValues } from "../values";

function firstOf(row: RawData, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const value = firstValue(row[key]);
    if (value !== undefined) return value;
  }
  return undefined;
}

/** Each word's first letter in capitals, white space collapsed. */
export function capitalisedWords(text: string): string {
  return text
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "")
    .map((word) => word[0].toUpperCase() + word.slice(1))
    .join(" ");
}

const blanksForSeparators = (text: string) => text.replace(/[_-]/g, " ");

const CATEGORY_RULES: [RegExp, string][] = [
  [/aggrevated|aggregated/, "Aggregated Activities"],
  [/subscriber/, "Subscriber Data"],
  [/login|signon|idms/, "Login Activity"],
  [/purchase|transaction/, "Purchase Activity"],
  [/update/, "Account Updates"],
  [/billing/, "Billing Information"],
  [/customer/, "Customer Information"],
  [/change history|changehistory/, "Change History"],
  [/device and user profile|deviceanduserprofile/, "Device & User Profile"],
  [/registration/, "Registration"],
  [/game center/, "Game Center"],
  [/my appleid|iforgot/, "Apple ID / iForgot"],
];

/** The category label of an IP row's source text; the first matching rule wins. */
export function ipCategory(source: unknown): string {
  const text = typeof source === "string" || typeof source === "number" ? String(source).trim() : "";
  const lower = text.toLowerCase();
  if (lower === "" || lower === "observed") return "Observed";
  for (const [pattern, label] of CATEGORY_RULES) {
    if (pattern.test(lower)) return label;
  }
  if (/\.html|\.txt|\.csv/.test(lower)) {
    const fileName = text.split(/[/\\]/).pop() ?? text;
    return capitalisedWords(blanksForSeparators(fileName.replace(/\.[^.]*$/, "")));
  }
  return capitalisedWords(blanksForSeparators(text).replace(/account/gi, " "));
}

const UNREADABLE = Number.NEGATIVE_INFINITY;

/** Newest first by the given time; items without a readable time keep their order after the dated ones. */
function newestFirst<T>(items: readonly T[], timeOf: (item: T) => number): T[] {
  return items
    .map((item, index) => {
      const ms = timeOf(item);
      return { item, index, ms: Number.isNaN(ms) ? UNREADABLE : ms };
    })
    .sort((a, b) => (b.ms === a.ms ? a.index - b.index : b.ms - a.ms))
    .map(({ item }) => item);
}

function setText<T extends object>(target: T, key: keyof T & string, value: string | undefined): void {
  if (value !== undefined && value !== "") (target as Record<string, unknown>)[key] = value;
}

function countOf(value: unknown): number | undefined {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  return Number.isFinite(number) ? number : undefined;
}

function logRow(entry: RawData): IpAddressRow | undefined {
  const ip = firstOf(entry, ["ip", "ip_address", "address"]);
  if (ip === undefined) return undefined;
  const row: IpAddressRow = { ip, type: ipCategory(firstOf(entry, ["source", "type", "action"]) ?? "Activity"), count: 1 };
  setText(row, "sourceDetail", firstValue(entry.source_detail));
  setText(row, "port", firstValue(entry.port));
  setText(row, "route", firstValue(entry.route));
  setText(row, "status", firstValue(entry.status));
  setText(row, "dateTime", displayDate(firstOf(entry, ["date_time", "time", "timestamp"])));
  setText(row, "firstSeen", displayDate(firstOf(entry, ["first_seen", "time", "timestamp"])));
  setText(row, "lastSeen", displayDate(firstValue(entry.last_seen)));
  row.count = countOf(entry.count) ?? 1;
  const sessions = countOf(entry.sessions);
  if (sessions !== undefined && sessions > 0) row.sessions = sessions;
  setText(row, "asn", firstValue(entry.asn));
  setText(row, "senderName", firstValue(entry.sender_name));
  setText(row, "recipientName", firstValue(entry.recipient_name));
  return row;
}

const rowKey = (row: IpAddressRow) => [row.ip, row.firstSeen, row.lastSeen, row.type, row.sourceDetail, row.port, row.route, row.status].map((part) => part ?? "").join("|");

/** The IP address rows of an entry, each distinct row once, newest first. */
export function buildIpRows(entry: RawData): IpAddressRow[] {
  const rows: IpAddressRow[] = [];
  for (const item of asRecords(entry.ip_activity)) {
    const ip = firstValue(item.ip);
    if (ip === undefined) continue;
    const row: IpAddressRow = { ip, type: ipCategory(firstOf(item, ["source", "source_category", "type", "source_detail"]) ?? "Observed"), count: 1 };
    setText(row, "sourceDetail", firstValue(item.source_detail));
    setText(row, "dateTime", displayDate(firstValue(item.date_time)));
    rows.push(row);
  }
  for (const key of ["ip_logs", "textnow_ip_logs"]) {
    for (const item of asRecords(entry[key])) {
      const row = logRow(item);
      if (row) rows.push(row);
    }
  }
  const known = new Set(rows.map((row) => row.ip));
  for (const ip of flattenValues(entry.ips)) {
    if (known.has(ip)) continue;
    known.add(ip);
    rows.push({ ip, type: "Observed", count: 1 });
  }
  const seen = new Set<string>();
  const distinct = rows.filter((row) => {
    const key = rowKey(row);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return newestFirst(distinct, rowSortTime);
}

const AGGREGATE_TITLES: Record<string, string> = {
  webgl_renderers: "WebGL Renderers",
  device_timezones: "Device Timezones",
  languages: "Languages",
  screen_resolutions: "Screen Resolutions",
  available_screen_resolutions: "Available Screen Resolutions",
  screen_max_touch_points: "Screen Max Touch Points",
  hardware_concurrency: "Hardware Concurrency",
  navigator_device_memory: "Navigator Device Memory",
  font_fingerprints: "Font Fingerprints",
  audio_video_codec_hashes: "Audio / Video Codec Hashes",
  keyboard_layout_hashes: "Keyboard Layout Hashes",
  stateful_token_ids: "Stateful Token IDs",
  oauth_login_ids: "OAuth Login IDs",
  sid_cookie_authentication_times: "SID Cookie Authentication Times",
  android_device_ids: "Android Device IDs",
  ip_addresses: "IP Addresses (aggregated)",
  user_agent: "User Agents",
  ios_device_id: "iOS Device IDs",
  product: "Products",
};

const NOTHING_SAID = /^(?:no responsive records?(?: located)?|old name|old vanity|user initiated|disabled|private|privacy blocks|blocked)$/i;

/** The groups of an entry's activity aggregates; rows without a value or a date are left out. */
export function buildActivityAggregates(entry: RawData): ActivityAggregate[] {
  const groups: ActivityAggregate[] = [];
  for (const [key, list] of Object.entries(asRecord(entry.activity_aggregates))) {
    if (!Array.isArray(list)) continue;
    const rows: ActivityRow[] = [];
    for (const item of list) {
      if (!isRecord(item)) continue;
      const value = firstValue(item.value) ?? "";
      const dates = uniqueValues(flattenValues(item.dates).map((date) => displayDate(date) || date));
      if (value === "" || dates.length === 0 || NOTHING_SAID.test(value)) continue;
      const row: ActivityRow = { value, dates, types: uniqueValues(item.types) };
      if (item.source_presence !== undefined) row.source_presence = item.source_presence;
      if (item.evidence_sources !== undefined) row.evidence_sources = item.evidence_sources;
      rows.push(row);
    }
    if (rows.length > 0) groups.push({ title: AGGREGATE_TITLES[key] ?? key, rows });
  }
  return groups;
}

/** Meta's machine cookies, one per cookie, newest first seen first. */
export function buildMachineCookies(entry: RawData): MachineCookie[] {
  const groups = new Map<string, RawData[]>();
  for (const item of asRecords(entry.meta_machines)) {
    const cookie = firstOf(item, ["cookie", "id"]);
    if (cookie === undefined) continue;
    const group = groups.get(cookie) ?? [];
    group.push(item);
    groups.set(cookie, group);
  }
  const cookies: MachineCookie[] = [];
  for (const [cookie, items] of groups) {
    const seen = uniqueValues(items.flatMap((item) => flattenValues(item.seen).map((time) => displayDate(time) || time)));
    const firstSeenGiven = items.map((item) => firstValue(item.first_seen)).find((time) => time !== undefined);
    const firstSeen = firstSeenGiven !== undefined ? displayDate(firstSeenGiven) : earliestTime(seen)?.raw;
    const seenCount = items.map((item) => item.seen_count).find((count) => typeof count === "number" || (typeof count === "string" && count.trim() !== ""));
    const user = items.map((item) => firstValue(item.user)).find((name) => name !== undefined);
    const machine: MachineCookie = { cookie, seenCount: (seenCount as number | string | undefined) ?? String(seen.length), seen };
    if (firstSeen !== undefined) machine.firstSeen = firstSeen;
    if (user !== undefined) machine.user = user;
    cookies.push(machine);
  }
  return newestFirst(cookies, (machine) => parseReturnTime(machine.firstSeen));
}

const NO_LOCATIONS = new Set(["flock", "leonardo", "access_control"]);

function coordinate(value: unknown, limit: number): number | string | undefined {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  if (!Number.isFinite(number) || number < -limit || number > limit) return undefined;
  return value as number | string;
}

const numberOf = (value: unknown): number | undefined => {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  return Number.isFinite(number) ? number : undefined;
};

function locationRecord(item: RawData, defaults: { label: string; sourceType?: string; time: readonly string[] }, entry: RawData, provider: string): LocationRecord | undefined {
  const latitude = coordinate(item.latitude, 90);
  const longitude = coordinate(item.longitude, 180);
  if (latitude === undefined || longitude === undefined || (Number(latitude) === 0 && Number(longitude) === 0)) return undefined;
  const label = firstValue(item.label) ?? defaults.label;
  const record: LocationRecord = { label };
  setText(record, "pageName", firstValue(item.page_name));
  setText(record, "pageId", firstValue(item.page_id));
  record.sourceType = firstValue(item.source_type) ?? defaults.sourceType ?? label;
  setText(record, "dateTime", firstOf(item, defaults.time));
  record.latitude = latitude;
  record.longitude = longitude;
  const radius = numberOf(item.radius_meters ?? item.accuracy);
  if (radius !== undefined) record.radiusMeters = radius;
  record.sourceLabel = provider === "mobile_device" ? "Mobile Device Extraction" : `${providerDisplayName(provider)} Return`;
  setText(record, "sourceDb", firstOf(item, ["source_db", "source_path"]));
  setText(record, "sourceTable", firstValue(item.source_table));
  setText(record, "sourceRowId", firstOf(item, ["source_row_id", "row_id"]));
  if (isRecord(item.source_columns)) record.sourceColumns = item.source_columns as LocationRecord["sourceColumns"];
  if (provider === "mobile_device") {
    setText(record, "rating", firstOf(item, ["rating", "location_rating"]));
    setText(record, "ratingExplanation", firstOf(item, ["rating_explanation", "location_rating_explanation"]));
  }
  if (provider === "onstar") {
    setText(record, "what", firstValue(item.what));
    setText(record, "routeName", firstValue(item.route_name));
    const numbers: [keyof LocationRecord, unknown][] = [
      ["speedKmh", item.speed_kmh],
      ["headingDegrees", item.heading_degrees],
      ["gpsHeightMeters", item.gps_height_m],
    ];
    for (const [key, value] of numbers) {
      const number = numberOf(value);
      if (number !== undefined) (record as Record<string, unknown>)[key] = number;
    }
    setText(record, "utcOffset", firstValue(item.utc_offset));
    if (item.old_fix === true || (typeof item.old_fix === "string" && /^(?:true|yes|1)$/i.test(item.old_fix.trim()))) record.oldFix = true;
    const files = (Array.isArray(entry.sources) ? entry.sources : [])
      .map((source) => (typeof source === "string" ? source : firstValue(asRecord(source).file_name)))
      .filter((file): file is string => file !== undefined && file.trim() !== "");
    const table = firstValue(item.source_table)?.toLowerCase();
    const sourceDb = firstValue(item.source_db) ?? (table ? files.find((file) => file.toLowerCase().endsWith(table)) : undefined) ?? files[0];
    if (sourceDb === undefined) delete record.sourceDb;
    else record.sourceDb = sourceDb;
    if (isRecord(entry.onstar_source_columns)) record.sourceColumns = entry.onstar_source_columns as LocationRecord["sourceColumns"];
    else delete record.sourceColumns;
  }
  return record;
}

/** The location records of an entry with valid coordinates (none for plate readers, door access and carriers). */
export function buildLocationRecords(entry: RawData, provider: string): LocationRecord[] {
  if (NO_LOCATIONS.has(provider) || isCarrierProvider(provider)) return [];
  const records: LocationRecord[] = [];
  const last = asRecord(entry.meta_last_location);
  if ([last.latitude, last.longitude, last.time].some((value) => firstValue(value) !== undefined)) {
    const record = locationRecord(last, { label: "Last Location", sourceType: "Last Location", time: ["time"] }, entry, provider);
    if (record) records.push(record);
  }
  for (const item of asRecords(entry.location_records)) {
    const record = locationRecord(item, { label: "Location", time: ["date_time", "time", "timestamp"] }, entry, provider);
    if (record) records.push(record);
  }
  return records;
}
