// What a carrier profile's Cellular Records section lists: the return's
// panel, the subscriber's fields in their order, the counts per record kind
// and the notes. Values come from the parse result as they stand.
import { recordCount } from "../../model/recordStores";
import type { RawData } from "../../model/types";
import { carrierName } from "../model/cellularBase";
import { KIND_LABELS } from "../model/cellularRecords";

export const SUBSCRIBER_FIELDS: ReadonlyArray<readonly [string, string]> = [
  ["name", "Name"],
  ["names", "Names"],
  ["business", "Business"],
  ["dob", "Date of Birth"],
  ["date_of_birth", "Date of Birth"],
  ["photo_id_type", "Photo ID"],
  ["photo_id_number", "Photo ID Number"],
  ["customer_since", "Customer Since"],
  ["account", "Account"],
  ["account_status", "Account Status"],
  ["type", "Account Type"],
  ["number_active", "Number Active"],
  ["number_assigned", "Number Assigned"],
  ["activated", "Activated"],
  ["disconnected", "Disconnected"],
  ["service_start", "Service Start"],
  ["payment_type", "Payment Type"],
  ["payment", "Payment"],
  ["user_address", "User Address"],
  ["billing_address", "Billing Address"],
  ["credit_address", "Credit Address"],
  ["email", "Email"],
  ["emails", "Emails"],
  ["contact_name", "Contact Name"],
  ["contact_phone", "Contact Phone"],
  ["associated_numbers", "Associated Numbers"],
  ["sim", "SIM"],
  ["make_model", "Device"],
  ["ssn", "SSN"],
  ["iccid", "ICCID"],
  ["device_imsi", "Device IMSI"],
  ["mvno_partner", "MVNO Partner"],
  ["mvno_status", "MVNO Status"],
];
/** Kept by the subscriber but shown elsewhere (the return's panel, Status History, the Cricket panel). */
const NEVER_LISTED = new Set(["imei", "imsi", "imei_as_of", "status_history", "cricket"]);

export type Row = readonly [label: string, value: string];

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** A list joined "; " without its empty entries, a number in locale digits, any other text as it stands. */
export function fieldValue(value: unknown): string {
  if (Array.isArray(value)) return value.map(fieldValue).filter(Boolean).join("; ");
  if (typeof value === "number") return Number.isFinite(value) ? value.toLocaleString() : "";
  if (typeof value === "string") return value.trim();
  if (typeof value === "boolean") return value ? "Yes" : "No";
  return "";
}

const labelOfKey = (key: string) =>
  key
    .split("_")
    .filter(Boolean)
    .map((word) => word[0].toUpperCase() + word.slice(1))
    .join(" ");

/** The subscriber's fields with a value: the known ones in their order, then any other by its key. */
export function subscriberRows(subscriber: unknown): Row[] {
  if (!isObject(subscriber)) return [];
  const known = new Set(SUBSCRIBER_FIELDS.map(([key]) => key));
  const rows: Row[] = SUBSCRIBER_FIELDS.map(([key, label]) => [label, fieldValue(subscriber[key])] as const);
  for (const [key, value] of Object.entries(subscriber)) if (!known.has(key) && !NEVER_LISTED.has(key) && !isObject(value)) rows.push([labelOfKey(key), fieldValue(value)]);
  return rows.filter(([, value]) => value !== "");
}

export function statusRows(subscriber: unknown): Row[] {
  if (!isObject(subscriber) || !Array.isArray(subscriber.status_history)) return [];
  return subscriber.status_history.filter(isObject).map((entry) => [fieldValue(entry.date), fieldValue(entry.reason)] as const);
}

/** The carrier named in the return's panel: a tower-dump device's own, else the provider's, else the return's. */
export function returnCarrier(provider: string, raw: RawData): string {
  const ret = isObject(raw.cellular_return) ? raw.cellular_return : {};
  const carrier = provider === "tdas" ? fieldValue(raw.carrier) : provider || fieldValue(ret.carrier);
  return carrierName(carrier || fieldValue(ret.carrier));
}

const devicesOf = (raw: RawData) => (Array.isArray(raw.devices) ? raw.devices : []);

export function returnRows(raw: RawData, formatDate: (text: string) => string): Row[] {
  const ret = isObject(raw.cellular_return) ? raw.cellular_return : {};
  const subscriber = isObject(raw.subscriber) ? raw.subscriber : {};
  const from = fieldValue(ret.query_from);
  const to = fieldValue(ret.query_to);
  const zone = fieldValue(ret.query_zone) || "as written";
  const times = fieldValue(ret.times);
  const models = devicesOf(raw)
    .map((d) => (isObject(d) ? fieldValue(d.model) : ""))
    .filter(Boolean);
  const imeis = [raw.imei, ...(Array.isArray(raw.imeis) ? raw.imeis : []), ...devicesOf(raw).map((d) => (isObject(d) ? d.imei : typeof d === "string" ? d : ""))];
  const imsis = [raw.imsi, ...(Array.isArray(raw.imsis) ? raw.imsis : [])];
  const unique = (values: unknown[]) => [...new Set(values.map(fieldValue).filter(Boolean))].join("; ");
  const rows: Row[] = [
    ["Target", fieldValue(raw.phone_label) || fieldValue(raw.phone_number)],
    ["Subscriber", fieldValue(subscriber.name)],
    ["Matter ID", fieldValue(ret.matter_id)],
    ["Produced", fieldValue(ret.production_date) ? formatDate(fieldValue(ret.production_date)) : ""],
    ["Records Requested", from || to ? `${from ? formatDate(from) : "?"} to ${to ? formatDate(to) : "?"} (${zone})` : ""],
    ["Record Times", times ? `${times} in the return; shown in the case's time zone` : ""],
    ["Reports Read", Array.isArray(ret.reports) ? ret.reports.map(fieldValue).filter(Boolean).join(", ") : fieldValue(ret.reports)],
    ["Device", [...new Set(models)].join(", ")],
    ["IMEI", unique(imeis)],
    ["IMSI", unique(imsis)],
  ];
  return rows.filter(([, value]) => value !== "");
}

/** One row per record kind the summary counts, then the cells used and the carrier's cell list. */
export function recordRows(raw: RawData, formatDate: (text: string) => string): Row[] {
  const summary = isObject(raw.cellular_summary) ? raw.cellular_summary : {};
  const rows: Row[] = Object.entries(summary)
    .filter(([, count]) => typeof count === "number" && count > 0)
    .map(([kind, count]) => [KIND_LABELS[kind] ?? labelOfKey(kind), fieldValue(count)] as const);
  const cellsUsed = Array.isArray(raw.cell_index) ? raw.cell_index.length : 0;
  if (cellsUsed > 0) rows.push(["Cells Used", cellsUsed.toLocaleString()]);
  const listed = recordCount(raw, "carrier_cells") || (Array.isArray(raw.carrier_cells) ? raw.carrier_cells.length : 0);
  const asOf = fieldValue(raw.carrier_cells_as_of);
  if (listed > 0) rows.push(["Carrier's Cell List", `${listed.toLocaleString()} cell${listed === 1 ? "" : "s"}, as of ${asOf ? formatDate(asOf) : "the production date"}`]);
  return rows;
}

export const CELL_LIST_NOTE = "Cell site locations here are the carrier's, as of its production date. A tower list dated closer to the records is the better source.";

export function sectionNotes(raw: RawData): string[] {
  const ret = isObject(raw.cellular_return) ? raw.cellular_return : {};
  const list = (value: unknown) => (Array.isArray(value) ? value.map(fieldValue).filter(Boolean) : []);
  const sentence = (text: string) => (/[.!?]$/.test(text) ? text : `${text}.`);
  return [...list(ret.notes).map(sentence), ...list(ret.skipped).map((item) => `Not read: ${sentence(item)}`), CELL_LIST_NOTE];
}
