// Two case models joined into one: profiles of one account become one, the
// Apple profiles a parse could not name fold into the account their devices
// belong to, and a live Instagram lookup joins the profile it looked up.

import { keyedUnion } from "./mergeWithinImport";
import { mergeProfileIntoCase } from "./mergeIntoCase";
import { normaliseCaseFile } from "./normaliseCase";
import { profileIdentityKey, sameProfile } from "../profile/profileIdentity";
import { isCellularRecordProvider } from "../providers";
import type { CaseFile, Profile, ProviderGroup, RawData } from "../types";
import { asRecord, asRecords, firstValue, flattenValues, lowerForm, uniqueValues } from "../values";

/** A carrier line named by its phone: the label becomes its name and it is told by its phone from now on. */
function carrierFix(profile: Profile): Profile {
  const label = firstValue(profile.raw.phone_label);
  if (!isCellularRecordProvider(profile.provider) || label === undefined) return profile;
  return { ...profile, displayName: label, primaryIdentifier: label, raw: { ...profile.raw, identified_by: "phone" } };
}

function joinGroup(existing: ProviderGroup, incoming: ProviderGroup): ProviderGroup {
  const profiles = [...existing.profiles];
  for (const profile of incoming.profiles) {
    const key = profileIdentityKey(profile);
    let at = profiles.findIndex((held) => profileIdentityKey(held) === key);
    if (at < 0) at = profiles.findIndex((held) => sameProfile(held, profile));
    if (at < 0) {
      profiles.push(profile);
      continue;
    }
    const held = profiles[at];
    profiles[at] = carrierFix({ ...mergeProfileIntoCase(held, profile), id: held.id });
  }
  return { ...existing, ...incoming, profiles };
}

function deviceValues(profile: Profile): Set<string> {
  const values = profile.devices.flatMap((d) => flattenValues([d.id, d.deviceId, d.androidId, d.imei, d.imei2, d.meid, d.serialNumber, d.phoneNumber, d.phoneNumbers]));
  return new Set(values.map((value) => value.toLowerCase()));
}

/** Apple profiles with the id "unknown" joined into the one known Apple account whose devices they share. */
function foldUnknownApple(group: ProviderGroup): ProviderGroup {
  let profiles = group.profiles;
  for (const unknown of group.profiles.filter((profile) => profile.id === "unknown")) {
    const values = deviceValues(unknown);
    if (values.size === 0) continue;
    const owners = profiles.filter((profile) => profile.id !== "unknown" && [...deviceValues(profile)].some((value) => values.has(value)));
    if (owners.length !== 1) continue;
    const [known] = owners;
    const joined: Profile = {
      ...mergeProfileIntoCase(known, unknown),
      id: known.id,
      profileIdLabel: known.profileIdLabel,
      providerLabel: known.providerLabel,
      displayName: known.displayName,
    };
    profiles = profiles.filter((profile) => profile !== unknown).map((profile) => (profile === known ? joined : profile));
  }
  return profiles === group.profiles ? group : { ...group, profiles };
}

/** The incoming case joined into the existing one, normalised and with its connections. */
export function combineCaseFiles(existing: CaseFile, incoming: CaseFile, now: Date = new Date()): CaseFile {
  const incomingGroups = new Map(incoming.providers.map((group) => [group.key, group]));
  const providers = existing.providers.map((group) => {
    const other = incomingGroups.get(group.key);
    return other ? joinGroup(group, other) : group;
  });
  const held = new Set(existing.providers.map((group) => group.key));
  providers.push(...incoming.providers.filter((group) => !held.has(group.key)));
  const folded = providers.map((group) => (group.key === "apple" ? foldUnknownApple(group) : group));
  return normaliseCaseFile({
    ...existing,
    providers: folded,
    searchTerms: keyedUnion(
      existing.searchTerms,
      incoming.searchTerms,
      (term) => `${lowerForm(term.type)}:${lowerForm(term.value)}`,
      (_a, b) => b,
    ),
    warnings: uniqueValues(existing.warnings, incoming.warnings),
    updatedAt: now.toISOString(),
  });
}

const mentionsInstagram = (value: unknown) => lowerForm(value).includes("instagram");

function numericIds(profile: Profile): Set<string> {
  const rows = profile.identifiers.filter((row) => mentionsInstagram(row.label) || mentionsInstagram(row.type) || row.type === "meta_id").map((row) => row.value);
  const values = flattenValues([profile.id, asRecord(profile.raw.meta_request).account_identifier, profile.raw.meta_ids, rows]);
  return new Set(values.map((value) => value.toLowerCase()).filter((value) => /^\d+$/.test(value)));
}

/** A Meta profile of an Instagram account. */
export function isInstagramProfile(profile: Profile): boolean {
  return (
    profile.provider === "meta" &&
    (mentionsInstagram(profile.providerLabel) || mentionsInstagram(profile.profileIdLabel) || mentionsInstagram(asRecord(profile.raw.meta_request).service))
  );
}

const lookupIdentity = (entry: RawData) => [entry.looked_up_at, entry.response_sha256, asRecord(entry.fields).instagramId].map((value) => lowerForm(value)).join("|");

export interface AttachedLookup {
  caseFile: CaseFile;
  /** The profile that received the lookup; absent when the case is unchanged. */
  target?: Profile;
}

/** A live Instagram lookup joined into the case's Instagram profile of the same account, when there is one. */
export function attachLiveLookup(caseFile: CaseFile, lookup: Profile, now: Date = new Date()): AttachedLookup {
  if (lookup.provider !== "meta" || !("instagram_live_lookup" in lookup.raw)) return { caseFile };
  const ids = numericIds(lookup);
  let target: Profile | undefined;
  let groupAt = -1;
  let profileAt = -1;
  caseFile.providers.some((group, g) =>
    group.profiles.some((profile, p) => {
      if (!isInstagramProfile(profile) || ![...numericIds(profile)].some((id) => ids.has(id))) return false;
      [target, groupAt, profileAt] = [profile, g, p];
      return true;
    }),
  );
  if (!target) return { caseFile };
  const facts = lookup.raw.meta_account_facts;
  const held = asRecords(target.raw.live_profile_lookups);
  const known = new Set(held.map(lookupIdentity));
  const added = asRecords(lookup.raw.live_profile_lookups)
    .filter((entry) => !known.has(lookupIdentity(entry)))
    .map((entry) => (entry.account_facts === undefined && facts !== undefined ? { ...entry, account_facts: facts } : entry));
  const changed: Profile = { ...target, raw: { ...target.raw, live_profile_lookups: [...held, ...added] } };
  const providers = caseFile.providers.map((group, g) =>
    g === groupAt ? { ...group, profiles: group.profiles.map((profile, p) => (p === profileAt ? changed : profile)) } : group,
  );
  return { caseFile: { ...caseFile, providers, updatedAt: now.toISOString() }, target: changed };
}

/** The account facts a live lookup card shows. */
export function liveLookupFacts(entry: RawData): RawData {
  const base: RawData = {};
  const own = asRecord(entry.account_facts);
  if (entry.account_facts !== undefined && entry.account_facts !== null) Object.assign(base, own);
  else for (const [key, value] of Object.entries(asRecord(entry.fields))) base[key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`)] = value;
  base.profile_picture = entry.profile_picture ?? base.profile_picture;
  base.lookup_captured_at = firstValue(entry.looked_up_at) ?? "Capture time unavailable";
  base.instagram_id = asRecord(entry.fields).instagramId;
  base.lookup_http_status = entry.http_status;
  base.lookup_source_url = entry.requested_url;
  base.lookup_response_sha256 = entry.response_sha256;
  return base;
}
