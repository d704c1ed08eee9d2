// Descriptors of the per-case stores that hold a profile's large record
// lists: which stores a descriptor stands for and how many rows they hold.

import type { Profile, RawData } from "./types";
import { isRecord } from "./values";

/** A column of a phone-record table: the row's key and the column's label. */
export interface RecordColumn {
  key: string;
  label: string;
}

/** One record list of a device extraction, each kept in its own store. */
export interface PhoneRecordSection {
  key: string;
  title: string;
  /** Every section's columns end with "Deleted" and "Source". */
  columns: RecordColumn[];
}

function section(key: string, title: string, columns: [string, string][]): PhoneRecordSection {
  const all = [...columns, ["deleted", "Deleted"], ["source", "Source"]];
  return { key, title, columns: all.map(([column, label]) => ({ key: column, label })) };
}

export const PHONE_RECORD_SECTIONS: readonly PhoneRecordSection[] = [
  section("ufdr_web_history", "Web History", [
    ["time", "Time"],
    ["kind", "Kind"],
    ["title", "Title"],
    ["url", "URL"],
    ["app", "App"],
    ["visit_count", "Visits"],
  ]),
  section("ufdr_searches", "Searches", [
    ["time", "Time"],
    ["kind", "Kind"],
    ["query", "Search"],
    ["app", "App"],
    ["latitude", "Latitude"],
    ["longitude", "Longitude"],
  ]),
  section("ufdr_social_activity", "Social Media Activity", [
    ["time", "Time"],
    ["kind", "Kind"],
    ["app", "App"],
    ["account", "Account"],
    ["author", "Author"],
    ["title", "Title"],
    ["text", "Text"],
    ["url", "URL"],
    ["channel", "Channel"],
    ["status", "Status"],
    ["privacy", "Privacy"],
    ["reactions", "Reactions"],
    ["comments", "Comments"],
    ["shares", "Shares"],
    ["tagged", "Tagged"],
    ["attachment_names", "Attachments"],
    ["media_link", "Media Link"],
    ["latitude", "Latitude"],
    ["longitude", "Longitude"],
    ["log", "Log"],
    ["details", "Details"],
  ]),
  section("ufdr_file_transfers", "Downloads and Uploads", [
    ["time", "Time"],
    ["end", "Finished"],
    ["kind", "Kind"],
    ["name", "Name"],
    ["url", "URL"],
    ["path", "Saved To"],
    ["size", "Bytes"],
    ["file_type", "File Type"],
    ["status", "Status"],
    ["account", "Account"],
    ["app", "App"],
    ["details", "Details"],
  ]),
  section("ufdr_credentials", "Saved Passwords and Tokens", [
    ["time", "Modified"],
    ["kind", "Kind"],
    ["service", "Service"],
    ["server", "Server"],
    ["account", "Account"],
    ["label", "Label"],
    ["value", "Value"],
    ["value_encoding", "Encoding"],
    ["expires", "Expires"],
    ["access_group", "Access Group"],
    ["app", "App"],
  ]),
  section("ufdr_payments", "Payments", [
    ["time", "Time"],
    ["record_type", "Type"],
    ["status", "Status"],
    ["amount", "Amount"],
    ["currency", "Currency"],
    ["counterparty", "Counterparty"],
    ["description", "Description"],
    ["card", "Card"],
    ["account_id", "Account"],
    ["app", "App"],
  ]),
  section("ufdr_calendar", "Calendar", [
    ["time", "Start"],
    ["end", "End"],
    ["subject", "Subject"],
    ["location", "Location"],
    ["calendar", "Calendar"],
    ["account", "Account"],
    ["repeat", "Repeats"],
    ["attendees", "Attendees"],
    ["details", "Details"],
    ["app", "App"],
  ]),
  section("ufdr_notes", "Notes", [
    ["time", "Modified"],
    ["created", "Created"],
    ["title", "Title"],
    ["note_text", "Text"],
    ["folder", "Folder"],
    ["account", "Account"],
    ["attachment_names", "Attachments"],
    ["app", "App"],
  ]),
  section("ufdr_app_usage", "App Usage", [
    ["time", "Start"],
    ["end", "End"],
    ["app", "App"],
    ["bundle_id", "Bundle ID"],
    ["action", "Action"],
    ["details", "Details"],
    ["log", "Log"],
  ]),
  section("ufdr_sessions", "Account Sessions", [
    ["time", "Started"],
    ["end", "Ended"],
    ["app", "App"],
    ["account", "Account"],
    ["ip_address", "IP Address"],
    ["user_agent", "User Agent"],
    ["device_type", "Device Type"],
    ["details", "Details"],
  ]),
  section("ufdr_device_events", "Device Events", [
    ["time", "Start"],
    ["end", "End"],
    ["event_type", "Event"],
    ["value", "Value"],
    ["app", "App"],
    ["bundle_id", "Bundle ID"],
    ["details", "Details"],
    ["log", "Log"],
  ]),
  section("ufdr_connected_devices", "Connected Devices", [
    ["time", "Time"],
    ["end", "End"],
    ["kind", "Kind"],
    ["name", "Name"],
    ["device_type", "Device Type"],
    ["method", "Connection"],
    ["status", "Status"],
    ["identifiers", "Identifiers"],
    ["details", "Details"],
    ["log", "Log"],
  ]),
  section("ufdr_notifications", "Notifications", [
    ["time", "Time"],
    ["app", "App"],
    ["bundle_id", "Bundle ID"],
    ["title", "Title"],
    ["text", "Text"],
    ["participants", "Participants"],
    ["status", "Status"],
    ["notification_type", "Type"],
    ["attachment_names", "Attachments"],
    ["log", "Log"],
  ]),
  section("ufdr_log_entries", "Log Entries", [
    ["time", "Start"],
    ["end", "End"],
    ["app", "App"],
    ["bundle_id", "Process"],
    ["text", "Entry"],
    ["identifier", "Identifier"],
    ["severity", "Severity"],
    ["details", "Details"],
    ["log", "Log"],
  ]),
  section("ufdr_installed_apps", "Installed Apps", [
    ["time", "Purchased"],
    ["name", "Name"],
    ["bundle_id", "Bundle ID"],
    ["version", "Version"],
    ["categories", "Categories"],
    ["app", "Source App"],
  ]),
  section("ufdr_keyboard_words", "Keyboard Words", [
    ["time", "Time"],
    ["word", "Word"],
    ["frequency", "Times Used"],
    ["usage", "Usage"],
    ["locale", "Language"],
    ["app", "Keyboard"],
  ]),
  section("ufdr_health_activity", "Health Activity", [
    ["time", "Start"],
    ["end", "End"],
    ["steps", "Steps"],
    ["distance_meters", "Distance (Meters)"],
    ["flights", "Flights Climbed"],
    ["energy_kilocalories", "Energy (Kilocalories)"],
    ["max_speed", "Top Speed (Meters per Second)"],
    ["max_heart_rate", "Top Heart Rate"],
    ["sample_count", "Samples"],
    ["details", "Each Sample"],
    ["app", "App"],
  ]),
  section("ufdr_cell_towers", "Cell Towers Known to the Phone", [
    ["time", "Time"],
    ["radio", "Type"],
    ["mcc", "MCC"],
    ["mnc", "MNC"],
    ["lac", "LAC"],
    ["cid", "Cell ID"],
    ["latitude", "Latitude"],
    ["longitude", "Longitude"],
  ]),
  section("ufdr_voice_memos", "Voice Memos", [
    ["time", "Recorded"],
    ["title", "Title"],
    ["duration", "Duration"],
    ["file_name", "File"],
    ["path", "Path on the Phone"],
    ["status", "Status"],
    ["app", "App"],
  ]),
  section("ufdr_other_records", "Other Records", [
    ["time", "Time"],
    ["record_type", "Type"],
    ["app", "App"],
    ["details", "Details"],
  ]),
];

export const PHONE_RECORD_SECTION_KEYS: readonly string[] = PHONE_RECORD_SECTIONS.map((entry) => entry.key);

/** The columns of a phone-record table that hold times. */
export const PHONE_RECORD_TIME_COLUMNS: ReadonlySet<string> = new Set(["time", "end", "created", "expires"]);

/** The columns of a phone-record table that its filter menus offer. */
export const PHONE_RECORD_FILTER_COLUMNS: ReadonlySet<string> = new Set(["kind", "app", "record_type", "log", "event_type", "calendar", "channel"]);

export function phoneRecordSection(key: string): PhoneRecordSection | undefined {
  return PHONE_RECORD_SECTIONS.find((entry) => entry.key === key);
}

export function isPhoneRecordSection(key: unknown): boolean {
  return typeof key === "string" && PHONE_RECORD_SECTION_KEYS.includes(key);
}

/** The titled raw lists of a profile, in the order the export sections and record screens show them. */
export const RECORD_SECTION_TITLES: readonly (readonly [string, string])[] = [
  ["apple_ams_activity", "AMS Download / Update Activity"],
  ["apple_signons", "Apple Sign-on Activity"],
  ["apple_billing", "Apple Billing and Transactions"],
  ["apple_notes", "Apple Notes"],
  ["apple_drive", "iCloud Drive Metadata"],
  ["apple_photos", "Apple Photos Metadata"],
  ["apple_backup_scan", "Apple Backup Scan"],
  ["apple_backup_email", "Apple Backup Mail Sync Metadata"],
  ["berla_vehicle", "Vehicle"],
  ["berla_metadata", "Acquisition Metadata"],
  ["berla_devices", "Acquisition Devices"],
  ["berla_call_logs", "Call Log"],
  ["berla_attached_devices", "Attached Devices"],
  ["berla_contacts", "Contacts"],
  ["berla_events", "Events"],
  ["berla_locations", "Locations"],
  ["berla_routes", "Routes"],
  ["berla_tracklogs", "Tracklogs"],
  ["berla_trackpoints", "Trackpoints"],
  ["berla_velocity_logs", "Velocity Logs"],
  ["berla_velocity_points", "Velocity Points"],
  ["berla_files", "File Inventory"],
  ["apple_message_export_metadata", "Apple Message Export Details"],
  ["meta_names", "Meta Contact Details"],
  ["meta_account_facts", "Meta Account Facts"],
  ["meta_account_actions", "Meta Account Actions"],
  ["meta_account_evidence", "Meta Account Evidence"],
  ["meta_identity_changes", "Meta Identity Changes"],
  ["meta_relationships", "Meta Relationships"],
  ["meta_notes", "Meta Notes"],
  ["meta_request", "Request"],
  ["mobile_address_book", "Address Book"],
  ["discord_relationships", "Discord Relationships"],
  ["discord_message_transactions", "Discord Message Transactions"],
  ["discord_deleted_messages", "Discord Deleted Message Records"],
  ["discord_voice_video", "Discord Voice / Video Activity"],
  ["live_profile_lookups", "Live Instagram Lookups"],
  ...PHONE_RECORD_SECTIONS.map((entry) => [entry.key, entry.title] as const),
];

/** The profile members that name a message store, in the order the reader looks for one. */
export const MESSAGE_STORE_FIELDS = ["meta_message_store", "communication_message_store", "discord_message_store"] as const;

export interface RecordStoreRef {
  path?: string;
  field?: string;
  count?: number;
  store_count?: number;
  earlier?: RecordStoreRef[];
  extra_rows?: unknown[];
  owner_key?: string;
  rows_read?: number;
  [key: string]: unknown;
}

function finiteCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

/** Paths written with either slash and in any case name one store. */
export function storePathKey(path: unknown): string {
  if (typeof path !== "string") return "";
  return path
    .trim()
    .replace(/[\\/]+/g, "/")
    .toLowerCase();
}

/** The record store descriptor kept for a raw field, when it is one for that field. */
export function recordStoreRef(raw: RawData, field: string): RecordStoreRef | undefined {
  const descriptor = raw[`${field}_store`];
  if (!isRecord(descriptor) || descriptor.field !== field) return undefined;
  return descriptor as RecordStoreRef;
}

/**
 * The stores a descriptor stands for: itself, then its earlier copies, each
 * store once (by path, and by owner when the owner is known).
 */
export function storeSet(descriptor: RecordStoreRef): RecordStoreRef[] {
  const paths = new Set<string>();
  const owners = new Set<string>();
  const stores: RecordStoreRef[] = [];
  const { earlier, extra_rows: _rows, store_count: storeCount, ...own } = descriptor;
  const candidates: RecordStoreRef[] = [{ ...own, count: storeCount ?? descriptor.count }, ...(Array.isArray(earlier) ? earlier.filter(isRecord) : [])];
  for (const store of candidates) {
    const key = storePathKey(store.path);
    const owner = typeof store.owner_key === "string" ? store.owner_key : "";
    if (!key || paths.has(key) || (owner && owners.has(owner))) continue;
    paths.add(key);
    if (owner) owners.add(owner);
    stores.push(store);
  }
  return stores;
}

export function extraRows(descriptor: RecordStoreRef): unknown[] {
  return Array.isArray(descriptor.extra_rows) ? descriptor.extra_rows : [];
}

// Full counts of store sets read whole, so that counts need no second read.
const fullCounts = new Map<string, number>();

/** The full-count cache's key: the store set's path keys and the number of extra rows. */
export function fullCountKey(descriptor: RecordStoreRef): string {
  return [...storeSet(descriptor).map((store) => storePathKey(store.path)), String(extraRows(descriptor).length)].join("|");
}

export function rememberFullCount(descriptor: RecordStoreRef, count: number): void {
  fullCounts.set(fullCountKey(descriptor), count);
}

/** Forgets every full count (for tests). */
export function clearFullCounts(): void {
  fullCounts.clear();
}

/** How many rows a raw field holds, counting its stores when it has them. */
export function recordCount(raw: RawData, field: string): number {
  const descriptor = recordStoreRef(raw, field);
  if (descriptor) {
    if (finiteCount(descriptor.rows_read) > 0) return finiteCount(descriptor.rows_read);
    const cached = fullCounts.get(fullCountKey(descriptor));
    if (cached !== undefined) return cached;
    if (storePathKey(descriptor.path)) {
      const stored = storeSet(descriptor).reduce((sum, store) => sum + finiteCount(store.count), 0);
      return stored + extraRows(descriptor).length;
    }
    return finiteCount(descriptor.count);
  }
  const list = raw[field];
  return Array.isArray(list) ? list.length : 0;
}

/** The file of a message, media or IP log store kept under a raw key. */
export function storeDescriptorPath(raw: RawData, key: string): string | undefined {
  const descriptor = raw[key];
  if (!isRecord(descriptor) || typeof descriptor.path !== "string" || !descriptor.path.trim()) return undefined;
  return descriptor.path;
}

/** The row count of a message, media or IP log store kept under a raw key. */
export function storeDescriptorCount(raw: RawData, key: string): number | undefined {
  if (storeDescriptorPath(raw, key) === undefined) return undefined;
  return finiteCount((raw[key] as RecordStoreRef).count);
}

export function phoneRecordCount(raw: RawData): number {
  return PHONE_RECORD_SECTION_KEYS.reduce((sum, key) => sum + recordCount(raw, key), 0);
}

/** A phone-record row's identity: its fields other than `id`, in sorted key order. */
export function phoneRowKey(row: unknown): string {
  if (!isRecord(row)) return JSON.stringify(row) ?? "";
  const keys = Object.keys(row)
    .filter((key) => key !== "id")
    .sort();
  return JSON.stringify(keys.map((key) => [key, row[key]]));
}

/**
 * The rows of a followed by the rows of b that a does not already hold, an
 * equal row of a standing for one equal row of b only (rows are compared
 * without their ids).
 */
export function multisetUnion(a: readonly unknown[], b: readonly unknown[]): unknown[] {
  const unmatched = new Map<string, number>();
  for (const row of a) {
    const key = phoneRowKey(row);
    unmatched.set(key, (unmatched.get(key) ?? 0) + 1);
  }
  const joined = [...a];
  for (const row of b) {
    const key = phoneRowKey(row);
    const left = unmatched.get(key) ?? 0;
    if (left > 0) unmatched.set(key, left - 1);
    else joined.push(row);
  }
  return joined;
}

/** One descriptor for a set of stores and the rows held beside them. */
export function joinedDescriptor(field: string, stores: readonly RecordStoreRef[], rows: readonly unknown[]): RecordStoreRef | undefined {
  if (stores.length === 0) return undefined;
  const [first, ...others] = stores;
  if (others.length === 0 && rows.length === 0) return first;
  const counts = stores.reduce((sum, store) => sum + finiteCount(store.count), 0);
  const joined: RecordStoreRef = { ...first, field, count: counts + rows.length, store_count: finiteCount(first.count) };
  if (others.length > 0) joined.earlier = others.map((store) => ({ ...store }));
  if (rows.length > 0) joined.extra_rows = [...rows];
  return joined;
}

/** The store set of two descriptors taken together: b's stores first. */
export function combinedStoreSet(b: RecordStoreRef | undefined, a: RecordStoreRef | undefined): RecordStoreRef[] {
  const stores = [...(b ? storeSet(b) : []), ...(a ? storeSet(a) : [])];
  if (stores.length === 0) return [];
  const [first, ...rest] = stores;
  return storeSet({ ...first, earlier: rest });
}

function sortedDeep(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortedDeep);
  if (!isRecord(value)) return value;
  const sorted: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) sorted[key] = sortedDeep(value[key]);
  return sorted;
}

/** A value's JSON with the keys of every object sorted, at any depth. */
export function sortedJson(value: unknown): string {
  return JSON.stringify(sortedDeep(value)) ?? "";
}

/** The identity of a stored row of a field: phone-record rows without their ids, others whole. */
export function recordKey(field: unknown, row: unknown): string {
  return isPhoneRecordSection(field) ? phoneRowKey(row) : sortedJson(row);
}

export type LoadState = "loading" | "loaded" | "failed";

const counted = (n: number) => n.toLocaleString("en-US");

/** The note above a section's table while its store's rows arrive. */
export function tableNote(read: number, total: number, state: LoadState): string {
  const r = counted(read);
  if (state === "failed") return `Only ${r} of ${counted(total)} records could be read from the store. Search and filters cover those ${r}.`;
  if (state === "loaded" || read >= total) return "";
  return `Loading ${counted(total)} records... Search and filters cover the first ${r} until they arrive.`;
}

/** The note of a section narrowed to a date range while its store's rows arrive. */
export function rangeNote(read: number, total: number, inRange: number | undefined, state: LoadState): string {
  if (state === "failed") {
    const start = `Only ${counted(read)} of ${counted(total)} records could be read from the store, and none of those is in the range`;
    return inRange === undefined ? `${start}.` : `${start}; the store counts ${counted(inRange)} that are.`;
  }
  if (inRange === undefined) return `Loading ${counted(total)} records... those in the range will show when they arrive.`;
  return `Loading ${counted(total)} records... ${counted(inRange)} ${inRange === 1 ? "is" : "are"} in the range, and will show when they arrive.`;
}

/** Why a section's table cannot be exported yet; empty once it can. */
export function exportNote(read: number, total: number, state: LoadState): string {
  if (state === "failed") return "Not every record could be read from the store, so the table cannot be exported whole";
  if (state === "loaded" || read >= total) return "";
  return "Reading every record from the store - Export CSV will be available when they have loaded";
}

// Characters no file name may hold, and control characters.
const UNSAFE_NAME = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;

function fileNamePart(text: string): string {
  return text
    .replace(UNSAFE_NAME, " ")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/[. ]+$/, "");
}

export interface NamedProfile {
  displayName?: string;
  primaryIdentifier?: string;
  id?: string;
}

/** "{profile}-{title}.csv" for a phone-record table. */
export function phoneRecordCsvName(profile: NamedProfile, title: string): string {
  const name = [profile.displayName, profile.primaryIdentifier, profile.id].map((part) => fileNamePart(part ?? "")).find(Boolean);
  return `${name ?? "Phone"}-${fileNamePart(title)}.csv`;
}

const MESSAGE_STORE_KEYS = ["meta_message_store", "discord_message_store", "communication_message_store"];

/** The profile's message store, or undefined when it keeps no messages in a file. */
export function messageStorePath(profile: Profile): string | undefined {
  for (const key of MESSAGE_STORE_KEYS) {
    const path = storeDescriptorPath(profile.raw, key);
    if (path !== undefined) return path;
  }
  return undefined;
}
