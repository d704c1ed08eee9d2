// Joining two entries of one parse result that describe the same account (a
// return split over several files lists the account once per file).

import { firstValidDataGuide } from "../dataGuides";
import { combinedStoreSet, joinedDescriptor, multisetUnion, PHONE_RECORD_SECTION_KEYS, recordStoreRef, storePathKey, storeSet, type RecordStoreRef } from "../recordStores";
import { earlierOf, laterOf } from "../returnTime";
import type { ActivityAggregate, ActivityRow, BillingProfile, DetailMap, MachineCookie, Profile, ProfileContact, RawData } from "../types";
import { asRecord, isRecord, lowerForm, uniqueValues } from "../values";

/**
 * A list union by key: entries without a key are dropped, the first entry of
 * a key keeps its place, and a later one is joined into it.
 */
export function keyedUnion<T>(first: readonly T[], second: readonly T[], keyOf: (entry: T) => string | undefined, join: (held: T, later: T) => T = (held) => held): T[] {
  const positions = new Map<string, number>();
  const out: T[] = [];
  for (const entry of [...first, ...second]) {
    const key = keyOf(entry);
    if (key === undefined) continue;
    const at = positions.get(key);
    if (at === undefined) {
      positions.set(key, out.length);
      out.push(entry);
    } else {
      out[at] = join(out[at], entry);
    }
  }
  return out;
}

export const lowerKey = (...parts: unknown[]) =>
  parts
    .map((part) => (part === undefined || part === null ? "" : String(part)))
    .join("|")
    .toLowerCase();

/** A union of values, texts compared without case, anything else by its JSON. */
export function valueUnion(a: unknown, b: unknown): unknown[] {
  const list = (value: unknown) => (Array.isArray(value) ? value : value === undefined || value === null ? [] : [value]);
  return keyedUnion(list(a), list(b), (value) => (typeof value === "string" ? (value.trim() ? value.trim().toLowerCase() : undefined) : JSON.stringify(value)));
}

function joinPresence(a: unknown, b: unknown): RawData | undefined {
  const first = asRecord(a);
  const second = asRecord(b);
  const present = uniqueValues(first.present_in ?? first.presentIn, second.present_in ?? second.presentIn);
  const presentKeys = new Set(present.map((item) => item.toLowerCase()));
  const missing = uniqueValues(first.missing_from, second.missing_from).filter((item) => !presentKeys.has(item.toLowerCase()));
  const note = uniqueValues(second.note)[0] ?? uniqueValues(first.note)[0];
  if (present.length === 0 && missing.length === 0 && note === undefined) return undefined;
  const joined: RawData = { present_in: present, missing_from: missing };
  if (note !== undefined) joined.note = note;
  return joined;
}

/** `joined` with the evidence sources of both records and where each is present, as one. */
export function withSourcesJoined(joined: RawData, first: RawData, second: RawData): RawData {
  if ("evidence_sources" in first || "evidence_sources" in second) {
    joined.evidence_sources = valueUnion(first.evidence_sources, second.evidence_sources);
  }
  const presence = joinPresence(first.source_presence, second.source_presence);
  if (presence) joined.source_presence = presence;
  else delete joined.source_presence;
  return joined;
}

/**
 * The fields of both records, the second's winning, except that an empty
 * list, a null or an empty text of the second keeps the first's value.
 */
export function shallowRecordJoin(first: RawData, second: RawData): RawData {
  const joined: RawData = { ...first };
  for (const [key, value] of Object.entries(second)) {
    if (key === "evidence_sources" || key === "source_presence") continue;
    const held = first[key];
    if (Array.isArray(value) || Array.isArray(held)) {
      joined[key] = Array.isArray(value) && value.length > 0 ? value : held;
    } else if (value === null || value === "") {
      if (!(key in first)) joined[key] = value;
    } else {
      joined[key] = value;
    }
  }
  return withSourcesJoined(joined, first, second);
}

export function part(value: unknown): string {
  if (value === undefined || value === null) return "";
  return lowerForm(typeof value === "object" ? JSON.stringify(value) : value);
}

export function mediaKeys(message: RawData): string {
  return (Array.isArray(message.media) ? message.media : [])
    .map((medium) => {
      const m = asRecord(medium);
      return part(m.media_id) || part(m.source_name) || part(m.url) || part(m.archive_member);
    })
    .sort()
    .join(",");
}

export function joinKey(parts: string[]): string {
  return parts
    .join("|")
    .replace(/\|{2,}/g, "|")
    .replace(/^\||\|$/g, "");
}

/** The identity of a Meta message within one import. */
export function messageKeyWithinImport(message: RawData): string {
  const participants = (Array.isArray(message.participants) ? message.participants : []).map(part).sort().join(",");
  const key = joinKey([
    part(message.artifact_type),
    part(message.platform),
    part(message.source_section) || part(message.thread_source),
    part(message.thread_id) || participants,
    part(message.author),
    part(message.sent),
    part(message.body),
    part(message.message_url),
    part(message.share),
    part(message.share_text),
    part(message.share_url),
    mediaKeys(message),
  ]);
  return key || part(message.id) || part(message.source);
}

export function recordEntries(value: unknown): RawData[] {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}

const APPLE_AND_SNAPCHAT_LISTS = [
  "apple_ams_activity",
  "apple_signons",
  "apple_billing",
  "apple_notes",
  "apple_drive",
  "apple_photos",
  "apple_backup_scan",
  "apple_backup_email",
  "return_formats",
  "apple_account_facts",
  "apple_icloud_features",
  "apple_facetime_logs",
  "apple_ids_lookups",
  "apple_icloud_logs",
  "apple_mail_logs",
  "apple_sign_in_with_apple",
  "apple_support_cases",
  "apple_reminders",
  "apple_photo_albums",
  "apple_bookmarks",
  "apple_backup_devices",
  "apple_backup_snapshots",
  "apple_backup_apps",
  "apple_return_categories",
  "apple_calendar_events",
  "snapchat_device_associations",
  "snapchat_cloud_associations",
];

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/**
 * One descriptor for a phone-record section held by two raw data sets (b's
 * stores first), with the rows held beside them: b's, then a's unless both
 * descriptors cover the same stores and as many rows.
 */
export function joinedStoreDescriptor(key: string, a: RawData, b: RawData): RecordStoreRef | undefined {
  const storeA = recordStoreRef(a, key);
  const storeB = recordStoreRef(b, key);
  if (!storeA && !storeB) return undefined;
  const rowsA = listOf(a[key]);
  const rowsB = listOf(b[key]);
  const extra = (store: RecordStoreRef | undefined, rows: unknown[]) => (store ? (Array.isArray(store.extra_rows) ? store.extra_rows : []) : rows);
  const setKey = (store: RecordStoreRef) =>
    storeSet(store)
      .map((entry) => storePathKey(entry.path))
      .join("\n");
  const sameCover = storeA && storeB && setKey(storeA) === setKey(storeB) && extra(storeA, rowsA).length === extra(storeB, rowsB).length;
  const rows = sameCover ? extra(storeB, rowsB) : [...extra(storeB, rowsB), ...extra(storeA, rowsA)];
  return joinedDescriptor(key, combinedStoreSet(storeB, storeA), rows);
}

function joinRaw(a: RawData, b: RawData): RawData {
  const raw: RawData = { ...a, ...b };
  const both = (key: string) => key in a || key in b;

  for (const key of APPLE_AND_SNAPCHAT_LISTS) {
    if (!both(key)) continue;
    raw[key] = keyedUnion(recordEntries(a[key]), recordEntries(b[key]), (entry) => part(entry.id) || part(entry.source) || JSON.stringify(entry), shallowRecordJoin);
  }
  if (both("apple_deleted_account_markers")) {
    raw.apple_deleted_account_markers = valueUnion(a.apple_deleted_account_markers, b.apple_deleted_account_markers);
  }
  if (both("meta_communications")) {
    raw.meta_communications = keyedUnion(recordEntries(a.meta_communications), recordEntries(b.meta_communications), messageKeyWithinImport, (held, later) => {
      const joined = shallowRecordJoin(held, later);
      if (Array.isArray(held.media) || Array.isArray(later.media)) {
        joined.media = keyedUnion(
          recordEntries(held.media),
          recordEntries(later.media),
          (medium) => part(medium.source_name) || part(medium.media_id) || part(medium.url) || part(medium.archive_member) || undefined,
          shallowRecordJoin,
        );
      }
      return joined;
    });
  }
  if (both("meta_media_index")) {
    raw.meta_media_index = keyedUnion(
      recordEntries(a.meta_media_index),
      recordEntries(b.meta_media_index),
      (medium) => part(medium.source_name) || part(medium.media_id) || part(medium.url) || lowerKey(medium.thread_id, medium.sent),
      shallowRecordJoin,
    );
  }
  if (both("meta_relationships")) {
    raw.meta_relationships = keyedUnion(
      recordEntries(a.meta_relationships),
      recordEntries(b.meta_relationships),
      (r) => lowerKey(r.kind, r.platform, r.person_id, r.person, r.sender_id, r.recipient_id, r.blocker_id, r.blocked_id, r.time),
      shallowRecordJoin,
    );
  }
  if (both("flock_reads")) {
    raw.flock_reads = keyedUnion(
      recordEntries(a.flock_reads),
      recordEntries(b.flock_reads),
      (read) => part(read.id) || lowerKey(read.plate, read.capture_datetime_utc, read.capture_camera, read.latitude, read.longitude),
      shallowRecordJoin,
    );
  }
  for (const key of PHONE_RECORD_SECTION_KEYS) {
    const storeKey = `${key}_store`;
    if (!both(key) && !both(storeKey)) continue;
    if (both(key)) raw[key] = multisetUnion(listOf(a[key]), listOf(b[key]));
    if (!recordStoreRef(a, key) && !recordStoreRef(b, key)) continue;
    const joined = joinedStoreDescriptor(key, a, b);
    if (joined) raw[storeKey] = joined;
    else delete raw[storeKey];
  }
  return raw;
}

export function joinDetails(a: DetailMap | undefined, b: DetailMap | undefined): DetailMap | undefined {
  if (!a && !b) return undefined;
  const joined: DetailMap = {};
  for (const map of [a, b]) {
    for (const [key, detail] of Object.entries(map ?? {})) {
      const held = joined[key];
      joined[key] = held
        ? { associations: uniqueValues(held.associations, detail.associations), sources: uniqueValues(held.sources, detail.sources) }
        : { associations: [...detail.associations], sources: [...detail.sources] };
    }
  }
  return joined;
}

function joinContacts(a: ProfileContact, b: ProfileContact): ProfileContact {
  const contact: ProfileContact = {
    ...a,
    ...b,
    names: uniqueValues(a.name, a.names, b.name, b.names),
    usernames: uniqueValues(a.usernames, b.usernames),
    emails: uniqueValues(a.emails, b.emails),
    phoneNumbers: uniqueValues(a.phoneNumbers, b.phoneNumbers),
    addresses: uniqueValues(a.addresses, b.addresses),
  };
  // A file that lists no Game Center names says nothing about those another file listed.
  if (a.gameCenterNames || b.gameCenterNames) contact.gameCenterNames = uniqueValues(a.gameCenterNames, b.gameCenterNames);
  const name = b.name || a.name || contact.names[0];
  if (name) contact.name = name;
  else delete contact.name;
  const details = [
    ["nameDetails", joinDetails(a.nameDetails, b.nameDetails)],
    ["emailDetails", joinDetails(a.emailDetails, b.emailDetails)],
    ["phoneNumberDetails", joinDetails(a.phoneNumberDetails, b.phoneNumberDetails)],
    ["addressDetails", joinDetails(a.addressDetails, b.addressDetails)],
  ] as const;
  for (const [key, value] of details) {
    if (value) contact[key] = value;
  }
  const source = a.source ?? b.source;
  if (source) contact.source = source;
  return contact;
}

function joinBilling(held: BillingProfile, later: BillingProfile): BillingProfile {
  const joined: BillingProfile = { ...held, ...later, phoneNumbers: uniqueValues(held.phoneNumbers, later.phoneNumbers) };
  if (held.source) joined.source = held.source;
  return joined;
}

function joinActivityRows(held: ActivityRow, later: ActivityRow): ActivityRow {
  const joined = shallowRecordJoin(held as unknown as RawData, later as unknown as RawData) as unknown as ActivityRow;
  return { ...joined, value: later.value, dates: uniqueValues(held.dates, later.dates) };
}

function joinAggregates(a: readonly ActivityAggregate[], b: readonly ActivityAggregate[]): ActivityAggregate[] {
  return keyedUnion(
    a,
    b,
    (aggregate) => aggregate.title.trim().toLowerCase(),
    (held, later) => ({
      ...held,
      rows: keyedUnion(held.rows, later.rows, (row) => row.value.trim().toLowerCase(), joinActivityRows),
    }),
  );
}

export function joinCookies(a: readonly MachineCookie[], b: readonly MachineCookie[]): MachineCookie[] {
  return keyedUnion(
    a,
    b,
    (cookie) => cookie.cookie.trim().toLowerCase(),
    (held, later) => {
      const joined: MachineCookie = { ...held, cookie: later.cookie, seen: uniqueValues(held.seen, later.seen) };
      const firstSeen = held.firstSeen ?? later.firstSeen;
      const seenCount = later.seenCount ?? held.seenCount;
      const user = held.user ?? later.user;
      if (firstSeen !== undefined) joined.firstSeen = firstSeen;
      if (seenCount !== undefined) joined.seenCount = seenCount;
      if (user !== undefined) joined.user = user;
      return joined;
    },
  );
}

/** Two profiles of one parse result with the same provider and id, as one. */
export function mergeProfilesWithinImport(a: Profile, b: Profile): Profile {
  const merged: Profile = { ...a, ...b };
  const assign = <K extends keyof Profile>(key: K, value: Profile[K] | undefined) => {
    if (value === undefined || value === "") delete merged[key];
    else merged[key] = value;
  };
  assign("firstSeen", earlierOf(a.firstSeen, b.firstSeen));
  assign("lastSeen", laterOf(a.lastSeen, b.lastSeen));
  assign("primaryIdentifier", a.primaryIdentifier || b.primaryIdentifier);
  assign("source", a.source ?? b.source);
  assign("firstSeenSource", a.firstSeenSource ?? b.firstSeenSource);
  assign("lastSeenSource", a.lastSeenSource ?? b.lastSeenSource);
  assign("emailEvidenceStore", b.emailEvidenceStore ?? a.emailEvidenceStore);
  assign("dataGuide", firstValidDataGuide(a.dataGuide, b.dataGuide));
  assign("returnDataGuide", firstValidDataGuide(a.returnDataGuide, b.returnDataGuide));
  assign("defaultDataGuide", firstValidDataGuide(a.defaultDataGuide, b.defaultDataGuide));

  merged.contact = joinContacts(a.contact, b.contact);
  merged.displayName =
    (b.displayName && b.displayName !== b.id ? b.displayName : undefined) ||
    merged.contact.name ||
    b.displayName ||
    a.displayName ||
    b.primaryIdentifier ||
    a.primaryIdentifier ||
    a.id;

  merged.identifiers = keyedUnion(a.identifiers, b.identifiers, (row) => lowerKey(row.type, row.label, row.value));
  merged.devices = keyedUnion(a.devices, b.devices, (d) => lowerKey(d.id, d.deviceId, d.androidId, d.imei, d.serialNumber));
  merged.ipAddresses = keyedUnion(a.ipAddresses, b.ipAddresses, (r) => lowerKey(r.ip, r.dateTime, r.firstSeen, r.lastSeen, r.type, r.sourceDetail));
  merged.googleVoice = keyedUnion(a.googleVoice, b.googleVoice, (line) => lowerKey(line.googleAccountId, line.voiceNumber, line.email));
  merged.locationRecords = keyedUnion(a.locationRecords, b.locationRecords, (r) => lowerKey(r.label, r.dateTime, r.latitude, r.longitude));
  merged.emailEvidence = keyedUnion(a.emailEvidence, b.emailEvidence, (record) => record.id.toLowerCase());
  merged.billingProfiles = keyedUnion(
    a.billingProfiles,
    b.billingProfiles,
    (p) => [p.profileId, p.accountNumber, p.last4, p.billingName, p.dateAdded].map((x) => x ?? "").join("|"),
    joinBilling,
  ).map((profile) => ({ ...profile, phoneNumbers: uniqueValues(profile.phoneNumbers) }));
  merged.activityAggregates = joinAggregates(a.activityAggregates, b.activityAggregates);
  merged.metaMachines = joinCookies(a.metaMachines, b.metaMachines);
  merged.raw = joinRaw(a.raw, b.raw);
  return merged;
}
