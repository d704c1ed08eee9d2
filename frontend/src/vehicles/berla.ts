// A vehicle infotainment report: how its times are read, the vehicle card,
// attached devices, contacts and their CSV, events, speed logs and places.

import { writeCsv } from "../model/csv";
import { fileNamePart } from "../exports/fileNames";
import { formatInZone, parseReturnTime } from "../model/returnTime";
import { asRecord, asRecords, firstValue, flattenValues } from "../model/values";

export type Row = Record<string, unknown>;
const text = (value: unknown) => firstValue(value) ?? "";

// ---- time basis and times

export function timeBasisText(raw: Row): string {
  const basis = raw.berla_time_basis;
  if (basis === undefined || basis === null) return "Vehicle times are shown as the vehicle recorded them; the vehicle's time zone was not established.";
  const b = asRecord(basis);
  const zone = text(b.zone);
  if (!zone) return `Vehicle times are shown as the vehicle recorded them, not converted. ${text(b.reason)}`.trim();
  let out = `Vehicle times are converted from the vehicle's clock using ${zone}, established from ${text(b.coordinates) || "0"} recorded coordinate(s)`;
  if (text(b.gps_checked) && Number(b.gps_checked) > 0) out += ` and checked against ${text(b.gps_checked)} GPS UTC readings, ${text(b.gps_agree) || "0"} of which agree`;
  out += ". Shown in the time zone selected above.";
  const restored = Number(b.adjusted_restored);
  if (restored > 0) {
    out += ` ${restored} events iVe marked "Adjusted" had an offset applied to a time already on the vehicle's clock; the offset was undone, using the row's own NetOffset, before converting. As iVe wrote them they disagree with the GPS time they record.`;
  }
  return out;
}

/** A row's time field: its UTC twin in the display zone, a UTC stamp as UTC, else as the vehicle's clock wrote it. */
export function berlaTime(row: Row, field: string, zone: string): string {
  const value = text(row[field]);
  const utc = text(row[`${field}Utc`]);
  if (utc) return formatInZone(utc, zone);
  if (!value) return "";
  if (text(row.TimestampType).toUpperCase() === "UTC") return formatInZone(`${value} UTC`, zone);
  return `${value} (vehicle clock)`;
}

/** The instant a row's time field stands for, for ordering oldest first. */
export function berlaMillis(row: Row, field: string): number {
  const utc = text(row[`${field}Utc`]);
  if (utc) return parseReturnTime(utc);
  const value = text(row[field]);
  const asUtc = parseReturnTime(`${value} UTC`);
  return Number.isNaN(asUtc) ? parseReturnTime(value) : asUtc;
}

export const matchesSearch = (row: unknown, search: string) => search.trim() === "" || JSON.stringify(row).toLowerCase().includes(search.trim().toLowerCase());

// ---- vehicle

export interface CardItem {
  label: string;
  value: string;
  note?: string;
}

const squash = (name: string) => name.toLowerCase().replace(/[^a-z0-9]/g, "");

/** The last filled value of those metadata names (any case and spacing) that is not "unknown" nor in brackets. */
function metadataValue(raw: Row, names: readonly string[]): string {
  const wanted = new Set(names.map(squash));
  let found = "";
  for (const row of asRecords(raw.berla_metadata)) {
    if (!wanted.has(squash(text(row.Name)))) continue;
    const value = text(row.ValueDisplay);
    if (value && value.toLowerCase() !== "unknown" && !value.startsWith("(")) found = value;
  }
  return found;
}

export function vehicleCard(raw: Row): CardItem[] {
  const devices = asRecords(raw.berla_devices);
  const ecu = devices.find((d) => text(d.DeviceType).toUpperCase() === "ECU");
  const vehicle = asRecords(raw.berla_vehicle)[0] ?? asRecord(raw.berla_vehicle);
  const maker = metadataValue(raw, ["VehicleManufacturer", "Manufacturer", "Make"]);
  const items: CardItem[] = [
    { label: "VIN", value: metadataValue(raw, ["VehicleVIN", "EnteredVIN"]) || text(vehicle.VIN) },
    maker
      ? { label: "Vehicle Manufacturer", value: maker }
      : { label: "Vehicle Manufacturer", value: text(ecu?.Manufacturer), note: "From the infotainment module's record; the report names no vehicle manufacturer." },
    { label: "Acquisition Date", value: metadataValue(raw, ["AcquisitionDate", "Acquisition Date"]), note: "As iVe recorded it, on the examiner's computer." },
    { label: "ECU", value: metadataValue(raw, ["VehicleECU", "ECU"]) },
    { label: "ECU Model", value: text((ecu ?? devices[0])?.Model) },
  ];
  return items.filter((item) => item.value !== "");
}

// ---- attached devices

/** A 12-hex-digit MAC (with or without separators) as AA:BB:CC:DD:EE:FF; undefined for anything else. */
export function macText(value: string): string | undefined {
  const hex = value.replace(/[-:.\s]/g, "");
  if (!/^[0-9a-f]{12}$/i.test(hex)) return undefined;
  return hex.toUpperCase().match(/../g)!.join(":");
}

const IDENTIFIER_TYPES: Record<string, string> = {
  "bluetooth address": "Bluetooth MAC",
  "bluetooth mac address": "Bluetooth MAC",
  "mac address": "MAC address",
  "wifi mac address": "Wi-Fi MAC",
  "serial number": "Serial number",
  imei: "IMEI",
  meid: "MEID",
  iccid: "ICCID",
  imsi: "IMSI",
};
export const identifierType = (type: string) => IDENTIFIER_TYPES[type.trim().toLowerCase()] ?? type;

export interface AttachedDevice {
  name: string;
  identifier: string;
  type: string;
  connection: string;
  raw: Row;
}

export function attachedDevices(raw: Row): AttachedDevice[] {
  return asRecords(raw.berla_attached_devices)
    .filter((d) => text(d.UniqueNumber) && text(d.UniqueNumberType))
    .map((d) => ({
      name: text(d.DeviceName),
      identifier: macText(text(d.UniqueNumber)) ?? text(d.UniqueNumber),
      type: identifierType(text(d.UniqueNumberType)),
      connection: text(d.InterfaceType),
      raw: d,
    }))
    .sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()) || a.type.localeCompare(b.type));
}

// ---- contacts

export interface Contact {
  name: string;
  phones: string[];
  emails: string[];
  from: string;
  deleted: boolean;
  raw: Row;
}

const PHONE_FIELDS = ["PhoneNumber", "MobileNumber", "HomeNumber", "WorkNumber"];

/** "<attached device or MAC> (favorites|phonebook)" for a device identifier; other identifiers as written. */
export function contactSource(identifier: string, devices: readonly AttachedDevice[]): string {
  const m = /^([0-9a-f]{2}(?:-[0-9a-f]{2}){5})(_Cached)?(_FAV)?$/i.exec(identifier.trim());
  if (!m) return identifier;
  const mac = macText(m[1]) as string;
  const device = devices.find((d) => macText(text(d.raw.UniqueNumber)) === mac && d.name);
  return `${device ? device.name : mac} (${m[3] ? "favorites" : "phonebook"})`;
}

export function contacts(raw: Row): Contact[] {
  const devices = attachedDevices(raw);
  return asRecords(raw.berla_contacts).map((c) => {
    const phones = c.PhoneNumbers !== undefined ? flattenValues(c.PhoneNumbers) : PHONE_FIELDS.flatMap((f) => flattenValues(c[f]));
    const emails = c.Emails !== undefined ? flattenValues(c.Emails) : flattenValues(c.Email);
    const name = text(c.Name) || [text(c.FirstName), text(c.LastName)].filter(Boolean).join(" ") || text(c.Company);
    return { name, phones, emails, from: contactSource(text(c.DeviceIdentifier), devices), deleted: c.Deleted === true || /^(?:true|yes|1)$/i.test(text(c.Deleted)), raw: c };
  });
}

const digits = (value: string) => value.replace(/\D/g, "");

export function contactMatches(contact: Contact, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  if ([contact.name, ...contact.emails, ...contact.phones].some((v) => v.toLowerCase().includes(q))) return true;
  const d = digits(q);
  return d.length >= 3 && contact.phones.some((p) => digits(p).includes(d));
}

export const contactsFileName = (profileId: string) => `${fileNamePart(profileId) || "berla"}-contacts.csv`;

/** Name and Phone Number, a row per distinct name and number. */
export function contactsCsv(list: readonly Contact[]): { text: string; rows: number } {
  const seen = new Set<string>();
  const rows: string[][] = [["Name", "Phone Number"]];
  for (const contact of list) {
    for (const phone of contact.phones) {
      const key = `${contact.name.toLowerCase()}|${digits(phone)}`;
      if (seen.has(key)) continue;
      seen.add(key);
      rows.push([contact.name, phone]);
    }
  }
  return { text: writeCsv(rows, "spreadsheet"), rows: rows.length - 1 };
}

// ---- events

export const events = (raw: Row) => asRecords(raw.berla_events);

// ---- velocity

export interface VelocityLog {
  name: string;
  row: Row;
  readings: Row[];
}

export function velocityLogs(raw: Row): VelocityLog[] {
  const points = asRecords(raw.berla_velocity_points);
  return asRecords(raw.berla_velocity_logs).map((row) => {
    const name = text(row.Name);
    return { name, row, readings: points.filter((p) => text(p.LogName) === name) };
  });
}

export const readingCount = (log: VelocityLog) => (log.readings.length > 0 ? String(log.readings.length) : text(log.row.Count));

export function speedText(reading: Row): string {
  const n = Number(text(reading.Speed));
  if (text(reading.Speed) === "" || !Number.isFinite(n)) return text(reading.Speed);
  return `${n.toFixed(1)} ${text(reading.Unit) || "mph"}`;
}

export const allReadings = (raw: Row) => asRecords(raw.berla_velocity_points);

// ---- places and routes

export interface Place {
  row: Row;
  place: string;
  role: string;
  route: string;
  recordedIn: string;
  routeRecord?: Row;
  trackPoints: Row[];
}

export const routeOf = (row: Row) => {
  const m = /RCALC_(\d+)/i.exec(`${text(row.RouteName)} ${text(row.TrackName)}`);
  return m ? `RCALC_${m[1]}` : "";
};

function placeName(row: Row, role: string): string {
  const name = text(row.Name);
  if (name) return name;
  const lat = Number(text(row.Latitude));
  const lng = Number(text(row.Longitude));
  if (text(row.Latitude) && text(row.Longitude) && Number.isFinite(lat) && Number.isFinite(lng)) return `${lat.toFixed(5)}, ${lng.toFixed(5)}`;
  return role;
}

export function places(raw: Row): Place[] {
  const listed = asRecords(raw.berla_places);
  const trackpoints = asRecords(raw.berla_trackpoints);
  const source: Array<{ row: Row; role: string; recordedIn: string }> =
    listed.length > 0
      ? listed.map((row) => ({ row, role: text(row.Role), recordedIn: text(row.RecordedIn) }))
      : [
          ...asRecords(raw.berla_locations).map((row) => ({ row, role: "Waypoint", recordedIn: "Locations" })),
          ...trackpoints.map((row) => ({ row: { ...row, Name: text(row.Name) || text(row.TrackName) }, role: "Track point", recordedIn: "Trackpoints" })),
        ];
  return source.map(({ row, role, recordedIn }) => {
    const route = routeOf(row);
    const record = row.RouteRecord !== undefined && row.RouteRecord !== null ? asRecord(row.RouteRecord) : undefined;
    const tracks = record ? trackpoints.filter((p) => routeOf(p) === route && route !== "") : [];
    return { row, place: placeName(row, role), role, route, recordedIn, routeRecord: record, trackPoints: tracks };
  });
}

export const PLACES_NOTE =
  "Every place the return records, once. iVe writes the same journey into several tables - a route, its start and end waypoints, its tracklog and its track points - and a destination entered is also an event; a place recorded in more than one says so. Open a route to see its own record and the track it logged. Saved route endpoints do not establish the path driven, and a one-point track cannot establish trip speed or duration.";

export const position5 = (row: Row) => {
  const lat = Number(text(row.Latitude));
  const lng = Number(text(row.Longitude));
  return text(row.Latitude) && text(row.Longitude) && Number.isFinite(lat) && Number.isFinite(lng) ? `${lat.toFixed(5)}, ${lng.toFixed(5)}` : "";
};
