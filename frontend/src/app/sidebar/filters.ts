// What the case sidebar lists: the profiles the case-wide filters leave, in
// the sidebar's order and grouping. Filtering is for display only; the case is
// never changed by it.
import { profileKey } from "../../model/caseFile";
import { parseDateText, wallAsUtc, wallTimeInZone } from "../../model/dateText";
import { profileSearchText, compareProfiles } from "../../model/profile/profileList";
import { providerDisplayName } from "../../model/providers";
import { storeDescriptorPath } from "../../model/recordStores";
import { daySpan } from "../../tables/dateBounds";
import type { CaseFile, Profile, ProviderGroup } from "../../model/types";

export const SIDEBAR_ZONES: readonly { zone: string; label: string }[] = [
  { zone: "UTC", label: "UTC" },
  { zone: "America/New_York", label: "Eastern" },
  { zone: "America/Chicago", label: "Central" },
  { zone: "America/Denver", label: "Mountain" },
  { zone: "America/Los_Angeles", label: "Pacific" },
];

/** Carrier groups come first in this order; "tdas" always last among them. */
export const SIDEBAR_CARRIERS: readonly string[] = ["att", "tmobile", "verizon", "boost", "digicel", "flow", "tdas"];

const PHONE_LIKE = /^[\d+\s().-]+$/;

/** The ten digits of a text typed as a phone number, or "" when it is not one. */
export function phoneQuery(text: string): string {
  const trimmed = text.trim();
  if (!PHONE_LIKE.test(trimmed)) return "";
  const digits = trimmed.replace(/\D/g, "");
  if (digits.length === 10) return digits;
  if (digits.length === 11 && digits.startsWith("1")) return digits.slice(1);
  return "";
}

const phonePatterns = new Map<string, RegExp>();

/**
 * Whether the ten digits occur in the text with spaces, dots, hyphens or
 * parentheses between them, optionally after "+1", and not inside a longer
 * run of digits.
 */
export function holdsPhone(text: string, digits: string): boolean {
  let pattern = phonePatterns.get(digits);
  if (!pattern) {
    const between = "[\\s.()-]*";
    pattern = new RegExp(`(?<!\\d)(?:\\+1${between})?${[...digits].join(between)}(?!\\d)`);
    if (phonePatterns.size > 32) phonePatterns.clear();
    phonePatterns.set(digits, pattern);
  }
  return pattern.test(text);
}

const LOCAL_BOUND = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

const two = (n: number) => String(n).padStart(2, "0");

function utcText(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getUTCFullYear()).padStart(4, "0")}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}T${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`;
}

/**
 * A bound typed in the case zone, as UTC 'YYYY-MM-DDTHH:MM:SS'; undefined when
 * it does not read. The zone's offset is guessed three times, so a bound near
 * a clock change lands on the offset in force at that moment.
 */
export function boundToUtc(local: string, zone: string): string | undefined {
  const match = LOCAL_BOUND.exec(local.trim());
  if (!match) return undefined;
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => Number(part ?? 0));
  const naive = wallAsUtc({ year, month, day, hour, minute, second, millisecond: 0 });
  if (Number.isNaN(naive) || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return undefined;
  if (zone === "UTC") return utcText(naive);
  let guess = naive;
  for (let i = 0; i < 3; i += 1) {
    const wall = wallTimeInZone(guess, zone);
    if (!wall) return undefined;
    const offset = wallAsUtc({ ...wall, millisecond: 0 }) - guess;
    guess = naive - offset;
  }
  return utcText(guess);
}

const TIME_FIELD = /(date|time|timestamp|sent|created|updated|start|end|requested|capture|recorded|seen|login)|at$/i;
const LOOKS_LIKE_DATE = /\b\d{4}[-/]|\b(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.?\s+\d{1,2},?\s+\d{4}\b|\b\d{1,2}\/\d{1,2}\/\d{4}\b/i;
const YEAR_2000 = Date.UTC(2000, 0, 1);
const YEAR_2100 = Date.UTC(2100, 0, 1);

function numberAsTime(value: number): number | undefined {
  for (const ms of [value * 1000, value]) if (ms >= YEAR_2000 && ms < YEAR_2100) return ms;
  return undefined;
}

function textAsTime(text: string): number | undefined {
  if (text.length > 80 || !LOOKS_LIKE_DATE.test(text)) return undefined;
  const trimmed = text.trim();
  const ms = parseDateText(/ UTC$/i.test(trimmed) ? `${trimmed.slice(0, -4)} GMT` : trimmed);
  return Number.isNaN(ms) ? undefined : ms;
}

interface ProfileTimes {
  times: Float64Array;
  earliest: number;
  latest: number;
}

const timesOf = new WeakMap<Profile, ProfileTimes>();

/** Every time the profile holds, from date texts anywhere and numbers under time-named fields; kept per profile value. */
export function profileTimes(profile: Profile): ProfileTimes {
  const cached = timesOf.get(profile);
  if (cached) return cached;
  const found: number[] = [];
  const visited = new Set<object>();
  const stack: [unknown, string][] = [[profile, ""]];
  while (stack.length > 0) {
    const [value, field] = stack.pop()!;
    if (typeof value === "string") {
      const ms = textAsTime(value);
      if (ms !== undefined) found.push(ms);
    } else if (typeof value === "number") {
      if (field && TIME_FIELD.test(field)) {
        const ms = numberAsTime(value);
        if (ms !== undefined) found.push(ms);
      }
    } else if (value && typeof value === "object" && !visited.has(value)) {
      visited.add(value);
      if (Array.isArray(value)) for (const item of value) stack.push([item, field]);
      else for (const [key, item] of Object.entries(value)) stack.push([item, key]);
    }
  }
  let earliest = Infinity;
  let latest = -Infinity;
  for (const ms of found) {
    if (ms < earliest) earliest = ms;
    if (ms > latest) latest = ms;
  }
  const times = { times: Float64Array.from(found), earliest, latest };
  timesOf.set(profile, times);
  return times;
}

/** Whether the profile keeps records in files of its own (record, message, media, IP or e-mail stores). */
export function hasFileStores(profile: Profile): boolean {
  if (profile.emailEvidenceStore?.path) return true;
  return Object.keys(profile.raw).some((key) => key.endsWith("_store") && storeDescriptorPath(profile.raw, key) !== undefined);
}

export interface DateRange {
  /** Milliseconds; absent for an open end. */
  start?: number;
  end?: number;
}

/** The range of two local bounds in the case zone; null when a bound that is set cannot be read (the range is then off). */
export function dateRangeOf(start: string, end: string, zone: string): DateRange | null {
  const range: DateRange = {};
  for (const [text, side] of [
    [start, "start"],
    [end, "end"],
  ] as const) {
    if (!text.trim()) continue;
    const bound = boundToUtc(text, zone);
    if (bound === undefined) return null;
    range[side] = Date.parse(`${bound}Z`);
  }
  return range;
}

export function inDateRange(profile: Profile, range: DateRange): boolean {
  const low = range.start ?? -Infinity;
  const high = range.end ?? Infinity;
  const { times, earliest, latest } = profileTimes(profile);
  for (const ms of times) if (ms >= low && ms <= high) return true;
  if (!hasFileStores(profile)) return false;
  // Records kept in stores are not read here: a store profile stays unless its span misses the range.
  return times.length === 0 || (earliest <= high && latest >= low);
}

/** The days the profiles' times run from and to, in the zone. */
export function profilesDaySpan(profiles: readonly Profile[], zone: string) {
  return daySpan(
    profiles.flatMap((profile) => {
      const { earliest, latest } = profileTimes(profile);
      return [earliest, latest];
    }),
    zone,
  );
}

export interface SidebarFilters {
  search: string;
  /** Profile keys the message search for exactly `search` matched. */
  messageMatches?: ReadonlySet<string>;
  range?: DateRange | null;
  bookmarkedOnly?: boolean;
  hasBookmarks?: (profile: Profile) => boolean;
  /** The profile the work area shows: always listed. */
  shownKey?: string;
}

interface Prepared {
  filters: SidebarFilters;
  typed: string;
  digits: string;
  ranged: boolean;
}

function prepare(filters: SidebarFilters): Prepared {
  const typed = filters.search.trim().toLowerCase();
  const range = filters.range;
  return { filters, typed, digits: typed ? phoneQuery(typed) : "", ranged: Boolean(range && (range.start !== undefined || range.end !== undefined)) };
}

function passes(profile: Profile, { filters, typed, digits, ranged }: Prepared): boolean {
  const key = profileKey(profile);
  if (key === filters.shownKey) return true;
  if (filters.bookmarkedOnly && !filters.hasBookmarks?.(profile)) return false;
  if (ranged && !inDateRange(profile, filters.range!)) return false;
  if (!typed) return true;
  const text = profileSearchText(profile);
  if (text.includes(typed)) return true;
  if (digits && holdsPhone(text, digits)) return true;
  return filters.messageMatches?.has(key) ?? false;
}

export function passesFilters(profile: Profile, filters: SidebarFilters): boolean {
  return passes(profile, prepare(filters));
}

export interface ListedGroup {
  key: string;
  name: string;
  carrier: boolean;
  profiles: Profile[];
}

const groupCollator = new Intl.Collator("en", { sensitivity: "base" });

// A group's profiles in list order, sorted once per list value rather than on every keystroke.
const sortedLists = new WeakMap<readonly Profile[], Profile[]>();

function sortedProfiles(profiles: readonly Profile[]): Profile[] {
  let sorted = sortedLists.get(profiles);
  if (!sorted) {
    sorted = [...profiles].sort(compareProfiles);
    sortedLists.set(profiles, sorted);
  }
  return sorted;
}

/** The groups the sidebar shows, each with its listed profiles in order; carriers first. */
export function listedGroups(caseFile: Pick<CaseFile, "providers">, filters: SidebarFilters): ListedGroup[] {
  const prepared = prepare(filters);
  const groups: ListedGroup[] = [];
  for (const group of caseFile.providers as ProviderGroup[]) {
    const profiles = sortedProfiles(group.profiles).filter((profile) => passes(profile, prepared));
    if (profiles.length === 0) continue;
    groups.push({ key: group.key, name: group.displayName || providerDisplayName(group.key), carrier: SIDEBAR_CARRIERS.includes(group.key), profiles });
  }
  const carriers = groups.filter((g) => g.carrier).sort((a, b) => SIDEBAR_CARRIERS.indexOf(a.key) - SIDEBAR_CARRIERS.indexOf(b.key));
  const others = groups.filter((g) => !g.carrier).sort((a, b) => groupCollator.compare(a.name, b.name));
  return [...carriers, ...others];
}
