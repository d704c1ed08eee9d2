// What the IP activity table and its export read from a profile's IP log:
// each row's address forms and time, the network operators the program's
// attribution gives, the columns the rows call for, the sort rules and the
// lead operators of an analysis.

import type { TimeOrder } from "../../storage/settings";
import { writeCsv } from "../../model/csv";
import { displayAddress, ipGroupingKey } from "../../model/ip";
import { parseReturnTime } from "../../model/returnTime";
import type { IpAddressRow } from "../../model/types";
import { asRecord, asRecords } from "../../model/values";
import { formatInstantInZone, isUtcZone, zoneLabel } from "../../model/zones";
import { invokeJson } from "../../shell";
import { compareSortValues, compareTimes, tableCollator } from "../../tables/compare";

/** The address a row shows: the normalised display address, else the raw text. */
export const shownAddress = (row: IpAddressRow): string => displayAddress(row) || (row.ip ?? "").trim();

/** The key a row is attributed by: IPv4 without its port, IPv6 whole, a bare prefix with "::". */
export const attributionKey = (row: IpAddressRow): string => ipGroupingKey(row);

/** The distinct attribution keys of rows, in the order first met. */
export function attributionKeys(rows: readonly IpAddressRow[]): string[] {
  const keys = new Set<string>();
  for (const row of rows) {
    const key = attributionKey(row);
    if (key) keys.add(key);
  }
  return [...keys];
}

/** The first of a row's times that reads, as text and milliseconds. */
export function rowTime(row: IpAddressRow): { text: string; ms: number } | undefined {
  for (const value of [row.dateTime, row.firstSeen, row.lastSeen]) {
    if (!value) continue;
    const ms = parseReturnTime(value);
    if (Number.isFinite(ms)) return { text: value, ms };
  }
  return undefined;
}

/** The time a row's first column shows: the first that reads, else the first given. */
export function rowTimeText(row: IpAddressRow, zone: string): string {
  const time = rowTime(row);
  if (time) return formatInstantInZone(time.ms, zone);
  return row.dateTime || row.firstSeen || row.lastSeen || "";
}

export interface Operator {
  organization: string;
  asn?: string | number;
  kind: string;
  lead?: string;
  lead_rank?: number;
  count: number;
  unique_ips: number;
  ips: string[];
}

export interface Attribution {
  database_available: boolean;
  total_addresses: number;
  attributed: number;
  unattributed: number;
  operators: Operator[];
  unattributed_ips: string[];
}

const numberOf = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : Number(value) || 0);
const texts = (value: unknown) => (Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : []);

/** Attributes addresses through the program; an empty list is answered here. */
export async function attributeAddresses(addresses: readonly string[]): Promise<Attribution> {
  if (addresses.length === 0) return { database_available: true, total_addresses: 0, attributed: 0, unattributed: 0, operators: [], unattributed_ips: [] };
  const reply = asRecord(await invokeJson("attribute_ip_addresses", { addresses }));
  return {
    database_available: reply.database_available !== false,
    total_addresses: numberOf(reply.total_addresses),
    attributed: numberOf(reply.attributed),
    unattributed: numberOf(reply.unattributed),
    operators: asRecords(reply.operators).map((operator) => ({
      organization: typeof operator.organization === "string" ? operator.organization : "",
      asn: typeof operator.asn === "number" || typeof operator.asn === "string" ? operator.asn : undefined,
      kind: typeof operator.kind === "string" ? operator.kind : "",
      lead: typeof operator.lead === "string" ? operator.lead : undefined,
      lead_rank: typeof operator.lead_rank === "number" ? operator.lead_rank : undefined,
      count: numberOf(operator.count),
      unique_ips: numberOf(operator.unique_ips),
      ips: texts(operator.ips),
    })),
    unattributed_ips: texts(reply.unattributed_ips),
  };
}

export interface OperatorCell {
  isp: string;
  kind: string;
}

/** Each attributed key's operator (organization and kind). */
export function operatorsByKey(attribution: Attribution): Map<string, OperatorCell> {
  const byKey = new Map<string, OperatorCell>();
  for (const operator of attribution.operators) for (const ip of operator.ips) byKey.set(ip, { isp: operator.organization, kind: operator.kind });
  return byKey;
}

/** "AS<number> (provider stated)" from a row's own network, an "AS" already there kept once. */
export function statedNetwork(asn: string | undefined): string {
  const text = (asn ?? "").trim();
  if (!text) return "";
  return `${/^as/i.test(text) ? `AS${text.slice(2).trim()}` : `AS${text}`} (provider stated)`;
}

/** A row's ISP and ISP Type in the table: the attribution's, else the network the provider stated. */
export function rowOperator(row: IpAddressRow, operators: ReadonlyMap<string, OperatorCell>): OperatorCell {
  const found = operators.get(attributionKey(row));
  if (found) return found;
  return { isp: statedNetwork(row.asn), kind: "" };
}

export interface IpColumns {
  sessions: boolean;
  route: boolean;
  status: boolean;
}

/** Which of the optional columns the rows call for; Route and Status never for Meta. */
export function ipColumns(rows: readonly IpAddressRow[], isMeta: boolean): IpColumns {
  const has = (pick: (row: IpAddressRow) => unknown) =>
    rows.some((row) => {
      const value = pick(row);
      return value !== undefined && value !== null && String(value).trim() !== "";
    });
  return {
    sessions: has((row) => row.sessions),
    route: !isMeta && has((row) => row.route),
    status: !isMeta && has((row) => row.status),
  };
}

export type IpSortKey = "time" | "lastSeen" | "address" | "route" | "status" | "sessions" | "source" | "isp" | "kind";

export interface IpSortRow {
  row: IpAddressRow;
  time: number;
  /** The address the row shows (`shownAddress`). */
  address: string;
  operator: OperatorCell;
}

const lower = (value: string | undefined) => (value ?? "").toLowerCase();

/**
 * The rows in the order of one sort: time in the time order, the rest by their
 * own rule. Each row's key is read once; equal rows keep their order.
 */
export function sortIpRows(rows: readonly IpSortRow[], key: IpSortKey, ascending: boolean, order: TimeOrder): IpSortRow[] {
  const direction = (result: number) => (ascending ? result : -result);
  const byKeys = <K>(keyOf: (entry: IpSortRow) => K, compare: (a: K, b: K) => number) => {
    const keys = rows.map(keyOf);
    const indexes = rows.map((_, i) => i);
    indexes.sort((a, b) => compare(keys[a], keys[b]));
    return indexes.map((i) => rows[i]);
  };
  switch (key) {
    case "time":
      return byKeys(
        (entry) => entry.time,
        (a, b) => compareTimes(a, b, order),
      );
    case "lastSeen":
      return byKeys(
        (entry) => parseReturnTime(entry.row.lastSeen),
        (a, b) => compareTimes(a, b, ascending ? "oldest" : "newest"),
      );
    case "sessions":
      return byKeys(
        (entry) => entry.row.sessions ?? 0,
        (a, b) => direction(a - b),
      );
    case "isp":
    case "kind":
      // Rows with an operator first in either direction.
      return byKeys(
        (entry) => lower(entry.operator[key]),
        (a, b) => compareSortValues(a, b, ascending),
      );
    default:
      return byKeys(
        (entry) => lower(key === "address" ? entry.address : key === "source" ? entry.row.type : entry.row[key]),
        (a, b) => direction(tableCollator.compare(a, b)),
      );
  }
}

/** "January 5, 2024, 1:30:00 AM EST" in the zone; a text that does not read as it is. */
function exportTime(value: string | undefined, zone: string): string {
  if (!value) return "";
  const ms = parseReturnTime(value);
  return Number.isFinite(ms) ? formatInstantInZone(ms, zone) : value;
}

export const IP_ACTIVITY_FILE_NAME = "profile-ip-activity.csv";

/** The table's rows (filtered and sorted) as the exported CSV; the ISP columns from the attribution only. */
export function ipActivityCsv(rows: readonly IpAddressRow[], zone: string, operators: ReadonlyMap<string, OperatorCell>, isMeta: boolean): string {
  const local = !isUtcZone(zone);
  const label = zoneLabel(zone);
  const { sessions } = ipColumns(rows, isMeta);
  const header = [
    ...(local ? [`Date/Time (${label})`] : []),
    "Date/Time (UTC)",
    ...(sessions ? [...(local ? [`Last Seen (${label})`] : []), "Last Seen (UTC)", "Sessions"] : []),
    "IP:Port",
    "Route",
    "Status",
    "Source",
    "ISP / Network Operator",
    "ISP Type",
  ];
  const lines = rows.map((row) => {
    const time = rowTime(row)?.text ?? (row.dateTime || row.firstSeen || row.lastSeen);
    const operator = operators.get(attributionKey(row));
    return [
      ...(local ? [exportTime(time, zone)] : []),
      exportTime(time, "UTC"),
      ...(sessions ? [...(local ? [exportTime(row.lastSeen, zone)] : []), exportTime(row.lastSeen, "UTC"), row.sessions === undefined ? "" : String(row.sessions)] : []),
      shownAddress(row),
      row.route ?? "",
      row.status ?? "",
      row.type ?? "",
      operator?.isp ?? "",
      operator?.kind ?? "",
    ];
  });
  return writeCsv([header, ...lines], "quoted-lf");
}

export const LEAD_KINDS = new Set(["Cellular", "Broadband", "Satellite", "Education", "Government"]);

/** The operators likely to hold subscriber records, by lead rank then by count. */
export function leadOperators(operators: readonly Operator[]): Operator[] {
  return operators
    .filter((operator) => LEAD_KINDS.has(operator.kind))
    .sort((a, b) => (a.lead_rank ?? Number.MAX_SAFE_INTEGER) - (b.lead_rank ?? Number.MAX_SAFE_INTEGER) || b.count - a.count);
}

/** The sentence that says what an analysis covered. */
export function coverageSentence(analysed: number, partial: boolean, total: number | undefined): string {
  if (partial)
    return `The full IP log could not be read, so this covers only the ${analysed.toLocaleString("en-US")} preview rows${total !== undefined ? ` of ${total.toLocaleString("en-US")} logged` : ""}. Reopen the profile, or load the return again, to analyze them all.`;
  return `All ${analysed.toLocaleString("en-US")} logged ${analysed === 1 ? "address" : "addresses"} in this profile, whatever the table is filtered to.`;
}
