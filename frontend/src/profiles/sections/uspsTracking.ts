// A USPS parcel-tracking return: its tracking numbers, every time one was
// tracked and the IP addresses it was tracked from, as rows and CSV.

import { writeCsv } from "../../model/csv";
import { fileNamePart } from "../../exports/fileNames";
import { tableMillis, utcTableDisplay } from "../../model/returnTime";
import { asRecords, firstValue, flattenValues } from "../../model/values";
import { zoneShortName } from "../../model/zones";

const text = (value: unknown) => firstValue(value) ?? "";

export const EVENT_COLUMNS = [
  ["time", "Date/Time"],
  ["tracking_number", "Tracking Number"],
  ["requester", "Tracked By"],
  ["user_id", "USPS User ID"],
  ["isp", "ISP"],
  ["connection_type", "Connection"],
  ["vpn_tor", "VPN / TOR"],
  ["geolocation", "Geolocation"],
  ["via", "Via"],
  ["transaction_type", "Transaction"],
] as const;

/** "<city, state> <zip>-<plus4>", with the parts there are. */
export function geolocationText(event: Record<string, unknown>): string {
  const zip = text(event.geo_zip);
  const plus4 = text(event.geo_plus4);
  const code = zip && plus4 ? `${zip}-${plus4}` : zip;
  return [text(event.geo_city_state), code].filter(Boolean).join(" ");
}

export function trackingEventRows(raw: Record<string, unknown>): Record<string, string>[] {
  return asRecords(raw.usps_events).map((event) => ({
    time: text(event.date_time_utc),
    central: text(event.date_time_central),
    tracking_number: text(event.tracking_number),
    requester: text(event.requester),
    user_id: text(event.user_id),
    isp: text(event.isp),
    connection_type: text(event.connection_type),
    vpn_tor: text(event.vpn_tor),
    geolocation: geolocationText(event),
    via: text(event.source_id),
    transaction_type: text(event.transaction_type),
  }));
}

export function trackingNumberRows(raw: Record<string, unknown>): Record<string, string>[] {
  return asRecords(raw.usps_tracking_numbers).map((entry) => ({
    tracking_number: text(entry.tracking_number),
    lookups: text(entry.lookups),
    first: text(entry.first),
    last: text(entry.last),
    requesters: flattenValues(entry.requesters).join("\n"),
    user_ids: flattenValues(entry.user_ids).join("\n"),
  }));
}

const FLAGS: [string, string][] = [
  ["anonymous", "Anonymous"],
  ["anon_vpn", "VPN"],
  ["tor_exit_node", "TOR exit"],
  ["public_proxy", "Public proxy"],
  ["residential_proxy", "Residential proxy"],
  ["hosting_provider", "Hosting"],
];

export function ipDetailRows(raw: Record<string, unknown>): Record<string, string>[] {
  return asRecords(raw.usps_ip_details).map((detail) => {
    const flags = FLAGS.filter(([key]) => String(detail[key]).trim().toLowerCase() === "true").map(([, label]) => label);
    const lat = text(detail.latitude);
    const lng = text(detail.longitude);
    const km = text(detail.accuracy_km);
    return {
      ip: text(detail.ip),
      isp: text(detail.isp) || text(detail.org) || text(detail.as_org),
      asn: text(detail.asn),
      place: [text(detail.city), text(detail.region), text(detail.postal_code), text(detail.country)].filter(Boolean).join(", "),
      district_court: text(detail.district_court),
      connection_type: text(detail.connection_type),
      flags: flags.length > 0 ? flags.join(", ") : "None",
      position: lat && lng ? `${lat}, ${lng}${km ? ` (±${km} km)` : ""}` : "",
    };
  });
}

/** "<Central time text> <CST or CDT at that instant, else Central>". */
export function timeAsGiven(row: Record<string, string>): string {
  const ms = tableMillis(row.time);
  const name = Number.isNaN(ms) ? undefined : zoneShortName(ms, "America/Chicago");
  return row.central ? `${row.central} ${name ?? "Central"}` : "";
}

/** The tracking events the filters leave, LF after every line. */
export function trackingEventsCsv(rows: readonly Record<string, string>[]): string {
  const header = [...EVENT_COLUMNS.map(([, label], i) => (i === 0 ? "Date/Time (UTC)" : label)), "Time as Given"];
  const lines = rows.map((row) => [utcTableDisplay(row.time) || row.time, ...EVENT_COLUMNS.slice(1).map(([key]) => row[key]), timeAsGiven(row)]);
  return `${writeCsv([header, ...lines], "plain-lf")}\n`;
}

/** "USPS Parcel Tracking - <address, else id>.csv", the record text made fit for a file name. */
export function uspsFileName(address: string, profileId: string): string {
  const part = fileNamePart(address) || fileNamePart(profileId);
  return part ? `USPS Parcel Tracking - ${part}.csv` : "USPS Parcel Tracking.csv";
}
