// The message store commands the reader asks, with their replies read.
import { invokeJson } from "../shell";
import { boundInstant } from "../tables/dateBounds";
import { threadLabel } from "../model/threadNames";
import { filterMembers, isFiltered, readPageReply, type PageReply, type ReaderFilter, type StoredMessage } from "./readerQuery";

export interface MessageStoreRef {
  path: string;
  metadataPath: string;
  /** The store's message count from the parse result. */
  total: number;
}

export interface ThreadOption {
  id: string;
  label: string;
  count: number;
  participants: string[];
  memberCount?: number;
}

export interface AuthorOption {
  author: string;
  count: number;
}

export interface StoreMenus {
  threads: ThreadOption[];
  authors: AuthorOption[];
}

export interface StoreQuery {
  store: MessageStoreRef;
  filter: ReaderFilter;
  reverse: boolean;
  categories: readonly string[];
  targetTokens: readonly string[];
}

const record = (value: unknown): Record<string, unknown> => (value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {});

function failed(reply: Record<string, unknown>, fallback: string): never {
  throw new Error(typeof reply.error === "string" ? reply.error : fallback);
}

export async function readPage(query: StoreQuery, offset: number, limit: number): Promise<PageReply> {
  const { store, filter, reverse, categories, targetTokens } = query;
  const reply = await invokeJson("read_message_store_page", {
    path: store.path,
    metadataPath: store.metadataPath || null,
    offset,
    limit,
    reverse,
    total: store.total,
    ...filterMembers(filter, categories, targetTokens),
  });
  return readPageReply(reply);
}

function readMenus(value: unknown): StoreMenus {
  const reply = record(value);
  if (reply.ok !== true) failed(reply, "The store's menus could not be read.");
  const threads = (Array.isArray(reply.threads) ? reply.threads : []).map((t) => {
    const entry = record(t);
    const id = String(entry.id ?? "");
    const participants = Array.isArray(entry.participants) ? entry.participants.map(String) : [];
    const memberCount = typeof entry.member_count === "number" ? entry.member_count : undefined;
    const option: ThreadOption = {
      id,
      label: threadLabel(id, String(entry.label ?? "").trim(), participants, memberCount),
      count: Number(entry.count ?? 0),
      participants,
    };
    if (memberCount !== undefined) option.memberCount = memberCount;
    return option;
  });
  const authors = (Array.isArray(reply.authors) ? reply.authors : []).map((a) => {
    const entry = record(a);
    return { author: String(entry.author ?? ""), count: Number(entry.count ?? 0) };
  });
  return { threads, authors };
}

/** The quick menus, then the full ones; a full answer replaces the quick one and a late quick one is ignored. */
export function readMenusInTurn(path: string, take: (menus: StoreMenus, full: boolean) => void): () => void {
  let full = false;
  let stopped = false;
  invokeJson("read_message_store_filter_list", { path }).then(
    (reply) => {
      if (!stopped && !full) take(readMenus(reply), false);
    },
    () => {},
  );
  invokeJson("read_message_store_filter_options", { path }).then(
    (reply) => {
      if (stopped) return;
      full = true;
      take(readMenus(reply), true);
    },
    () => {},
  );
  return () => {
    stopped = true;
  };
}

export interface LabelCount {
  label: string;
  count: number;
}

/** The store's apps and categories over the whole store (a count without bounds). */
export async function readStoreGroups(path: string): Promise<{ apps: LabelCount[]; categories: LabelCount[] }> {
  const reply = record(await invokeJson("count_message_store_in_range", { path, fromDate: "", toDate: "" }));
  if (reply.ok !== true) failed(reply, "The store could not be counted.");
  const groups = (value: unknown) =>
    (Array.isArray(value) ? value : [])
      .map((entry) => ({ label: String(record(entry).label ?? "").trim(), count: Number(record(entry).count ?? 0) }))
      .filter((entry) => entry.label !== "");
  return { apps: groups(reply.apps), categories: groups(reply.categories) };
}

/** Where a message stands in the list as filtered; undefined when it is not in it. */
export async function positionOf(query: StoreQuery, id: string): Promise<number | undefined> {
  const { store, filter, reverse, categories, targetTokens } = query;
  if (!isFiltered(filter)) {
    const reply = record(await invokeJson("read_message_store_position_by_id", { path: store.path, id, reverse }));
    return reply.ok === true && typeof reply.index === "number" ? reply.index : undefined;
  }
  const reply = record(
    await invokeJson("read_message_store_list_position", {
      path: store.path,
      filter: filterMembers(filter, categories, targetTokens),
      reverse,
      ids: [id],
    }),
  );
  if (reply.ok !== true) failed(reply, "The message could not be placed in the list.");
  return reply.id !== null && typeof reply.index === "number" ? reply.index : undefined;
}

/**
 * Why a jump to a time cannot be made under these filters, in words for the
 * control's tooltip; undefined when it can. A jump honours the app, thread,
 * author and missing-content filters alone.
 */
export function timeJumpBlocked(filter: ReaderFilter): string | undefined {
  const clear = (what: string, them: string) => `Go to Time is off while ${what}: clear ${them} to jump to a time.`;
  if (filter.search.trim()) return clear("a text search is active", "the search");
  if (filter.fromDate.trim() || filter.toDate.trim()) return clear("the From or To date is set", "the dates");
  if (filter.direction !== "all") return clear("the Direction filter is set", "it");
  if (filter.disabledCategories.length > 0) return clear("categories are turned off", "the category filter");
  return undefined;
}

/**
 * A time typed in the case's zone ('YYYY-MM-DDTHH:MM', seconds optional) as
 * the UTC RFC 3339 text ("...Z") that the position commands key; undefined
 * for any other text. The store's key refuses a time without a zone.
 */
export function timeJumpSent(local: string, zone: string): string | undefined {
  const ms = boundInstant(local, zone);
  return Number.isNaN(ms) ? undefined : new Date(ms).toISOString().replace(/\.000Z$/, "Z");
}

/** Where the first message at or after a time stands (at or before it, newest first). */
export async function positionAtTime(query: StoreQuery, sent: string): Promise<number | undefined> {
  const { store, filter, reverse } = query;
  const narrowed = isFiltered(filter);
  const reply = record(
    narrowed
      ? await invokeJson("read_message_store_filtered_position_by_timestamp", {
          path: store.path,
          sent,
          reverse,
          app: filter.app.trim(),
          threadId: filter.threadId.trim(),
          author: filter.author.trim(),
          hideContentMissing: filter.hideContentMissing,
        })
      : await invokeJson("read_message_store_position_by_timestamp", { path: store.path, sent, reverse }),
  );
  return reply.ok === true && typeof reply.index === "number" ? reply.index : undefined;
}

export interface ContextWindow {
  targetIndex: number;
  messages: StoredMessage[];
}

/** The messages around one message in its thread; undefined when the store does not find it. */
export async function readContext(store: MessageStoreRef, m: StoredMessage, reverse: boolean): Promise<ContextWindow | undefined> {
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  const args: Record<string, unknown> = {
    path: store.path,
    id: text(m.id) || text(m.message_id),
    sent: text(m.sent),
    author: text(m.author),
    body: text(m.body),
    threadId: text(m.thread_id),
    before: 80,
    after: 80,
    reverse,
  };
  if (typeof m._store_index === "number") args.storeIndex = m._store_index;
  const reply = record(await invokeJson("read_message_store_context_by_id", args));
  if (reply.ok !== true || typeof reply.targetIndex !== "number" || !Array.isArray(reply.messages)) return undefined;
  return { targetIndex: reply.targetIndex, messages: reply.messages.map(record) };
}

/** The messages of the given ids that the store holds, in its row order. */
export async function readMessagesByIds(path: string, ids: readonly string[]): Promise<StoredMessage[]> {
  const reply = record(await invokeJson("read_message_store_messages_by_ids", { path, ids: [...ids] }));
  if (reply.ok !== true) failed(reply, "The bookmarked messages could not be read.");
  return (Array.isArray(reply.messages) ? reply.messages : []).filter((m): m is StoredMessage => !!m && typeof m === "object" && !Array.isArray(m));
}

export interface ThreadMembers {
  memberCount: number;
  members: string[];
}

export async function readThreadMembers(path: string, threadId: string): Promise<ThreadMembers> {
  const reply = record(await invokeJson("read_message_store_thread_members", { path, threadId }));
  if (reply.ok !== true) failed(reply, "The thread's members could not be read.");
  const members = (Array.isArray(reply.members) ? reply.members : []).map((member) =>
    typeof member === "string" ? member : String(record(member).label ?? record(member).name ?? ""),
  );
  return { memberCount: Number(reply.member_count ?? members.length), members: members.filter(Boolean) };
}
