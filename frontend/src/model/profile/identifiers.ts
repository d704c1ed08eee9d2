// The labelled identifiers of an account, per provider.

import { metaUsernames } from "./contact";
import { isCarrierProvider } from "../providers";
import { toSourceRef } from "../sourceRef";
import type { IdentifierRow, IdentifierType, RawData, SourceRef } from "../types";
import { asRecord, asRecords, firstValue, uniqueValues } from "../values";

/** The service a Meta entry belongs to, when it names one. */
export function metaService(entry: RawData): "Instagram" | "Facebook" | "Threads" | undefined {
  const service = (firstValue(entry.services) ?? firstValue(asRecord(entry.meta_request).service) ?? "").toLowerCase();
  if (service.includes("instagram")) return "Instagram";
  if (service.includes("facebook")) return "Facebook";
  if (service.includes("threads")) return "Threads";
  return undefined;
}

class Rows {
  readonly rows: IdentifierRow[] = [];

  constructor(private readonly source: SourceRef | undefined) {}

  add(label: string, values: unknown, type: IdentifierType, options: { withSource?: boolean } = {}): void {
    for (const value of uniqueValues(values)) {
      const row: IdentifierRow = { label, value, type };
      if (options.withSource !== false && this.source) row.source = this.source;
      this.rows.push(row);
    }
  }
}

const thousands = (value: unknown): string => {
  const count = Array.isArray(value) ? value.length : Number(value);
  return Number.isFinite(count) ? count.toLocaleString("en-US") : "0";
};

/** A return's ISO time as the identifier rows show it: "2024-01-05 10:00:00 UTC". */
function rowTime(value: string, dropFraction: boolean): string {
  const spaced = value.replace("T", " ");
  return dropFraction ? spaced.replace(/(?:\.\d+)?Z$/, " UTC") : spaced.replace(/Z$/, " UTC");
}

function span(from: unknown, to: unknown, dropFraction: boolean): string | undefined {
  const start = firstValue(from);
  const end = firstValue(to);
  if (start === undefined && end === undefined) return undefined;
  const shown = (value: string | undefined) => (value === undefined ? "?" : rowTime(value, dropFraction));
  return `${shown(start)} to ${shown(end)}`;
}

function pingerRows(rows: Rows, entry: RawData): void {
  const subscriber = asRecord(entry.pinger_subscriber);
  rows.add("Application", firstValue(entry.pinger_application) ?? subscriber.application, "other");
  rows.add("Pinger Number", entry.pinger_numbers, "phone");
  rows.add("Number Assigned (UTC)", span(subscriber.number_assigned_from, subscriber.number_assigned_to, false), "other");
  rows.add("Pinger Username", entry.pinger_usernames, "account_id");
  rows.add("Pinger Account ID", entry.pinger_account_ids, "account_id");
  const created = firstValue(subscriber.created);
  rows.add("Account Created (UTC)", created === undefined ? undefined : rowTime(created, false), "other");
  const verified = firstValue(subscriber.email_verified);
  const emailLabel = verified === undefined ? "Email" : verified.toLowerCase().startsWith("y") ? "Email (verified)" : "Email (not verified)";
  rows.add(emailLabel, entry.emails, "email");
  rows.add("Registered Phone", subscriber.registered_phone, "phone");
  const ip = firstValue(subscriber.registration_ip);
  const ipTime = firstValue(subscriber.registration_ip_time);
  if (ip !== undefined) rows.add("Registration IP", ipTime === undefined ? ip : `${ip} (${rowTime(ipTime, false)})`, "other");
  for (const [key, value] of Object.entries(asRecord(subscriber.other))) rows.add(key, value, "other");
}

function geofenceRows(rows: Rows, entry: RawData): void {
  const geofence = asRecord(entry.geofence);
  const time = (value: unknown) => {
    const text = firstValue(value);
    return text === undefined ? "?" : rowTime(text, true);
  };
  const searches = asRecords(geofence.searches);
  const windowOf = (ref: unknown) => {
    const match = searches.find((search) => firstValue(search.ref) !== undefined && firstValue(search.ref) === firstValue(ref));
    return firstValue(match?.label) ?? "?";
  };
  for (const search of searches) {
    rows.add(
      `Window ${firstValue(search.label) ?? "?"} (step 1)`,
      `Google Ref. No. ${firstValue(search.ref) ?? "?"}: ${time(search.from)} to ${time(search.to)}, ${thousands(search.devices ?? 0)} devices`,
      "other",
    );
  }
  for (const extension of asRecords(geofence.extensions)) {
    rows.add(
      `Window ${firstValue(extension.window) ?? windowOf(extension.search)} context (step 2)`,
      `Google Ref. No. ${firstValue(extension.ref) ?? "?"}: ${time(extension.from)} to ${time(extension.to)}, ${thousands(extension.devices ?? 0)} devices`,
      "other",
    );
  }
  for (const identification of asRecords(geofence.identifications)) {
    rows.add(
      `Window ${firstValue(identification.window) ?? "?"} accounts (step 3)`,
      `Google Ref. No. ${firstValue(identification.ref) ?? "?"}: ${thousands(identification.devices ?? 0)} devices named`,
      "other",
    );
  }
  for (const area of asRecords(geofence.areas)) {
    const points = (Array.isArray(area.polygon) ? area.polygon : [])
      .filter((point): point is unknown[] => Array.isArray(point) && point.length >= 2)
      .map(([lat, lon]) => `${lat}, ${lon}`);
    rows.add(`Fence ${firstValue(area.id) ?? "?"}`, points.join("; "), "other");
  }
  rows.add("Google Account ID (step 3)", geofence.accounts, "account_id");
}

/** The identifier rows of a profile entry. */
export function buildIdentifiers(entry: RawData, provider: string, source: SourceRef | undefined): IdentifierRow[] {
  const rows = new Rows(source);
  const contactRows = () => {
    rows.add("Email", entry.emails, "email");
    rows.add("Phone", entry.phones, "phone");
  };

  if (provider === "mobile_device" && Array.isArray(entry.identifiers) && entry.identifiers.length > 0) {
    for (const ready of asRecords(entry.identifiers)) {
      const value = firstValue(ready.value);
      if (value === undefined) continue;
      const row: IdentifierRow = {
        label: firstValue(ready.label) ?? "Identifier",
        value,
        type: firstValue(ready.type) ?? "other",
      };
      const rowSource = toSourceRef(ready.source, provider) ?? source;
      if (rowSource) row.source = rowSource;
      rows.rows.push(row);
    }
    return rows.rows;
  }

  const request = asRecord(entry.meta_request);
  switch (provider) {
    case "snapchat":
      rows.add("Snapchat User ID", entry.snapchat_user_id, "account_id");
      rows.add("Snapchat Username", entry.snapchat_usernames, "account_id");
      rows.add("Snapchat ID", entry.snapchat_ids, "account_id");
      rows.add("External ID", entry.snapchat_external_ids, "account_id");
      break;
    case "apple":
      rows.add("DSID", entry.dsids, "dsid");
      rows.add("Apple ID", entry.apple_ids, "email");
      rows.add(
        "Apple Email",
        asRecords(entry.email_roles).map((role) => role.email),
        "email",
      );
      rows.add("Email", entry.emails, "email");
      rows.add("Game Center Nickname", entry.game_center_nicknames, "account_id");
      rows.add("Phone", entry.phones, "phone");
      break;
    case "google":
      rows.add("GAIA ID", entry.google_account_ids, "gaia");
      rows.add("Billing ID", entry.billing_customer_numbers, "account_id");
      rows.add("Android ID", entry.android_ids, "android_id");
      contactRows();
      break;
    case "meta": {
      const service = metaService(entry) ?? "Meta";
      rows.add(`${service} ID`, entry.meta_ids, "meta_id");
      rows.add("Account Identifier", request.account_identifier, "account_id");
      rows.add(`${service} Username`, metaUsernames(entry), "account_id");
      contactRows();
      const services = uniqueValues(entry.services);
      rows.add("Service", services.length > 0 ? services : request.service, "other", { withSource: false });
      const accountTypes = uniqueValues(entry.meta_account_types);
      rows.add("Account Type", accountTypes.length > 0 ? accountTypes : request.account_type, "other");
      rows.add("Account Active", request.account_active, "other");
      rows.add("Registration IP", entry.registration_ip, "other", { withSource: false });
      break;
    }
    case "whatsapp":
      rows.add("WhatsApp Logical ID", entry.whatsapp_ids, "account_id");
      rows.add("WhatsApp Number", entry.whatsapp_targets, "phone");
      contactRows();
      break;
    case "textnow":
      rows.add("TextNow Username", entry.textnow_usernames, "account_id");
      rows.add("TextNow Number", entry.textnow_numbers, "phone");
      contactRows();
      break;
    case "pinger":
      pingerRows(rows, entry);
      break;
    case "geofence":
      geofenceRows(rows, entry);
      break;
    case "tiktok": {
      const account = asRecord(entry.tiktok_account);
      rows.add("TikTok Username", entry.tiktok_usernames, "account_id");
      rows.add("TikTok User ID", entry.tiktok_user_ids, "account_id");
      contactRows();
      rows.add("Signup Method", firstValue(entry.signup_method) ?? account.signup_method, "other");
      rows.add("Signup Via ID", firstValue(entry.signup_via_id) ?? account.signup_via_id, "account_id");
      rows.add("Binding ID", firstValue(entry.binding_id) ?? account.binding_id, "account_id");
      break;
    }
    case "discord":
      rows.add("Discord User ID", entry.discord_user_ids, "account_id");
      rows.add("Discord Username", entry.discord_usernames, "account_id");
      contactRows();
      break;
    case "x": {
      const account = asRecord(entry.x_account);
      rows.add("X Account ID", entry.x_account_ids, "account_id");
      rows.add("X Username", entry.x_usernames, "account_id");
      rows.add("Created Via", account.created_via, "account_id");
      rows.add("Self-reported Age", account.age, "other");
      contactRows();
      break;
    }
    case "kick": {
      const coverage = asRecord(entry.kick_chat_coverage);
      rows.add("Kick Username", entry.kick_usernames, "account_id");
      rows.add("Kick User ID", entry.kick_user_ids, "account_id");
      rows.add("Google ID", entry.kick_google_ids, "account_id");
      const start = firstValue(coverage.from);
      const end = firstValue(coverage.to);
      if (start !== undefined || end !== undefined) rows.add("Chat Coverage", `${start ?? "?"} to ${end ?? "?"}`, "other");
      contactRows();
      break;
    }
    case "microsoft": {
      const account = asRecord(entry.microsoft_account);
      rows.add("Sign-in Name", account.sign_in_name, "account_id");
      rows.add("PUID", account.puid, "account_id");
      rows.add("Alias", entry.microsoft_aliases, "account_id");
      rows.add("Email", entry.emails, "email");
      rows.add("Country", account.country, "other");
      rows.add("Language", account.language, "other");
      rows.add("Date of Birth", firstValue(account.birthdate) ?? account.birthdate_raw, "other");
      break;
    }
    case "usps":
      rows.add("Address", entry.usps_address, "other");
      rows.add("USPS User ID", entry.usps_user_ids, "account_id");
      rows.add(
        "Tracking Number",
        asRecords(entry.usps_tracking_numbers).map((number) => number.tracking_number),
        "other",
      );
      rows.add("Tracked By (Email)", entry.usps_requester_emails, "email");
      rows.add("Tracked By (Phone)", entry.usps_requester_phones, "phone");
      break;
    case "flock":
    case "leonardo": {
      rows.add("Plate", entry.plates, "account_id");
      if (entry.flock_search !== undefined && entry.flock_search !== null) {
        const search = asRecord(entry.flock_search);
        rows.add("Search File", search.file_name, "other");
        rows.add("Plates", thousands(search.plates), "other");
        rows.add("Reads", thousands(search.reads), "other");
      } else {
        rows.add("State", entry.states, "other");
      }
      break;
    }
    case "access_control":
      rows.add("Credential", entry.profile_id, "account_id");
      rows.add("Cardholder", entry.holder, "other");
      rows.add("Facility Code", entry.facility_code, "other");
      rows.add("Card Number", entry.card_number, "other");
      break;
    default:
      if (isCarrierProvider(provider)) {
        const subscriber = asRecord(entry.subscriber);
        rows.add("Phone", entry.phone_label, "phone");
        rows.add("Subscriber", subscriber.name, "other");
        rows.add("IMEI", entry.imei, "other");
        rows.add("IMSI", [entry.imsi, entry.imsis], "other");
        rows.add("SIM", subscriber.sim, "other");
        rows.add("Account", subscriber.account, "account_id");
        rows.add("Email", subscriber.email, "email");
        rows.add(
          "Device",
          (Array.isArray(entry.devices) ? entry.devices : []).map((device) => (device && typeof device === "object" ? asRecord(device).model : device)),
          "other",
        );
      } else {
        contactRows();
      }
  }
  return rows.rows;
}
