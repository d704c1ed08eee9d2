// The devices of a profile entry: one record per row of the entry's
// `devices`, with a readable model name, the device's identifiers and where
// each was read, its first and last activity; then the rows that Google and
// Meta list several times for one device are folded together.

import { appleModelName } from "./appleModels";
import { deviceNameOf } from "./deviceNames";
import { displayDate, earliestTime, latestTime, parseReturnTime } from "../returnTime";
import { citationText, toSourceRef } from "../sourceRef";
import type { DeviceRecord, RawData, SourceRef } from "../types";
import { asRecord, firstValue, flattenValues, isRecord, uniqueValues } from "../values";

function firstOf(row: RawData, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const value = firstValue(row[key]);
    if (value !== undefined) return value;
  }
  return undefined;
}

/** The first key of the list that the row holds a value under. */
function firstKeyOf(row: RawData, keys: readonly string[]): string | undefined {
  return keys.find((key) => firstValue(row[key]) !== undefined);
}

const MAIL_CLIENT = /(?:^|[\s-])gmail\/|gzip\(gfe\)|sw\d+dp/i;

/** Identifier fields of a device record and how a screen labels each. */
const DEVICE_IDENTIFIER_LABELS: readonly [keyof DeviceRecord & string, string][] = [
  ["deviceId", "Device ID"],
  ["familyDeviceId", "Family Device ID"],
  ["advertisingId", "Advertiser ID"],
  ["imei", "IMEI"],
  ["imei2", "IMEI 2"],
  ["ecid", "ECID"],
  ["udid", "UDID"],
  ["uuid", "UUID"],
  ["androidId", "Android ID"],
  ["phoneNumber", "Phone Number"],
  ["serialNumber", "Serial Number"],
  ["wifiMac", "WiFi MAC Address"],
  ["bluetoothMac", "Bluetooth MAC Address"],
  ["ethernetMac", "Ethernet MAC Address"],
  ["macAddress", "MAC Address"],
];

const snakeCase = (name: string) => name.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);

function uniqueRefs(refs: readonly SourceRef[]): SourceRef[] {
  const seen = new Set<string>();
  const out: SourceRef[] = [];
  for (const ref of refs) {
    const citation = citationText(ref).toLowerCase();
    if (!citation || seen.has(citation)) continue;
    seen.add(citation);
    out.push(ref);
  }
  return out;
}

function identifierSources(row: RawData, record: DeviceRecord, provider: string, profileSource: SourceRef | undefined): Record<string, SourceRef[]> | undefined {
  const listOf = (value: unknown): unknown[] => (value === undefined || value === null ? [] : Array.isArray(value) ? value : [value]);
  const perIdentifier = asRecord(row.identifier_sources);
  const out: Record<string, SourceRef[]> = {};
  for (const [name, label] of DEVICE_IDENTIFIER_LABELS) {
    if (record[name] === undefined) continue;
    let given = listOf(row.sources);
    if (given.length === 0 && name !== "uuid" && name !== "androidId") {
      given = listOf(perIdentifier[name] ?? perIdentifier[snakeCase(name)]);
    }
    if (given.length === 0) given = listOf(row.source);
    if (given.length === 0) given = listOf(row.source_locations);
    const refs = given
      .map((item) => toSourceRef(item, provider))
      .filter((ref): ref is SourceRef => ref !== undefined)
      .map((ref) => (ref.fieldName ? ref : { ...ref, fieldName: label }));
    const sources = uniqueRefs(refs.length > 0 ? refs : [{ ...(profileSource ?? { provider }), fieldName: label }]);
    if (sources.length > 0) out[name] = sources;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

const FIRST_SEEN_KEYS = ["first_activity", "first_seen", "family_device_first_seen", "registration_date", "first_registered"];
const LAST_SEEN_KEYS = ["last_activity", "last_seen", "family_device_last_seen", "last_connection", "last_connected"];

const TEXT_FACTS: [keyof DeviceRecord & string, string][] = [
  ["wifiMac", "wifi_mac"],
  ["ethernetMac", "ethernet_mac"],
  ["macAddress", "mac_address"],
  ["bluetoothMac", "bluetooth_mac"],
  ["dataPartitionSize", "data_partition_size"],
  ["lastLockState", "last_lock_state"],
  ["graykeyAgentVersion", "graykey_agent_version"],
  ["backupState", "backup_state"],
  ["active", "active"],
  ["blockedStatus", "blocked_status"],
];

const LIST_FACTS: [keyof DeviceRecord & string, string][] = [
  ["iccids", "iccids"],
  ["imsis", "imsis"],
  ["pushTokens", "push_tokens"],
  ["associatedUsers", "associated_users"],
];

/** Sets the optional fields whose values are present. */
function assign(record: DeviceRecord, fields: Partial<Record<keyof DeviceRecord, unknown>>): void {
  const target = record as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined || (Array.isArray(value) && value.length === 0)) continue;
    target[key] = value;
  }
}

function deviceRecord(row: RawData, position: number, provider: string, profileSource: SourceRef | undefined): DeviceRecord {
  const google = provider === "google";
  const joinedLists = provider === "discord" || provider === "kick";
  const osType = firstValue(row.os_type);
  const identifierText = firstOf(row, ["model_identifier", "production_code", "device_type"]);
  const description = firstOf(row, ["description", "model", "device_model", "phone_model", "device_name", "type"]);
  const osVersion = joinedLists ? uniqueValues(row.os_version, row.os).join(", ") || undefined : firstOf(row, ["os_version", "os"]);
  const browser = joinedLists ? uniqueValues(row.browser).join(", ") || undefined : firstValue(row.browser);

  const tableName = appleModelName(identifierText);
  let model: string;
  if (provider === "kick") model = osVersion ? `${osVersion} Device` : "Device";
  else model = deviceNameOf(identifierText) ?? deviceNameOf(description) ?? description ?? "Device";
  const lowerOs = (osType ?? "").toLowerCase();
  const appleLike = lowerOs.includes("iphone") || lowerOs.includes("ios") || (identifierText ?? "").toLowerCase().includes("iphone");

  const record: DeviceRecord = { id: "" };
  const phoneTexts = flattenValues([row.associated_phone, row.phone_number]).flatMap((text) => text.split(/[,\r\n]+/));
  assign(record, {
    model,
    kind: firstOf(row, ["kind", "type"]) ?? "Device",
    modelIdentifier: identifierText !== undefined && tableName !== undefined && tableName !== identifierText ? `${tableName} (${identifierText})` : identifierText,
    make: firstValue(row.manufacturer) ?? (appleLike ? "Apple" : undefined),
    osType,
    osVersion,
    browser,
    uuid: firstOf(row, google ? ["uuid", "device_uuid", "ios_id"] : ["uuid", "device_uuid"]),
    imei: firstValue(row.imei),
    imei2: firstOf(row, ["imei2", "imei_2", "imei_number2"]),
    meid: firstValue(row.meid),
    ecid: firstOf(row, ["ecid", "unique_chip_id"]),
    serialNumber: firstOf(row, ["serial_number", "serial"]),
    androidId: firstValue(row.android_id),
    udid: firstOf(row, ["udid", "device_udid"]),
    deviceId: firstOf(row, google ? ["device_id", "ios_id", "android_id"] : ["device_id", "primary_identifier"]),
    familyDeviceId: firstValue(row.family_device_id),
    advertisingId: firstOf(row, ["advertising_id", "advertiser_id"]),
    phoneNumber: firstOf(row, ["associated_phone", "phone_number"]),
    phoneNumbers: uniqueValues(phoneTexts),
    deviceName: firstValue(row.device_name),
    hardwareModel: firstValue(row.hardware_model),
    simNetwork: firstOf(row, ["sim_operator", "sim_network"]),
    cellNetwork: firstOf(row, ["cell_operator", "cell_network"]),
  });
  for (const [name, key] of LIST_FACTS) assign(record, { [name]: uniqueValues(row[key]) });
  for (const [name, key] of TEXT_FACTS) assign(record, { [name]: firstValue(row[key]) });

  const firstKey = firstKeyOf(row, FIRST_SEEN_KEYS);
  const lastKey = firstKeyOf(row, LAST_SEEN_KEYS) ?? firstKey;
  const firstShown = firstKey === undefined ? undefined : displayDate(firstValue(row[firstKey]));
  const lastShown = lastKey === undefined ? undefined : displayDate(firstValue(row[lastKey]));
  const lastSync = firstValue(row.last_sync);
  const columnSource = (key: string | undefined) => (key === undefined ? undefined : { ...(profileSource ?? { provider }), fieldName: key });
  assign(record, {
    familyDeviceFirstSeen: firstShown,
    firstRegistered: firstShown,
    familyDeviceLastSeen: lastShown,
    lastConnected: lastShown,
    lastSync: lastSync === undefined ? undefined : displayDate(lastSync),
    firstSeenSource: columnSource(firstKey),
    lastSeenSource: columnSource(lastKey),
    source: profileSource,
  });
  record.id = firstOf(row, ["primary_identifier", "android_id", "serial_number", "imei", "family_device_id"]) ?? `${provider}-device-${position}`;
  assign(record, { identifierSources: identifierSources(row, record, provider, profileSource) });
  const { id, ...rest } = record;
  return { id, ...rest };
}

const BLANK_IDENTIFIER = new Set(["android", "ios", "mobile", "device"]);

const present = (value: string | undefined): value is string => value !== undefined && value.trim() !== "";

const FIRST_FIELDS = [
  "model",
  "kind",
  "imei",
  "imei2",
  "meid",
  "ecid",
  "serialNumber",
  "deviceId",
  "androidId",
  "advertisingId",
  "udid",
  "uuid",
  "make",
  "deviceName",
  "osType",
  "osVersion",
  "browser",
  "modelIdentifier",
  "hardwareModel",
  "simNetwork",
  "cellNetwork",
  "wifiMac",
  "bluetoothMac",
  "dataPartitionSize",
  "lastLockState",
  "graykeyAgentVersion",
  "backupState",
  "familyDeviceId",
  "lastSync",
] as const;

const LIST_FIELDS = ["iccids", "imsis", "pushTokens", "associatedUsers"] as const;

/** Two records of one device joined, the first one's facts ahead of the second's. */
export function joinDevices(a: DeviceRecord, b: DeviceRecord): DeviceRecord {
  const rich = (d: DeviceRecord) => present(d.make) || (present(d.modelIdentifier) && !BLANK_IDENTIFIER.has(d.modelIdentifier.trim().toLowerCase()));
  const richer = rich(a) || (!present(b.make) && !present(b.modelIdentifier)) ? a : b;
  const first =
    richer.familyDeviceFirstSeen ?? richer.firstRegistered ?? earliestTime([a.familyDeviceFirstSeen, a.firstRegistered, b.familyDeviceFirstSeen, b.firstRegistered])?.raw;
  const last = richer.familyDeviceLastSeen ?? richer.lastConnected ?? latestTime([a.familyDeviceLastSeen, a.lastConnected, b.familyDeviceLastSeen, b.lastConnected])?.raw;

  const joined: DeviceRecord = { ...a, ...b };
  const target = joined as unknown as Record<string, unknown>;
  joined.id = [a.androidId, a.uuid, b.androidId, b.uuid, a.id, b.id].find(present) ?? a.id;
  for (const field of FIRST_FIELDS) {
    const value = present(a[field]) ? a[field] : b[field];
    if (value === undefined) delete target[field];
    else target[field] = value;
  }
  for (const field of LIST_FIELDS) {
    const values = uniqueValues(a[field], b[field]);
    if (values.length > 0) joined[field] = values;
  }
  for (const field of ["source", "firstSeenSource", "lastSeenSource"] as const) {
    const value = a[field] ?? b[field];
    if (value !== undefined) joined[field] = value;
  }
  const sources: Record<string, SourceRef[]> = {};
  for (const name of new Set([...Object.keys(a.identifierSources ?? {}), ...Object.keys(b.identifierSources ?? {})])) {
    sources[name] = uniqueRefs([...(a.identifierSources?.[name] ?? []), ...(b.identifierSources?.[name] ?? [])]);
  }
  if (Object.keys(sources).length > 0) joined.identifierSources = sources;
  for (const field of ["familyDeviceFirstSeen", "firstRegistered"] as const) {
    if (first === undefined) delete joined[field];
    else joined[field] = first;
  }
  for (const field of ["familyDeviceLastSeen", "lastConnected"] as const) {
    if (last === undefined) delete joined[field];
    else joined[field] = last;
  }
  return joined;
}

/** Joins devices with equal keys in order; a device without a key stays as it is. */
function joinByKey(devices: readonly DeviceRecord[], keyOf: (device: DeviceRecord) => string): DeviceRecord[] {
  const positions = new Map<string, number>();
  const out: DeviceRecord[] = [];
  for (const device of devices) {
    const key = keyOf(device);
    const at = positions.get(key);
    if (at === undefined) {
      positions.set(key, out.length);
      out.push(device);
    } else {
      out[at] = joinDevices(out[at], device);
    }
  }
  return out;
}

const isNumericId = (id: string | undefined) => id !== undefined && /^-?\d{6,10}$/.test(id.trim());

function iosKey(device: DeviceRecord): string | undefined {
  const texts = `${device.osType ?? ""} ${device.kind ?? ""} ${device.modelIdentifier ?? ""} ${device.model ?? ""}`.toLowerCase();
  if (!(texts.includes("ios") || texts.includes("iphone")) || !present(device.osVersion)) return undefined;
  const name = deviceNameOf(device.modelIdentifier) ?? deviceNameOf(device.model) ?? device.model ?? device.modelIdentifier ?? "";
  return `ios:${name}:${device.osVersion}`.toLowerCase();
}

const SAMSUNG_CODE = /\bsm[-\s_]?([a-z]\d{3,4}[a-z0-9]*)\b/i;
const ANDROID_TEXT = /android|\b(?:samsung|galaxy|pixel)\b|\bsm[-\s_]?[a-z]\d{3}/i;

function androidModelKey(device: DeviceRecord): string | undefined {
  const texts = [device.osType, device.kind, device.modelIdentifier, device.model, device.deviceName];
  if (!ANDROID_TEXT.test(texts.filter(present).join(" "))) return undefined;
  for (const text of [device.modelIdentifier, device.model, device.deviceName, device.kind]) {
    if (!present(text)) continue;
    const samsung = SAMSUNG_CODE.exec(text);
    if (samsung) return `android-model:sm${samsung[1].toLowerCase()}`;
    const bare = text.replace(/[^A-Za-z0-9]/g, "").toLowerCase();
    if (bare.length >= 5 && !BLANK_IDENTIFIER.has(bare)) return `android-model:${bare}`;
  }
  return undefined;
}

const DAY = 86_400_000;

function activityWindow(device: DeviceRecord): [number, number] | undefined {
  const times = [device.familyDeviceFirstSeen, device.firstRegistered, device.familyDeviceLastSeen, device.lastConnected, device.lastSync]
    .map(parseReturnTime)
    .filter((ms) => !Number.isNaN(ms));
  return times.length === 0 ? undefined : [Math.min(...times), Math.max(...times)];
}

function windowsOverlap(a: DeviceRecord, b: DeviceRecord): boolean {
  const first = activityWindow(a);
  const second = activityWindow(b);
  if (!first || !second) return false;
  return first[0] <= second[1] + DAY && second[0] <= first[1] + DAY;
}

/** Folds the rows of a Google return that describe one device. */
function foldGoogleDevices(devices: readonly DeviceRecord[]): DeviceRecord[] {
  const keyed = joinByKey(devices, (device) => {
    if (present(device.androidId)) return `android:${device.androidId}`.toLowerCase();
    const ios = iosKey(device);
    if (ios && (isNumericId(device.id) || (!present(device.uuid) && !present(device.deviceId)))) return ios;
    if (present(device.uuid)) return `uuid:${device.uuid}`.toLowerCase();
    if (present(device.deviceId)) return `device:${device.deviceId}`.toLowerCase();
    return `id:${device.id}`.toLowerCase();
  });
  const out = [...keyed];
  const absorbed = new Set<number>();
  // Which devices may be taken in is decided before a step starts; the
  // taking device is judged as it stands when its turn comes.
  const absorb = (
    canAbsorb: (device: DeviceRecord) => boolean,
    canBeAbsorbed: (device: DeviceRecord) => boolean,
    keyOf: (device: DeviceRecord) => string | undefined,
    alsoNeeds: (held: DeviceRecord, other: DeviceRecord) => boolean = () => true,
  ) => {
    const byKey = new Map<string, number[]>();
    out.forEach((device, index) => {
      const key = canBeAbsorbed(device) ? keyOf(device) : undefined;
      if (key === undefined) return;
      const list = byKey.get(key);
      if (list) list.push(index);
      else byKey.set(key, [index]);
    });
    for (let i = 0; i < out.length; i += 1) {
      if (absorbed.has(i) || !canAbsorb(out[i])) continue;
      const key = keyOf(out[i]);
      for (const j of (key === undefined ? undefined : byKey.get(key)) ?? []) {
        if (j === i || absorbed.has(j) || !alsoNeeds(out[i], out[j])) continue;
        out[i] = joinDevices(out[i], out[j]);
        absorbed.add(j);
      }
    }
  };
  absorb(
    (device) => !isNumericId(device.id),
    (device) => isNumericId(device.id),
    iosKey,
  );
  const hasHardwareId = (d: DeviceRecord) => isNumericId(d.id) || present(d.deviceId) || present(d.androidId);
  absorb((device) => !hasHardwareId(device), hasHardwareId, androidModelKey, windowsOverlap);
  return out.filter((_, index) => !absorbed.has(index));
}

/** Folds Meta's rows of one device (it lists a device once per cookie). */
function foldMetaDevices(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return joinByKey(devices, (device) => {
    const key = [device.familyDeviceId, device.deviceId, device.uuid, device.udid, device.androidId, device.serialNumber, device.imei].find(present);
    return key === undefined ? `meta-id:${device.id}` : `meta:${key.toLowerCase()}`;
  });
}

/** The device records of a profile entry, folded as its provider lists them. */
export function buildDevices(entry: RawData, provider: string, profileSource: SourceRef | undefined): DeviceRecord[] {
  const records: DeviceRecord[] = [];
  (Array.isArray(entry.devices) ? entry.devices : []).forEach((row: unknown, index) => {
    if (!isRecord(row)) return;
    if (provider === "google") {
      const hardware = ["android_id", "ios_id", "imei", "serial_number"].some((key) => firstValue(row[key]) !== undefined);
      const description = firstOf(row, ["description", "model", "device_model", "phone_model", "device_name", "type"]);
      if (!hardware && description !== undefined && MAIL_CLIENT.test(description)) return;
    }
    records.push(deviceRecord(row, index + 1, provider, profileSource));
  });
  if (provider === "google") return foldGoogleDevices(records);
  if (provider === "meta") return foldMetaDevices(records);
  return records;
}
