// Where a reader's messages come from: a message store through the program's
// commands, or the communications a profile holds in memory (the Meta
// communications of a return without a store, TextNow's messages and calls).
import { parseDateText, wallTimeInZone } from "../model/dateText";
import { MESSAGE_STORE_FIELDS, storeDescriptorCount, storeDescriptorPath } from "../model/recordStores";
import type { Profile } from "../model/types";
import { asRecord, firstValue } from "../model/values";
import { inlineCommunications } from "./inlineCommunications";
import { storeBookmarksOwner } from "./messageBookmarks";
import { messageId } from "./MessageRow";
import type { AnalysisTarget } from "../analysis/SmartAnalysis";
import { NO_FILTER, dayBound, filterMembers, isFiltered, type PageReply, type ReaderFilter, type StoredMessage } from "./readerQuery";
import {
  positionAtTime,
  positionOf,
  readContext,
  readMenusInTurn,
  readMessagesByIds,
  readPage,
  readStoreGroups,
  readThreadMembers,
  type ContextWindow,
  type LabelCount,
  type MessageStoreRef,
  type StoreMenus,
  type ThreadMembers,
} from "./storeCommands";

export interface SourceQuery {
  filter: ReaderFilter;
  reverse: boolean;
  categories: readonly string[];
  targetTokens: readonly string[];
}

export interface MessageSource {
  /** Which messages the reader lists: a list kept for another key is read again. */
  key: string;
  /** What the reader's bookmarks are kept under: the same wherever the store's file is moved. */
  bookmarksOwner: string;
  /** The length known before the first page. */
  knownLength?: number;
  readPage(query: SourceQuery, offset: number, limit: number): Promise<PageReply>;
  /** Hands over the menus as they come: quick ones first where the source has them. */
  menus(take: (menus: StoreMenus) => void): () => void;
  groups(): Promise<{ apps: LabelCount[]; categories: LabelCount[] }>;
  positionOf(query: SourceQuery, id: string): Promise<number | undefined>;
  /** Where the first message at or after a UTC time ("...Z") stands; at or before it, newest first. */
  positionAtTime(query: SourceQuery, sent: string): Promise<number | undefined>;
  context(m: StoredMessage, reverse: boolean): Promise<ContextWindow | undefined>;
  /** The messages of the given ids that the source holds, each with its place in the source. */
  messagesByIds(ids: readonly string[]): Promise<StoredMessage[]>;
  threadMembers?(threadId: string): Promise<ThreadMembers>;
  /** What Smart Analysis reads for the list a query shows. */
  analysisTarget(query: SourceQuery): AnalysisTarget;
}

export function storeSource(store: MessageStoreRef, bookmarksOwner: string): MessageSource {
  const withStore = (query: SourceQuery) => ({ ...query, store });
  return {
    key: store.path,
    bookmarksOwner,
    readPage: (query, offset, limit) => readPage(withStore(query), offset, limit),
    menus: (take) => readMenusInTurn(store.path, take),
    groups: () => readStoreGroups(store.path),
    positionOf: (query, id) => positionOf(withStore(query), id),
    positionAtTime: (query, sent) => positionAtTime(withStore(query), sent),
    context: (m, reverse) => readContext(store, m, reverse),
    messagesByIds: (ids) => readMessagesByIds(store.path, ids),
    threadMembers: (threadId) => readThreadMembers(store.path, threadId),
    analysisTarget: (query) => ({
      kind: "messages",
      path: store.path,
      filter: isFiltered(query.filter) ? filterMembers(query.filter, query.categories, query.targetTokens) : null,
    }),
  };
}

const text = (value: unknown) => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
const lower = (value: unknown) => text(value).toLowerCase();

function categoryOf(m: StoredMessage): string {
  return text(m.category) || text(m.source_section) || (lower(m.artifact_type) === "call" ? "Calls" : "Messages");
}

/** Whether an author is the account's own: one of its tokens is in the author's text. */
function isOwn(m: StoredMessage, tokens: readonly string[]): boolean {
  const direction = lower(m.direction);
  if (direction.includes("out")) return true;
  if (direction.includes("in")) return false;
  const author = lower(m.author);
  return tokens.some((token) => token.trim() !== "" && author.includes(token.trim().toLowerCase()));
}

/** The list an in-memory source shows for a filter, in the reader's order (undated last). */
export function filteredInMemory(all: readonly StoredMessage[], query: SourceQuery): StoredMessage[] {
  const { filter, reverse, targetTokens } = query;
  const search = filter.search.trim().toLowerCase();
  const from = dayBound(filter.fromDate, false);
  const to = dayBound(filter.toDate, true);
  const fromMs = from ? Date.parse(`${from}Z`) : -Infinity;
  const toMs = to ? Date.parse(`${to}Z`) + 999 : Infinity;
  const off = new Set(filter.disabledCategories);
  const kept = all.filter((m) => {
    if (search) {
      const inText = filter.searchIn.includes("messages") && lower(m.body).includes(search);
      const inOther = filter.searchIn.length === 4 && (lower(m.author).includes(search) || lower(m.thread_name).includes(search));
      if (!inText && !inOther) return false;
    }
    if (filter.app && (text(m.app) || text(m.platform)) !== filter.app) return false;
    if (filter.threadId && text(m.thread_id) !== filter.threadId) return false;
    if (filter.author && lower(m.author).trim() !== filter.author.trim().toLowerCase()) return false;
    if (from || to) {
      const ms = parseDateText(text(m.sent));
      if (Number.isNaN(ms) || ms < fromMs || ms > toMs) return false;
    }
    if (filter.direction !== "all" && isOwn(m, targetTokens) !== (filter.direction === "outgoing")) return false;
    if (off.size > 0 && off.has(categoryOf(m))) return false;
    if (filter.hideContentMissing && m.content_missing === true) return false;
    return true;
  });
  const keyed = kept.map((m, i) => ({ m, i, ms: parseDateText(text(m.sent)) }));
  keyed.sort((a, b) => {
    const undated = Number(Number.isNaN(a.ms)) - Number(Number.isNaN(b.ms));
    if (undated !== 0) return undated;
    const order = Number.isNaN(a.ms) ? 0 : a.ms - b.ms;
    return (reverse ? -order : order) || (reverse ? b.i - a.i : a.i - b.i);
  });
  return keyed.map((entry) => entry.m);
}

function counted(values: readonly string[]): LabelCount[] {
  const counts = new Map<string, number>();
  for (const value of values) if (value) counts.set(value, (counts.get(value) ?? 0) + 1);
  return [...counts].map(([label, count]) => ({ label, count })).sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
}

/** The pages and places of a list held in memory, given the list a query shows. */
function listedInMemory(shown: (query: SourceQuery) => Promise<readonly StoredMessage[]>): Pick<MessageSource, "readPage" | "positionOf" | "positionAtTime"> {
  return {
    readPage: async (query, offset, limit) => {
      const list = await shown(query);
      return { offset, total: list.length, messages: list.slice(offset, offset + limit) };
    },
    positionOf: async (query, id) => {
      const at = (await shown(query)).findIndex((m) => messageId(m) === id);
      return at < 0 ? undefined : at;
    },
    positionAtTime: async (query, sent) => {
      const ms = parseDateText(sent);
      if (Number.isNaN(ms)) return undefined;
      const list = await shown(query);
      const at = list.findIndex((m) => {
        const own = parseDateText(text(m.sent));
        return Number.isNaN(own) || (query.reverse ? own <= ms : own >= ms);
      });
      return at < 0 ? Math.max(0, list.length - 1) : at;
    },
  };
}

/** Smart Analysis over messages held in memory. */
function analysedInMemory(list: readonly StoredMessage[]): AnalysisTarget {
  return {
    kind: "texts",
    items: list.map((m) => ({
      id: messageId(m),
      text: ["body", "share_text", "subject", "title", "caption"]
        .map((field) => text(m[field]))
        .filter(Boolean)
        .join("\n"),
      time: text(m.sent),
      who: text(m.author),
      source: text(m.thread_name) || text(m.thread_id),
      thread: text(m.thread_id),
      direction: text(m.direction),
    })),
  };
}

/** A source over messages held in memory; each keeps its place in the list given as its store index. */
export function memorySource(key: string, given: readonly StoredMessage[]): MessageSource {
  const all: StoredMessage[] = given.map((m, i) => ({ ...m, _store_index: i }));
  let last: { query: string; list: StoredMessage[] } | undefined;
  const list = (query: SourceQuery) => {
    const wanted = JSON.stringify(query);
    if (last?.query !== wanted) last = { query: wanted, list: filteredInMemory(all, query) };
    return last.list;
  };
  return {
    key,
    bookmarksOwner: key,
    knownLength: all.length,
    ...listedInMemory(async (query) => list(query)),
    menus: (take) => {
      const threads = new Map<string, { label: string; count: number; participants: Set<string> }>();
      for (const m of all) {
        const id = text(m.thread_id) || "unthreaded";
        const entry = threads.get(id) ?? { label: text(m.thread_name) || id, count: 0, participants: new Set<string>() };
        entry.count++;
        if (text(m.author)) entry.participants.add(text(m.author));
        threads.set(id, entry);
      }
      take({
        threads: [...threads].map(([id, t]) => ({ id, label: t.label, count: t.count, participants: [...t.participants] })).sort((a, b) => b.count - a.count),
        authors: counted(all.map((m) => text(m.author).trim())).map((a) => ({ author: a.label, count: a.count })),
      });
      return () => {};
    },
    groups: async () => ({
      apps: counted(all.map((m) => text(m.app) || text(m.platform))),
      categories: counted(all.map(categoryOf)),
    }),
    context: async (m, reverse) => {
      const thread = list({ filter: { ...NO_FILTER, threadId: text(m.thread_id) }, reverse, categories: [], targetTokens: [] });
      const at = thread.findIndex((x) => x._store_index === m._store_index);
      if (at < 0) return undefined;
      const start = Math.max(0, at - 80);
      return { targetIndex: at - start, messages: thread.slice(start, at + 81) };
    },
    messagesByIds: async (ids) => {
      const wanted = new Set(ids);
      return all.filter((m) => wanted.has(messageId(m)));
    },
    analysisTarget: (query) => analysedInMemory(list(query)),
  };
}

/**
 * The source narrowed to the messages of the given ids (the bookmarked ones,
 * while the case shows bookmarked evidence only). They are read once and
 * listed, filtered and placed in memory; the menus, the context around a
 * message and the thread members stay those of the whole source.
 */
export function narrowedSource(source: MessageSource, ids: readonly string[]): MessageSource {
  let held: StoredMessage[] = [];
  let reading: Promise<StoredMessage[]> | undefined;
  const read = () =>
    (reading ??= source.messagesByIds(ids).then(
      (found) => (held = found),
      (error: unknown) => {
        // A failed read is tried again with the next page.
        reading = undefined;
        throw error;
      },
    ));
  return {
    ...source,
    knownLength: undefined,
    ...listedInMemory(async (query) => filteredInMemory(await read(), query)),
    analysisTarget: (query) => analysedInMemory(filteredInMemory(held, query)),
  };
}

/** The profile's message store as the reader reads it, with the member of the profile that names it. */
export function messageStoreOf(profile: Profile): (MessageStoreRef & { field: string }) | undefined {
  const field = MESSAGE_STORE_FIELDS.find((k) => storeDescriptorPath(profile.raw, k) !== undefined);
  if (!field) return undefined;
  const descriptor = asRecord(profile.raw[field]);
  return {
    field,
    path: storeDescriptorPath(profile.raw, field)!,
    metadataPath: firstValue(descriptor.metadata_path) ?? "",
    total: storeDescriptorCount(profile.raw, field) ?? 0,
  };
}

/** What the reader lists for a profile: its store, read through the program, else the communications it holds. */
export function profileMessageSource(profile: Profile): MessageSource {
  const store = messageStoreOf(profile);
  return store ? storeSource(store, storeBookmarksOwner(profile, store.field)) : memorySource(`${profile.provider}:${profile.id}`, inlineCommunications(profile));
}

/** Where the reader's date fields start: the days (UTC, as From and To filter) and the times in the zone of its messages. */
export interface MessageSpan {
  fromDay: string;
  toDay: string;
  /** "YYYY-MM-DDTHH:MM:SS" in the reader's zone, as Go to Time takes it. */
  fromTime: string;
  toTime: string;
}

const pad = (n: number) => String(n).padStart(2, "0");

function localInput(ms: number, zone: string): string {
  const wall = wallTimeInZone(ms, zone) ?? wallTimeInZone(ms, "UTC")!;
  return `${wall.year}-${pad(wall.month)}-${pad(wall.day)}T${pad(wall.hour)}:${pad(wall.minute)}:${pad(wall.second)}`;
}

/**
 * The first and last dated messages of a view (undated ones come last in
 * either order), so that a date field opens on the records' own months
 * rather than on today. Undefined when no message carries a date.
 */
export async function readMessageSpan(source: MessageSource, query: SourceQuery, zone: string): Promise<MessageSpan | undefined> {
  const sentAt = async (reverse: boolean) => {
    const [first] = (await source.readPage({ ...query, reverse }, 0, 1)).messages;
    return first ? parseDateText(first.sent) : NaN;
  };
  const [oldest, newest] = await Promise.all([sentAt(false), sentAt(true)]);
  if (Number.isNaN(oldest) || Number.isNaN(newest)) return undefined;
  const [from, to] = oldest <= newest ? [oldest, newest] : [newest, oldest];
  const day = (ms: number) => new Date(ms).toISOString().slice(0, 10);
  return { fromDay: day(from), toDay: day(to), fromTime: localInput(from, zone), toTime: localInput(to, zone) };
}
