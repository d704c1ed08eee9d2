// The value-normalisation cases as plain data, so that the same table runs in
// vitest (Node) and inside the built page in a browser engine. Every expected
// value holds in any machine zone: zone-less texts are checked by the wall
// time they read as, never by their instant.

import { parseDateText } from "../dateText";
import { canonicalHost, countByVersion, displayAddress, ipGroupingKey, ipRowLabel, ipVersion, isIpv6Prefix, labelMentionsIp, matchesIpFilter, normaliseIpText } from "../ip";
import {
  dateOnlyDisplay,
  displayDate,
  earlierOf,
  earliestTime,
  formatInZone,
  hasClockTime,
  isoDateOf,
  isTimed,
  laterOf,
  latestTime,
  lenientDisplay,
  parseReturnTime,
  readReturnTimestamp,
  rowSortTime,
  shortWeekdayDate,
  tableDisplay,
  tableMillis,
  utcTableDisplay,
} from "../returnTime";
import { emailOf, emptyValueText, flattenValues, lowerForm, mentionsPhone, phoneForm, uniqueValues, usTenDigitForm } from "../values";
import { FULL_ZONE_LIST, headingWithZone, SHORT_ZONE_LIST, zoneLabel, zoneNote } from "../zones";

export interface NormaliseCase {
  group: string;
  name: string;
  actual: () => unknown;
  expected: unknown;
}

export function table<A extends unknown[]>(group: string, fn: (...args: A) => unknown, rows: [A, unknown][]): NormaliseCase[] {
  return rows.map(([args, expected]) => ({
    group,
    name: args.map((arg) => (arg instanceof Set ? `Set(${JSON.stringify([...arg])})` : JSON.stringify(arg))).join(", "),
    actual: () => fn(...args),
    expected,
  }));
}

const utc = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0, ms = 0) => Date.UTC(y, mo - 1, d, h, mi, s, ms);

/** The wall time of an instant in the machine's zone, "YYYY-MM-DD hh:mm:ss", or "none". */
function localClock(ms: number | undefined): string {
  if (ms === undefined || Number.isNaN(ms)) return "none";
  const date = new Date(ms);
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` + `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

const readsLocally = (text: string) => localClock(parseDateText(text));

export const NORMALISE_CASES: NormaliseCase[] = [
  ...table("emptyValueText", emptyValueText, [
    [["No Responsive Records Located"], ""],
    [["no responsive record"], ""],
    [["  N/A  "], ""],
    [["-"], ""],
    [["--"], "--"],
    [["(none)"], "(none)"],
    [["NULL"], ""],
    [["Unknown"], ""],
    [["None"], ""],
    [["  John Smith "], "John Smith"],
    [[["a@x.com", "n/a", " b@y.com "]], "a@x.com\nb@y.com"],
    [[42], ""],
    [[null], ""],
  ]),
  ...table("flattenValues", flattenValues, [
    [[[" a ", ["b", [null, ""]], new Set(["c"]), 7, false]], ["a", "b", "c", "7", "false"]],
    [[{ name: "x" }], []],
    [[undefined], []],
  ]),
  ...table("uniqueValues", uniqueValues, [[[[" A@x.com", "a@X.com", ["b", "B"], "c"]], ["A@x.com", "b", "c"]]]),
  ...table("lowerForm", lowerForm, [[["  John   A\tSMITH "], "john a smith"]]),
  ...table("emailOf", emailOf, [
    [["Contact: John.Doe+x@Example.COM (primary)"], "john.doe+x@example.com"],
    [["a@b.c"], ""],
    [["no address here"], ""],
  ]),
  ...table("phoneForm", phoneForm, [
    [["(555) 123-4567"], "+15551234567"],
    [["1-555-123-4567"], "+15551234567"],
    [["+44 20 7946 0958"], "+442079460958"],
    [["n/a"], ""],
  ]),
  ...table("usTenDigitForm", usTenDigitForm, [
    [["+1 (555) 123-4567"], "5551234567"],
    [["555.123.4567"], "5551234567"],
    [["555-123-4567 ext 2"], undefined],
    [["+44 20 7946 0958"], undefined],
  ]),
  ...table("mentionsPhone", mentionsPhone, [
    [["Call 1 (555) 123.4567 now", "5551234567"], true],
    [["+15551234567", "(555) 123-4567"], true],
    [["ref 55512345670", "555-123-4567"], false],
    [["ref 95551234567", "5551234567"], false],
    [["Account ABC-12", "  abc-1 "], true],
  ]),

  ...table("normaliseIpText", normaliseIpText, [
    [["192.168.1.10", 8080], "192.168.1.10:8080"],
    [["192.168.1.10", 99999], "192.168.1.10"],
    [["192.168.1.10:443"], "192.168.1.10:443"],
    [["192.168.1.10:443", "8080"], "192.168.1.10:8080"],
    [["192.168.1.10:123456"], "192.168.1.10"],
    [["256.1.1.1"], ""],
    [["&nbsp;10.0.0.1&#X20;"], "10.0.0.1"],
    [["[2001:db8::1]:443"], "2001:db8::1"],
    [["[2001:db8::zz]"], ""],
    [["2001:db8::1"], "2001:db8::1"],
    [["2001:db8:0:0:0:0:0:1:8080"], "2001:db8:0:0:0:0:0:1"],
    [["[::1]@example.com"], ""],
    [["not an address"], ""],
  ]),
  ...table("isIpv6Prefix", isIpv6Prefix, [
    [["2600:1700:abcd:1234"], true],
    [["1:2:3:4:5:6:7"], true],
    [["abcd:ef01"], false],
    [["2001:db8::1"], false],
  ]),
  ...table("displayAddress", displayAddress, [
    [[{ ip: "10.0.0.1", port: 22 }], "10.0.0.1:22"],
    [[{ ip: "2600:1700:abcd:1234" }], "2600:1700:abcd:1234"],
    [[{ ip: "garbage" }], ""],
  ]),
  ...table("ipGroupingKey", ipGroupingKey, [
    [[{ ip: "2600:1700:abcd:1234" }], "2600:1700:abcd:1234::"],
    [[{ ip: "10.0.0.1:443", port: 80 }], "10.0.0.1"],
    [[{ ip: "[2001:db8::1]:443" }], "2001:db8::1"],
    [[{ ip: " garbage " }], "garbage"],
  ]),
  ...table("canonicalHost", canonicalHost, [
    [["2001:DB8:0:0:0:0:0:1"], "2001:db8::1"],
    [["10.0.0.1:80"], "10.0.0.1"],
    [["2600:1700:abcd:1234"], ""],
  ]),
  ...table("ipVersion", ipVersion, [
    [["10.0.0.1:80"], 4],
    [["::1"], 6],
    [["2600:1700:abcd"], 6],
    [["host.example"], 0],
  ]),
  ...table("matchesIpFilter", matchesIpFilter, [
    [["::ffff:10.0.0.1", { text: "10.0.0.1", version: "all" }], true],
    [["::FFFF:10.0.0.1", { text: "10.0.0.1", version: "v6" }], true],
    [["::ffff:10.0.0.2", { text: "10.0.0.1", version: "all" }], false],
    [["10.0.0.12", { text: "10.0.0.1", version: "all" }], false],
    [["10.0.0.1:443", { text: "10.0.0.1", version: "all" }], true],
    [["2001:0db8:0000::1", { text: "2001:db8::1", version: "all" }], true],
    [["10.0.0.12", { text: "10.0.0", version: "all" }], true],
    [["2001:DB8::1", { text: "db8:", version: "all" }], true],
    [["2600:1700:abcd:1234", { text: "", version: "v6" }], true],
    [["10.0.0.1", { text: " ", version: "v6" }], false],
    [["10.0.0.1", { text: "", version: "v4" }], true],
  ]),
  ...table("countByVersion", countByVersion, [[[["10.0.0.1", "::1", "2600:1700:abcd", "x", "10.0.0.2:80"]], { v4: 2, v6: 2 }]]),
  ...table("labelMentionsIp", labelMentionsIp, [
    [["IP Activity"], true],
    [["Registration IP"], true],
    [["Recipient"], false],
    [["Login IPs"], false],
    [["ip address"], false],
  ]),
  ...table("ipRowLabel", ipRowLabel, [
    [[{ ip: "10.0.0.1", port: 443, dateTime: "2024-01-05 10:00:00" }, "UTC"], "January 5, 2024, 10:00:00 AM UTC  10.0.0.1:443"],
    [[{ ip: "10.0.0.1", dateTime: "recently", firstSeen: "2024-01-05T10:00:00Z" }, "America/New_York"], "January 5, 2024, 5:00:00 AM EST  10.0.0.1"],
    [[{ ip: "10.0.0.1" }, "UTC"], "10.0.0.1"],
  ]),

  // The reader of free-form dates: texts with a zone give one instant on
  // every machine, zone-less texts give one wall time.
  ...table("parseDateText (instant)", parseDateText, [
    [["2024-01-05T10:00:00Z"], utc(2024, 1, 5, 10)],
    [["2024-01-05T10:00:00.250Z"], utc(2024, 1, 5, 10, 0, 0, 250)],
    [["2024-01-05"], utc(2024, 1, 5)],
    [["2024-01-05T15:30:00+05:30"], utc(2024, 1, 5, 10)],
    [["2024-01-05 10:00:00 UTC"], utc(2024, 1, 5, 10)],
    [["Fri, 05 Jan 2024 10:00:00 GMT"], utc(2024, 1, 5, 10)],
    [["Fri Jan 05 2024 02:00:00 GMT-0800 (Pacific Standard Time)"], utc(2024, 1, 5, 10)],
    [["January 5, 2024 at 5:00 AM EST"], utc(2024, 1, 5, 10)],
    [["January 5, 2024, 10:00:00 AM UTC"], utc(2024, 1, 5, 10)],
    [["2024-01-05 02:00:00 PST"], utc(2024, 1, 5, 10)],
    [["Jan 5, 2024 10:00 (UTC)"], utc(2024, 1, 5, 10)],
    [["July 4, 2024 12:00 PT"], utc(2024, 7, 4, 19)],
    [["10.1.2.3"], Number.NaN],
    [["February 30, 2024"], Number.NaN],
    [["13/45/2024"], Number.NaN],
    [["Jan 5"], Number.NaN],
    [["yesterday at 10:00"], Number.NaN],
    [["24:00 Jan 5, 2024"], Number.NaN],
    [["13:00 PM Jan 5, 2024"], Number.NaN],
    [[""], Number.NaN],
  ]),
  ...table("parseDateText (wall time)", readsLocally, [
    [["2024-01-05T10:00:00"], "2024-01-05 10:00:00"],
    [["2024-01-05 14:03:09.5"], "2024-01-05 14:03:09"],
    [["January 5, 2024"], "2024-01-05 00:00:00"],
    [["Jan. 5 2024 10:00"], "2024-01-05 10:00:00"],
    [["5 January 2024 10:00"], "2024-01-05 10:00:00"],
    [["Friday, January 5, 2024 at 3:04:05 p.m."], "2024-01-05 15:04:05"],
    [["1/5/24 12:30 AM"], "2024-01-05 00:30:00"],
    [["01-05-1999 12:00 PM"], "1999-01-05 12:00:00"],
    [["2024/01/05 10:00"], "2024-01-05 10:00:00"],
    [["Sept 5, 2024"], "2024-09-05 00:00:00"],
    [["January 2024"], "2024-01-01 00:00:00"],
  ]),
  ...table("parseReturnTime", parseReturnTime, [
    [["November 3, 2024, 1:30:00 AM PT"], utc(2024, 11, 3, 9, 30)],
    [["Sat, 2 Nov 2024 10:00:00 (PDT)"], utc(2024, 11, 2, 17)],
    [["10.1.2.3"], Number.NaN],
    [["192.168.0.1:8080"], Number.NaN],
    [["Time zone unresolved: 2024-01-05 10:00:00 UTC"], Number.NaN],
  ]),
  ...table("rowSortTime", rowSortTime, [
    [[{ dateTime: "2024-01-05", firstSeen: "2024-03-01", lastSeen: "bad" }], utc(2024, 3, 1)],
    [[{ dateTime: "bad" }], Number.NaN],
  ]),
  ...table("hasClockTime", hasClockTime, [
    [["2024-01-05 9:05"], true],
    [["2024-01-05"], false],
  ]),
  ...table("isTimed", isTimed, [
    [["Jan 5, 2024 PT"], true],
    [["2024-01-05Z"], false],
    [["2024-01-05 Z"], true],
    [["2024-01-05"], false],
  ]),

  ...table("readReturnTimestamp", readReturnTimestamp, [
    [["January 5, 2024, 10:00:00 AM UTC"], utc(2024, 1, 5, 10)],
    [["Jan 5, 2024 at 10:00:00 pm utc"], utc(2024, 1, 5, 22)],
    [["Janvier 5, 2024, 12:00:00 AM UTC"], utc(2024, 1, 5, 0)],
    [["2024-01-05T10:00:00.250Z"], utc(2024, 1, 5, 10, 0, 0, 250)],
    [["2024-01-05 10:00:00 UTC"], utc(2024, 1, 5, 10)],
    [["2024-01-05 10:00:00-0500"], utc(2024, 1, 5, 15)],
    [["2024-01-05T10:00:00+05:30"], utc(2024, 1, 5, 4, 30)],
    // An hour that occurs twice is read at -8, the first offset tried.
    [["Sunday, November 3, 2024, 1:30:00 AM PT"], utc(2024, 11, 3, 9, 30)],
    [["November 3, 2024, 12:59:59 AM PDT"], utc(2024, 11, 3, 7, 59, 59)],
    [["November 3, 2024, 2:00:00 AM PDT"], utc(2024, 11, 3, 10)],
    // The skipped hour is read at -8; the date, not the marker, decides.
    [["March 10, 2024, 2:30:00 AM PT"], utc(2024, 3, 10, 10, 30)],
    [["March 10, 2024, 3:30:00 AM PST"], utc(2024, 3, 10, 10, 30)],
    [["March 10, 2024, 1:59:59 AM PDT"], utc(2024, 3, 10, 9, 59, 59)],
    [["July 4, 2024 12:00 PST"], utc(2024, 7, 4, 19)],
    [["Thu, 4 Jul 24 12:00 (PT)"], utc(2024, 7, 4, 19)],
    [["2024-07-04 12:00:00 (PDT)"], utc(2024, 7, 4, 19)],
    [["2024-12-25T08:00:00.5 PT"], utc(2024, 12, 25, 16, 0, 0, 500)],
    [["Jan 5, 69 10:00 PT"], utc(2069, 1, 5, 18)],
    [["Jan 5, 70 10:00 PT"], utc(1970, 1, 5, 18)],
    [["January 5, 2024, 10:00:00 AM"], undefined],
    [["January 5, 2024, 10:00:00 AM", true], utc(2024, 1, 5, 10)],
    [["2024-01-05 10:00:00", true], utc(2024, 1, 5, 10)],
    [["2024-01-05 10:00:00"], undefined],
    [["February 30, 2024, 10:00:00 AM UTC"], undefined],
    [["2/5/2024 10:00 UTC"], undefined],
    [["10.1.2.3"], undefined],
    [["Time zone unresolved 2024-01-05 10:00:00 UTC"], undefined],
  ]),
  ...table("formatInZone", formatInZone, [
    [["2024-01-05T10:00:00Z", "UTC"], "January 5, 2024, 10:00:00 AM UTC"],
    [["2024-01-05T10:00:00Z", ""], "January 5, 2024, 10:00:00 AM UTC"],
    [["2024-01-05T10:00:00Z", "America/New_York"], "January 5, 2024, 5:00:00 AM EST"],
    [["2024-07-05T10:00:00Z", "America/New_York"], "July 5, 2024, 6:00:00 AM EDT"],
    [["2024-01-05T10:00:00Z", "America/Phoenix"], "January 5, 2024, 3:00:00 AM MST"],
    [["2024-01-05T00:30:00Z", "America/Los_Angeles"], "January 4, 2024, 4:30:00 PM PST"],
    [["November 3, 2024, 1:30:00 AM PT", "America/Los_Angeles"], "November 3, 2024, 1:30:00 AM PST"],
    [["November 3, 2024, 12:30:00 PM PT", "UTC"], "November 3, 2024, 8:30:00 PM UTC"],
    [["January 5, 2024, 10:00:00 AM", "UTC", true], "January 5, 2024, 10:00:00 AM UTC"],
    [["January 5, 2024, 10:00:00 AM", "UTC"], "January 5, 2024, 10:00:00 AM"],
    [["not a time", "UTC"], "not a time"],
  ]),
  ...table("shortWeekdayDate", shortWeekdayDate, [
    [["2024-01-05T03:00:00Z", "America/Los_Angeles"], "Thu, Jan 4, 2024"],
    [["2024-01-05T03:00:00Z", "UTC"], "Fri, Jan 5, 2024"],
    [["soon", "UTC"], undefined],
  ]),
  ...table("isoDateOf", isoDateOf, [
    [["January 5, 2024 at 11:30:00 PM UTC"], "2024-01-05"],
    [["2024-01-05 23:30:00-0500"], "2024-01-06"],
    [["soon"], ""],
  ]),
  ...table("tableMillis", tableMillis, [
    [["Fri, 05 Jan 2024 10:00:00 GMT"], utc(2024, 1, 5, 10)],
    [["Fri Jan 05 2024 02:00:00 GMT-0800 (Pacific Standard Time)"], utc(2024, 1, 5, 10)],
    [["January 5, 2024 10:00"], Number.NaN],
  ]),
  ...table("tableDisplay", tableDisplay, [
    [["", "UTC"], ""],
    [["January 5, 2024 10:00", "UTC"], "January 5, 2024 10:00 (zone not stated in the return)"],
    [["January 5, 2024", "UTC"], "January 5, 2024"],
    [["Fri, 05 Jan 2024 10:00:00 GMT", "America/Chicago"], "January 5, 2024, 4:00:00 AM CST"],
    [["2024-01-05T10:00:00Z", "America/Chicago"], "January 5, 2024, 4:00:00 AM CST"],
    [["2024-01-05T10:00:00Z", "Europe/London"], "January 5, 2024, 10:00:00 AM GMT"],
  ]),
  ...table("utcTableDisplay", utcTableDisplay, [
    [["January 5, 2024 10:00"], ""],
    [["2024-01-05 10:00:00 PST"], "January 5, 2024, 6:00:00 PM UTC"],
    [["Fri, 05 Jan 2024 10:00:00 +0100"], "January 5, 2024, 9:00:00 AM UTC"],
  ]),
  ...table("lenientDisplay", lenientDisplay, [
    [["2024-01-05T10:00:00", "America/New_York"], "January 5, 2024, 5:00:00 AM EST"],
    [["January 5, 2024 at 10:00 AM", "UTC"], "January 5, 2024, 10:00:00 AM UTC"],
    [["2024-01-05 10:00:00 EST", "UTC"], "January 5, 2024, 3:00:00 PM UTC"],
    [["01-05-2024 10:00", "UTC"], "January 5, 2024, 10:00:00 AM UTC"],
    [["Active", "UTC"], "Active"],
    [["  garbage 12 ", "UTC"], "garbage 12"],
  ]),

  // "January 5, 2024" whatever zone the machine is in.
  ...table("displayDate", displayDate, [
    [["2024-01-05"], "January 5, 2024"],
    [["January 5, 2024"], "January 5, 2024"],
    [["2024-01-05 14:03:09"], "January 5, 2024, 2:03:09 PM"],
    [["1/5/2024 12:00 AM"], "January 5, 2024, 12:00:00 AM"],
    [["2024-03-10 02:30:00"], "March 10, 2024, 2:30:00 AM"],
    [["2024-01-05T10:00:00Z"], "2024-01-05T10:00:00Z"],
    [["January 5, 2024, 10:00:00 AM UTC"], "January 5, 2024, 10:00:00 AM UTC"],
    [["2024-01-05T10:00:00+05:30"], "2024-01-05T10:00:00+05:30"],
    [["Time zone unresolved (2024-01-05 10:00)"], "Time zone unresolved (2024-01-05 10:00)"],
    [["Created 2024-01-05 by support"], "January 5, 2024"],
    [["2024-02-30"], "2024-02-30"],
    [["Active"], "Active"],
    [["  "], ""],
  ]),
  ...table("dateOnlyDisplay", dateOnlyDisplay, [
    [["2024-01-05 14:03:09"], "January 5, 2024"],
    [["January 5, 2024, 10:00:00 AM UTC"], "January 5, 2024"],
    [["2024-01-05"], "January 5, 2024"],
  ]),
  ...table("earliestTime", earliestTime, [
    [[["unknown", "2024-03-01", ["2024-01-05", "garbage"]]], { display: "January 5, 2024", raw: "2024-01-05" }],
    [[["garbage", "other"]], { display: "garbage", raw: "garbage" }],
    [[["Unknown"]], undefined],
    [[[]], undefined],
  ]),
  ...table("latestTime", latestTime, [
    [[["unknown", "2024-03-01", ["2024-01-05", "garbage"]]], { display: "March 1, 2024", raw: "2024-03-01" }],
    [[["garbage", "other"]], { display: "other", raw: "other" }],
  ]),
  ...table("earlierOf", earlierOf, [
    [["2024-03-01", "2024-01-05"], "2024-01-05"],
    [["2024-01-05", ""], "2024-01-05"],
    [["first", "second"], "second"],
    [[undefined, undefined], undefined],
  ]),
  ...table("laterOf", laterOf, [
    [["2024-03-01", "2024-01-05"], "2024-03-01"],
    [["", "x"], "x"],
  ]),

  ...table("zoneLabel", zoneLabel, [
    [[""], "UTC"],
    [["America/Phoenix"], "Arizona (no DST)"],
    [["Europe/Paris"], "Central European"],
    [["Not/AZone"], "Not/AZone"],
  ]),
  ...table("zone lists", () => [SHORT_ZONE_LIST.map((z) => z.value), FULL_ZONE_LIST.length], [
    [[], [["UTC", "America/New_York", "America/Chicago", "America/Denver", "America/Los_Angeles"], 9]],
  ]),
  ...table("headingWithZone", headingWithZone, [[["Date/Time", "America/Chicago"], "Date/Time (Central)"]]),
  ...table("zoneNote", zoneNote, [
    [[""], "Times are in UTC, which has no daylight saving."],
    [["America/Phoenix"], "Times are in MST, which has no daylight saving."],
    [["America/New_York"], "Each time shows EST or EDT for its own date, so tables that cross a daylight saving change stay right."],
    [["Not/AZone"], "Each time shows its zone for its own date (EST or EDT, CST or CDT): daylight saving is applied time by time."],
  ]),
];

export interface NormaliseFailure {
  group: string;
  name: string;
  expected: unknown;
  actual: unknown;
}

/** JSON text with every object's keys in sorted order, so that key order never decides equality. */
function canonicalJson(value: unknown): string | undefined {
  return JSON.stringify(value, (_, inner: unknown) =>
    inner && typeof inner === "object" && !Array.isArray(inner)
      ? Object.fromEntries(Object.entries(inner as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : inner,
  );
}

function same(a: unknown, b: unknown): boolean {
  if (typeof a === "number" && typeof b === "number") return Object.is(a, b);
  return canonicalJson(a) === canonicalJson(b);
}

/** Runs the cases where no test runner is at hand and lists those that fail. */
export function runNormaliseCases(cases: readonly NormaliseCase[] = NORMALISE_CASES): NormaliseFailure[] {
  const failures: NormaliseFailure[] = [];
  for (const entry of cases) {
    let actual: unknown;
    try {
      actual = entry.actual();
    } catch (error) {
      actual = `threw ${String(error)}`;
    }
    if (!same(actual, entry.expected)) {
      failures.push({ group: entry.group, name: entry.name, expected: entry.expected, actual });
    }
  }
  return failures;
}
