// SIMs and phones two numbers of the case share: IMSIs compared within one
// carrier (an IMSI is only that carrier's), IMEIs across carriers, an IMEI
// known by its first 14 digits so its check digit and software version forms
// name one phone.
import type { Profile } from "../../model/types";
import { formatNumber } from "../model/cellularBase";

export interface SharedImei {
  id: string;
  firstSeen?: string;
  lastSeen?: string;
  otherFirstSeen?: string;
  otherLastSeen?: string;
}

export interface SharedHardware {
  other: Profile;
  otherLabel: string;
  imsis: string[];
  imeis: SharedImei[];
}

type Shareable = Pick<Profile, "id" | "provider" | "displayName" | "raw">;

const digits = (value: unknown): string => (typeof value === "string" || typeof value === "number" ? String(value).replace(/\D/g, "") : "");
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const text = (value: unknown): string | undefined => (typeof value === "string" && value.trim() ? value.trim() : undefined);
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** The profile's own number; none when it is known only by its IMSI. */
function numberOf(profile: Shareable): string {
  if (profile.raw.identified_by === "imsi") return "";
  return digits(profile.raw.phone_number);
}

function imsisOf(profile: Shareable): Set<string> {
  const found = new Set<string>();
  for (const value of [profile.raw.imsi, ...list(profile.raw.imsis)]) {
    const id = digits(value);
    if (id.length === 14 || id.length === 15) found.add(id);
  }
  return found;
}

interface Phone {
  id: string;
  firstSeen?: string;
  lastSeen?: string;
}

const earlier = (a: string | undefined, b: string | undefined) => (a === undefined ? b : b === undefined ? a : b < a ? b : a);
const later = (a: string | undefined, b: string | undefined) => (a === undefined ? b : b === undefined ? a : b > a ? b : a);

/** The profile's phones by the IMEI's first 14 digits, each with the first id seen and the span of its devices. */
function phonesOf(profile: Shareable): Map<string, Phone> {
  const phones = new Map<string, Phone>();
  const add = (value: unknown, firstSeen?: string, lastSeen?: string) => {
    const id = digits(value);
    if (id.length < 14 || id.length > 16) return;
    const key = id.slice(0, 14);
    const known = phones.get(key);
    if (!known) phones.set(key, { id, firstSeen, lastSeen });
    else phones.set(key, { id: known.id, firstSeen: earlier(known.firstSeen, firstSeen), lastSeen: later(known.lastSeen, lastSeen) });
  };
  add(profile.raw.imei);
  for (const value of list(profile.raw.imeis)) add(value);
  for (const device of list(profile.raw.devices))
    if (isObject(device)) add(device.imei, text(device.first_seen) ?? text(device.firstSeen), text(device.last_seen) ?? text(device.lastSeen));
  return phones;
}

export function profileLabel(profile: Shareable): string {
  return text(profile.raw.phone_label) ?? (text(profile.raw.phone_number) ? formatNumber(profile.raw.phone_number) : undefined) ?? (profile.displayName || profile.id);
}

/** The other profiles that share a SIM or a phone with this one. */
export function sharedWith(profile: Shareable, profiles: readonly Shareable[]): SharedHardware[] {
  const number = numberOf(profile);
  if (!number) return [];
  const imsis = imsisOf(profile);
  const phones = phonesOf(profile);
  const shared: SharedHardware[] = [];
  for (const other of profiles) {
    if (other.provider === profile.provider && other.id === profile.id) continue;
    const otherNumber = numberOf(other);
    if (!otherNumber || otherNumber === number) continue;
    const sameImsis = other.provider === profile.provider ? [...imsisOf(other)].filter((id) => imsis.has(id)).sort() : [];
    const sameImeis: SharedImei[] = [];
    for (const [key, theirs] of phonesOf(other)) {
      const ours = phones.get(key);
      if (!ours) continue;
      sameImeis.push({
        id: theirs.id.length > ours.id.length ? theirs.id : ours.id,
        firstSeen: ours.firstSeen,
        lastSeen: ours.lastSeen,
        otherFirstSeen: theirs.firstSeen,
        otherLastSeen: theirs.lastSeen,
      });
    }
    sameImeis.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    if (sameImsis.length > 0 || sameImeis.length > 0) shared.push({ other: other as Profile, otherLabel: profileLabel(other), imsis: sameImsis, imeis: sameImeis });
  }
  return shared;
}

/** "<other> shares IMSI … and IMEI …", only the parts present. */
export function sharedHardwareText(entry: SharedHardware): string {
  const parts: string[] = [];
  if (entry.imsis.length === 1) parts.push(`IMSI ${entry.imsis[0]}`);
  else if (entry.imsis.length > 1) parts.push(`IMSIs ${entry.imsis.join(", ")}`);
  if (entry.imeis.length === 1) parts.push(`IMEI ${entry.imeis[0].id}`);
  else if (entry.imeis.length > 1) parts.push(`${entry.imeis.length} IMEIs`);
  return `${entry.otherLabel} shares ${parts.join(" and ")}`;
}

/** The map's banner: one line per pair of the profiles sharing a SIM or phone, "<this> and <other> share …". */
export function sharedBannerLines(profiles: readonly Shareable[]): string[] {
  const lines: string[] = [];
  profiles.forEach((profile, i) => {
    const later = profiles.slice(i + 1);
    for (const entry of sharedWith(profile, later))
      lines.push(sharedHardwareText(entry).replace(`${entry.otherLabel} shares `, `${profileLabel(profile)} and ${entry.otherLabel} share `));
  });
  return lines;
}
