// The figures the dashboard shows for the open case: the evidence counts over
// every profile, the source size and the processing time.
import { messageStoreOf, profileMessageSource } from "../../messages/sources";
import { billingHoldsData } from "../../model/profile/billing";
import { storeDescriptorCount } from "../../model/recordStores";
import type { CaseFile, Profile, RawData } from "../../model/types";
import { asRecord } from "../../model/values";

export interface EvidenceSummary {
  names: number;
  devices: number;
  ipAddresses: number;
  billingProfiles: number;
  phoneNumbers: number;
  pushTokens: number;
  emailAddresses: number;
  messages: number;
  calls: number;
}

export function caseProfiles(caseFile: CaseFile): Profile[] {
  return caseFile.providers.flatMap((provider) => provider.profiles);
}

/** A phone number as its digits, without the North American leading 1; null when too short to be one. */
export function countedPhoneDigits(value: string): string | null {
  let digits = value.replace(/\D/g, "");
  if (digits.length < 7) return null;
  if (digits.length === 11 && digits.startsWith("1")) digits = digits.slice(1);
  return digits;
}

const ADDRESS = /[^\s<>()[\]{},;:"']+@[^\s<>()[\]{},;:"']+\.[^\s<>()[\]{},;:"']+/;

/** The first address-shaped text of a value, in lower case. */
export function emailKey(value: string): string | null {
  const found = ADDRESS.exec(value);
  return found ? found[0].toLowerCase() : null;
}

const rows = (value: unknown): number => (Array.isArray(value) ? value.length : 0);

const MESSAGE_STORES = ["discord_message_store", "meta_message_store", "communication_message_store"];
const INLINE_MESSAGES = [
  "meta_communications",
  "discord_messages",
  "textnow_messages",
  "whatsapp_messages",
  "snapchat_messages",
  "tiktok_messages",
  "x_direct_messages",
  "kick_messages",
  "lyft_messages",
];
const INLINE_CALLS = ["textnow_calls", "whatsapp_calls", "snapchat_calls", "discord_voice_video", "google_voice_calls", "call_activity", "calls"];

function firstNonZero(values: Iterable<number>): number {
  for (const value of values) if (Number.isFinite(value) && value > 0) return value;
  return 0;
}

function* messageCandidates(raw: RawData): Generator<number> {
  for (const key of MESSAGE_STORES) yield storeDescriptorCount(raw, key) ?? 0;
  yield Number(asRecord(raw.record_counts).messages ?? 0);
  for (const key of INLINE_MESSAGES) yield rows(raw[key]);
}

function* callCandidates(readerCalls: number, raw: RawData): Generator<number> {
  yield readerCalls;
  yield Number(asRecord(raw.record_counts).calls ?? 0);
  for (const key of INLINE_CALLS) yield rows(raw[key]);
}

// A store's count stands while its file does: a store that changes is written to a new path.
const storeCalls = new Map<string, Promise<number>>();

/**
 * The calls the profile's message reader lists: its "Calls" category, counted
 * as the reader counts it (a store's calls once the calls it holds twice are
 * joined). A store that cannot be counted lists none here.
 */
export function readerCallCount(profile: Profile): Promise<number> {
  const count = async () => (await profileMessageSource(profile).groups()).categories.find((c) => c.label === "Calls")?.count ?? 0;
  const path = messageStoreOf(profile)?.path;
  if (path === undefined) return count();
  const held = storeCalls.get(path);
  if (held) return held;
  const counting = count().catch(() => {
    storeCalls.delete(path);
    return 0;
  });
  storeCalls.set(path, counting);
  return counting;
}

/** `readerCalls` gives each profile's count of readerCallCount, where known. */
export function evidenceSummary(profiles: Profile[], readerCalls: (profile: Profile) => number = () => 0): EvidenceSummary {
  const names = new Set<string>();
  const phones = new Set<string>();
  const tokens = new Set<string>();
  const emails = new Set<string>();
  const summary: EvidenceSummary = {
    names: 0,
    devices: 0,
    ipAddresses: 0,
    billingProfiles: 0,
    phoneNumbers: 0,
    pushTokens: 0,
    emailAddresses: 0,
    messages: 0,
    calls: 0,
  };
  const addTo = (set: Set<string>, key: string | null | undefined) => {
    if (key) set.add(key);
  };
  for (const profile of profiles) {
    const contact = profile.contact;
    for (const name of [contact.name ?? "", ...(contact.names ?? [])]) addTo(names, name.trim().toLowerCase());
    for (const phone of contact.phoneNumbers ?? []) addTo(phones, countedPhoneDigits(phone));
    for (const email of contact.emails ?? []) addTo(emails, emailKey(email));
    summary.devices += profile.devices.length;
    summary.ipAddresses += profile.ipAddresses.length;
    for (const billing of profile.billingProfiles) {
      if (!billingHoldsData(billing)) continue;
      summary.billingProfiles += 1;
      for (const phone of billing.phoneNumbers ?? []) addTo(phones, countedPhoneDigits(phone));
      if (billing.email) addTo(emails, emailKey(billing.email));
    }
    for (const device of profile.devices) for (const token of device.pushTokens ?? []) addTo(tokens, token.trim().toLowerCase());
    for (const record of profile.emailEvidence) for (const email of record.allEmails ?? []) addTo(emails, emailKey(email));
    summary.messages += firstNonZero(messageCandidates(profile.raw));
    summary.calls += firstNonZero(callCandidates(readerCalls(profile), profile.raw));
  }
  summary.names = names.size;
  summary.phoneNumbers = phones.size;
  summary.pushTokens = tokens.size;
  summary.emailAddresses = emails.size;
  return summary;
}

const UNITS = ["KB", "MB", "GB", "TB"];

/** A size in bytes by powers of 1024: whole bytes, else one decimal. */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}

/** A duration as H:MM:SS, or "-" when there is none. */
export function formatProcessingTime(seconds: number): string {
  const total = Math.round(Number.isFinite(seconds) ? seconds : 0);
  if (total <= 0) return "-";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${Math.floor(total / 3600)}:${pad(Math.floor((total % 3600) / 60))}:${pad(total % 60)}`;
}

/** The source size the case already holds, when it was measured for exactly these paths. */
export function knownSourceSize(caseFile: CaseFile): number | undefined {
  const { sourceSizeBytes, sourceSizePaths } = caseFile.dashboardSummary;
  if (typeof sourceSizeBytes !== "number" || !Number.isFinite(sourceSizeBytes) || !sourceSizePaths) return undefined;
  const paths = caseFile.sourcePaths;
  if (sourceSizePaths.length !== paths.length || sourceSizePaths.some((path, at) => path !== paths[at])) return undefined;
  return sourceSizeBytes;
}

/** Every provider with profiles and its count, by name without case. */
export function profilesByProvider(caseFile: CaseFile): { name: string; count: number }[] {
  return caseFile.providers
    .filter((provider) => provider.profiles.length > 0)
    .map((provider) => ({ name: provider.displayName || provider.key, count: provider.profiles.length }))
    .sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: "base" }));
}
