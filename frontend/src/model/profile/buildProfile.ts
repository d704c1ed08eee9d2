// One profile from one profile entry of a parse result: who the account is
// (id, labels, names), and what the contact, identifier, billing, device,
// activity and first-and-last-seen builders read from the entry.

import { buildActivityAggregates, buildIpRows, buildLocationRecords, buildMachineCookies } from "./activity";
import { buildBillingProfiles, buildGoogleVoiceLines } from "./billing";
import { bestName, buildContact, metaUsernames, providerUsernames } from "./contact";
import { builtInDataGuide, firstValidDataGuide, profileGuides } from "../dataGuides";
import { buildDevices } from "./devices";
import { firstAndLastSeen } from "./firstLastSeen";
import { buildIdentifiers, metaService } from "./identifiers";
import { detectProviderKey } from "../providerDetect";
import { isCarrierProvider, providerDisplayName } from "../providers";
import { toSourceRef } from "../sourceRef";
import type { BillingProfile, DeviceRecord, IdentifierRow, IpAddressRow, LocationRecord, Profile, ProfileContact, RawData } from "../types";
import { asRecord, firstValue, isRecord, uniqueValues } from "../values";

const ID_CANDIDATES: Record<string, string[]> = {
  apple: ["dsids", "apple_ids", "profile_id", "key"],
  google: ["google_account_ids", "profile_id", "key"],
  meta: ["meta_ids", "profile_id", "key"],
  whatsapp: ["whatsapp_targets", "phones", "profile_id", "key"],
  textnow: ["profile_id", "textnow_usernames", "emails", "textnow_numbers", "phones", "key"],
  pinger: ["pinger_numbers", "profile_id", "pinger_account_ids", "key"],
  tiktok: ["tiktok_usernames", "phones", "profile_id", "key"],
  snapchat: ["snapchat_user_id", "profile_id", "key"],
  discord: ["discord_user_ids", "discord_usernames", "emails", "profile_id", "key"],
  x: ["x_account_ids", "x_usernames", "emails", "profile_id", "key"],
  kick: ["kick_usernames", "emails", "profile_id", "key"],
  flock: ["plates", "profile_id", "key"],
  leonardo: ["plates", "profile_id", "key"],
  mobile_device: ["mobile_device_ids", "profile_id", "key"],
};

function firstOf(entry: RawData, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const value = firstValue(entry[key]);
    if (value !== undefined) return value;
  }
  return undefined;
}

export function profileIdOf(entry: RawData, provider: string): string {
  return firstOf(entry, ID_CANDIDATES[provider] ?? ["profile_id", "key"]) ?? "unknown";
}

const FIXED_PROVIDER_LABELS: Record<string, string> = {
  mobile_device: "Mobile Device Extraction",
  media: "Media",
  flock: "FLOCK",
  att: "AT&T",
  tmobile: "T-MOBILE",
  boost: "BOOST MOBILE",
  verizon: "VERIZON",
  digicel: "DIGICEL",
  flow: "FLOW",
  leonardo: "LEONARDO",
  usps: "USPS PARCEL TRACKING",
};

export function providerLabelOf(entry: RawData, provider: string): string {
  const fixed = FIXED_PROVIDER_LABELS[provider];
  if (fixed) return fixed;
  const service = provider === "meta" ? metaService(entry) : undefined;
  return `${service ? service.toUpperCase() : providerDisplayName(provider)} ACCOUNT`;
}

const isUnknownId = (id: string) => id.trim().toLowerCase() === "unknown";

const FIXED_ID_LABELS: Record<string, string> = {
  apple: "DSID",
  google: "GAIA ID",
  whatsapp: "WhatsApp Number",
  textnow: "TextNow Number",
  geofence: "Google Ref. No.",
  tiktok: "TikTok Username",
  snapchat: "User ID",
  discord: "Discord User ID",
  x: "X Account ID",
  kick: "Kick Username",
  lyft: "Lyft",
  leonardo: "Plate",
  usps: "Address",
  access_control: "Credential",
  mobile_device: "Device",
  media: "Folder",
};

export function idLabelOf(entry: RawData, provider: string, id: string): string {
  if ((provider === "apple" || provider === "google") && isUnknownId(id)) return "Account";
  if (provider === "meta") return `${metaService(entry) ?? "Meta"} ID`;
  if (provider === "pinger") return firstValue(entry.pinger_numbers) !== undefined ? "Pinger Number" : "Pinger Account ID";
  if (provider === "flock") return entry.flock_search !== undefined && entry.flock_search !== null ? "Flock Search" : "Plate";
  if (isCarrierProvider(provider)) return firstValue(entry.identified_by)?.toLowerCase() === "imsi" ? "IMSI" : "Phone Number";
  return FIXED_ID_LABELS[provider] ?? "Account ID";
}

function geofenceName(entry: RawData, id: string): string {
  const center = asRecord(entry.geofence).center;
  if (Array.isArray(center) && center.length === 2) {
    const [lat, lon] = center.map(Number);
    if (Number.isFinite(lat) && Number.isFinite(lon)) return `Geofence ${lat.toFixed(5)}, ${lon.toFixed(5)}`;
  }
  return `Geofence ${id}`;
}

export function displayNameOf(entry: RawData, provider: string, id: string): string {
  if ((provider === "apple" || provider === "google") && isUnknownId(id)) return "Records not tied to an account";
  const best = () => bestName(entry.names);
  const email = () => firstValue(entry.emails);
  switch (provider) {
    case "meta":
      return metaUsernames(entry)[0] ?? best() ?? email() ?? id;
    case "snapchat":
    case "tiktok":
    case "textnow":
    case "discord":
    case "kick":
      return providerUsernames(entry, provider)[0] ?? email() ?? best() ?? id;
    case "pinger":
      return firstValue(entry.pinger_usernames) ?? best() ?? email() ?? id;
    case "x":
      return firstValue(entry.x_usernames) ?? best() ?? email() ?? id;
    case "geofence":
      return geofenceName(entry, id);
    case "flock":
    case "leonardo":
      return firstOf(entry, ["plates", "display_name"]) ?? id;
    case "access_control":
      return firstValue(entry.holder) ?? id;
    case "mobile_device":
      return firstOf(entry, ["display_name", "device_names"]) ?? id;
    case "media":
      return firstValue(entry.display_name) ?? id;
    case "usps":
      return firstOf(entry, ["usps_address", "display_name"]) ?? id;
    default:
      if (isCarrierProvider(provider)) return firstValue(entry.phone_label) ?? `IMSI ${id}`;
      return best() ?? email() ?? id;
  }
}

export function primaryIdentifierOf(entry: RawData, provider: string, id: string): string {
  const byProvider = (): string | undefined => {
    switch (provider) {
      case "apple":
        return firstValue(entry.apple_ids);
      case "google":
        return firstValue(entry.billing_customer_numbers);
      case "meta":
        return metaUsernames(entry)[0];
      case "discord":
      case "x":
      case "kick":
        return providerUsernames(entry, provider)[0];
      case "flock":
      case "leonardo":
        return firstValue(entry.plates) ?? firstValue(asRecord(entry.flock_search).file_name);
      case "mobile_device":
        return firstOf(entry, ["device_names", "mobile_device_ids"]);
      default:
        return isCarrierProvider(provider) ? firstValue(entry.phone_label) : undefined;
    }
  };
  return firstOf(entry, ["emails", "phones"]) ?? byProvider() ?? id;
}

const PREBUILT_PROVIDERS = new Set(["lyft", "berla", "batch_search"]);

export function isPrebuiltEntry(entry: RawData, provider: string): boolean {
  return PREBUILT_PROVIDERS.has(provider) && isRecord(entry.contact) && isRecord(entry.raw);
}

function listOf<T>(value: unknown): T[] | undefined {
  return Array.isArray(value) ? (value as T[]) : undefined;
}

function either(entry: RawData, camel: string, snake: string): unknown {
  return entry[camel] ?? entry[snake];
}

/** A profile the back end delivered finished, kept as it was built. */
function prebuiltProfile(entry: RawData, provider: string): Profile {
  const id = firstOf(entry, ["id", "profile_id", "key"]) ?? "unknown";
  const given = asRecord(entry.contact);
  const source = toSourceRef(entry.source, provider);
  const contact: ProfileContact = {
    names: uniqueValues(given.names),
    usernames: uniqueValues(given.usernames),
    emails: uniqueValues(given.emails),
    phoneNumbers: uniqueValues(either(given, "phoneNumbers", "phone_numbers")),
    addresses: uniqueValues(given.addresses),
  };
  const contactName = firstValue(given.name);
  if (contactName !== undefined) contact.name = contactName;
  const details = either(given, "phoneNumberDetails", "phone_number_details");
  if (isRecord(details)) contact.phoneNumberDetails = details as ProfileContact["phoneNumberDetails"];
  const created = firstValue(given.created);
  if (created !== undefined) contact.created = created;
  const contactSource = toSourceRef(given.source, provider);
  if (contactSource) contact.source = contactSource;

  const locations = (listOf<LocationRecord>(either(entry, "locationRecords", "location_records")) ?? []).map((record) => {
    const { rating: _rating, ratingExplanation: _explanation, ...rest } = record;
    return rest;
  });
  const profile: Profile = {
    id,
    provider,
    providerLabel: firstValue(either(entry, "providerLabel", "provider_label")) ?? "LYFT ACCOUNT",
    profileIdLabel: firstValue(either(entry, "profileIdLabel", "profile_id_label")) ?? "Lyft",
    displayName: firstValue(either(entry, "displayName", "display_name")) ?? contact.name ?? contact.usernames[0] ?? id,
    primaryIdentifier: firstValue(either(entry, "primaryIdentifier", "primary_identifier")) ?? id,
    confidence: firstValue(entry.confidence) ?? "high",
    contact,
    identifiers: listOf<IdentifierRow>(entry.identifiers) ?? [],
    billingProfiles: listOf<BillingProfile>(entry.billingProfiles) ?? [],
    devices: listOf<DeviceRecord>(either(entry, "devices", "device_records")) ?? [],
    ipAddresses: listOf<IpAddressRow>(either(entry, "ipAddresses", "ip_addresses")) ?? [],
    googleVoice: [],
    activityAggregates: [],
    metaMachines: [],
    locationRecords: locations,
    emailEvidence: [],
    raw: asRecord(entry.raw),
  };
  if (source) profile.source = source;
  for (const key of ["firstSeen", "lastSeen", "firstSeenSource", "lastSeenSource"] as const) {
    const value = firstValue(entry[key]);
    if (value !== undefined) profile[key] = value;
  }
  return profile;
}

/** One profile from one profile entry of the parse result. */
export function buildProfile(result: RawData, entry: RawData): Profile {
  const provider = detectProviderKey(result, entry);
  if (isPrebuiltEntry(entry, provider)) return prebuiltProfile(entry, provider);

  const id = profileIdOf(entry, provider);
  const sources = Array.isArray(entry.sources) ? entry.sources : [];
  const source = toSourceRef(sources[0], provider);
  const googleVoice = buildGoogleVoiceLines(entry);
  const profile: Profile = {
    id,
    provider,
    providerLabel: providerLabelOf(entry, provider),
    profileIdLabel: idLabelOf(entry, provider, id),
    displayName: displayNameOf(entry, provider, id),
    primaryIdentifier: primaryIdentifierOf(entry, provider, id),
    confidence: "high",
    contact: buildContact(entry, provider, googleVoice, source),
    identifiers: buildIdentifiers(entry, provider, source),
    billingProfiles: buildBillingProfiles(entry, provider),
    devices: buildDevices(entry, provider, source),
    ipAddresses: buildIpRows(entry),
    googleVoice,
    activityAggregates: buildActivityAggregates(entry),
    metaMachines: provider === "meta" ? buildMachineCookies(entry) : [],
    locationRecords: buildLocationRecords(entry, provider),
    emailEvidence: [],
    raw: entry,
  };
  if (source) profile.source = source;
  Object.assign(profile, profileGuides(firstValidDataGuide(entry.data_guide, result.data_guide), builtInDataGuide(provider, entry)));
  Object.assign(profile, firstAndLastSeen(entry, googleVoice, provider));
  return profile;
}
