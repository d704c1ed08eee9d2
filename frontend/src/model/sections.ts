// The section index of a profile: the sections that have something to show,
// with their counts, in the profile page's fixed order.

import { derivedLocations, positionOf } from "./profile/derivedLocations";
import { snapchatDevices, snapchatPublicProfile } from "./profile/socialAccounts";
import { profileIpRows } from "./profile/lyftAccount";
import { billingHoldsData } from "./profile/billing";
import { metaBasicInfoCount } from "./profile/contact";
import { deviceGroups } from "./profile/deviceMerge";
import { isCellularRecordProvider } from "./providers";
import { phoneRecordCount, recordCount, storeDescriptorCount } from "./recordStores";
import type { BookmarkPill, DeviceRecord, EmailEvidenceRecord, Profile, RawData, SectionLink } from "./types";
import { emailOf, flattenValues, isRecord } from "./values";

const SECTION_ORDER = [
  "contact",
  "meta-account-facts",
  "public-profile",
  "billing",
  "devices",
  "contacts",
  "quiet-conversations",
  "account-associations",
  "machines",
  "snapchat-activity",
  "ip-activity",
  "meta-relationships",
  "onstar-vehicle",
  "onstar-trips",
  "berla-vehicle",
  "berla-devices",
  "berla-contacts",
  "berla-events",
  "berla-velocity",
  "berla-routes",
  "flock-data",
  "cellular-records",
  "associates",
  "access-events",
  "geofence",
  "usps-tracking",
  "locations",
  "lyft-activity",
  "address-book",
  "device-records",
  "google-voice",
  "google-records",
  "activity-aggregates",
  "x-activity",
  "discord-activity",
  "media",
  "communications",
  "emails",
  "meta-request",
  "live-instagram-lookups",
];

const EMPTY_WORDS = new Set(["no responsive record", "no responsive records", "n/a", "na", "none", "null", "unknown", "-", "--", "(none)"]);

/** Whether a value says something: not blank and none of the returns' words for "nothing". */
export function valueCounts(value: unknown): boolean {
  if (typeof value !== "string" && typeof value !== "number") return false;
  const text = String(value).trim();
  return text !== "" && !EMPTY_WORDS.has(text.toLowerCase());
}

/** Whether the raw data holds something under a key: an object, a list, a true flag or a text. */
function isSet(value: unknown): boolean {
  if (value === null || value === undefined || value === false) return false;
  if (typeof value === "string") return value.trim() !== "";
  if (Array.isArray(value)) return value.length > 0;
  if (isRecord(value)) return Object.keys(value).length > 0;
  return true;
}

function notBlank(value: unknown): boolean {
  if (Array.isArray(value)) return value.some(notBlank);
  return (typeof value === "string" || typeof value === "number") && String(value).trim() !== "";
}

function rows(value: unknown): number {
  return Array.isArray(value) ? value.length : 0;
}

function contactCount(profile: Profile): number {
  const contact = profile.contact;
  const counting = (values: readonly string[] | undefined) => (values ?? []).filter(valueCounts).length;
  return (
    (valueCounts(contact.name) ? 1 : 0) +
    counting(contact.names) +
    counting(contact.usernames) +
    (contact.emails ?? []).filter((email) => valueCounts(email) && emailOf(email) !== "").length +
    counting(contact.phoneNumbers) +
    counting(contact.addresses)
  );
}

/** Devices that share any identity value, directly or through other rows, are one device; devices with none count one each. */
export function distinctDeviceCount(devices: readonly DeviceRecord[]): number {
  return deviceGroups(devices).length;
}

function lyftAccountDevices(raw: RawData): number {
  const accounts = Array.isArray(raw.lyft_account) ? raw.lyft_account : [raw.lyft_account];
  const seen = new Set<string>();
  for (const account of accounts) {
    if (!isRecord(account)) continue;
    for (const value of flattenValues([account.signupdevice, account.device])) seen.add(value.toLowerCase());
  }
  return seen.size;
}

const DOMAIN = /^(?=.{1,253}$)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$/i;
const IPV4_INSIDE = /(?<![\d.])(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?![\d.])/g;

function holdsIpv4(text: unknown): boolean {
  if (typeof text !== "string") return false;
  for (const match of text.matchAll(IPV4_INSIDE)) {
    if (match.slice(1, 5).every((part) => Number(part) <= 255)) return true;
  }
  return false;
}

/** Whether an e-mail evidence record names an address, a domain or a public IPv4 address. */
export function emailRecordCounts(record: EmailEvidenceRecord): boolean {
  const addresses = [...record.allEmails, record.from, record.to, record.details];
  if (addresses.some((value) => emailOf(value) !== "")) return true;
  if (record.domains.some((domain) => DOMAIN.test(domain.trim()))) return true;
  return [...record.publicIps, ...record.allIps, record.details].some(holdsIpv4);
}

function metaNotesCount(raw: RawData): number {
  if (!Array.isArray(raw.meta_notes)) return 0;
  return raw.meta_notes.filter((note) => {
    const text = (typeof note === "string" ? note : isRecord(note) && typeof note.text === "string" ? note.text : "").trim().toLowerCase();
    return text !== "id" && !text.startsWith("no responsive records");
  }).length;
}

function metaEncryptedEvidenceCount(raw: RawData): number {
  if (!Array.isArray(raw.meta_account_evidence)) return 0;
  return raw.meta_account_evidence.filter((entry) => isRecord(entry) && (entry.artifact_type === "encrypted_connection" || entry.artifact_type === "encrypted_group_info")).length;
}

/** The raw key of a provider's message store. */
export function messageStoreKey(provider: string): string {
  if (provider === "discord") return "discord_message_store";
  if (provider === "meta") return "meta_message_store";
  return "communication_message_store";
}

function communicationsCount(profile: Profile): number {
  const raw = profile.raw;
  if (profile.provider === "textnow") return rows(raw.textnow_calls) + rows(raw.textnow_messages);
  const stored = storeDescriptorCount(raw, messageStoreKey(profile.provider));
  if (stored !== undefined) return stored;
  const counts = raw.record_counts;
  if (isRecord(counts) && typeof counts.messages === "number" && Number.isFinite(counts.messages)) return counts.messages;
  return rows(raw.meta_communications);
}

function mediaCount(raw: RawData): number {
  const stored = storeDescriptorCount(raw, "media_store");
  if (stored !== undefined) return stored;
  for (const key of ["media_index", "discord_media", "meta_media_index"]) {
    if (rows(raw[key]) > 0) return rows(raw[key]);
  }
  return 0;
}

function locationCount(profile: Profile): number {
  const seen = new Set<string>();
  for (const record of [...profile.locationRecords, ...derivedLocations(profile).filter((r) => positionOf(r) !== undefined)]) {
    seen.add([record.label, record.dateTime, record.latitude, record.longitude].join("|").toLowerCase());
  }
  return seen.size;
}

const GOOGLE_RECORD_LISTS = [
  "google_calendar_events",
  "google_app_installs",
  "google_activity",
  "google_photo_albums",
  "google_keep_notes",
  "google_saved_items",
  "google_chat_spaces",
  "google_mail_records",
  "google_drive_items",
  "google_drive_activity",
  "google_device_backups",
  "google_photos_account",
];

export interface BookmarkCategory {
  id: string;
  label: string;
  color: string;
}

export interface SectionOptions {
  /** Per section key ("emails", "media", "communications"): bookmark counts by category id. */
  bookmarkCounts?: Partial<Record<string, Record<string, number>>>;
  categories?: readonly BookmarkCategory[];
}

function bookmarkPills(counts: Record<string, number> | undefined, categories: readonly BookmarkCategory[]): BookmarkPill[] {
  if (!counts) return [];
  const pills: BookmarkPill[] = [];
  for (const [categoryId, count] of Object.entries(counts)) {
    if (!(count > 0)) continue;
    const category = categories.find((entry) => entry.id === categoryId);
    pills.push({ categoryId, label: category?.label ?? categoryId, color: category?.color ?? "#64748b", count });
  }
  const important = (pill: BookmarkPill) => (pill.categoryId === "important" ? 0 : 1);
  return pills.sort((a, b) => important(a) - important(b) || a.label.localeCompare(b.label, "en"));
}

/** The sections a profile's page lists, in their fixed order. */
const rank = (key: string) => {
  const index = SECTION_ORDER.indexOf(key);
  return index < 0 ? SECTION_ORDER.length : index;
};

/** The list with a section added at its place in the page order, unless the list has it already. */
export function placeSection<T extends { key: string }>(list: readonly T[], section: T): T[] {
  if (list.some((entry) => entry.key === section.key)) return [...list];
  const at = list.findIndex((entry) => rank(entry.key) > rank(section.key));
  return at < 0 ? [...list, section] : [...list.slice(0, at), section, ...list.slice(at)];
}

export function profileSections(profile: Profile, options: SectionOptions = {}): SectionLink[] {
  const raw = profile.raw;
  const provider = profile.provider;
  const links: SectionLink[] = [];
  const add = (key: string, label: string, count: number, shown = count > 0) => {
    if (shown) links.push({ key, label, count });
  };

  // A Meta account's BASIC INFO shows its own values (no usernames, which its account facts show).
  add("contact", "Basic Info", provider === "meta" ? metaBasicInfoCount(profile) : contactCount(profile));

  if (provider === "meta") {
    const liveOnly = isSet(raw.instagram_live_lookup) && rows(raw.meta_communications) === 0 && storeDescriptorCount(raw, "meta_message_store") === undefined;
    add("meta-account-facts", "Meta Account Facts", 1, !liveOnly);
    add("meta-relationships", "Meta Relationships", recordCount(raw, "meta_relationships"));
    add("machines", "Machine Cookies", profile.metaMachines.length);
  }

  if (provider !== "snapchat") {
    add("billing", "Billing", profile.billingProfiles.filter(billingHoldsData).length);
  }

  if (provider === "snapchat") add("public-profile", "Public Profile", 1, snapchatPublicProfile(raw).length > 0);

  // Snapchat's devices section lists its own device rows: the count is theirs.
  let devices = distinctDeviceCount(provider === "snapchat" ? snapchatDevices(raw) : profile.devices);
  if (provider === "lyft" && profile.devices.length === 0) devices = lyftAccountDevices(raw);
  add("devices", "Devices", devices);

  if (provider === "snapchat") {
    add("contacts", "Contacts", recordCount(raw, "snapchat_contacts"));
    add("quiet-conversations", "Quiet Conversations", recordCount(raw, "snapchat_unmessaged_conversations"));
    add("account-associations", "Account Associations", recordCount(raw, "snapchat_device_associations") + recordCount(raw, "snapchat_cloud_associations"));
    add(
      "snapchat-activity",
      "Snapchat Activity",
      recordCount(raw, "snapchat_memories") + recordCount(raw, "snapchat_public_stories") + recordCount(raw, "snapchat_location_privacy"),
    );
  }

  const ipStore = storeDescriptorCount(raw, "ip_log_store");
  add("ip-activity", "IP Activity", ipStore ?? profileIpRows(profile).length);

  if (provider === "onstar") {
    add("onstar-vehicle", "Vehicle", 1, isSet(raw.onstar_vehicle));
    add("onstar-trips", "Trips", recordCount(raw, "onstar_trips"));
  }

  add("locations", provider === "berla" ? "Timeline" : "Locations", locationCount(profile));

  const emails = profile.emailEvidenceStore?.count ?? profile.emailEvidence.filter(emailRecordCounts).length;
  add("emails", "Emails", emails);

  add("google-voice", "Google Voice", profile.googleVoice.length);
  add(
    "google-records",
    "Google Product Activity",
    GOOGLE_RECORD_LISTS.reduce((sum, key) => sum + recordCount(raw, key), 0),
  );
  add("address-book", "Contacts", recordCount(raw, "mobile_address_book") + recordCount(raw, "google_contacts"));
  if (provider === "mobile_device") add("device-records", "Phone Records", phoneRecordCount(raw));

  if (provider !== "x") {
    let activity = profile.activityAggregates.reduce((sum, aggregate) => sum + aggregate.rows.length, 0);
    if (provider === "meta") activity += metaNotesCount(raw) + metaEncryptedEvidenceCount(raw);
    add("activity-aggregates", provider === "meta" ? "Meta Activities" : "Activity", activity);
  }
  if (provider === "x") {
    add("x-activity", "X Activity", recordCount(raw, "x_following") + recordCount(raw, "x_likes") + recordCount(raw, "x_tweets"));
  }
  if (provider === "discord") {
    add(
      "discord-activity",
      "Discord Activity",
      ["discord_relationships", "discord_message_transactions", "discord_deleted_messages", "discord_voice_video"].reduce((sum, key) => sum + recordCount(raw, key), 0),
    );
  }
  if (provider === "lyft") add("lyft-activity", "Lyft Activity", recordCount(raw, "lyft_rides"));
  if (provider === "flock" || provider === "leonardo") {
    add("flock-data", provider === "leonardo" ? "Leonardo Data" : "Flock Data", recordCount(raw, "flock_reads"));
  }
  if (provider === "batch_search" && isRecord(raw.batch_search)) add("associates", "Associates", rows(raw.batch_search.associates));
  if (provider === "access_control") add("access-events", "Access Events", recordCount(raw, "access_events"));
  if (provider === "geofence" && isRecord(raw.geofence)) add("geofence", "Geofence", rows(raw.geofence.devices));
  if (provider === "usps") add("usps-tracking", "Parcel Tracking", recordCount(raw, "usps_events"));
  if (isCellularRecordProvider(provider)) add("cellular-records", "Cellular Records", recordCount(raw, "cell_events"));

  if (provider === "berla") {
    const hasVehicle = rows(raw.berla_metadata) > 0 || rows(raw.berla_devices) > 0;
    add("berla-vehicle", "Vehicle", 1, hasVehicle);
    const attached = Array.isArray(raw.berla_attached_devices) ? raw.berla_attached_devices : [];
    add("berla-devices", "Attached Devices", attached.filter((device) => isRecord(device) && notBlank(device.UniqueNumberType) && notBlank(device.UniqueNumber)).length);
    add("berla-contacts", "Contacts", recordCount(raw, "berla_contacts"));
    // Events already among the location records are not listed twice.
    const eventsListed = !profile.locationRecords.some((record) => notBlank(record.what));
    add("berla-events", "Events", eventsListed ? recordCount(raw, "berla_events") : 0);
    add("berla-velocity", "Velocity", recordCount(raw, "berla_velocity_logs"));
    const places = recordCount(raw, "berla_places") || recordCount(raw, "berla_locations") + recordCount(raw, "berla_trackpoints");
    add("berla-routes", "Locations", places);
  }

  add("media", "Media", mediaCount(raw));
  add("communications", "Communications", communicationsCount(profile));
  if (provider === "meta") add("meta-request", "Request", 1);
  add("live-instagram-lookups", "Live Instagram Lookup", rows(raw.live_profile_lookups));

  const categories = options.categories ?? [];
  for (const link of links) {
    if (link.key === "emails" || link.key === "media" || link.key === "communications") {
      const pills = bookmarkPills(options.bookmarkCounts?.[link.key], categories);
      if (pills.length > 0) link.bookmarkPills = pills;
    }
  }

  return links
    .map((link, index) => ({ link, index }))
    .sort((a, b) => rank(a.link.key) - rank(b.link.key) || a.index - b.index)
    .map((entry) => entry.link);
}
