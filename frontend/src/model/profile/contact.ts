// The contact facts of a profile entry: the person's name picked out of noisy
// return values, and each e-mail, phone, address and username once, with the
// associations and sources the return gave for it.

import { dateOnlyDisplay, displayDate } from "../returnTime";
import type { DetailMap, GoogleVoiceLine, Profile, ProfileContact, RawData, SourceRef, WhatsappConnectionInfo } from "../types";
import { asRecord, asRecords, emailOf, firstValue, flattenValues, lowerForm, phoneForm, uniqueValues } from "../values";

/** Apple's private-relay domain; relay addresses of an Apple ID are listed with its e-mails. */
export const APPLE_RELAY_DOMAIN = "privaterelay.appleid.com";

const JUNK_NAMES = new Set(["direct debit", "print options", "threads privacy settings", "privacy settings", "threads privacy settings definition"]);

export function isJunkName(value: string): boolean {
  const lower = value.trim().toLowerCase();
  return lower === "" || JUNK_NAMES.has(lower) || lower.endsWith(" definition");
}

const NO_RECORDS = /^no responsive records?(?: located)?$/;

export function isPlausibleName(value: string): boolean {
  const text = value.trim();
  if (!text || NO_RECORDS.test(text.toLowerCase()) || text.includes("@") || text.includes("\uFFFD")) return false;
  if ((text.match(/\d/g) ?? []).length >= 6) return false;
  return /\p{L}/u.test(text);
}

function words(text: string): string[] {
  return text.trim().split(/\s+/).filter(Boolean);
}

export function nameScore(value: string): number {
  const text = value.trim();
  const count = words(text).length;
  let score = count === 2 || count === 3 ? 40 : count === 1 ? 18 : 6;
  if (/[()@]/.test(text)) score -= 30;
  if (/\d/.test(text)) score -= 25;
  if (text.length > 40) score -= 12;
  score -= 4 * (text.match(/[^\p{L}\s.'-]/gu) ?? []).length;
  score += Math.min((text.match(/\p{L}/gu) ?? []).length, 18);
  return score;
}

/** The most person-like of the entry's names, if any is one. */
export function bestName(names: unknown): string | undefined {
  let best: string | undefined;
  for (const name of uniqueValues(names)) {
    if (isJunkName(name) || !isPlausibleName(name)) continue;
    if (best === undefined) {
      best = name;
      continue;
    }
    const difference = nameScore(name) - nameScore(best);
    const fewerWords = words(name).length - words(best).length;
    if (difference > 0 || (difference === 0 && (fewerWords < 0 || (fewerWords === 0 && name.length < best.length)))) {
      best = name;
    }
  }
  return best;
}

const DEVICE_WORDS = /\b(?:chrome|safari|firefox|edge|browser|webview|user agent|iphone|ipad|ipod|android|galaxy|pixel|ios|macos|windows|linux)\b/;

/** Text that names a device or browser rather than a person ("iPhone 14 Pro", "Instagram for Android on Pixel 7"). */
export function isDeviceLike(value: string): boolean {
  const lower = value.toLowerCase();
  return DEVICE_WORDS.test(lower) || /\bfor\b.+\bon\b.+/.test(lower) || /\b[a-z]+\d{1,2}(?:,\d+)?\b/.test(lower);
}

const ID_NOTE = /\s*\(\s*(?:instagram|facebook|threads)?\s*:?\s*\d+\s*\)$/i;

/** The account's Meta usernames: its username history and machine users, without ids, phones or addresses. */
export function metaUsernames(entry: RawData): string[] {
  const request = asRecord(entry.meta_request);
  const ownIds = new Set(flattenValues([entry.meta_ids, entry.profile_id, entry.key, request.target]).map(lowerForm));
  const candidates = [...uniqueValues(entry.meta_usernames), ...uniqueValues(asRecords(entry.meta_machines).map((machine) => machine.user))].map((candidate) =>
    candidate.replace(ID_NOTE, "").trim(),
  );
  const kept = candidates.filter((candidate) => {
    const lower = lowerForm(candidate);
    if (!lower || NO_RECORDS.test(lower) || /^https?:\/\//.test(lower) || /\s/.test(candidate)) return false;
    if (/^\+?[\d().-]{7,}$/.test(lower)) return false;
    if ((lower.match(/\d/g) ?? []).length >= 7) return false;
    return !ownIds.has(lower);
  });
  return uniqueValues(kept);
}

const META_ADDRESS_LABELS = new Set(["external id", "external identifier", "address", "address line 1", "city", "state", "postal code", "country"]);

export function metaAddresses(entry: RawData): string[] {
  return uniqueValues(entry.addresses).filter((address) => !META_ADDRESS_LABELS.has(address.toLowerCase()));
}

/** The name a profile goes by: the return's current display name, else the best of its names. */
export function chosenName(entry: RawData, provider: string): string | undefined {
  const current = firstValue(entry.current_display_name);
  const choice = current ?? bestName(entry.names) ?? (provider === "meta" ? metaUsernames(entry)[0] : undefined);
  if (provider === "meta" && choice !== undefined && isDeviceLike(choice)) return undefined;
  return choice;
}

type DetailKind = "email" | "phone" | "text";

function detailKey(value: string, kind: DetailKind): string {
  if (kind === "email") return emailOf(value);
  if (kind === "phone") return phoneForm(value);
  return lowerForm(value);
}

/**
 * The details of each value, keyed by its normalised form: the associations
 * and sources the return gave for it ("observed" says nothing and is left
 * out), and an empty entry for values the return gave none for.
 */
export function detailsMap(values: readonly string[], details: unknown, kind: DetailKind, dropAssociation: (association: string) => boolean = () => false): DetailMap | undefined {
  const map: DetailMap = {};
  const entryFor = (key: string) => (map[key] ??= { associations: [], sources: [] });
  for (const [value, detail] of Object.entries(asRecord(details))) {
    const key = detailKey(value, kind);
    if (!key) continue;
    const held = entryFor(key);
    const fields = asRecord(detail);
    const associations = flattenValues(fields.associations).filter((association) => association.toLowerCase() !== "observed" && !dropAssociation(association));
    held.associations = uniqueValues(held.associations, associations);
    held.sources = uniqueValues(held.sources, fields.sources);
  }
  for (const value of values) {
    const key = detailKey(value, kind);
    if (key) entryFor(key);
  }
  return Object.keys(map).length > 0 ? map : undefined;
}

function appleRelayAddresses(entry: RawData): string[] {
  const relays: string[] = [];
  const domains = [`@${APPLE_RELAY_DOMAIN}`, `@${APPLE_RELAY_DOMAIN.replace(/\.com$/, "")}`];
  for (const detail of Object.values(asRecord(entry.name_details))) {
    for (const association of flattenValues(asRecord(detail).associations)) {
      const address = emailOf(association.replace(/^email:/i, "").replace(/\s+/g, ""));
      if (domains.some((domain) => address.endsWith(domain))) relays.push(address);
    }
  }
  return relays;
}

function contactEmails(entry: RawData, provider: string, voice: readonly GoogleVoiceLine[]): string[] {
  if (provider === "apple") {
    const relays = appleRelayAddresses(entry);
    const roles = asRecords(entry.email_roles);
    if (roles.length > 0) {
      const roleLines = roles.flatMap((role) => {
        const email = firstValue(role.email);
        if (!email) return [];
        const name = firstValue(role.role);
        return [name ? `${name}: ${email}` : email];
      });
      return uniqueValues(roleLines, entry.emails, relays);
    }
    return uniqueValues(entry.emails, relays);
  }
  return uniqueValues(entry.emails, provider === "google" ? voice.map((line) => line.email) : []);
}

function textNowNumbers(entry: RawData): string[] {
  const numbers = uniqueValues(entry.textnow_numbers, entry.phones);
  const subscriber = asRecord(entry.textnow_subscriber);
  const dates = [firstValue(subscriber.phone_ownership_from), firstValue(subscriber.phone_ownership_to)].filter((date): date is string => date !== undefined).map(dateOnlyDisplay);
  if (numbers.length > 0 && dates.length > 0) numbers[0] = `${numbers[0]}\n(${dates.join(" - ")})`;
  return numbers;
}

function contactPhones(entry: RawData, provider: string, voice: readonly GoogleVoiceLine[]): string[] {
  return uniqueValues(
    provider === "textnow" ? textNowNumbers(entry) : entry.phones,
    provider === "textnow" ? [] : entry.textnow_numbers,
    provider === "whatsapp" ? entry.whatsapp_targets : [],
    provider === "tiktok" ? entry.phones : [],
    voice.map((line) => line.voiceNumber),
  );
}

const USERNAME_KEYS: Record<string, string> = {
  textnow: "textnow_usernames",
  pinger: "pinger_usernames",
  tiktok: "tiktok_usernames",
  snapchat: "snapchat_usernames",
  discord: "discord_usernames",
  x: "x_usernames",
  kick: "kick_usernames",
};

export function providerUsernames(entry: RawData, provider: string): string[] {
  if (provider === "meta") return metaUsernames(entry);
  const key = USERNAME_KEYS[provider];
  return key ? uniqueValues(entry[key]) : [];
}

function display(value: unknown): string | undefined {
  const text = firstValue(value);
  return text === undefined ? undefined : displayDate(text) || undefined;
}

function setIfPresent<T extends object, K extends keyof T>(target: T, key: K, value: T[K] | undefined): void {
  if (value !== undefined && value !== "") target[key] = value;
}

const DETAILED_EMAILS = new Set(["google", "meta", "discord", "apple"]);

export function buildContact(entry: RawData, provider: string, voice: readonly GoogleVoiceLine[], source: SourceRef | undefined): ProfileContact {
  const emails = contactEmails(entry, provider, voice);
  const phoneNumbers = contactPhones(entry, provider, voice);
  const addresses = provider === "meta" ? metaAddresses(entry) : uniqueValues(entry.addresses);
  const usernames = providerUsernames(entry, provider);
  const name = chosenName(entry, provider);
  let names = uniqueValues(entry.names, name);
  if (provider === "meta") {
    const taken = new Set(usernames.map(lowerForm));
    names = names.filter((candidate) => !taken.has(lowerForm(candidate)) && !isJunkName(candidate));
  }

  const contact: ProfileContact = { names, usernames, emails, phoneNumbers, addresses };
  setIfPresent(contact, "name", name);
  setIfPresent(
    contact,
    "nameDetails",
    detailsMap(names, entry.name_details, "text", (association) => /^email:/i.test(association.trim())),
  );
  if (DETAILED_EMAILS.has(provider)) {
    setIfPresent(contact, "emailDetails", detailsMap(emails, entry.email_details, "email"));
    setIfPresent(contact, "phoneNumberDetails", detailsMap(phoneNumbers, entry.phone_details, "phone"));
  }
  setIfPresent(contact, "addressDetails", detailsMap(addresses, entry.address_details, "text"));
  if (provider === "discord") {
    setIfPresent(contact, "usernameDetails", detailsMap(usernames, entry.discord_username_details, "text"));
  } else if (provider === "meta") {
    setIfPresent(contact, "usernameDetails", detailsMap(usernames, entry.meta_username_details, "text"));
  }

  const request = asRecord(entry.meta_request);
  setIfPresent(contact, "dateOfBirth", display(entry.date_of_birth) ?? display(request.date_of_birth));
  setIfPresent(contact, "created", display(entry.registration_date));
  setIfPresent(contact, "threadsRegistered", display(request.threads_registration_date));
  setIfPresent(contact, "status", firstValue(entry.status));
  if (provider === "apple") contact.gameCenterNames = uniqueValues(entry.game_center_nicknames);

  if (provider === "whatsapp") {
    const connection = asRecord(entry.whatsapp_connection);
    setIfPresent(contact, "whatsappLogicalId", firstValue(asRecord(entry.whatsapp_request).logical_id));
    setIfPresent(contact, "whatsappServiceStartDate", display(connection.service_start) ?? display(entry.registration_date));
    if (Object.keys(connection).length > 0) {
      const info: WhatsappConnectionInfo = {};
      setIfPresent(info, "serviceStart", display(connection.service_start));
      setIfPresent(info, "deviceType", firstValue(connection.device_type));
      setIfPresent(info, "deviceOsBuildNumber", firstValue(connection.device_os_build));
      setIfPresent(info, "connectionState", firstValue(connection.connection_state));
      setIfPresent(info, "lastSeen", display(connection.last_seen));
      setIfPresent(info, "lastIp", firstValue(connection.last_ip));
      contact.whatsappConnectionInfo = info;
    }
  }
  setIfPresent(contact, "source", source);
  return contact;
}

const NAME_WORDS = new Set(["first", "middle", "last", "name"]);

/** The name lines of a Meta account: its name record's full name (or its parts joined) and alternate names, else the contact's names. */
export function metaNames(profile: Pick<Profile, "raw" | "contact">): string[] {
  const facts = asRecord(profile.raw.meta_account_facts);
  const full = firstValue(facts.full_name) ?? ([facts.first, facts.middle, facts.last].map(firstValue).filter(Boolean).join(" ") || undefined);
  const alternates = flattenValues(facts.alternate_name ?? facts.alternate_names);
  const named = uniqueValues(full, alternates);
  if (named.length > 0) return named;
  return profile.contact.names.filter((name) => !NAME_WORDS.has(name.trim().toLowerCase()));
}

/** What a Meta account's BASIC INFO shows: its names, birth date, phones, e-mails and websites. */
export function metaBasicInfo(profile: Pick<Profile, "raw" | "contact">) {
  const { contact, raw } = profile;
  const shown = (values: readonly string[]) => uniqueValues(values).filter((value) => value.trim() !== "");
  return {
    names: metaNames(profile),
    birth: contact.dateOfBirth ?? firstValue(raw.date_of_birth) ?? firstValue(asRecord(raw.meta_request).date_of_birth),
    phones: shown(contact.phoneNumbers),
    emails: shown(contact.emails),
    websites: uniqueValues(asRecord(raw.meta_account_facts).website),
  };
}

/** The values a Meta account's BASIC INFO shows, which its section index counts. */
export function metaBasicInfoCount(profile: Pick<Profile, "raw" | "contact">): number {
  const info = metaBasicInfo(profile);
  return info.names.filter((name) => name.trim() !== "").length + (info.birth ? 1 : 0) + info.phones.length + info.emails.length + info.websites.length;
}
