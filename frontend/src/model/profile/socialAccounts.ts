// What the Snapchat, X and Discord sections read of a profile: the declared
// places that can be mapped, the public profile's stated values, the accounts
// tied to a Snapchat account by device or cloud account, the conversation
// details the message reader shows, the Snapchat devices, and the X account
// ids, addresses and tweet clients.

import type { DeviceRecord, Profile, RawData } from "../types";
import { asRecord, asRecords, firstValue, flattenValues } from "../values";

const COORDINATE_PAIR = /^\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*$/;

function coordinatePair(text: unknown): { latitude: number; longitude: number } | undefined {
  const match = COORDINATE_PAIR.exec(typeof text === "string" ? text : "");
  return match ? { latitude: Number(match[1]), longitude: Number(match[2]) } : undefined;
}

/** Whether a declared place reads "0, 0": the return's way of saying it has no coordinates for it. */
export function placeWithoutCoordinates(text: unknown): boolean {
  const pair = coordinatePair(text);
  return pair !== undefined && pair.latitude === 0 && pair.longitude === 0;
}

/** A "lat, lng" text inside the earth's bounds and not 0, 0. */
export function declaredPlace(text: unknown): { latitude: number; longitude: number } | undefined {
  const pair = coordinatePair(text);
  if (!pair || placeWithoutCoordinates(text) || Math.abs(pair.latitude) > 90 || Math.abs(pair.longitude) > 180) return undefined;
  return pair;
}

const PUBLIC_PROFILE_FIELDS: [string, string][] = [
  ["Created", "created"],
  ["Display Name", "display_name"],
  ["Public Email", "public_email"],
  ["Frozen", "frozen"],
  ["Designation", "designation"],
  ["Location", "location"],
];

/**
 * What the account's public profile states, in the section's order: the
 * section index lists the public profile exactly when this has a value.
 */
export function snapchatPublicProfile(raw: RawData): { label: string; key: string; value: string }[] {
  const stated = asRecord(raw.snapchat_public_profile);
  return PUBLIC_PROFILE_FIELDS.flatMap(([label, key]) => {
    const value = firstValue(stated[key]);
    return value && value !== "-" ? [{ label, key, value }] : [];
  });
}

/** The profile's own Snapchat usernames, in lower case. */
export function ownSnapchatUsernames(profile: Profile): Set<string> {
  const raw = profile.raw;
  const names = [
    ...flattenValues(raw.snapchat_usernames),
    ...flattenValues(asRecord(raw.snapchat_account).username),
    ...asRecords(raw.snapchat_username_history).map((entry) => firstValue(entry.username) ?? ""),
    ...profile.contact.usernames,
  ];
  return new Set(names.map((name) => name.trim().toLowerCase()).filter(Boolean));
}

export const SAME_DEVICE = "the same device";
export const SAME_CLOUD = "the same cloud account";

export interface TiedAccount {
  username: string;
  userId: string;
  ways: string[];
}

/** Accounts other than this one that logged in on one of its devices or cloud accounts, in order of first row. */
export function tiedAccounts(profile: Profile, device: readonly RawData[], cloud: readonly RawData[]): TiedAccount[] {
  const own = ownSnapchatUsernames(profile);
  const found = new Map<string, TiedAccount>();
  const visit = (rows: readonly RawData[], way: string) => {
    for (const row of rows) {
      const username = firstValue(row.username) ?? "";
      const key = username.toLowerCase();
      if (!key || own.has(key)) continue;
      const held = found.get(key) ?? { username, userId: "", ways: [] };
      held.userId ||= firstValue(row.user_id) ?? firstValue(row.associated_user_id) ?? "";
      if (!held.ways.includes(way)) held.ways.push(way);
      found.set(key, held);
    }
  };
  visit(device, SAME_DEVICE);
  visit(cloud, SAME_CLOUD);
  return [...found.values()];
}

export const tiedAlertTitle = (count: number) => (count === 1 ? "⚠ Another account is tied to this one" : `⚠ ${count} other accounts are tied to this one`);

export const tiedLine = (account: TiedAccount) => `${account.username} (${account.userId || "no user id"}): logged in on ${account.ways.join(" and on ")}`;

export interface AssociationGroup {
  username: string;
  isTarget: boolean;
  rows: RawData[];
}

/** The rows grouped by username, in order of first appearance; the account's own names marked as the target. */
export function associationGroups(profile: Profile, rows: readonly RawData[]): AssociationGroup[] {
  const own = ownSnapchatUsernames(profile);
  const groups = new Map<string, AssociationGroup>();
  for (const row of rows) {
    const username = firstValue(row.username) ?? "";
    const key = username.toLowerCase();
    const group = groups.get(key) ?? { username: username || "Unnamed account", isTarget: own.has(key), rows: [] };
    group.rows.push(row);
    groups.set(key, group);
  }
  return [...groups.values()];
}

const CONVERSATION_LINES: [string, string][] = [
  ["Creator", "creator"],
  ["Type", "type"],
  ["Title", "title"],
  ["Created", "created"],
  ["Last Event", "last_event"],
  ["Streak Count", "streak_count"],
  ["Retention", "retention_policy"],
  ["Region", "home_region"],
  ["Visibility", "feed_visibility"],
];

/** Each conversation's detail lines, keyed by conversation id. */
export function snapchatConversationDetails(raw: RawData): Map<string, string[]> {
  const details = new Map<string, string[]>();
  for (const conversation of asRecords(raw.snapchat_conversations)) {
    const id = firstValue(conversation.conversation_id);
    if (!id) continue;
    const lines = CONVERSATION_LINES.flatMap(([label, key]) => {
      const value = firstValue(conversation[key]);
      return value ? [`${label}: ${value}`] : [];
    });
    details.set(id, lines);
  }
  return details;
}

const one = (value: unknown) => firstValue(value);

/** The devices of a Snapchat return: its device records, then the user device. */
export function snapchatDevices(raw: RawData): DeviceRecord[] {
  const records = [...asRecords(raw.devices), ...asRecords(Array.isArray(raw.snapchat_user_device) ? raw.snapchat_user_device : [raw.snapchat_user_device])];
  return records
    .filter((record) => Object.values(record).some((value) => firstValue(value) !== undefined))
    .map((record, index) => {
      const kind = one(record.device_type) ?? one(record.type) ?? one(record.model) ?? one(record.hardware_model) ?? "Snapchat device";
      const tokens = flattenValues(record.push_tokens).filter((token) => token.trim());
      const deviceToken = one(record.device_token);
      const firstSeen = one(record.first_seen) ?? one(record.registration_date) ?? one(record.login);
      const device: DeviceRecord = {
        id: one(record.device_id) ?? one(record.primary_identifier) ?? deviceToken ?? `snapchat-device-${index + 1}`,
        kind,
        make: one(record.make),
        model: one(record.model) ?? one(record.hardware_model) ?? kind,
        hardwareModel: one(record.hardware_model),
        deviceName: one(record.description),
        deviceId: one(record.device_id),
        advertisingId: one(record.advertising_id),
        osType: one(record.os_type) ?? one(record.os),
        osVersion: one(record.version) ?? one(record.os_version),
        pushTokens: tokens.length > 0 ? tokens : deviceToken ? [deviceToken] : undefined,
        firstRegistered: firstSeen,
        lastConnected: one(record.last_seen) ?? one(record.deletion) ?? firstSeen,
      };
      return Object.fromEntries(Object.entries(device).filter(([, value]) => value !== undefined)) as unknown as DeviceRecord;
    });
}

/** The account id of an X row: the 6 to 22 digits after "user_id=", else the whole text. */
export function xAccountId(...candidates: unknown[]): string | undefined {
  for (const candidate of candidates) {
    const text = firstValue(candidate);
    if (!text) continue;
    const match = /user_id=(\d{6,22})(?!\d)/.exec(text);
    return match ? match[1] : text;
  }
  return undefined;
}

export const X_PROFILE_BASE = "https://x.com/";
export const X_INTENT_USER = "https://x.com/intent/user";

/** The account's page: by handle when known, else the intent-user address of its id. */
export function xAccountAddress(handle: string | undefined, id: string | undefined): string | undefined {
  const name = handle?.replace(/^@/, "").trim();
  if (name) return `${X_PROFILE_BASE}${encodeURIComponent(name)}`;
  if (id) return `${X_INTENT_USER}?${new URLSearchParams({ user_id: id })}`;
  return undefined;
}

/**
 * The client a tweet was sent from. X writes a tweet's source as the link of
 * its client ('<a href="..." rel="nofollow">Client Name</a>'): its text is the
 * name, read from an inert document so the markup is never drawn as HTML.
 */
export function tweetSourceName(source: string | undefined): string | undefined {
  if (source === undefined || !/^\s*<a[\s>]/i.test(source)) return source;
  return new DOMParser().parseFromString(source, "text/html").body.textContent?.trim() || undefined;
}

/** A row matches a search when its values joined contain the text, without case. */
export const rowMatches = (row: RawData, search: string) => !search.trim() || flattenValues(Object.values(row)).join(" ").toLowerCase().includes(search.trim().toLowerCase());
