// When an account was first and last seen, from every dated fact of its
// entry, and the kind of record each of the two times came from.

import { capitalisedWords, ipCategory } from "./activity";
import { earliestTime, isTimed, latestTime } from "../returnTime";
import type { GoogleVoiceLine, RawData } from "../types";
import { asRecord, asRecords, firstValue, flattenValues } from "../values";

export interface SeenTimes {
  firstSeen?: string;
  lastSeen?: string;
  firstSeenSource?: string;
  lastSeenSource?: string;
}

/** Apple's own addresses in its logs (17.0.0.0/8 and the shared 100.64.0.0/10 range). */
export function isAppleInternalAddress(value: unknown): boolean {
  const text = typeof value === "string" ? value.trim() : "";
  if (text.startsWith("17.")) return true;
  const match = /^100\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?::\d+)?$/.exec(text);
  if (!match) return false;
  const [second, third, fourth] = match.slice(1).map(Number);
  return second >= 64 && second <= 127 && third <= 255 && fourth <= 255;
}

const EXCLUDED_DATE_WORDS = ["date_range", "generated", "requested", "request", "report", "production", "produced", "response"];
const ACTIVITY_DATE_WORDS = [
  "activity",
  "access",
  "login",
  "signon",
  "signin",
  "connection",
  "connect",
  "update",
  "sync",
  "timestamp",
  "time",
  "created",
  "creation",
  "registration",
  "last_seen",
  "first_seen",
  "purchase",
  "transaction",
  "event",
];

const excluded = (key: string) => EXCLUDED_DATE_WORDS.some((word) => key.includes(word));
const hasAny = (key: string, words: readonly string[]) => words.some((word) => key.includes(word));

function isActivityDateKey(key: string): boolean {
  const lower = key.toLowerCase();
  return !excluded(lower) && hasAny(lower, ACTIVITY_DATE_WORDS);
}

function isCreationDateKey(key: string): boolean {
  const lower = key.toLowerCase();
  if (excluded(lower) || !hasAny(lower, ["registration", "signup", "sign_up", "created", "creation"])) return false;
  return hasAny(lower, ["apple", "icloud", "account", "appleid", "apple_id", "personid", "dsid", "registration", "signup"]);
}

/** Record lists' times, field by field within each record. */
function timesOf(list: unknown, fields: readonly string[]): string[] {
  return asRecords(list).flatMap((item) => fields.flatMap((field) => flattenValues(item[field])));
}

const IP_TIMES = ["date_time", "time", "first_seen", "last_seen"];
const DEVICE_TIMES = ["family_device_first_seen", "family_device_last_seen", "first_registered", "last_connected", "last_sync", "registration_date"];
const BILLING_TIMES = ["created", "create_date", "date_added"];

/** A label map where the first label given to a text wins. */
class Labels {
  readonly byText = new Map<string, string>();
  add(values: unknown, label: string): void {
    for (const text of flattenValues(values)) {
      if (!this.byText.has(text)) this.byText.set(text, label);
    }
  }
}

const keyTitle = (key: string) => capitalisedWords(key.replace(/[_-]/g, " ")) || "Activity";

/** The first and last seen times of an entry and the record kinds they came from. */
export function firstAndLastSeen(entry: RawData, googleVoice: readonly GoogleVoiceLine[], provider: string): SeenTimes {
  const apple = provider === "apple";
  const textnowSubscriber = asRecord(entry.textnow_subscriber);
  const geofence = asRecord(entry.geofence);
  const machines = asRecords(entry.meta_machines);
  const machineTimes = machines.flatMap((item) => [...flattenValues(item.first_seen), ...flattenValues(item.seen)]);
  const ipLogs = asRecords(entry.ip_logs).filter((item) => !apple || !isAppleInternalAddress(firstValue(item.ip ?? item.ip_address ?? item.address)));
  const store = asRecord(entry.ip_log_store);
  const dates = asRecord(entry.dates);
  const registration = flattenValues(entry.registration_date);
  const billingTimes = timesOf(entry.billing_summaries, BILLING_TIMES);
  const deviceTimes = timesOf(entry.devices, DEVICE_TIMES);
  const aggregates = Object.entries(asRecord(entry.activity_aggregates)).map(([key, rows]) => [key, asRecords(rows).flatMap((row) => flattenValues(row.dates))] as const);
  const activityDates = Object.entries(dates).filter(([key]) => isActivityDateKey(key));

  const candidates: string[] = [
    ...flattenValues(asRecord(entry.whatsapp_connection).last_seen),
    ...flattenValues(textnowSubscriber.registration_date),
    ...timesOf(entry.textnow_calls, ["raw_time", "start_time", "end_time"]),
    ...timesOf(entry.textnow_messages, ["raw_time", "time"]),
    ...timesOf(entry.textnow_ip_logs, ["raw_time", "time", "first_seen", "last_seen"]),
    ...timesOf(entry.pinger_calls, ["start_time", "end_time"]),
    ...timesOf(entry.pinger_messages, ["time"]),
    ...timesOf(geofence.searches, ["from", "to"]),
    ...timesOf(geofence.extensions, ["from", "to"]),
    ...machineTimes,
    ...timesOf(entry.ip_activity, IP_TIMES),
  ];
  const storeTimes = [...flattenValues(store.first_seen), ...flattenValues(store.last_seen)];
  if (apple) {
    candidates.push(...timesOf(ipLogs, IP_TIMES), ...storeTimes, ...billingTimes, ...deviceTimes, ...registration);
  } else {
    candidates.push(
      ...timesOf(entry.timeline_events, ["date"]),
      ...timesOf(ipLogs, IP_TIMES),
      ...storeTimes,
      ...timesOf(entry.location_records, ["date_time", "time", "timestamp"]),
      ...timesOf(entry.flock_reads, ["capture_datetime_utc"]),
      ...billingTimes,
      ...googleVoice.flatMap((line) => flattenValues([line.startTime, line.lastOutboundCallTime, line.lastOutboundSmsTime])),
      ...deviceTimes,
      ...aggregates.flatMap(([, times]) => times),
      ...registration,
      ...flattenValues(asRecord(entry.meta_request).threads_registration_date),
      ...activityDates.flatMap(([, value]) => flattenValues(value)),
    );
  }

  const timed = candidates.filter(isTimed);
  const lastCandidates = timed.length > 0 ? timed : candidates;
  const creationDates = Object.entries(dates).filter(([key]) => isCreationDateKey(key));
  const firstCandidates = apple ? [...lastCandidates, ...registration, ...creationDates.flatMap(([, value]) => flattenValues(value))] : lastCandidates;

  const ipLogLabels = (labels: Labels, fallback: string) => {
    for (const item of ipLogs) {
      labels.add(
        IP_TIMES.map((field) => item[field]),
        ipCategory(firstValue(item.source) ?? firstValue(item.type) ?? firstValue(item.action) ?? fallback),
      );
    }
    labels.add(store.first_seen, ipCategory(firstValue(store.first_seen_source) ?? "IP Activity"));
    labels.add(store.last_seen, ipCategory(firstValue(store.last_seen_source) ?? "IP Activity"));
  };

  let firstLabels: Labels;
  let lastLabels: Labels;
  if (apple) {
    const appleLabels = new Labels();
    const request = asRecord(entry.meta_request);
    appleLabels.add([registration, request.generated, request.threads_registration_date, asRecord(entry.whatsapp_request).generated], "Account Creation");
    ipLogLabels(appleLabels, "Activity");
    appleLabels.add(billingTimes, "Billing Activity");
    appleLabels.add(deviceTimes, "Device Activity");
    for (const [key, value] of activityDates) appleLabels.add(value, key);
    const creation = new Labels();
    creation.add(registration, "Account Creation");
    for (const [key, value] of creationDates) {
      const lower = key.toLowerCase();
      creation.add(value, lower.includes("icloud") ? "iCloud Account Creation" : lower.includes("apple") ? "Apple ID Creation" : "Account Creation");
    }
    firstLabels = new Labels();
    for (const [text, label] of appleLabels.byText) firstLabels.byText.set(text, label);
    for (const [text, label] of creation.byText) firstLabels.byText.set(text, label);
    lastLabels = appleLabels;
  } else {
    const labels = new Labels();
    for (const read of asRecords(entry.flock_reads)) {
      const where = flattenValues([read.capture_network, read.capture_camera]).join(" ");
      labels.add(read.capture_datetime_utc, where ? `Flock read - ${where}` : "Flock read");
    }
    labels.add(asRecord(entry.whatsapp_connection).last_seen, "WhatsApp Connection");
    labels.add(textnowSubscriber.registration_date, "Subscriber Registration");
    labels.add(timesOf(entry.textnow_calls, ["raw_time", "start_time", "end_time"]), "Call Activity");
    labels.add(timesOf(entry.textnow_messages, ["raw_time", "time"]), "Message Activity");
    labels.add(timesOf(entry.textnow_ip_logs, ["raw_time", "time", "first_seen", "last_seen"]), "IP Activity");
    labels.add(machineTimes, "Machine Cookies");
    labels.add(timesOf(entry.ip_activity, IP_TIMES), "IP Activity");
    labels.add(timesOf(entry.timeline_events, ["date"]), "Timeline");
    ipLogLabels(labels, "IP Activity");
    labels.add(billingTimes, "Billing Activity");
    labels.add(deviceTimes, "Device Activity");
    for (const [key, times] of aggregates) labels.add(times, keyTitle(key));
    for (const [key, value] of activityDates) labels.add(value, keyTitle(key));
    firstLabels = labels;
    lastLabels = labels;
  }

  const out: SeenTimes = {};
  const first = earliestTime(firstCandidates);
  const last = latestTime(lastCandidates);
  const own = (key: keyof SeenTimes) => firstValue(entry[key]);
  const firstSeen = first?.display ?? own("firstSeen");
  const lastSeen = last?.display ?? own("lastSeen");
  const firstSource = (first && firstLabels.byText.get(first.raw)) ?? own("firstSeenSource");
  const lastSource = (last && lastLabels.byText.get(last.raw)) ?? own("lastSeenSource");
  if (firstSeen) out.firstSeen = firstSeen;
  if (lastSeen) out.lastSeen = lastSeen;
  if (firstSource) out.firstSeenSource = firstSource;
  if (lastSource) out.lastSeenSource = lastSource;
  return out;
}
