// The public IP addresses that two or more profiles of the case used, found
// by the program over each profile's IP log (its store, else its rows) and
// attributed to their network operators, as connections of the dashboard;
// with the texts that weigh them: cautions, gaps between uses and use summaries.
import { profileRef } from "../model/profile/connections";
import { storeDescriptorPath } from "../model/recordStores";
import { parseReturnTime } from "../model/returnTime";
import type { Connection, Profile } from "../model/types";
import { asRecord, asRecords } from "../model/values";
import { invokeJson } from "../shell";
import { plural } from "../exports/exportChoices";
import { attributeAddresses, operatorsByKey, rowTime } from "../profiles/sections/ipActivity";

export interface IpUse {
  /** Seconds since 1970 UTC. */
  time: number | null;
  source: string;
}

export interface IpUses {
  count: number;
  first: number | null;
  last: number | null;
  listed: IpUse[];
}

export interface ClosestUses {
  firstKey: string;
  firstTime: number;
  secondKey: string;
  secondTime: number;
}

export interface SharedIpDetail {
  /** By profile key, "provider:id". */
  uses: Record<string, IpUses>;
  closestGapSeconds: number | null;
  closest: ClosestUses | null;
  operator: string;
  operatorKind: string;
}

/** A connection of the dashboard: a shared identifier, or a shared IP address with its uses. */
export interface ListedConnection extends Connection {
  ip?: SharedIpDetail;
}

export const profileKey = (ref: { provider: string; profileId: string }) => `${ref.provider}:${ref.profileId}`;

interface IpEvent {
  ip: string;
  time: number | null;
  source: string;
}

export interface IpProfileInput {
  key: string;
  store_path: string | null;
  events: IpEvent[];
}

const seconds = (ms: number) => Math.floor(ms / 1000);

/** What the comparison reads of a profile: its IP-log store, else each of its rows (and a row's last sighting). */
export function ipProfileInput(profile: Profile): IpProfileInput {
  const store = storeDescriptorPath(profile.raw, "ip_log_store") ?? null;
  const events: IpEvent[] = [];
  if (!store) {
    for (const row of profile.ipAddresses) {
      const source = row.type || row.sourceDetail || "";
      const time = rowTime(row);
      events.push({ ip: row.ip, time: time ? seconds(time.ms) : null, source });
      if (row.lastSeen && row.lastSeen !== row.firstSeen) {
        const last = parseReturnTime(row.lastSeen);
        if (Number.isFinite(last)) events.push({ ip: row.ip, time: seconds(last), source });
      }
    }
  }
  return { key: profileKey(profileRef(profile)), store_path: store, events };
}

/** The profiles by key and number of IP rows, leaving out where their stores lie. */
export function ipProfileKeys(profiles: readonly Profile[]): string {
  return JSON.stringify(profiles.map((p) => [profileKey(profileRef(p)), p.ipAddresses.length]));
}

/** What the comparison depends on: each profile's key, store and number of rows. */
export function ipSignature(profiles: readonly Profile[]): string {
  return JSON.stringify(profiles.map((p) => [profileKey(profileRef(p)), storeDescriptorPath(p.raw, "ip_log_store") ?? null, p.ipAddresses.length]));
}

/** Whether there is anything to compare: two profiles or more with IP rows or a store. */
export function worthComparing(inputs: readonly IpProfileInput[]): boolean {
  return inputs.filter((p) => p.store_path || p.events.length > 0).length >= 2;
}

export interface SharedIpResult {
  connections: ListedConnection[];
  /** Profiles whose IP-log store could not be read. */
  unreadable: number;
}

const finiteOrNull = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
const text = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * The shared addresses as connections, operators where the attribution
 * answers (a failed attribution only leaves them out); an address only once
 * two profiles of the case used it.
 */
export async function findSharedIps(profiles: readonly Profile[]): Promise<SharedIpResult> {
  const inputs = profiles.map(ipProfileInput);
  const reply = asRecord(await invokeJson("find_shared_ip_addresses", { profiles: inputs }));
  const refs = new Map(profiles.map((p) => [profileKey(profileRef(p)), profileRef(p)]));
  const shared = asRecords(reply.shared);
  const operators = await attributeAddresses(shared.map((s) => text(s.ip)).filter(Boolean)).then(operatorsByKey, () => new Map());
  const connections: ListedConnection[] = [];
  for (const address of shared) {
    const ip = text(address.ip);
    const uses: Record<string, IpUses> = {};
    for (const entry of asRecords(address.profiles)) {
      const key = text(entry.key);
      if (!refs.has(key)) continue;
      uses[key] = {
        count: finiteOrNull(entry.count) ?? 0,
        first: finiteOrNull(entry.first),
        last: finiteOrNull(entry.last),
        listed: asRecords(entry.uses).map((use) => ({ time: finiteOrNull(use.time), source: text(use.source) })),
      };
    }
    const keys = Object.keys(uses);
    if (!ip || keys.length < 2) continue;
    const closest = address.closest ? asRecord(address.closest) : null;
    const operator = operators.get(ip);
    connections.push({
      id: `ip:${ip}`,
      type: "ip",
      label: "Shared IP",
      value: ip,
      profileRefs: keys.map((key) => refs.get(key)!),
      ip: {
        uses,
        closestGapSeconds: finiteOrNull(address.closest_gap_seconds),
        closest: closest
          ? { firstKey: text(closest.first_key), firstTime: Number(closest.first_time), secondKey: text(closest.second_key), secondTime: Number(closest.second_time) }
          : null,
        operator: operator?.isp ?? "",
        operatorKind: operator?.kind ?? "",
      },
    });
  }
  return { connections, unreadable: Array.isArray(reply.unreadable) ? reply.unreadable.length : 0 };
}

export const unreadableNote = (n: number) => `The full IP logs of ${plural(n, "profile", "profiles")} could not be read, so only their preview rows were compared.`;

/** The warning an operator's kind calls for: addresses many people share. */
export function operatorCaution(kind: string): string {
  if (kind === "Cellular") return "Mobile carrier address: shared by many subscribers. Weigh it by how close the uses are.";
  if (kind === "Hosting / VPN" || kind === "Hosting") return "VPN, proxy or hosting address: shared by many customers. Weigh it by how close the uses are.";
  return "";
}

/** A gap between uses in a table cell: "the same second", "12 sec", "5 min", "30 hr", "4 days". */
export function shortDuration(gapSeconds: number): string {
  if (gapSeconds < 1) return "the same second";
  if (gapSeconds < 60) return `${Math.round(gapSeconds)} sec`;
  if (gapSeconds < 3600) return `${Math.round(gapSeconds / 60)} min`;
  if (gapSeconds < 172_800) return `${Math.round(gapSeconds / 3600)} hr`;
  return `${Math.round(gapSeconds / 86_400)} days`;
}

/** A gap between uses in a sentence: "under a second", "1 second", "5 minutes", "30 hours", "4 days". */
export function longDuration(gapSeconds: number): string {
  if (gapSeconds < 1) return "under a second";
  if (gapSeconds < 60) return plural(Math.round(gapSeconds), "second", "seconds");
  if (gapSeconds < 3600) return plural(Math.round(gapSeconds / 60), "minute", "minutes");
  if (gapSeconds < 172_800) return plural(Math.round(gapSeconds / 3600), "hour", "hours");
  return plural(Math.round(gapSeconds / 86_400), "day", "days");
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function utcDay(time: number): string {
  const d = new Date(time * 1000);
  return `${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}, ${d.getUTCFullYear()}`;
}

/** "YYYY-MM-DD HH:MM:SS UTC" of seconds since 1970. */
export function utcStamp(time: number): string {
  return `${new Date(Math.floor(time) * 1000).toISOString().slice(0, 19).replace("T", " ")} UTC`;
}

const uses = (n: number) => plural(n, "use", "uses");

/** One profile's uses of an address: "3 uses, Mar 4, 2023 – Mar 9, 2023 UTC". */
export function ipUseSummary(u: IpUses): string {
  if (u.first === null) return uses(u.count);
  const first = utcDay(u.first);
  const last = utcDay(u.last ?? u.first);
  return `${uses(u.count)}, ${first === last ? first : `${first} – ${last}`} UTC`;
}

/** "N use(s)" alone, as the copied texts name an account's uses. */
export const ipUseCount = uses;
