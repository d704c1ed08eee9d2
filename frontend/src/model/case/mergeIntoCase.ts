// Joining a profile of a newly parsed return into the case's profile of the
// same account: the incoming profile's facts win, lists are keyed unions in
// which the incoming entry takes the held entry's place, and raw data is
// merged deeply.

import { isJunkName } from "../profile/contact";
import { joinedDataGuides } from "../dataGuides";
import { parseDateText } from "../dateText";
import { joinCookies, joinDetails, joinKey, keyedUnion, lowerKey, mediaKeys, part, recordEntries, withSourcesJoined } from "./mergeWithinImport";
import { multisetUnion, PHONE_RECORD_SECTION_KEYS } from "../recordStores";
import { rowSortTime } from "../returnTime";
import type { ActivityAggregate, ActivityRow, Profile, ProfileContact, RawData } from "../types";
import { asRecord, firstValue, isRecord, lowerForm, uniqueValues } from "../values";

const isEmpty = (value: unknown) => value === null || value === undefined || (typeof value === "string" && value.trim() === "") || (Array.isArray(value) && value.length === 0);

/**
 * The fields of both records, the second's winning; an empty second value
 * keeps a non-empty first one, and two objects are joined the same way.
 */
export function deepRecordJoin(first: RawData, second: RawData): RawData {
  const joined: RawData = { ...first };
  for (const [key, value] of Object.entries(second)) {
    if (key === "evidence_sources" || key === "source_presence") continue;
    const held = first[key];
    if (isEmpty(value) && !isEmpty(held)) continue;
    joined[key] = isRecord(value) && isRecord(held) ? deepRecordJoin(held, value) : value;
  }
  return withSourcesJoined(joined, first, second);
}

/** The identity of a Meta message across returns; a weakly told message also carries its thread. */
export function messageKeyIntoCase(message: RawData): string {
  const participants = (Array.isArray(message.participants) ? message.participants : []).map(part).sort().join(",");
  const media = mediaKeys(message);
  const thread = part(message.thread_id) || participants;
  const parts = [
    part(message.artifact_type) || "message",
    part(message.source_section) || part(message.thread_source),
    part(message.platform),
    part(message.author),
    part(message.sent),
    part(message.body),
    part(message.message_url),
    part(message.share),
    part(message.share_text),
    part(message.share_url),
    media,
    thread,
  ];
  const weak = !part(message.author) || !part(message.sent) || !(part(message.body) || media || part(message.message_url) || part(message.share_url)) || (!participants && !media);
  const key = joinKey(weak ? [part(message.thread_id), part(message.thread_name), ...parts] : parts);
  return key || part(message.id) || part(message.source);
}

const ENTRY_KEYS = ["id", "message_id", "media_id", "guid", "uuid", "primary_identifier", "source", "source_file", "source_row", "date_time", "timestamp"];

function entryKey(entry: unknown): string {
  if (!isRecord(entry)) return JSON.stringify(entry) ?? "";
  const present = ENTRY_KEYS.map((key) => part(entry[key])).filter(Boolean);
  return present.length > 0 ? present.join("|") : JSON.stringify(entry);
}

function listUnion(a: unknown, b: unknown): unknown[] {
  const asList = (value: unknown) => (Array.isArray(value) ? value : value === undefined || value === null ? [] : [value]);
  const first = asList(a);
  const second = asList(b);
  if ([...first, ...second].some(isRecord)) {
    return keyedUnion(recordEntries(first), recordEntries(second), entryKey, deepRecordJoin);
  }
  return keyedUnion(first, second, (value) => JSON.stringify(value));
}

/** b's raw data over a's, lists joined by their entries' keys and objects merged deeply. */
function deepMergeRaw(a: RawData, b: RawData, later: ReadonlySet<string> = new Set()): RawData {
  const merged: RawData = { ...a };
  for (const [key, value] of Object.entries(b)) {
    const held = a[key];
    if (later.has(key)) continue;
    if (key.endsWith("_store")) merged[key] = value ?? held;
    else if (Array.isArray(value) || Array.isArray(held)) merged[key] = listUnion(held, value);
    else if (isRecord(value) && isRecord(held)) merged[key] = deepMergeRaw(held, value);
    else if ((value === null || value === "") && key in a) continue;
    else merged[key] = value;
  }
  return merged;
}

function lookupKey(entry: RawData): string {
  const fields = asRecord(entry.fields);
  const id = firstValue(fields.instagramId) ?? firstValue(entry.instagramId) ?? firstValue(entry.account_identifier);
  const username = firstValue(fields.username) ?? firstValue(entry.username);
  return lowerKey(id, username, entry.looked_up_at, entry.response_sha256);
}

// Lists joined by their own rules after the deep merge.
const OWN_RULES: ReadonlySet<string> = new Set([
  "cell_index",
  "carrier_cells",
  "meta_communications",
  "meta_media_index",
  "meta_relationships",
  "live_profile_lookups",
  ...PHONE_RECORD_SECTION_KEYS,
]);

function joinRaw(a: RawData, b: RawData): RawData {
  const raw = deepMergeRaw(a, b, OWN_RULES);
  const both = (key: string) => key in a || key in b;
  const keyed = (key: string, keyOf: (entry: RawData) => string | undefined, join: (x: RawData, y: RawData) => RawData) => {
    if (both(key)) raw[key] = keyedUnion(recordEntries(a[key]), recordEntries(b[key]), keyOf, join);
  };
  const later = (_held: RawData, entry: RawData) => entry;
  keyed("cell_index", (entry) => part(entry.cell), later);
  keyed("carrier_cells", (entry) => part(entry.cell), later);
  keyed("meta_communications", messageKeyIntoCase, (held, entry) => {
    const joined = deepRecordJoin(held, entry);
    if (Array.isArray(held.media) || Array.isArray(entry.media)) {
      joined.media = keyedUnion(
        recordEntries(held.media),
        recordEntries(entry.media),
        (medium) => part(medium.source_name) || part(medium.media_id) || part(medium.url) || lowerKey(medium.type, medium.size),
        deepRecordJoin,
      );
    }
    return joined;
  });
  keyed("meta_media_index", (medium) => part(medium.source_name) || part(medium.media_id) || part(medium.url) || lowerKey(medium.thread_id, medium.sent), deepRecordJoin);
  keyed("meta_relationships", (r) => lowerKey(r.kind, r.platform, r.person_id, r.person, r.sender_id, r.recipient_id, r.blocker_id, r.blocked_id, r.time), deepRecordJoin);
  keyed("live_profile_lookups", lookupKey, deepRecordJoin);
  for (const key of PHONE_RECORD_SECTION_KEYS) {
    if (Array.isArray(a[key]) || Array.isArray(b[key])) {
      raw[key] = multisetUnion(Array.isArray(a[key]) ? a[key] : [], Array.isArray(b[key]) ? b[key] : []);
    } else if (key in b) raw[key] = b[key];
  }
  return raw;
}

function isMeaningful(value: string | undefined): value is string {
  return value !== undefined && value.trim() !== "" && value.trim().toLowerCase() !== "unknown";
}

function joinContacts(a: ProfileContact, b: ProfileContact, meta: boolean): ProfileContact {
  const name = [b.name, a.name, b.names[0], a.names[0]].find((candidate) => candidate && (!meta || !isJunkName(candidate)));
  const others = uniqueValues(a.name, a.names, b.name, b.names).filter((other) => (!meta || !isJunkName(other)) && other.toLowerCase() !== name?.toLowerCase());
  const contact: ProfileContact = {
    ...a,
    ...b,
    names: name ? [name, ...others] : others,
    usernames: uniqueValues(a.usernames, b.usernames),
    emails: uniqueValues(a.emails, b.emails),
    phoneNumbers: uniqueValues(a.phoneNumbers, b.phoneNumbers),
    addresses: uniqueValues(a.addresses, b.addresses),
  };
  if (name) contact.name = name;
  else delete contact.name;
  if (a.gameCenterNames || b.gameCenterNames) contact.gameCenterNames = uniqueValues(a.gameCenterNames, b.gameCenterNames);
  const births = [b.dateOfBirth, a.dateOfBirth];
  const birth = births.find(isMeaningful) ?? births.find((value) => value !== undefined && value.trim() !== "");
  if (birth) contact.dateOfBirth = birth;
  else delete contact.dateOfBirth;
  const details = [
    ["nameDetails", joinDetails(a.nameDetails, b.nameDetails)],
    ["emailDetails", joinDetails(a.emailDetails, b.emailDetails)],
    ["phoneNumberDetails", joinDetails(a.phoneNumberDetails, b.phoneNumberDetails)],
  ] as const;
  for (const [key, value] of details) if (value) contact[key] = value;
  const source = b.source ?? a.source;
  if (source) contact.source = source;
  return contact;
}

function joinAggregates(a: readonly ActivityAggregate[], b: readonly ActivityAggregate[]): ActivityAggregate[] {
  const joinRows = (held: ActivityRow, entry: ActivityRow): ActivityRow => ({
    ...(deepRecordJoin(held as unknown as RawData, entry as unknown as RawData) as unknown as ActivityRow),
    dates: uniqueValues(held.dates, entry.dates),
  });
  return keyedUnion(
    a,
    b,
    (aggregate) => lowerForm(aggregate.title),
    (held, entry) => ({ ...held, ...entry, rows: keyedUnion(held.rows, entry.rows, (row) => lowerForm(row.value), joinRows) }),
  );
}

const replace = <T>(_held: T, entry: T) => entry;

function seenOf(a: string | undefined, b: string | undefined, later: boolean): string | undefined {
  const msA = parseDateText(a);
  const msB = parseDateText(b);
  if (!Number.isNaN(msA) && !Number.isNaN(msB)) return (later ? msB > msA : msB < msA) ? b : a;
  return isMeaningful(b) ? b : a;
}

function pathKey(path: string): string {
  return path
    .trim()
    .replace(/[\\/]+/g, "/")
    .replace(/\/+$/, "")
    .toLowerCase();
}

/** The existing profile a joined with the incoming profile b of the same account. */
export function mergeProfileIntoCase(a: Profile, b: Profile): Profile {
  const merged: Profile = { ...a, ...b };
  const assign = <K extends keyof Profile>(key: K, value: Profile[K] | undefined) => {
    if (value === undefined || value === "") delete merged[key];
    else merged[key] = value;
  };
  assign("source", b.source ?? a.source);
  assign("firstSeenSource", b.firstSeenSource ?? a.firstSeenSource);
  assign("lastSeenSource", b.lastSeenSource ?? a.lastSeenSource);
  assign("emailEvidenceStore", b.emailEvidenceStore ?? a.emailEvidenceStore);

  merged.contact = joinContacts(a.contact, b.contact, a.provider === "meta" || b.provider === "meta");
  merged.identifiers = keyedUnion(a.identifiers, b.identifiers, (row) => `${row.label}:${row.value}`.toLowerCase(), replace);
  merged.billingProfiles = keyedUnion(
    a.billingProfiles,
    b.billingProfiles,
    (p) => lowerKey(p.profileId, p.accountNumber, p.last4, p.billingName, p.accountHolderName, p.dateAdded),
    replace,
  );
  merged.devices = keyedUnion(
    a.devices,
    b.devices,
    (d) => (firstValue(d.id) ?? firstValue(d.androidId) ?? firstValue(d.imei) ?? firstValue(d.serialNumber) ?? firstValue(d.deviceId))?.toLowerCase(),
    replace,
  );
  const ips = keyedUnion(a.ipAddresses, b.ipAddresses, (r) => lowerKey(r.ip, r.dateTime, r.firstSeen, r.lastSeen, r.type, r.port, r.route, r.status), replace);
  const sortTime = (row: (typeof ips)[number]) => {
    const ms = rowSortTime(row);
    return Number.isNaN(ms) ? -Infinity : ms;
  };
  merged.ipAddresses = ips
    .map((row, at) => ({ row, at, ms: sortTime(row) }))
    .sort((x, y) => y.ms - x.ms || x.at - y.at)
    .map(({ row }) => row);
  merged.emailEvidence = keyedUnion(a.emailEvidence, b.emailEvidence, (r) => (r.id ? r.id.toLowerCase() : lowerKey(r.sourceFile, r.sourceRow, r.dateUtc, r.subject)), replace);
  merged.googleVoice = keyedUnion(a.googleVoice, b.googleVoice, (l) => lowerKey(l.googleAccountId, l.voiceNumber, l.email), replace);
  merged.locationRecords = keyedUnion(
    a.locationRecords,
    b.locationRecords,
    (r) => lowerKey(r.label, r.dateTime ?? (r as { localDateTime?: string }).localDateTime, r.latitude, r.longitude),
    replace,
  );
  merged.activityAggregates = joinAggregates(a.activityAggregates, b.activityAggregates);
  merged.metaMachines = joinCookies(a.metaMachines, b.metaMachines);
  merged.raw = joinRaw(a.raw, b.raw);

  if (a.sourceReturns && b.sourceReturns) {
    merged.sourceReturns = keyedUnion(a.sourceReturns, b.sourceReturns, (path) => pathKey(path) || undefined);
  } else delete merged.sourceReturns;

  assign("firstSeen", seenOf(a.firstSeen, b.firstSeen, false));
  assign("lastSeen", seenOf(a.lastSeen, b.lastSeen, true));

  const ids = new Set([lowerForm(a.id), lowerForm(b.id)]);
  const meta = a.provider === "meta" || b.provider === "meta";
  const sound = (value: string | undefined): value is string => !!value && value.trim() !== "" && !ids.has(lowerForm(value)) && !(meta && isJunkName(value));
  const names = [b.displayName, b.contact.name ?? b.contact.names[0], a.displayName, a.contact.name ?? a.contact.names[0], b.primaryIdentifier, a.primaryIdentifier];
  merged.displayName = names.find(sound) ?? names.find((value) => value !== undefined && value !== "") ?? a.id;
  const identifiers = [b.contact.emails[0], a.contact.emails[0], b.primaryIdentifier, a.primaryIdentifier, b.contact.phoneNumbers[0], a.contact.phoneNumbers[0]];
  merged.primaryIdentifier = identifiers.find(sound) ?? (b.primaryIdentifier || a.primaryIdentifier || b.id);

  for (const key of ["dataGuide", "returnDataGuide", "defaultDataGuide"] as const) delete merged[key];
  Object.assign(merged, joinedDataGuides(a, b));
  return merged;
}
