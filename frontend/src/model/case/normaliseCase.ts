// The tidy-up every changed case goes through: Discord names without their
// zero discriminators, phone-record descriptors without repeated stores, the
// in-memory lists a store backs cut to a preview, and the connections.

import { caseTextFingerprint } from "../caseJson";
import { findConnections } from "../profile/connections";
import { extraRows, joinedDescriptor, PHONE_RECORD_SECTION_KEYS, recordStoreRef, storeSet } from "../recordStores";
import type { CaseFile, Profile, RawData } from "../types";
import { flattenValues, isRecord, uniqueValues } from "../values";

const ZERO_DISCRIMINATOR = /^(.+)#0+$/;

/** A Discord name without a "#0"-style discriminator; a name that is only one keeps it. */
export function withoutZeroDiscriminator(name: string): string {
  const match = ZERO_DISCRIMINATOR.exec(name);
  return match ? match[1] : name;
}

const sameList = (a: readonly unknown[] | undefined, b: readonly unknown[]) => !!a && a.length === b.length && a.every((value, i) => value === b[i]);

function discordNames(profile: Profile): Profile {
  const { contact, raw } = profile;
  const strip = (values: unknown) => uniqueValues(flattenValues(values).map(withoutZeroDiscriminator));
  const current = typeof raw.current_username === "string" ? withoutZeroDiscriminator(raw.current_username.trim()) : "";
  const front = (list: string[]) => (current ? uniqueValues(current, list) : list);
  const names = strip(contact.names);
  const usernames = front(strip(contact.usernames));
  const name = contact.name === undefined ? undefined : withoutZeroDiscriminator(contact.name);
  const nextRaw: RawData = { ...raw };
  let rawChanged = false;
  if (Array.isArray(raw.discord_usernames)) {
    const list = front(strip(raw.discord_usernames));
    if (!sameList(raw.discord_usernames, list)) {
      nextRaw.discord_usernames = list;
      rawChanged = true;
    }
  }
  if (isRecord(raw.discord_username_details)) {
    const details: RawData = {};
    for (const [key, value] of Object.entries(raw.discord_username_details)) details[withoutZeroDiscriminator(key).toLowerCase()] = value;
    if (!sameList(Object.keys(raw.discord_username_details), Object.keys(details))) {
      nextRaw.discord_username_details = details;
      rawChanged = true;
    }
  }
  const displayName = current || profile.displayName;
  const contactChanged = !sameList(contact.names, names) || !sameList(contact.usernames, usernames) || name !== contact.name;
  if (!contactChanged && !rawChanged && displayName === profile.displayName) return profile;
  const nextContact = { ...contact, names, usernames };
  if (name !== undefined) nextContact.name = name;
  return { ...profile, contact: nextContact, raw: rawChanged ? nextRaw : raw, displayName };
}

function joinedStores(raw: RawData): RawData {
  let next: RawData | undefined;
  for (const key of PHONE_RECORD_SECTION_KEYS) {
    const descriptor = recordStoreRef(raw, key);
    if (!descriptor) continue;
    const stores = storeSet(descriptor);
    const copies = 1 + (Array.isArray(descriptor.earlier) ? descriptor.earlier.length : 0);
    if (stores.length >= copies) continue;
    const joined = joinedDescriptor(key, stores, extraRows(descriptor));
    if (joined) (next ??= { ...raw })[`${key}_store`] = joined;
  }
  return next ?? raw;
}

const PREVIEW = 10;
const PROFILE_PICTURE = /(?:^|[\\/])(?:threads_)?profile_picture_/i;

const hasStore = (raw: RawData, key: string) => isRecord(raw[key]) && typeof (raw[key] as RawData).path === "string" && ((raw[key] as RawData).path as string).trim() !== "";

function namesProfilePicture(entry: unknown): boolean {
  if (!isRecord(entry)) return false;
  return [entry.archive_member, entry.source_name, entry.url].some((value) => typeof value === "string" && PROFILE_PICTURE.test(value));
}

/** The in-memory lists a store backs, cut to their preview. */
function trimmedLists(raw: RawData): RawData {
  let next: RawData | undefined;
  const set = (key: string, value: unknown) => {
    if (raw[key] !== value) (next ??= { ...raw })[key] = value;
  };
  const messageStore = ["meta_message_store", "discord_message_store", "communication_message_store"].some((key) => hasStore(raw, key));
  if (messageStore) {
    for (const key of ["meta_communications", "discord_messages"]) {
      const list = raw[key];
      if (Array.isArray(list) && list.length > PREVIEW) set(key, list.slice(0, PREVIEW));
    }
  }
  if (hasStore(raw, "media_store")) {
    for (const key of ["media_index", "meta_media_index", "discord_media"]) {
      const list = raw[key];
      if (!Array.isArray(list) || list.length <= PREVIEW) continue;
      const kept = list.slice(0, PREVIEW);
      if (key !== "discord_media") {
        for (const entry of list.slice(PREVIEW)) if (namesProfilePicture(entry) && !kept.includes(entry)) kept.push(entry);
      }
      set(key, kept);
      // Counts recorded by the parse for entries it left out already are kept and added to.
      const countKey = `${key}_omitted_count`;
      const before = typeof raw[countKey] === "number" ? (raw[countKey] as number) : 0;
      set(countKey, before + list.length - PREVIEW);
    }
  }
  return next ?? raw;
}

function normaliseProfile(profile: Profile): Profile {
  const named = profile.provider === "discord" ? discordNames(profile) : profile;
  const raw = trimmedLists(joinedStores(named.raw));
  return raw === named.raw ? named : { ...named, raw };
}

interface Normalised {
  caseFile: CaseFile;
  fingerprint?: string;
}

// Keyed by the case value: every change builds a new case, so an entry never goes stale.
const normalised = new WeakMap<CaseFile, Normalised>();

/** The normalised case with its connections computed, once per case value. */
export function normaliseCaseFile(caseFile: CaseFile): CaseFile {
  const known = normalised.get(caseFile);
  if (known) return known.caseFile;
  let changed = false;
  const providers = caseFile.providers.map((group) => {
    const profiles = group.profiles.map(normaliseProfile);
    if (profiles.every((profile, i) => profile === group.profiles[i])) return group;
    changed = true;
    return { ...group, profiles };
  });
  const shaped = changed ? { ...caseFile, providers } : caseFile;
  const result: CaseFile = { ...shaped, connections: findConnections(shaped) };
  const entry: Normalised = { caseFile: result };
  normalised.set(caseFile, entry);
  normalised.set(result, entry);
  return result;
}

/** The fingerprint of a case's normalised form without its case details: the workspace's test for unsaved changes. */
export function normalisedFingerprint(caseFile: CaseFile): string {
  normaliseCaseFile(caseFile);
  const entry = normalised.get(caseFile) as Normalised;
  if (entry.fingerprint === undefined) {
    const { caseDetails: _details, ...rest } = entry.caseFile;
    entry.fingerprint = caseTextFingerprint(rest);
  }
  return entry.fingerprint;
}
