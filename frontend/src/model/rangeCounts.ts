// How many records of each section of a profile fall in the workspace's date
// range. Inline records are counted here; stores are counted by the program's
// commands, once per store, total and range, into one cache shared by the
// sidebar's index and every profile page.

import { invokeJson } from "../shell";
import { profileIpRows } from "./profile/lyftAccount";
import { PHONE_RECORD_SECTION_KEYS, extraRows, recordStoreRef, storeDescriptorCount, storeDescriptorPath, storePathKey, storeSet } from "./recordStores";
import { emailRecordCounts, messageStoreKey } from "./sections";
import { textNowTally } from "./profile/textNowCommunications";
import { replyFailure } from "./storeReading";
import type { Profile, RawData, SectionLink } from "./types";
import { asRecord, asRecords, firstValue, isRecord } from "./values";

/** Local 'YYYY-MM-DDTHH:MM:SS' bounds; either may be empty, and both empty is no range. */
export interface RangeBounds {
  from: string;
  to: string;
}

export interface CountGroup {
  label: string;
  count: number;
}

export interface MessageRangeCount {
  total: number;
  apps: CountGroup[] | null;
  categories: CountGroup[] | null;
}

export type CountEntry = { status: "pending" } | { status: "done"; value: number | MessageRangeCount } | { status: "failed" };

export type StoreKind = "messages" | "emails" | "media" | "ip" | "records";

export interface StoreCountJob {
  kind: StoreKind;
  path: string;
  total: number;
  indexPath: string;
  cacheKey: string;
  /** For "records": the phone record group the file belongs to. */
  group?: string;
}

export interface RangeResult {
  ranged: boolean;
  counts: Record<string, number>;
  apps: CountGroup[] | null;
  categories: CountGroup[] | null;
  pending: boolean;
  pendingKeys: string[];
  failedKeys: string[];
}

export const NO_RANGE_RESULT: RangeResult = {
  ranged: false,
  counts: {},
  apps: null,
  categories: null,
  pending: false,
  pendingKeys: [],
  failedKeys: [],
};

export const COUNT_FAILED = "The store could not be counted.";
export const CACHE_LIMIT = 500;

export const isRanged = (range: RangeBounds) => Boolean(range.from.trim() || range.to.trim());

/**
 * The counts of every profile, keyed by store, total and range. The newest
 * entries sit at the end of the map; pending ones are never evicted.
 */
export class RangeCountCache {
  private readonly entries = new Map<string, CountEntry>();
  private readonly listeners = new Set<() => void>();
  version = 0;

  constructor(private readonly limit = CACHE_LIMIT) {}

  get size(): number {
    return this.entries.size;
  }

  peek(key: string): CountEntry | undefined {
    return this.entries.get(key);
  }

  /** The entry of a key, moved to the newest end. */
  touch(key: string): CountEntry | undefined {
    const entry = this.entries.get(key);
    if (entry) {
      this.entries.delete(key);
      this.entries.set(key, entry);
    }
    return entry;
  }

  set(key: string, entry: CountEntry): void {
    this.entries.delete(key);
    this.entries.set(key, entry);
    for (const [held, value] of this.entries) {
      if (this.entries.size <= this.limit) break;
      if (value.status !== "pending") this.entries.delete(held);
    }
  }

  private telling = false;

  /** Raises the version and tells every subscriber; answers that land together are told once. */
  changed(): void {
    this.version += 1;
    if (this.telling) return;
    this.telling = true;
    queueMicrotask(() => {
      this.telling = false;
      for (const listener of [...this.listeners]) listener();
    });
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  clear(): void {
    this.entries.clear();
    this.changed();
  }
}

export const rangeCountCache = new RangeCountCache();

// --- in-memory counts -------------------------------------------------------

const boundMs = (text: string) => (text.trim() ? Date.parse(`${text.trim()}Z`) : Number.NaN);

/** Whether a time value lies within the bounds, read as UTC instants with the end inclusive to its last millisecond. */
export function inRangeTest(range: RangeBounds): (value: unknown) => boolean {
  const low = boundMs(range.from);
  const highBound = boundMs(range.to);
  const high = Number.isNaN(highBound) ? Infinity : highBound + 999;
  const lowest = Number.isNaN(low) ? -Infinity : low;
  return (value) => {
    if (typeof value !== "string" && typeof value !== "number") return false;
    const text = String(value).trim();
    if (!text || /zone unresolved/i.test(text)) return false;
    const ms = typeof value === "number" ? value : Date.parse(text.replace(/\s*UTC$/i, "Z"));
    return Number.isFinite(ms) && ms >= lowest && ms <= high;
  };
}

const PICTURE_EXTENSIONS = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif"]);
const VIDEO_EXTENSIONS = new Set(["mp4", "mov", "webm", "m4v", "avi", "3gp"]);
export const INLINE_MEDIA_KEYS = ["media_index", "discord_media", "meta_media_index"];

function isPictureOrVideo(item: RawData): boolean {
  const mime = firstValue(item.mime ?? item.mime_type ?? item.content_type)?.toLowerCase();
  if (mime) return mime.startsWith("image/") || mime.startsWith("video/");
  for (const key of ["extension", "file_name", "path", "archive_member", "url"]) {
    const text = firstValue(item[key]);
    if (!text || !text.includes(".")) continue;
    const extension = text.slice(text.lastIndexOf(".") + 1).toLowerCase();
    return PICTURE_EXTENSIONS.has(extension) || VIDEO_EXTENSIONS.has(extension);
  }
  return false;
}

function firstPresent(row: RawData, keys: readonly string[]): unknown {
  for (const key of keys) if (row[key] !== undefined && row[key] !== null && row[key] !== "") return row[key];
  return undefined;
}

const inlineRows = (raw: RawData, key: string) => asRecords(raw[key]);

/** Whether an address-book contact is in the range: undated ones always are, dated ones by their modified or created time. */
export function contactInRangeTest(range: RangeBounds): (row: RawData) => boolean {
  const inRange = inRangeTest(range);
  return (row) => {
    const dated = [row.modified, row.created].filter((value) => value !== undefined && value !== null && value !== "");
    return dated.length === 0 || dated.some(inRange);
  };
}

/** The counts of the sections kept in memory, for a range that is set. */
export function inMemoryCounts(profile: Profile, range: RangeBounds): Record<string, number> {
  const inRange = inRangeTest(range);
  const raw = profile.raw;
  const counts: Record<string, number> = {};
  const count = (rows: readonly RawData[], test: (row: RawData) => boolean) => rows.filter(test).length;

  counts.locations = profile.locationRecords.filter((record) => inRange(record.dateTime)).length;
  counts["address-book"] = [...inlineRows(raw, "mobile_address_book"), ...inlineRows(raw, "google_contacts")].filter(contactInRangeTest(range)).length;
  if (!profile.emailEvidenceStore) {
    counts.emails = profile.emailEvidence.filter((record) => emailRecordCounts(record) && (inRange(record.dateUtc) || inRange(record.dateRaw))).length;
  }
  if (profile.provider === "textnow") {
    const tally = textNowTally(profile, inRange);
    counts.communications = tally.messages + tally.calls;
  } else if (storeDescriptorPath(raw, messageStoreKey(profile.provider)) === undefined) {
    counts.communications = count(inlineRows(raw, "meta_communications"), (row) => inRange(row.sent));
  }
  if (storeDescriptorPath(raw, "ip_log_store") === undefined) {
    counts["ip-activity"] = profileIpRows(profile).filter((row) => inRange(row.dateTime) || inRange(row.firstSeen) || inRange(row.lastSeen)).length;
  }
  if (storeDescriptorPath(raw, "media_store") === undefined) {
    const items = INLINE_MEDIA_KEYS.flatMap((key) => inlineRows(raw, key));
    counts.media = count(items, (item) => isPictureOrVideo(item) && inRange(firstPresent(item, ["date_taken", "sent", "activity_date", "date_modified"])));
  }
  if (profile.provider === "mobile_device") {
    let sum = 0;
    let anyStore = false;
    for (const key of PHONE_RECORD_SECTION_KEYS) {
      if (recordStoreRef(raw, key)) {
        anyStore = true;
        continue;
      }
      const rows = inlineRows(raw, key);
      if (rows.length === 0) continue;
      counts[`device-records:${key}`] = count(rows, (row) => inRange(row.time));
      sum += counts[`device-records:${key}`];
    }
    if (!anyStore) counts["device-records"] = sum;
  }
  return counts;
}

// --- store count jobs --------------------------------------------------------

const countOf = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

export function cacheKeyOf(kind: StoreKind, path: string, total: number, range: RangeBounds): string {
  return `${kind}|${storePathKey(path)}|${total}|${range.from}|${range.to}`;
}

/** The stores of a profile to be counted in a range. */
export function storeCountJobs(profile: Profile, range: RangeBounds): StoreCountJob[] {
  if (!isRanged(range)) return [];
  const raw = profile.raw;
  const jobs: StoreCountJob[] = [];
  const add = (kind: StoreKind, path: string | undefined, total: number, indexPath = "", group?: string) => {
    if (!path) return;
    const job: StoreCountJob = { kind, path, total, indexPath, cacheKey: cacheKeyOf(kind, path, total, range) };
    if (group) job.group = group;
    jobs.push(job);
  };
  if (profile.provider !== "textnow") {
    const key = messageStoreKey(profile.provider);
    const descriptor = asRecord(raw[key]);
    add("messages", storeDescriptorPath(raw, key), storeDescriptorCount(raw, key) ?? 0, firstValue(descriptor.metadata_path) ?? "");
  }
  if (profile.emailEvidenceStore) add("emails", profile.emailEvidenceStore.path, countOf(profile.emailEvidenceStore.count));
  add("media", storeDescriptorPath(raw, "media_store"), storeDescriptorCount(raw, "media_store") ?? 0);
  add("ip", storeDescriptorPath(raw, "ip_log_store"), storeDescriptorCount(raw, "ip_log_store") || profile.ipAddresses.length);
  if (profile.provider === "mobile_device") {
    const seen = new Set<string>();
    for (const group of PHONE_RECORD_SECTION_KEYS) {
      const descriptor = recordStoreRef(raw, group);
      if (!descriptor) continue;
      for (const store of storeSet(descriptor)) {
        const pathKey = storePathKey(store.path);
        if (!pathKey || seen.has(pathKey)) continue;
        seen.add(pathKey);
        add("records", store.path, countOf(store.count), "", group);
      }
    }
  }
  return jobs;
}

// --- counting ----------------------------------------------------------------

const finite = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

function groupsOf(value: unknown): CountGroup[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter(isRecord).map((group) => ({ label: String(group.label ?? ""), count: finite(group.count) ?? 0 }));
}

/** A store reply's total, or a rejection when the reply says the store could not be read. */
async function replyTotal(command: string, args: Record<string, unknown>): Promise<number> {
  const reply = asRecord(await invokeJson(command, args));
  const total = finite(reply.total);
  if (replyFailure(reply, COUNT_FAILED) || total === undefined) throw new Error(COUNT_FAILED);
  return total;
}

const localBound = (text: string) => (text.trim() ? text.trim() : null);
/** An e-mail store bound: the local text read as UTC ("Z" appended), empty when not set. */
export const emailBound = (text: string) => (text.trim() ? `${text.trim()}Z` : "");

async function countMessages(job: StoreCountJob, range: RangeBounds): Promise<MessageRangeCount> {
  try {
    const reply = asRecord(await invokeJson("count_message_store_in_range", { path: job.path, fromDate: range.from, toDate: range.to }));
    const total = finite(reply.total);
    if (replyFailure(reply, COUNT_FAILED) || total === undefined) throw new Error(COUNT_FAILED);
    return { total, apps: groupsOf(reply.apps), categories: groupsOf(reply.categories) };
  } catch {
    // Stores the range count does not keep (JSON lines) are counted through their matching ids.
    const total = await replyTotal("read_message_store_matching_ids", {
      path: job.path,
      metadataPath: job.indexPath,
      limit: 0,
      search: "",
      threadId: "",
      author: "",
      fromDate: range.from,
      toDate: range.to,
      directionFilter: "all",
      excludedSections: [],
      includedCategories: [],
      targetTokens: [],
    });
    return { total, apps: null, categories: null };
  }
}

function countOne(job: StoreCountJob, range: RangeBounds): Promise<number | MessageRangeCount> {
  switch (job.kind) {
    case "messages":
      return countMessages(job, range);
    case "emails":
      return replyTotal("read_email_store_page", {
        path: job.path,
        offset: 0,
        limit: 1,
        reverse: true,
        search: "",
        fromDate: emailBound(range.from),
        toDate: emailBound(range.to),
      });
    case "media":
      return replyTotal("read_media_store_page", {
        path: job.path,
        offset: 0,
        limit: 1,
        search: "",
        kind: "all",
        fromDate: localBound(range.from),
        toDate: localBound(range.to),
      });
    case "ip":
      return replyTotal("read_ip_log_store_page", {
        path: job.path,
        offset: 0,
        limit: 1,
        search: null,
        fromDate: localBound(range.from),
        toDate: localBound(range.to),
        sortDirection: "asc",
      });
    case "records":
      throw new Error("Record stores are counted together.");
  }
}

/** Every record store in one call; each path takes the answer at its position, else the one naming it. */
async function countRecordStores(jobs: readonly StoreCountJob[], range: RangeBounds, cache: RangeCountCache): Promise<void> {
  let answers: RawData[] = [];
  try {
    const reply = await invokeJson("count_record_stores_in_range", { paths: jobs.map((job) => job.path), fromDate: range.from, toDate: range.to });
    answers = asRecords(reply);
  } catch {
    // Every store of the call is then failed.
  }
  jobs.forEach((job, index) => {
    const key = storePathKey(job.path);
    const answer = storePathKey(answers[index]?.path) === key ? answers[index] : answers.find((entry) => storePathKey(entry.path) === key);
    const inRange = finite(answer?.in_range);
    cache.set(job.cacheKey, answer && inRange !== undefined && !answer.error ? { status: "done", value: inRange } : { status: "failed" });
  });
  cache.changed();
}

/**
 * Takes the cached answers (moving them to the newest end) and starts a count
 * for every other job. Returns how many counts were started.
 */
export function startStoreCounts(jobs: readonly StoreCountJob[], range: RangeBounds, cache: RangeCountCache = rangeCountCache): number {
  const missing: StoreCountJob[] = [];
  const entered = new Set<string>();
  for (const job of jobs) {
    if (cache.touch(job.cacheKey) || entered.has(job.cacheKey)) continue;
    entered.add(job.cacheKey);
    cache.set(job.cacheKey, { status: "pending" });
    missing.push(job);
  }
  if (missing.length === 0) return 0;
  const records = missing.filter((job) => job.kind === "records");
  if (records.length > 0) void countRecordStores(records, range, cache);
  for (const job of missing) {
    if (job.kind === "records") continue;
    countOne(job, range)
      .then(
        (value) => cache.set(job.cacheKey, { status: "done", value }),
        () => cache.set(job.cacheKey, { status: "failed" }),
      )
      .finally(() => cache.changed());
  }
  return missing.length;
}

// --- assembly ----------------------------------------------------------------

const SECTION_OF: Record<Exclude<StoreKind, "records">, string> = {
  messages: "communications",
  emails: "emails",
  media: "media",
  ip: "ip-activity",
};

const positive = (groups: CountGroup[] | null) => (groups ? groups.filter((group) => group.count > 0) : null);

/** The profile's counts in the range from the in-memory counts and the cache, without starting anything. */
export function assembleRangeResult(profile: Profile, range: RangeBounds, jobs: readonly StoreCountJob[], cache: RangeCountCache = rangeCountCache): RangeResult {
  if (!isRanged(range)) return NO_RANGE_RESULT;
  const counts = inMemoryCounts(profile, range);
  const result: RangeResult = { ranged: true, counts, apps: null, categories: null, pending: false, pendingKeys: [], failedKeys: [] };
  const pend = (key: string) => {
    result.pending = true;
    if (!result.pendingKeys.includes(key)) result.pendingKeys.push(key);
  };
  const fail = (key: string) => {
    if (!result.failedKeys.includes(key)) result.failedKeys.push(key);
  };

  for (const job of jobs) {
    if (job.kind === "records") continue;
    const section = SECTION_OF[job.kind];
    const entry = cache.peek(job.cacheKey);
    if (!entry || entry.status === "pending") pend(section);
    else if (entry.status === "failed") {
      fail(section);
      counts[section] = job.total;
    } else if (typeof entry.value === "number") counts[section] = entry.value;
    else {
      counts[section] = entry.value.total;
      result.apps = positive(entry.value.apps);
      result.categories = positive(entry.value.categories);
    }
  }

  const groups = new Map<string, StoreCountJob[]>();
  for (const job of jobs) if (job.kind === "records" && job.group) groups.set(job.group, [...(groups.get(job.group) ?? []), job]);
  if (groups.size > 0) {
    let devicePending = false;
    for (const [group, files] of groups) {
      const key = `device-records:${group}`;
      let sum = 0;
      let groupPending = false;
      for (const file of files) {
        const entry = cache.peek(file.cacheKey);
        if (!entry || entry.status === "pending") groupPending = true;
        else if (entry.status === "failed") {
          sum += file.total;
          fail(key);
        } else sum += typeof entry.value === "number" ? entry.value : entry.value.total;
      }
      const descriptor = recordStoreRef(profile.raw, group);
      const inRange = inRangeTest(range);
      if (descriptor) sum += asRecords(extraRows(descriptor)).filter((row) => inRange(row.time)).length;
      if (groupPending) {
        devicePending = true;
        pend(key);
      } else counts[key] = sum;
    }
    if (devicePending) pend("device-records");
    else counts["device-records"] = PHONE_RECORD_SECTION_KEYS.reduce((total, group) => total + (counts[`device-records:${group}`] ?? 0), 0);
  }
  return result;
}

/** Counts a profile in a range: the result as it stands, with the missing store counts started. */
export function countProfileInRange(profile: Profile, range: RangeBounds, cache: RangeCountCache = rangeCountCache): RangeResult {
  const jobs = storeCountJobs(profile, range);
  startStoreCounts(jobs, range, cache);
  return assembleRangeResult(profile, range, jobs, cache);
}

export interface AdjustedSection extends SectionLink {
  pending?: boolean;
  fullCount?: number;
}

/** A section list narrowed to the range: pending keys marked, uncounted keys kept, empty ones dropped. */
export function adjustSections(list: readonly SectionLink[], result: RangeResult): AdjustedSection[] {
  if (!result.ranged) return [...list];
  const adjusted: AdjustedSection[] = [];
  for (const entry of list) {
    if (result.pendingKeys.includes(entry.key)) adjusted.push({ ...entry, pending: true, fullCount: entry.count });
    else if (!(entry.key in result.counts)) adjusted.push(entry);
    else if (result.counts[entry.key] > 0) adjusted.push({ ...entry, count: result.counts[entry.key], fullCount: entry.count });
  }
  return adjusted;
}

// --- apps of the communications section ---------------------------------------

/** The apps of a profile's message store, merged by label without case. */
export function storeApps(profile: Profile): CountGroup[] {
  return mergeApps(profile, groupsOf(asRecord(profile.raw[messageStoreKey(profile.provider)]).apps) ?? []);
}

function mergeApps(profile: Profile, groups: readonly CountGroup[]): CountGroup[] {
  const merged = new Map<string, CountGroup>();
  for (const group of groups) {
    let label = group.label.trim();
    if (!label) continue;
    if (profile.provider === "apple" && ["messages", "apple messages"].includes(label.toLowerCase())) label = "Apple Messages";
    const key = label.toLowerCase();
    const held = merged.get(key);
    if (held) held.count += group.count;
    else merged.set(key, { label, count: group.count });
  }
  return [...merged.values()];
}

/** The apps listed under the communications section: ranged ones when known, else the store's own; a lone app equal to the total is dropped. */
export function communicationApps(profile: Profile, result: RangeResult, total: number | undefined): CountGroup[] {
  const ranged = result.ranged && result.apps && !result.pendingKeys.includes("communications");
  const apps = ranged ? mergeApps(profile, result.apps ?? []).filter((app) => app.count > 0) : storeApps(profile);
  if (apps.length === 1 && (total === undefined || total === apps[0].count)) return [];
  return apps;
}

/** The id of an app's view on the profile page. */
export const appViewId = (label: string) => `app:${encodeURIComponent(label)}`;
