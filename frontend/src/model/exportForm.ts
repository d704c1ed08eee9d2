// What a profile looks like in an export: its raw lists without the heavy
// fields, phone-record sections cut to their newest rows, titled export
// sections, and the same in a chosen time zone; and the case's table of every
// IP address its profiles logged.

import { writeCsv } from "./csv";
import { capitalisedWords } from "./profile/activity";
import { normaliseIpText } from "./ip";
import {
  phoneRecordSection,
  MESSAGE_STORE_FIELDS,
  PHONE_RECORD_SECTION_KEYS,
  PHONE_RECORD_TIME_COLUMNS,
  RECORD_SECTION_TITLES,
  recordCount,
  recordStoreRef,
  storeDescriptorCount,
} from "./recordStores";
import { lenientDisplay, lenientUtcDisplay, tableDisplay, tableMillis } from "./returnTime";
import type { CaseFile, EmailEvidenceRecord, IpAddressRow, Profile, RawData } from "./types";
import { asRecord, isRecord } from "./values";
import { isUtcZone, type ZoneChoice } from "./zones";

export const EXPORT_SECTION_ROWS = 2000;

/** A titled table of an export. */
export interface ExportSection {
  key: string;
  title: string;
  headers: string[];
  rows: unknown[][];
  /** Cells are shown as plain text. */
  plainText?: boolean;
  /** Positions of the columns that hold times. */
  timeColumns?: number[];
  note?: string;
}

export type ExportEmailRecord = Omit<EmailEvidenceRecord, "contentText" | "details">;

export interface ProfileExportForm extends Omit<Profile, "emailEvidenceStore" | "emailEvidence"> {
  emailEvidence: ExportEmailRecord[];
  exportSections: ExportSection[];
  exportTimeZoneLabel?: string;
}

const EXPORTED_LISTS = [
  ...RECORD_SECTION_TITLES.map(([key]) => key),
  "textnow_calls",
  "x_following",
  "x_likes",
  "x_tweets",
  "lyft_rides",
  "lyft_gps_logs",
  "flock_reads",
  "snapchat_user_profile",
  "snapchat_user_device",
  "snapchat_push_tokens",
  "activity_aggregates",
];

const SECTION_TITLES: readonly (readonly [string, string])[] = [
  ...RECORD_SECTION_TITLES,
  ["x_following", "X Following"],
  ["x_likes", "X Likes"],
  ["x_tweets", "X Tweet Sources"],
  ["snapchat_push_tokens", "Snapchat Push Tokens"],
];

const HEAVY_NAMES = new Set(
  [
    "__html",
    "message",
    "messages",
    "message_body",
    "message_text",
    "content",
    "content_text",
    "contentText",
    "attachment",
    "attachments",
    "media",
    "media_index",
    "local_path",
    "profile_picture",
    "avatar",
    "photo",
    "image",
    "video",
    "audio",
    "recording",
    "body_html",
    "body_text",
  ].map((name) => name.toLowerCase()),
);
const HEAVY_PATTERN = /^(?:thumbnail|preview)|^(?:image|video|audio|photo|recording|attachment|media)_(?:url|path|data|base64|bytes)$/;

function isHeavyField(name: string): boolean {
  const lower = name.toLowerCase();
  return HEAVY_NAMES.has(lower) || HEAVY_PATTERN.test(lower);
}

/** A value without its heavy fields (message texts, media, pictures) at any depth. */
export function withoutHeavyFields(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutHeavyFields);
  if (!isRecord(value)) return value;
  const kept: RawData = {};
  for (const [key, inner] of Object.entries(value)) if (!isHeavyField(key)) kept[key] = withoutHeavyFields(inner);
  return kept;
}

const finiteNumber = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

/** The newest rows of a list (timed rows newest first, then the rest in list order). */
function newestRows(rows: readonly unknown[], limit: number): unknown[] {
  const timed: { row: unknown; ms: number; at: number }[] = [];
  const untimed: unknown[] = [];
  rows.forEach((row, at) => {
    const ms = tableMillis(asRecord(row).time);
    if (Number.isNaN(ms)) untimed.push(row);
    else timed.push({ row, ms, at });
  });
  timed.sort((a, b) => b.ms - a.ms || a.at - b.at);
  return [...timed.map((entry) => entry.row), ...untimed].slice(0, limit);
}

const hasValue = (value: unknown) => value !== undefined && value !== null && value !== "";

function isEmptyValue(value: unknown): boolean {
  if (Array.isArray(value)) return value.length === 0;
  if (isRecord(value)) return Object.keys(value).length === 0;
  return !hasValue(value);
}

const headerOf = (key: string) => capitalisedWords(key.replace(/_/g, " "));

function phoneSection(key: string, title: string, rows: unknown[], total: number): ExportSection {
  const columns = (phoneRecordSection(key)?.columns ?? []).filter((column) => rows.some((row) => hasValue(asRecord(row)[column.key])));
  const section: ExportSection = {
    key,
    title,
    headers: columns.map((column) => column.label),
    rows: rows.map((row) => columns.map((column) => asRecord(row)[column.key])),
    plainText: true,
    timeColumns: columns.flatMap((column, at) => (PHONE_RECORD_TIME_COLUMNS.has(column.key) ? [at] : [])),
  };
  if (rows.length < total) {
    const newest = rows.length === EXPORT_SECTION_ROWS ? "the newest " : "";
    section.note = `Showing ${newest}${rows.length} of ${total} ${title} records. The full set is in Zarvo, under Phone Records.`;
  }
  return section;
}

function valueSection(key: string, title: string, value: unknown): ExportSection {
  if (Array.isArray(value) && value.length > 0 && value.every(isRecord)) {
    const keys = [...new Set(value.flatMap((row) => Object.keys(row)))];
    if (keys.length > 8) return { key, title, headers: ["Record", "Details"], rows: value.map((row, at) => [at + 1, row]) };
    return { key, title, headers: keys.map(headerOf), rows: value.map((row) => keys.map((name) => row[name])) };
  }
  if (isRecord(value)) return { key, title, headers: ["Field", "Value"], rows: Object.entries(value).map(([name, inner]) => [name, inner]) };
  return { key, title, headers: ["Value"], rows: (Array.isArray(value) ? value : [value]).map((inner) => [inner]) };
}

function messageCount(raw: RawData): number {
  const stated = finiteNumber(asRecord(raw.record_counts).messages);
  if (stated !== undefined) return stated;
  for (const key of MESSAGE_STORE_FIELDS) {
    const count = storeDescriptorCount(raw, key);
    if (count !== undefined) return count;
  }
  return Array.isArray(raw.meta_communications) ? raw.meta_communications.length : 0;
}

/** The profile as exports take it: light raw lists and titled export sections. */
export function profileExportForm(profile: Profile): ProfileExportForm {
  const { raw: source, emailEvidenceStore: _store, ...rest } = profile;
  const raw: RawData = {};
  for (const key of EXPORTED_LISTS) {
    if (source[key] === undefined) continue;
    let value = withoutHeavyFields(source[key]);
    if ((key === "discord_message_transactions" || key === "discord_deleted_messages") && Array.isArray(value))
      value = value.map((row) => {
        if (!isRecord(row)) return row;
        const { text: _text, body: _body, ...kept } = row;
        return kept;
      });
    raw[key] = value;
  }
  const totals: Record<string, number> = { ...(asRecord(source.device_record_totals) as Record<string, number>) };
  const fullCounts: Record<string, number> = {};
  for (const key of PHONE_RECORD_SECTION_KEYS) {
    const list = raw[key];
    if (!Array.isArray(list)) continue;
    const rowsRead = finiteNumber(recordStoreRef(source, key)?.rows_read);
    const full = rowsRead !== undefined && rowsRead > 0 ? rowsRead : Math.max(list.length, recordCount(source, key), finiteNumber(totals[key]) ?? 0);
    fullCounts[key] = full;
    if (list.length > EXPORT_SECTION_ROWS) {
      raw[key] = newestRows(list, EXPORT_SECTION_ROWS);
      totals[key] = full;
    }
  }
  if (Object.keys(totals).length > 0) raw.device_record_totals = totals;
  raw.record_counts = { messages: messageCount(source) };

  const exportSections: ExportSection[] = [];
  for (const [key, title] of SECTION_TITLES) {
    const value = raw[key];
    if (isEmptyValue(value)) continue;
    if (PHONE_RECORD_SECTION_KEYS.includes(key) && Array.isArray(value)) exportSections.push(phoneSection(key, title, value, fullCounts[key] ?? value.length));
    else exportSections.push(valueSection(key, title, value));
  }
  for (const [key, list] of Object.entries(asRecord(raw.activity_aggregates))) {
    if (!Array.isArray(list) || list.length === 0) continue;
    const unshown = list.some((row) => {
      const item = asRecord(row);
      const dates = Array.isArray(item.dates) ? item.dates : hasValue(item.dates) ? [item.dates] : [];
      return !hasValue(item.value) || dates.length === 0;
    });
    if (unshown) exportSections.push(valueSection(`activity:${key}`, headerOf(key), list));
  }

  return {
    ...rest,
    raw,
    ipAddresses: profile.ipAddresses.map(({ port: _port, ...row }) => ({ ...row, ip: normaliseIpText(row.ip, _port) || row.ip })),
    emailEvidence: profile.emailEvidence.map(({ contentText: _text, details: _details, ...record }) => record),
    exportSections,
  };
}

type Converter = (value: unknown) => unknown;

/** A list converted element by element; a text converted when not empty. */
function converted(value: unknown, convert: Converter): unknown {
  if (Array.isArray(value)) return value.map((item) => converted(item, convert));
  if (value === undefined || value === null || value === "") return value;
  return convert(value);
}

function convertFields<T extends object>(record: T, fields: readonly string[], convert: Converter): T {
  const out = { ...record } as Record<string, unknown>;
  for (const field of fields) if (field in out) out[field] = converted(out[field], convert);
  return out as T;
}

function convertRows(value: unknown, fields: readonly string[], convert: Converter): unknown {
  return Array.isArray(value) ? value.map((row) => (isRecord(row) ? convertFields(row, fields, convert) : row)) : value;
}

const RAW_TIME_FIELDS: readonly (readonly [string, readonly string[]])[] = [
  ["textnow_calls", ["started_at", "start_time", "date", "timestamp"]],
  ["flock_reads", ["capture_datetime_utc", "capture_datetime_raw"]],
  ["lyft_rides", ["ride_start", "ride_end", "driver_tapped_pickup_at", "ride_requested", "driver_arrived_at", "cancelled_at"]],
  ["lyft_gps_logs", ["datetime_utc"]],
];

function zonedIpRow(row: IpAddressRow, zone: string): IpAddressRow {
  const lenient: Converter = (value) => lenientDisplay(value, zone);
  const out = convertFields(row, ["firstSeen", "lastSeen"], lenient);
  const time = row.dateTime ?? row.firstSeen ?? row.lastSeen;
  if (time !== undefined && time !== "") out.dateTime = lenientDisplay(time, zone);
  return out;
}

/** The export form with every time written in the chosen zone. */
export function zonedExportForm(profile: Profile, zone: ZoneChoice): ProfileExportForm {
  const form = profileExportForm(profile);
  const inZone: Converter = (value) => tableDisplay(value, zone.value);
  const raw = { ...form.raw };
  for (const [key, fields] of RAW_TIME_FIELDS) if (raw[key] !== undefined) raw[key] = convertRows(raw[key], fields, inZone);
  return {
    ...convertFields(form, ["firstSeen", "lastSeen"], inZone),
    exportTimeZoneLabel: zone.label,
    raw,
    contact: convertFields(form.contact, ["created"], inZone),
    emailEvidence: form.emailEvidence.map((record) => convertFields(record, [record.dateUtc ? "dateUtc" : "dateRaw"], inZone)),
    metaMachines: form.metaMachines.map((cookie) => convertFields(cookie, ["firstSeen", "seen"], inZone)),
    devices: form.devices.map((device) => convertFields(device, ["firstRegistered", "familyDeviceFirstSeen", "lastConnected", "lastSync", "familyDeviceLastSeen"], inZone)),
    billingProfiles: form.billingProfiles.map((billing) => convertFields(billing, ["dateAdded"], inZone)),
    googleVoice: form.googleVoice.map((line) => convertFields(line, ["startTime", "lastOutboundCallTime", "lastOutboundSmsTime"], inZone)),
    activityAggregates: form.activityAggregates.map((group) => ({
      ...group,
      rows: group.rows.map((row) => convertFields(row, ["dates"], inZone)),
    })),
    locationRecords: form.locationRecords.map((record) => convertFields(record, ["dateTime"], inZone)),
    ipAddresses: form.ipAddresses.map((row) => zonedIpRow(row, zone.value)),
    exportSections: form.exportSections.map((section) => {
      const columns = new Set(section.timeColumns ?? []);
      if (columns.size === 0) return section;
      return {
        ...section,
        rows: section.rows.map((row) => row.map((cell, at) => (columns.has(at) ? converted(cell, inZone) : cell))),
      };
    }),
  };
}

/**
 * The address an IP cell names, without its port: a value of more than two
 * ":"-separated parts is an IPv6 address and stays whole.
 */
export function addressWithoutPort(value: string): string {
  return value.split(":").length > 2 ? value : value.split(":")[0];
}

export interface IpTable {
  headers: string[];
  rows: string[][];
}

interface IpSighting {
  time: string | undefined;
  address: string;
  detail: string;
}

function emailSightings(record: EmailEvidenceRecord): IpSighting[] {
  const detail = [
    record.from ? `From ${record.from}` : "",
    record.to ? `To ${record.to}` : "",
    record.subject ? `Subject: ${record.subject}` : "",
    record.sourceName || record.sourceFile || "",
  ]
    .filter(Boolean)
    .join(" | ");
  const time = record.dateUtc || record.dateRaw;
  const addresses = [...new Set([...record.allIps, ...record.publicIps, ...record.privateOtherIps])];
  return addresses.map((ip) => ({ time, address: normaliseIpText(ip), detail }));
}

function profileSightings(profile: Profile): IpSighting[] {
  const sightings: IpSighting[] = profile.ipAddresses.map((row) => ({
    time: row.dateTime || row.firstSeen || row.lastSeen,
    address: normaliseIpText(row.ip, row.port),
    detail: "",
  }));
  for (const record of profile.emailEvidence) sightings.push(...emailSightings(record));
  const whatsapp = profile.contact.whatsappConnectionInfo;
  if (whatsapp?.lastIp) sightings.push({ time: whatsapp.lastSeen, address: normaliseIpText(whatsapp.lastIp), detail: "WhatsApp connection info" });
  return sightings;
}

/**
 * Every IP address the case's profiles logged, one row per distinct sighting:
 * its time (in the zone, then in UTC), the address with its port, its network
 * operator from `operators` (keyed by the address without its port), the
 * return, the detail and the profile.
 */
export function caseIpTable(caseFile: CaseFile, operators: ReadonlyMap<string, string>, zone: ZoneChoice): IpTable {
  const local = !isUtcZone(zone.value);
  const headers = [
    ...(local ? [`Date/Time (${zone.label})`, "Date/Time (UTC)"] : ["Date/Time (UTC)"]),
    "IP",
    "ISP / Network Operator",
    "Return Source",
    "Record Detail",
    "Profile ID (Name / Account #)",
  ];
  const rows: string[][] = [];
  const seen = new Set<string>();
  for (const group of caseFile.providers) {
    for (const profile of group.profiles) {
      const name = profile.displayName || profile.primaryIdentifier || profile.id;
      const owner = `${name} / ${profile.profileIdLabel || "Profile ID"}: ${profile.id}`;
      for (const sighting of profileSightings(profile)) {
        if (!sighting.address) continue;
        const time = sighting.time ?? "";
        const row = [
          ...(local ? [lenientDisplay(time, zone.value)] : []),
          lenientUtcDisplay(time),
          sighting.address,
          operators.get(addressWithoutPort(sighting.address)) ?? "",
          group.displayName,
          sighting.detail,
          owner,
        ];
        const key = JSON.stringify(row);
        if (seen.has(key)) continue;
        seen.add(key);
        rows.push(row);
      }
    }
  }
  return { headers, rows };
}

/** The IP table as CSV: every cell quoted, CR LF between rows. */
export function caseIpCsv(table: IpTable): string {
  return writeCsv([table.headers, ...table.rows], "quoted");
}
