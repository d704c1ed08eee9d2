// A Lyft return's rides: their rows, the ride card, the requested and actual
// trip points of the trip map, the GPS log and its CSV.

import { writeCsv } from "../model/csv";
import { fileNamePart } from "../exports/fileNames";
import { formatInZone, parseReturnTime, tableDisplay } from "../model/returnTime";
import { zoneLabel } from "../model/zones";
import { asRecord, asRecords, firstValue } from "../model/values";

export type Ride = Record<string, unknown>;

export interface TripPoint {
  key: string;
  group: "requested" | "actual";
  role: string;
  lat: number;
  lng: number;
  address: string;
  dateTime?: string;
  markerColor: string;
  estimateNote?: string;
}

export interface GpsPoint {
  lat: number;
  lng: number;
  dateTime?: string;
}

export const GREEN = "#16a34a";
export const RED = "#dc2626";
export const ESTIMATE_NOTE = "Location is an estimate based on the requested destination address entered.";

const text = (value: unknown) => firstValue(value) ?? "";
const detail = (ride: Ride, name: string) => text(asRecord(ride.details)[name]);

function numberOf(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
}

const either = (ride: Ride, first: string, second: string) => numberOf(ride[first]) ?? numberOf(ride[second]);

export const latLngText = (lat: number, lng: number) => `${lat.toFixed(6)}, ${lng.toFixed(6)}`;

const COUNTRY_SUFFIX = /,\s*(?:United States of America|United States|USA|U\.S\.A\.)\s*$/i;
export const withoutCountry = (address: string) => address.replace(COUNTRY_SUFFIX, "").trim();

export const rides = (raw: Record<string, unknown>): Ride[] => asRecords(raw.lyft_rides);

export const requestedPickupText = (ride: Ride) => text(ride.requested_pickup_location) || detail(ride, "requested_pickup_address") || text(ride.pickup_location);
export const requestedDestinationText = (ride: Ride) => text(ride.requested_destination_location) || detail(ride, "requested_destination_address") || text(ride.dropoff_location);
/** The address the requested drop-off is looked up by: what the rider asked for, never where the ride ended. */
export const requestedDestinationAddress = (ride: Ride) => text(ride.requested_destination_location) || detail(ride, "requested_destination_address");
export const rideTimeValue = (ride: Ride) => text(ride.ride_requested) || text(ride.ride_start);
export const rideMillis = (ride: Ride) => parseReturnTime(rideTimeValue(ride));

function point(
  ride: Ride,
  role: string,
  group: TripPoint["group"],
  lat: number | undefined,
  lng: number | undefined,
  address: string,
  dateTime: string,
  color: string,
): TripPoint | null {
  if (lat === undefined || lng === undefined) return null;
  const shown = withoutCountry(address) || latLngText(lat, lng);
  const id = text(ride.id) || "ride";
  const out: TripPoint = { key: `${id}|${role}|${lat}|${lng}|${shown}`, group, role, lat, lng, address: shown, markerColor: color };
  if (dateTime) out.dateTime = dateTime;
  return out;
}

/** The requested pickup, the actual pickup and the actual drop-off that have both coordinates. */
export function tripPoints(ride: Ride): TripPoint[] {
  const requestedLat = numberOf(ride.requested_pickup_latitude) ?? numberOf(detail(ride, "requested_pickup_lat"));
  const requestedLng = numberOf(ride.requested_pickup_longitude) ?? numberOf(detail(ride, "requested_pickup_lng"));
  return [
    point(ride, "Requested Pickup", "requested", requestedLat, requestedLng, requestedPickupText(ride), text(ride.ride_requested), GREEN),
    point(
      ride,
      "Actual Pickup",
      "actual",
      either(ride, "actual_pickup_latitude", "pickup_latitude"),
      either(ride, "actual_pickup_longitude", "pickup_longitude"),
      text(ride.pickup_location),
      text(ride.driver_tapped_pickup_at) || text(ride.ride_start),
      GREEN,
    ),
    point(
      ride,
      "Actual Drop-off",
      "actual",
      either(ride, "actual_dropoff_latitude", "dropoff_latitude"),
      either(ride, "actual_dropoff_longitude", "dropoff_longitude"),
      text(ride.dropoff_location),
      text(ride.ride_end),
      RED,
    ),
  ].filter((p): p is TripPoint => p !== null);
}

/** The requested drop-off placed from a geocoded address. */
export function estimatedDropoff(ride: Ride, lat: number, lng: number): TripPoint {
  const address = requestedDestinationAddress(ride);
  const p = point(ride, "Requested Drop-off", "requested", lat, lng, address, "", RED) as TripPoint;
  return { ...p, estimateNote: ESTIMATE_NOTE };
}

export const gpsRows = (ride: Ride) => asRecords(ride.gps_logs);

export function gpsPoints(ride: Ride): GpsPoint[] {
  const out: GpsPoint[] = [];
  for (const row of gpsRows(ride)) {
    const lat = numberOf(row.latitude);
    const lng = numberOf(row.longitude);
    if (lat === undefined || lng === undefined) continue;
    const dateTime = text(row.datetime_utc) || text(row.recorded_at_local);
    out.push(dateTime ? { lat, lng, dateTime } : { lat, lng });
  }
  return out;
}

export const canMap = (ride: Ride) => tripPoints(ride).length > 0 || gpsPoints(ride).length > 0;

/** The rides the trip map steps through with Prev and Next: those with points, oldest first. */
export function mappableRides(all: readonly Ride[]): Ride[] {
  const timed = all.filter(canMap).map((ride, i) => ({ ride, i, ms: rideMillis(ride) }));
  timed.sort((a, b) => {
    const an = Number.isNaN(a.ms);
    const bn = Number.isNaN(b.ms);
    if (an !== bn) return an ? 1 : -1;
    return (an ? 0 : a.ms - b.ms) || a.i - b.i;
  });
  return timed.map((entry) => entry.ride);
}

/** Milliseconds between playback steps over `points` GPS points at `speed`. */
export const playbackStepMs = (points: number, speed: number) => Math.max(15, Math.floor(4200 / Math.max(1, points) / Math.max(1, speed)));

// ---- the ride card

export interface CardRow {
  label: string;
  value: string;
  second?: string;
}

export interface CardGroup {
  title: string;
  rows: CardRow[];
}

export const isCanceled = (ride: Ride) => /cancel/i.test(text(ride.status));

export function rideCard(ride: Ride, zone: string): CardGroup[] {
  const time = (value: unknown) => (text(value) ? tableDisplay(text(value), zone) : "");
  const pair = (lat: number | undefined, lng: number | undefined) => (lat !== undefined && lng !== undefined ? latLngText(lat, lng) : "");
  const requestedLat = numberOf(ride.requested_pickup_latitude) ?? numberOf(detail(ride, "requested_pickup_lat"));
  const requestedLng = numberOf(ride.requested_pickup_longitude) ?? numberOf(detail(ride, "requested_pickup_lng"));
  const groups: CardGroup[] = [
    {
      title: "Passenger",
      rows: [
        { label: "Name", value: text(ride.rider_name) },
        { label: "Phone", value: text(ride.rider_phone) },
        { label: "Email", value: text(ride.rider_email) },
        { label: "Request IP", value: text(ride.request_ip_address) || detail(ride, "rider_request_ip_address") },
      ],
    },
    {
      title: "Trip",
      rows: [
        { label: "Request Date/Time", value: time(ride.ride_requested) },
        { label: "Pickup", value: requestedPickupText(ride), second: pair(requestedLat, requestedLng) },
        { label: "Drop-Off", value: requestedDestinationText(ride) },
        { label: "Driver", value: text(ride.driver_name) },
        { label: "Driver Arrived", value: time(ride.driver_arrived_at) },
        { label: "Tapped Pickup", value: time(ride.driver_tapped_pickup_at) || time(ride.ride_start) },
        { label: "Actual Pickup", value: pair(either(ride, "actual_pickup_latitude", "pickup_latitude"), either(ride, "actual_pickup_longitude", "pickup_longitude")) },
        { label: "Actual Drop-off", value: pair(either(ride, "actual_dropoff_latitude", "dropoff_latitude"), either(ride, "actual_dropoff_longitude", "dropoff_longitude")) },
        { label: "Canceled", value: isCanceled(ride) ? time(ride.cancelled_at) || text(ride.status) : "" },
      ],
    },
    {
      title: "Payment",
      rows: [
        { label: "Last Four", value: detail(ride, "last_four") },
        { label: "Payment Method", value: detail(ride, "payment_method") },
        { label: "Provider", value: detail(ride, "provider") },
        { label: "Transaction ID", value: detail(ride, "transaction_id") || text(ride.id) },
        { label: "Card Type", value: detail(ride, "card_type") },
        { label: "Passenger Subtotal", value: detail(ride, "pax_subtotal") },
        { label: "Payment Amount", value: detail(ride, "payment_method_amount") },
      ],
    },
  ];
  return groups.map((g) => ({ ...g, rows: g.rows.filter((r) => r.value !== "" || (r.second ?? "") !== "") })).filter((g) => g.rows.length > 0);
}

// ---- GPS CSV

export const ALL_GPS_FILE = "lyft-gps-logs.csv";
export const rideGpsFileName = (ride: Ride) => `lyft-trip-${fileNamePart(text(ride.id)) || "gps"}.csv`;

export function gpsCsv(rows: readonly Record<string, unknown>[], zone: string): string {
  const lines: string[][] = [[`Date/Time (${zoneLabel(zone)})`, "datetime_utc", "latitude", "longitude", "recorded_at_local"]];
  for (const row of rows) {
    const utc = text(row.datetime_utc);
    lines.push([utc ? formatInZone(utc, zone) : "", utc, text(row.latitude), text(row.longitude), text(row.recorded_at_local)]);
  }
  return writeCsv(lines, "plain-lf");
}

export const allGpsRows = (raw: Record<string, unknown>) => {
  const logged = asRecords(raw.lyft_gps_logs);
  return logged.length > 0 ? logged : rides(raw).flatMap(gpsRows);
};
