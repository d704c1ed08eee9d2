// The identifiers a case's profiles share: e-mails, phones, usernames, names,
// dates of birth, account ids, device ids and payment cards held by two or
// more profiles, each told by an identity key of its normalised value.

import { parsePhoneNumberFromString } from "libphonenumber-js";
import { expandYear, parseDateText } from "../dateText";
import type { CaseFile, Connection, Profile, ProfileRef } from "../types";
import { emailOf, emptyValueText, flattenValues } from "../values";

const LABELS: Record<string, string> = {
  email: "Shared Email",
  phone: "Shared Phone",
  username: "Shared Username",
  dob: "Shared DOB",
  account_id: "Shared Account ID",
  device_id: "Shared Device ID",
  billing: "Shared Billing",
  name: "Shared Name",
};

export function connectionLabel(type: string): string {
  return LABELS[type] ?? "Shared Identifier";
}

/** The library's "+{country code}{national number}" reading of "+digits", when it is a possible number. */
function internationalKey(digits: string): string {
  const parsed = parsePhoneNumberFromString(`+${digits}`);
  return parsed?.isPossible() ? `e:${parsed.countryCallingCode}${parsed.nationalNumber}` : `d:${digits}`;
}

const EXTENSION = /(?:;ext=|ext\.?|extension|x|#)\s*\d+\s*$/;

export function phoneKey(value: string): string | undefined {
  let text = value.toLowerCase().trim().replace(/^tel:/, "");
  const at = text.indexOf("@");
  if (at >= 0) text = text.slice(0, at);
  text = text.replace(EXTENSION, "").trim();
  const digits = text.replace(/\D/g, "");
  if (digits.length < 7) return undefined;
  if (text.startsWith("+")) return internationalKey(digits);
  if (digits.startsWith("00")) return internationalKey(digits.slice(2));
  if (digits.startsWith("011") && digits.length >= 13) return internationalKey(digits.slice(3));
  if (digits.length === 11 && digits.startsWith("1")) return `e:${digits}`;
  if (digits.length === 10 && /^[2-9]/.test(digits)) return `e:1${digits}`;
  if (digits.startsWith("0")) return `l:${digits.slice(1)}`;
  return internationalKey(digits);
}

const SERVICE_HOST = /(?:instagram|facebook|threads|tiktok|snapchat|discord|x|twitter|kick)\./;

export function usernameKey(value: string): string | undefined {
  let text = value.toLowerCase().trim().replace(/^@+/, "");
  // Only an address naming one of the services gives its first path part.
  if (SERVICE_HOST.test(text)) {
    try {
      const url = new URL(/^http/.test(text) ? text : `https://${text}`);
      const host = url.hostname.replace(/^www\./, "");
      const first = url.pathname.split("/").find((piece) => piece !== "");
      if (SERVICE_HOST.test(host) && first) text = decodeURIComponent(first);
    } catch {
      // Not an address: the value is the username itself.
    }
  }
  text = text
    .replace(/^@+/, "")
    .replace(/[?#].*$/, "")
    .replace(/\/+$/, "")
    .replace(/[^\p{L}\p{N}_.-]/gu, "");
  return text || undefined;
}

export function nameKey(value: string): string | undefined {
  return (
    value
      .toLowerCase()
      .replace(/[^\p{L}\p{N}]+/gu, " ")
      .trim() || undefined
  );
}

const pad = (n: number) => String(n).padStart(2, "0");

function validDate(year: number, month: number, day: number): string | undefined {
  const date = new Date(Date.UTC(year, month - 1, day));
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return undefined;
  return `${String(year).padStart(4, "0")}-${pad(month)}-${pad(day)}`;
}

export function dobKey(value: string): string | undefined {
  const text = value.trim();
  if (!emptyValueText(text)) return undefined;
  const ymd = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text);
  if (ymd) return validDate(Number(ymd[1]), Number(ymd[2]), Number(ymd[3]));
  const mdy = /^(\d{1,2})\/(\d{1,2})\/(\d{2}|\d{4})$/.exec(text);
  // Two-digit years read as everywhere else in the case: 70 and above 19xx, else 20xx.
  if (mdy) return validDate(expandYear(mdy[3]), Number(mdy[1]), Number(mdy[2]));
  const ms = parseDateText(text.replace(/ UTC$/, " GMT"));
  if (Number.isNaN(ms)) return undefined;
  return new Date(ms).toISOString().slice(0, 10);
}

const PLACEHOLDER_DEVICES = new Set(["device", "androiddevice", "iphone", "ipad", "unknown", "mobiledevice"]);

/** The check digit that the Luhn scheme gives these digits (an IMEI's fifteenth from its first fourteen). */
export function luhnDigit(digits: string): number {
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return (10 - (sum % 10)) % 10;
}

export function deviceKey(value: string, markedImei = false): string | undefined {
  if (!emptyValueText(value)) return undefined;
  const key = value.toLowerCase().replace(/[^\p{L}\p{N}]/gu, "");
  if (key.length < 6 || PLACEHOLDER_DEVICES.has(key) || /^(?:device|phone|mobile|android|ios)\d+$/.test(key)) return undefined;
  if (/^\d{14}$/.test(key)) return `imei:${key}`;
  if (/^\d{15}$/.test(key) && luhnDigit(key.slice(0, 14)) === Number(key[14])) return `imei:${key.slice(0, 14)}`;
  if (markedImei && /^\d{16}$/.test(key)) return `imei:${key.slice(0, 14)}`;
  return key;
}

const HEADER_WORDS = new Set([
  "profile uri",
  "vanity",
  "vanity name",
  "account identifier",
  "phone number",
  "username",
  "user name",
  "name",
  "date of birth",
  "dob",
  "registered email addresses",
  "email address",
  "email addresses",
]);

function ignored(type: string, value: string): boolean {
  const text = value.trim().replace(/:+$/, "").trim();
  if (!text || !emptyValueText(text) || HEADER_WORDS.has(text.toLowerCase())) return true;
  if (type === "email" && !text.includes("@")) return true;
  if (type === "phone" && !/\d/.test(text)) return true;
  return false;
}

/** The identity key of a value of a type, "{type}:{normalised value}"; undefined when the value names nothing. */
export function identityKey(type: string, value: string, markedImei = false): string | undefined {
  if (ignored(type, value)) return undefined;
  let normalised: string | undefined;
  if (type === "email") normalised = emailOf(value) || undefined;
  else if (type === "phone") normalised = phoneKey(value);
  else if (type === "username") normalised = usernameKey(value);
  else if (type === "name") normalised = nameKey(value);
  else if (type === "dob") normalised = dobKey(value);
  else if (type === "device_id") normalised = deviceKey(value, markedImei);
  else normalised = value.trim() || undefined;
  return normalised === undefined ? undefined : `${type}:${normalised.toLowerCase()}`;
}

interface Held {
  type: string;
  value: string;
  markedImei?: boolean;
}

const DEVICE_ROW_TYPES = new Set(["device_id", "android_id", "imei", "meid", "serial"]);

/** Every identifying value a profile holds, with its type. */
function heldValues(profile: Profile): Held[] {
  const out: Held[] = [];
  const add = (type: string, values: unknown, markedImei = false) => {
    for (const value of flattenValues(values)) out.push({ type, value, markedImei });
  };
  const { contact } = profile;
  add("name", [contact.name, contact.names]);
  add("username", contact.usernames);
  add("dob", contact.dateOfBirth);
  add("email", contact.emails);
  add("phone", [contact.phoneNumbers, contact.whatsappLogicalId]);
  for (const row of profile.identifiers) {
    const type = String(row.type);
    if (type === "email" || type === "phone" || type === "account_id") add(type, row.value);
    else if (DEVICE_ROW_TYPES.has(type)) add("device_id", row.value, type === "imei");
  }
  for (const billing of profile.billingProfiles) {
    add("email", billing.email);
    add("phone", billing.phoneNumbers);
    add("account_id", billing.profileId || billing.accountNumber);
    if (billing.last4) add("billing", `${billing.cardType || "Payment"} ending ${billing.last4}`);
    add("name", billing.billingName || billing.accountHolderName);
  }
  for (const record of profile.emailEvidence) add("email", [record.allEmails, record.from, record.to]);
  for (const line of profile.googleVoice) {
    add("email", line.email);
    add("phone", [line.voiceNumber, line.forwardingNumbers]);
    add("name", line.name);
  }
  for (const device of profile.devices) {
    add("device_id", [device.deviceId, device.androidId, device.advertisingId, device.uuid, device.meid, device.serialNumber, device.familyDeviceId, device.pushTokens]);
    add("device_id", [device.imei, device.imei2], true);
    add("phone", [device.phoneNumber, device.phoneNumbers]);
  }
  return out;
}

export function profileRef(profile: Profile): ProfileRef {
  return {
    provider: profile.provider,
    providerLabel: profile.providerLabel,
    profileId: profile.id,
    profileIdLabel: profile.profileIdLabel,
    displayName: profile.displayName,
  };
}

interface Building extends Connection {
  refKeys: Set<string>;
}

function addRef(connection: Building, ref: ProfileRef): void {
  const key = `${ref.provider}\u0000${ref.profileId}`;
  if (connection.refKeys.has(key)) return;
  connection.refKeys.add(key);
  connection.profileRefs.push(ref);
}

/** The national number of "{country code}{national number}" digits. */
function nationalNumber(digits: string): string | undefined {
  if (digits.length === 11 && digits.startsWith("1")) return digits.slice(1);
  const parsed = parsePhoneNumberFromString(`+${digits}`);
  return parsed ? String(parsed.nationalNumber) : undefined;
}

/** The connections of a case: values held by two or more profiles, most profiles first, then by label. */
export function findConnections(caseFile: Pick<CaseFile, "providers">): Connection[] {
  const byId = new Map<string, Building>();
  for (const group of caseFile.providers) {
    for (const profile of group.profiles) {
      const ref = profileRef(profile);
      for (const { type, value, markedImei } of heldValues(profile)) {
        const id = identityKey(type, value, markedImei);
        if (id === undefined) continue;
        let connection = byId.get(id);
        if (!connection) {
          connection = { id, type, label: connectionLabel(type), value, profileRefs: [], refKeys: new Set() };
          byId.set(id, connection);
        }
        addRef(connection, ref);
      }
    }
  }
  // A number written nationally with a leading 0 joins the one international number it is the national part of.
  const nationals = [...byId.keys()].filter((id) => id.startsWith("phone:l:"));
  const nationalOwners = new Map<string, string[]>();
  for (const id of nationals.length > 0 ? byId.keys() : []) {
    if (!id.startsWith("phone:e:")) continue;
    const national = nationalNumber(id.slice("phone:e:".length));
    if (national !== undefined) nationalOwners.set(national, [...(nationalOwners.get(national) ?? []), id]);
  }
  for (const id of nationals) {
    const connection = byId.get(id) as Building;
    const owners = nationalOwners.get(id.slice("phone:l:".length)) ?? [];
    if (owners.length !== 1) continue;
    const owner = byId.get(owners[0]);
    if (!owner) continue;
    for (const ref of connection.profileRefs) addRef(owner, ref);
    byId.delete(id);
  }
  return [...byId.values()]
    .filter((connection) => connection.profileRefs.length >= 2)
    .sort((x, y) => y.profileRefs.length - x.profileRefs.length || (x.label < y.label ? -1 : x.label > y.label ? 1 : 0))
    .map(({ refKeys: _keys, ...connection }) => connection);
}
