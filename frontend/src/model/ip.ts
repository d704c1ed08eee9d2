// IP address forms as returns write them: with ports, in brackets, with HTML
// blank entities, or cut to a bare IPv6 prefix.

import { formatInZone, readReturnTimestamp } from "./returnTime";

export type IpVersionChoice = "all" | "v4" | "v6";

export interface IpFilter {
  text: string;
  version: IpVersionChoice;
}

export const EMPTY_IP_FILTER: IpFilter = { text: "", version: "all" };

export function ipFilterActive(filter: IpFilter): boolean {
  return filter.text.trim() !== "" || filter.version !== "all";
}

const BLANK_ENTITY = /&#x20;|&#32;|&nbsp;/gi;
const IPV4_WITH_PORT = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?::(\d+))?$/;
const BRACKETED = /^\[([^\]]*)\](?::(\d+))?$/;
const IPV6_PREFIX = /^[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){2,6}$/i;
const IPV6_CHARACTERS = /^[0-9a-f:.]+$/i;

function cleanText(value: unknown): string {
  if (value === null || value === undefined) return "";
  return String(value).replace(BLANK_ENTITY, " ").trim();
}

function validPort(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  const text = String(value).trim();
  if (!/^\d{1,5}$/.test(text) || Number(text) > 65535) return undefined;
  return text;
}

function ipv4Parts(text: string): { address: string; port?: string } | undefined {
  const match = IPV4_WITH_PORT.exec(text);
  if (!match) return undefined;
  if (match.slice(1, 5).some((part) => Number(part) > 255)) return undefined;
  const address = match.slice(1, 5).join(".");
  return match[5] === undefined ? { address } : { address, port: match[5] };
}

/**
 * The canonical compressed form of an IPv6 address, or undefined when the web
 * address parser refuses it. The character check keeps anything but the
 * address itself (a "]", "@" or "/") from changing what the parser reads.
 */
function canonicalIpv6(text: string): string | undefined {
  if (!text.includes(":") || !IPV6_CHARACTERS.test(text)) return undefined;
  try {
    const host = new URL(`http://[${text}]/`).hostname;
    return host.replace(/^\[|\]$/g, "");
  } catch {
    return undefined;
  }
}

/**
 * The address of a text, with the port kept for IPv4 when a valid one is
 * given (the row's own port before one written in the text); an empty text
 * when the text is not an address.
 */
export function normaliseIpText(value: unknown, port?: unknown): string {
  const text = cleanText(value);
  if (!text) return "";
  const v4 = ipv4Parts(text);
  if (v4) {
    const chosen = port !== undefined && port !== null && String(port).trim() !== "" ? port : v4.port;
    const kept = validPort(chosen);
    return kept ? `${v4.address}:${kept}` : v4.address;
  }
  const bracketed = BRACKETED.exec(text);
  if (bracketed) return canonicalIpv6(bracketed[1]) ? bracketed[1] : "";
  if (canonicalIpv6(text)) return text;
  const colon = text.lastIndexOf(":");
  if (colon > 0 && validPort(text.slice(colon + 1))) {
    const address = text.slice(0, colon);
    if (canonicalIpv6(address)) return address;
  }
  return "";
}

/** A truncated IPv6 prefix (three to seven groups) that is not an address itself. */
export function isIpv6Prefix(value: unknown): boolean {
  const text = cleanText(value);
  return IPV6_PREFIX.test(text) && normaliseIpText(text) === "";
}

export interface IpRowAddress {
  ip?: unknown;
  port?: unknown;
}

/** The address a table shows for a row: the normalised address, else the prefix. */
export function displayAddress(row: IpRowAddress): string {
  const address = normaliseIpText(row.ip, row.port);
  if (address) return address;
  return isIpv6Prefix(row.ip) ? cleanText(row.ip) : "";
}

/** Rows of one address group together, whatever port each one carries. */
export function ipGroupingKey(row: IpRowAddress): string {
  if (isIpv6Prefix(row.ip)) return `${cleanText(row.ip)}::`;
  const address = normaliseIpText(row.ip) || cleanText(row.ip);
  const v4 = ipv4Parts(address);
  return v4 ? v4.address : address;
}

/** IPv4 without port, or IPv6 in canonical compressed form; "" when not an address. */
export function canonicalHost(value: unknown): string {
  const text = cleanText(value);
  const v4 = ipv4Parts(text);
  if (v4) return v4.address;
  const address = normaliseIpText(text);
  return address ? (canonicalIpv6(address) ?? "") : "";
}

export function ipVersion(value: unknown): 0 | 4 | 6 {
  const host = canonicalHost(value);
  if (host) return host.includes(":") ? 6 : 4;
  return isIpv6Prefix(value) ? 6 : 0;
}

/** The IPv4 address an IPv4-mapped IPv6 host stands for. */
function mappedIpv4(host: string): string | undefined {
  const match = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(host);
  if (!match) return undefined;
  const high = parseInt(match[1], 16);
  const low = parseInt(match[2], 16);
  return [high >> 8, high & 255, low >> 8, low & 255].join(".");
}

/**
 * The test of one IP filter, its query read once. `hostOf` gives a value's
 * canonical host; a table that tests the same addresses again may hand in a
 * cache of it.
 */
export function ipFilterTest(filter: IpFilter, hostOf: (value: unknown) => string = canonicalHost): (value: unknown) => boolean {
  const wanted = filter.version === "all" ? 0 : filter.version === "v4" ? 4 : 6;
  const query = filter.text.trim();
  const queryHost = query ? canonicalHost(query) : "";
  const needle = query.toLowerCase();
  return (value) => {
    const host = hostOf(value);
    if (wanted !== 0) {
      const version = host ? (host.includes(":") ? 6 : 4) : isIpv6Prefix(value) ? 6 : 0;
      if (version !== wanted) return false;
    }
    if (!query) return true;
    if (queryHost) {
      if (host === queryHost) return true;
      return host !== "" && !queryHost.includes(":") && mappedIpv4(host) === queryHost;
    }
    const text = value === null || value === undefined ? "" : String(value).toLowerCase();
    return text.includes(needle) || (host !== "" && host.includes(needle));
  };
}

export const matchesIpFilter = (value: unknown, filter: IpFilter): boolean => ipFilterTest(filter)(value);

export function countByVersion(values: readonly unknown[]): { v4: number; v6: number } {
  let v4 = 0;
  let v6 = 0;
  for (const value of values) {
    const version = ipVersion(value);
    if (version === 4) v4 += 1;
    else if (version === 6) v6 += 1;
  }
  return { v4, v6 };
}

/** Whether a label names IP as a word ("IP Activity", not "Recipient"). */
export function labelMentionsIp(label: string): boolean {
  return /(?<![A-Za-z0-9_])IP(?![A-Za-z0-9_])/.test(label);
}

export interface IpRowTimes extends IpRowAddress {
  dateTime?: unknown;
  firstSeen?: unknown;
  lastSeen?: unknown;
}

/** The first of a row's times that reads as a return time (zone-less ones as UTC). */
export function ipRowTime(row: IpRowTimes): string | undefined {
  for (const value of [row.dateTime, row.firstSeen, row.lastSeen]) {
    if (typeof value === "string" && readReturnTimestamp(value, true) !== undefined) return value;
  }
  return undefined;
}

/** "{time}  {address}" for lists of a profile's addresses, the address alone without a time. */
export function ipRowLabel(row: IpRowTimes, zone: string | undefined): string {
  const address = displayAddress(row);
  const time = ipRowTime(row);
  return time === undefined ? address : `${formatInZone(time, zone, true)}  ${address}`;
}
