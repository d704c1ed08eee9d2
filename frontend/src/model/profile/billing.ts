// Billing rows of a return folded into one billing profile per payment
// instrument: a provider lists the payment profile (name, address) and the
// instrument (card scheme, last four) as separate rows sharing an id.

import { dateOnlyDisplay, parseReturnTime } from "../returnTime";
import { citationText, toSourceRef } from "../sourceRef";
import type { BillingProfile, GoogleVoiceLine, RawData } from "../types";
import { asRecords, firstValue, uniqueValues } from "../values";

type Row = Record<string, unknown>;

const text = (row: Row, ...keys: string[]): string | undefined => {
  for (const key of keys) {
    const value = firstValue(row[key]);
    if (value !== undefined) return value;
  }
  return undefined;
};

function cleanAddress(row: Row): string | undefined {
  const address = text(row, "billing_address", "address");
  if (address === undefined) return undefined;
  const lower = address.toLowerCase();
  return lower.includes("[missing") || lower === "usa" ? undefined : address;
}

function lastFourDigits(value: string | undefined): string | undefined {
  if (value === undefined) return undefined;
  const digits = value.replace(/\D/g, "");
  return digits ? digits.slice(-4) : undefined;
}

const CARD_FACTS = ["account_type", "last_four", "card_suffix", "card_scheme", "card_class", "expiration_date", "account_number"];
const PAYMENT_IDS = ["payments_profile_id", "billing_customer_number", "profile_id"];
const NAME_FACTS = ["customer_type", "display_name", "account_holder_name", "billing_name"];
const CREATED = ["created", "create_date", "date_added"];

function keepRow(row: Row): boolean {
  if (text(row, ...CARD_FACTS, ...PAYMENT_IDS, ...NAME_FACTS, ...CREATED) !== undefined) return true;
  const contact = text(row, "billing_name", "billing_address", "address", "account_holder_name", "display_name", "email");
  return contact !== undefined && cleanAddress(row) !== undefined;
}

const paymentId = (row: Row) => text(row, ...PAYMENT_IDS);
const isProfileRow = (row: Row) => (text(row, "record_type") ?? "").trim().toLowerCase() === "profile";
const rowName = (row: Row) => text(row, "billing_name", "account_holder_name", "display_name");
const rowLastFour = (row: Row) => lastFourDigits(text(row, "last_four") ?? text(row, "card_suffix") ?? text(row, "account_number"));

function groupKey(row: Row): string {
  const id = paymentId(row) ?? "";
  const scheme = (text(row, "account_type", "card_scheme") ?? "").toLowerCase();
  const last4 = rowLastFour(row);
  const name = (rowName(row) ?? "").toLowerCase();
  const address = (cleanAddress(row) ?? "").toLowerCase();
  if (last4 !== undefined && !isProfileRow(row)) return `instrument:${id}:${scheme}:${last4}:${address}`;
  if (last4 !== undefined) return `card:${id}:${scheme}:${last4}:${address || name}`;
  return `profile:${id}:${name}:${address}`;
}

function richness(row: Row): number {
  let score = 0;
  if (rowName(row) !== undefined) score += 4;
  if (text(row, "issuing_bank", "bank", "card_bank_name") !== undefined) score += 3;
  if (rowLastFour(row) !== undefined) score += 5;
  if (text(row, "card_scheme", "account_type", "card_type") !== undefined) score += 2;
  if (text(row, "card_class") !== undefined) score += 1;
  if (text(row, "expiration_date", "expiration") !== undefined) score += 1;
  if (cleanAddress(row) !== undefined) score += 2;
  if (text(row, "prepaid") !== undefined) score += 1;
  if (text(row, "product", "customer_type") !== undefined) score += 1;
  return score;
}

function bestRow(rows: readonly Row[]): Row | undefined {
  let best: Row | undefined;
  for (const row of rows) {
    if (!best) {
      best = row;
      continue;
    }
    const difference = richness(row) - richness(best);
    if (difference > 0 || (difference === 0 && (rowName(row) ?? "").length > (rowName(best) ?? "").length)) best = row;
  }
  return best;
}

/** Fields the instrument row fills first, the profile row where the instrument has none. */
const JOINED_FIELDS = [
  "record_type",
  "account_holder_name",
  "billing_name",
  "display_name",
  "issuing_bank",
  "bank",
  "card_scheme",
  "card_class",
  "last_four",
  "card_suffix",
  "account_number",
  "expiration_date",
  "expiration",
  "prepaid",
  "product",
  "email",
  "recipient_name",
  "payments_profile_id",
  "billing_address",
  "address",
];

function joinRows(instrument: Row, profile: Row | undefined): Row {
  if (!profile || profile === instrument) return instrument;
  const joined: Row = { ...instrument };
  for (const field of JOINED_FIELDS) {
    if (firstValue(instrument[field]) === undefined && firstValue(profile[field]) !== undefined) joined[field] = profile[field];
  }
  return joined;
}

/** "{first} - {last}" of the rows' created dates, earliest to latest where they read as times. */
function dateRange(rows: readonly Row[]): string | undefined {
  const dates = uniqueValues(rows.map((row) => CREATED.map((key) => row[key])));
  if (dates.length === 0) return undefined;
  const parsed = dates
    .map((raw, index) => ({ raw, ms: parseReturnTime(raw), index }))
    .filter((date) => !Number.isNaN(date.ms))
    .sort((a, b) => a.ms - b.ms || a.index - b.index);
  const [first, last] = parsed.length > 0 ? [parsed[0].raw, parsed[parsed.length - 1].raw] : [dates[0], dates[dates.length - 1]];
  const from = dateOnlyDisplay(first);
  const to = dateOnlyDisplay(last);
  return from === to ? from : `${from} - ${to}`;
}

const PHONE_FIELDS = ["phone_numbers", "phone_number", "phone", "home_phone_nr", "mobile_phone_nr", "office_phone_nr", "business_phone_number"];

function billingProfileOf(row: Row, group: readonly Row[], matched: readonly Row[], provider: string): BillingProfile {
  const profile: BillingProfile = { phoneNumbers: uniqueValues(PHONE_FIELDS.map((field) => row[field])) };
  const set = <K extends keyof BillingProfile>(key: K, value: BillingProfile[K] | undefined) => {
    if (value !== undefined && value !== "") profile[key] = value;
  };
  set("billingName", rowName(row));
  set("billingAddress", cleanAddress(row));
  set("cardType", [text(row, "card_scheme", "account_type", "card_type"), text(row, "card_class")].filter(Boolean).join(" / ") || undefined);
  set("last4", text(row, "last_four", "card_suffix") ?? lastFourDigits(text(row, "account_number")));
  set("expiration", text(row, "expiration_date", "expiration"));
  set("dateAdded", dateRange(group) ?? dateRange(matched));
  set("profileId", text(row, "payments_profile_id"));
  set("recordType", text(row, "record_type", "customer_type"));
  set("status", text(row, "root_entity_status", "status"));
  set("product", text(row, "product"));
  set("email", text(row, "email"));
  set("recipient", text(row, "recipient_name"));
  set("accountHolderName", text(row, "account_holder_name"));
  set("issuingBank", text(row, "issuing_bank", "bank", "card_bank_name"));
  set("accountNumber", text(row, "account_number"));
  set("prepaid", text(row, "prepaid"));
  const source = toSourceRef(row.source, provider) ?? toSourceRef(row, provider);
  if (source && citationText(source) !== "") set("source", source);
  return profile;
}

const BILLING_FACTS = [
  "accountHolderName",
  "billingName",
  "recipient",
  "email",
  "billingAddress",
  "profileId",
  "accountNumber",
  "last4",
  "cardType",
  "issuingBank",
  "expiration",
  "prepaid",
  "paymentMethod",
  "provider",
  "amount",
  "transactionId",
  "product",
  "status",
  "dateAdded",
] as const;

const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";

/** A billing profile worth showing and counting: any of its facts, a phone number or the date it was added. */
export function billingHoldsData(billing: BillingProfile): boolean {
  return BILLING_FACTS.some((key) => filled(billing[key])) || (billing.phoneNumbers ?? []).some(filled);
}

const BILLING_PROVIDERS = new Set(["apple", "google", "meta"]);

/** The billing profiles of an entry: one per payment instrument, joined with its payment profile. */
export function buildBillingProfiles(entry: RawData, provider: string): BillingProfile[] {
  if (!BILLING_PROVIDERS.has(provider)) return [];
  const rows = asRecords(entry.billing_summaries).filter(keepRow);
  const profilesById = new Map<string, Row[]>();
  const looseProfiles: Row[] = [];
  const instruments: Row[] = [];
  for (const row of rows) {
    if (!isProfileRow(row)) {
      instruments.push(row);
      continue;
    }
    const id = paymentId(row);
    if (id === undefined) looseProfiles.push(row);
    else profilesById.set(id, [...(profilesById.get(id) ?? []), row]);
  }

  const groups = new Map<string, Row[]>();
  const addToGroup = (row: Row) => {
    const key = groupKey(row);
    groups.set(key, [...(groups.get(key) ?? []), row]);
  };
  instruments.forEach(addToGroup);
  const instrumentIds = new Set(instruments.map(paymentId).filter((id): id is string => id !== undefined));
  for (const row of rows) {
    if (!isProfileRow(row)) continue;
    const id = paymentId(row);
    if (id === undefined || !instrumentIds.has(id)) addToGroup(row);
  }

  const profiles: BillingProfile[] = [];
  for (const group of groups.values()) {
    const best = bestRow(group) as Row;
    const profileId = text(best, "payments_profile_id");
    const matched = profileId === undefined ? [] : (profilesById.get(profileId) ?? []).filter((row) => text(row, "payments_profile_id") === profileId);
    profiles.push(billingProfileOf(joinRows(best, bestRow(matched)), group, matched, provider));
  }
  return profiles;
}

/** The Google Voice lines of an entry, each set of facts once. */
export function buildGoogleVoiceLines(entry: RawData): GoogleVoiceLine[] {
  const lines: GoogleVoiceLine[] = [];
  const seen = new Set<string>();
  for (const row of asRecords(entry.google_voice)) {
    const line: GoogleVoiceLine = {
      forwardingNumbers: uniqueValues(row.forwarding_numbers),
      sipAddresses: uniqueValues(row.sip_addresses),
    };
    const fields: [keyof GoogleVoiceLine, string][] = [
      ["voiceNumber", "voice_number"],
      ["email", "email"],
      ["name", "name"],
      ["googleAccountId", "google_account_id"],
      ["signupIp", "signup_ip"],
      ["startTime", "start_time"],
      ["subscriberStatus", "subscriber_status"],
      ["subscriberType", "subscriber_type"],
      ["country", "country"],
      ["timezone", "timezone"],
      ["lastOutboundCallTime", "last_outbound_call_time"],
      ["lastOutboundSmsTime", "last_outbound_sms_time"],
    ];
    for (const [field, key] of fields) {
      const value = firstValue(row[key]);
      if (value !== undefined) (line as unknown as Record<string, unknown>)[field] = value;
    }
    const lower = (value: string | undefined) => (value ?? "").toLowerCase();
    const key = [
      lower(line.googleAccountId),
      line.voiceNumber ?? "",
      lower(line.email),
      line.startTime ?? "",
      line.subscriberStatus ?? "",
      line.subscriberType ?? "",
      lower(line.country),
      lower(line.timezone),
      line.lastOutboundCallTime ?? "",
      line.lastOutboundSmsTime ?? "",
      line.forwardingNumbers.join(","),
      line.sipAddresses.map((address) => address.toLowerCase()).join(","),
    ].join("|");
    if (seen.has(key)) continue;
    seen.add(key);
    lines.push(line);
  }
  return lines;
}
