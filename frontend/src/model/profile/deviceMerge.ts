// One row per device: rows that share an identifier are joined (through
// chains of shared identifiers too), and on Apple accounts the rows the
// examiner chose to combine, with the suggestion of rows that can only be
// one device.

import { earliestTime, latestTime, parseReturnTime } from "../returnTime";
import type { DeviceRecord, SourceRef } from "../types";
import { uniqueValues } from "../values";

/** The identifiers that make two rows one device when they meet. */
export const DEVICE_IDENTITY = ["familyDeviceId", "deviceId", "uuid", "udid", "androidId", "serialNumber", "imei"] as const;

const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/**
 * The rows of each device, as row indexes: rows whose identifiers meet,
 * directly or through other rows, are one group. Groups come in the order
 * of their first row, and hold their rows in order.
 */
export function deviceGroups(devices: readonly DeviceRecord[]): number[][] {
  const parent = devices.map((_, index) => index);
  const find = (index: number): number => {
    while (parent[index] !== index) {
      parent[index] = parent[parent[index]];
      index = parent[index];
    }
    return index;
  };
  const owner = new Map<string, number>();
  devices.forEach((device, index) => {
    for (const field of DEVICE_IDENTITY) {
      const value = device[field];
      if (!filled(value)) continue;
      const key = value.trim().toLowerCase();
      const held = owner.get(key);
      if (held === undefined) {
        owner.set(key, index);
        continue;
      }
      // The earlier root stays the root, so a group keeps its first row's place.
      const [a, b] = [find(held), find(index)];
      if (a !== b) parent[Math.max(a, b)] = Math.min(a, b);
    }
  });
  const groups = new Map<number, number[]>();
  devices.forEach((_, index) => {
    const root = find(index);
    const group = groups.get(root);
    if (group) group.push(index);
    else groups.set(root, [index]);
  });
  return [...groups.values()];
}

const LIST_FIELDS = ["phoneNumbers", "iccids", "imsis", "pushTokens", "associatedUsers"] as const;
const SEEN_FIELDS = new Set(["familyDeviceFirstSeen", "firstRegistered", "familyDeviceLastSeen", "lastConnected", "lastSync"]);

/** Two rows of one device as one: the earlier row's values first. */
export function mergeDevicePair(a: DeviceRecord, b: DeviceRecord): DeviceRecord {
  const merged = { ...b } as Record<string, unknown>;
  for (const [key, value] of Object.entries(a)) {
    if (SEEN_FIELDS.has(key) || (LIST_FIELDS as readonly string[]).includes(key)) continue;
    if (key === "identifierSources") continue;
    const empty = value === undefined || value === null || (typeof value === "string" && value.trim() === "");
    if (!empty) merged[key] = value;
  }
  const result = merged as unknown as DeviceRecord;
  for (const field of LIST_FIELDS) {
    const values = uniqueValues(a[field], b[field]);
    if (values.length > 0) result[field] = values;
    else delete result[field];
  }
  const first = earliestTime([a.familyDeviceFirstSeen, a.firstRegistered, b.familyDeviceFirstSeen, b.firstRegistered])?.raw;
  const lasts = [a.familyDeviceLastSeen, a.lastConnected, a.lastSync, b.familyDeviceLastSeen, b.lastConnected, b.lastSync];
  const last = lasts.some((value) => !Number.isNaN(parseReturnTime(value))) ? latestTime(lasts)?.raw : undefined;
  for (const field of ["familyDeviceFirstSeen", "firstRegistered"] as const) {
    if (first !== undefined) result[field] = first;
  }
  if (last !== undefined) {
    result.familyDeviceLastSeen = last;
    result.lastConnected = last;
  } else {
    result.familyDeviceLastSeen = a.familyDeviceLastSeen ?? b.familyDeviceLastSeen;
    result.lastConnected = a.lastConnected ?? b.lastConnected;
  }
  result.lastSync = filled(a.lastSync) ? a.lastSync : b.lastSync;
  for (const key of Object.keys(result) as (keyof DeviceRecord)[]) if (result[key] === undefined) delete result[key];
  if (a.identifierSources || b.identifierSources) {
    result.identifierSources = { ...(b.identifierSources ?? {}), ...(a.identifierSources ?? {}) } as Record<string, SourceRef[]>;
  }
  return result;
}

/** The devices of a profile, rows that share an identifier merged. */
export function mergedDevices(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return deviceGroups(devices).map((group) => group.map((index) => devices[index]).reduce(mergeDevicePair));
}

/** A row's key: the lower-cased first of its id, serial number, UDID, device id, IMEI or UUID. */
export function deviceRowKey(device: DeviceRecord): string | undefined {
  const value = [device.id, device.serialNumber, device.udid, device.deviceId, device.imei, device.uuid].find(filled);
  return value?.trim().toLowerCase();
}

const MODEL_CODE = /\b[A-Za-z]+\d+,\d+\b|\b(?:SM|GT)-[A-Za-z0-9]+/;

/** The model code of a row ("iphone14,2", "sm-g991u"), in lower case. */
export function deviceModelCode(device: DeviceRecord): string | undefined {
  for (const text of [device.modelIdentifier, device.hardwareModel, device.model]) {
    const match = filled(text) ? MODEL_CODE.exec(text) : null;
    if (match) return match[0].toLowerCase();
  }
  return undefined;
}

export const deviceFirstSeen = (d: DeviceRecord) => [d.firstRegistered, d.familyDeviceFirstSeen].find(filled);
export const deviceLastSeen = (d: DeviceRecord) => [d.familyDeviceLastSeen, d.lastConnected, d.lastSync, d.firstRegistered, d.familyDeviceFirstSeen].find(filled);

const HEX64 = /^[0-9a-f]{64}$/i;
export const isHex64 = (value: unknown) => filled(value) && HEX64.test(value.trim());

/** A row of an iCloud service rather than of hardware: no model code, a device id, and no serial number, IMEI or UDID. */
export const isServiceRow = (d: DeviceRecord) => deviceModelCode(d) === undefined && filled(d.deviceId) && !filled(d.serialNumber) && !filled(d.imei) && !filled(d.udid);

export interface StoredCombination {
  keys: string[];
  at: string;
}

export interface DeviceCombinations {
  combined: StoredCombination[];
  dismissed: string[];
}

export const NO_COMBINATIONS: DeviceCombinations = { combined: [], dismissed: [] };

export const combinationsKey = (provider: string, profileId: string) => `zarvodesk.device-combinations.v1:${provider}:${profileId}`;

/** Stored combinations; text that does not parse reads as none. */
export function readCombinations(text: string | null): DeviceCombinations {
  if (!text) return NO_COMBINATIONS;
  try {
    const value = JSON.parse(text) as Partial<DeviceCombinations>;
    const combined = Array.isArray(value.combined)
      ? value.combined.filter(
          (entry): entry is StoredCombination => !!entry && Array.isArray(entry.keys) && entry.keys.every((key) => typeof key === "string") && typeof entry.at === "string",
        )
      : [];
    const dismissed = Array.isArray(value.dismissed) ? value.dismissed.filter((entry): entry is string => typeof entry === "string") : [];
    return { combined, dismissed };
  } catch {
    return NO_COMBINATIONS;
  }
}

export const dismissalOf = (keys: readonly string[]) => [...keys].sort().join("|");

export const COMBINED_TOKEN_NOTE =
  "Includes the Messages in iCloud device ID, added when you combined these rows. It is 64 hex characters, the shape of an Apple push (APNs) token, but Apple's return does not say it is one.";

export interface ShownDevice extends DeviceRecord {
  pushTokenNote?: string;
  combinedFrom?: { keys: string[]; at: string; members: DeviceRecord[] };
}

/** The rows with the stored combinations applied: combined rows first, then the others in order. */
export function applyCombinations(rows: readonly DeviceRecord[], combinations: DeviceCombinations): ShownDevice[] {
  const byKey = new Map<string, number>();
  rows.forEach((row, index) => {
    const key = deviceRowKey(row);
    if (key !== undefined && !byKey.has(key)) byKey.set(key, index);
  });
  const used = new Set<number>();
  const combined: ShownDevice[] = [];
  for (const entry of combinations.combined) {
    const indexes = entry.keys.map((key) => byKey.get(key.toLowerCase()));
    if (indexes.length < 2 || indexes.some((index) => index === undefined || used.has(index)) || new Set(indexes).size !== indexes.length) continue;
    const members = (indexes as number[]).map((index) => rows[index]);
    const ordered = [...members.filter((m) => deviceModelCode(m) !== undefined), ...members.filter((m) => deviceModelCode(m) === undefined)];
    const device: ShownDevice = ordered.reduce(mergeDevicePair);
    const serviceIds = members.filter((m) => isServiceRow(m) && isHex64(m.deviceId)).map((m) => m.deviceId!.trim());
    const tokens = device.pushTokens ?? [];
    const added = serviceIds.filter((id) => !tokens.includes(id));
    if (added.length > 0) {
      device.pushTokens = [...tokens, ...added];
      device.pushTokenNote = COMBINED_TOKEN_NOTE;
    }
    device.combinedFrom = { keys: entry.keys, at: entry.at, members };
    (indexes as number[]).forEach((index) => used.add(index));
    combined.push(device);
  }
  return [...combined, ...rows.filter((_, index) => !used.has(index))];
}

const DISAGREEING = ["serialNumber", "imei", "imei2", "meid", "udid", "ecid", "androidId", "wifiMac", "bluetoothMac", "ethernetMac"] as const;

export interface DeviceSuggestion {
  keys: string[];
  text: string;
  reason: string;
}

/** Rows of an Apple account that can only be one device, when the examiner has not yet said otherwise. */
export function deviceSuggestion(rows: readonly ShownDevice[], dismissed: readonly string[]): DeviceSuggestion | undefined {
  const open = rows.filter((row) => !row.combinedFrom);
  const groups = new Map<string, ShownDevice[]>();
  for (const row of open) {
    const code = deviceModelCode(row);
    if (code === undefined) continue;
    groups.set(code, [...(groups.get(code) ?? []), row]);
  }
  const services = open.filter(isServiceRow);
  for (const [code, group] of groups) {
    const members = groups.size === 1 ? [...group, ...services] : group;
    if (members.length < 2) continue;
    const keys = members.map(deviceRowKey);
    if (keys.some((key) => key === undefined)) continue;
    const disagree = DISAGREEING.some((field) => new Set(members.map((m) => m[field]?.trim().toLowerCase()).filter(filled)).size > 1);
    if (disagree || dismissed.includes(dismissalOf(keys as string[]))) continue;
    const model = [group[0].modelIdentifier, group[0].hardwareModel, group[0].model].find(filled) ?? code;
    const serviceCount = members.length - group.length;
    const base =
      group.length > 1
        ? `${group.length} rows are the same model (${model}), the only one on this account, and none of their identifiers disagree`
        : `One row is the only ${model} on this account`;
    const service = serviceCount > 0 ? `; the service device ${serviceCount > 1 ? "IDs" : "ID"} (such as Messages in iCloud's) can only belong to it` : "";
    return {
      keys: keys as string[],
      text: `These ${members.length} rows may be one device.`,
      reason: `${base}${service}. They share no identifier, so the return does not say they are one device: combining them is your call.`,
    };
  }
  return undefined;
}
