// What the message reader asks a message store: its filter as the page,
// position and list-position commands take it, the page size, and how a page
// reply sets the length of the list.
import { readSetting, writeSetting } from "../storage/settings";

/** Where a search looks, in the program's fixed order. */
export const SEARCH_SCOPES = [
  { key: "messages", label: "Messages" },
  { key: "shared", label: "Shared posts" },
  { key: "likes", label: "Likes" },
  { key: "activity", label: "Activity" },
] as const;
export type SearchScope = (typeof SEARCH_SCOPES)[number]["key"];

export const SEARCH_IN_KEY = "zarvo.message-search-in.v1";

export type Direction = "all" | "incoming" | "outgoing";

/** The reader's own filter, as its controls hold it. */
export interface ReaderFilter {
  search: string;
  searchIn: SearchScope[];
  app: string;
  threadId: string;
  author: string;
  /** Calendar days 'YYYY-MM-DD' (the whole day is included), local times 'YYYY-MM-DDTHH:MM:SS', or empty. */
  fromDate: string;
  toDate: string;
  direction: Direction;
  /** The category labels switched off; the store's labels come from its menus. */
  disabledCategories: string[];
  hideContentMissing: boolean;
}

export const NO_FILTER: ReaderFilter = {
  search: "",
  searchIn: SEARCH_SCOPES.map((s) => s.key),
  app: "",
  threadId: "",
  author: "",
  fromDate: "",
  toDate: "",
  direction: "all",
  disabledCategories: [],
  hideContentMissing: false,
};

/** The scopes kept on this computer; all four when none were saved or the entry does not read. */
export function savedSearchScopes(): SearchScope[] {
  try {
    const value: unknown = JSON.parse(readSetting(SEARCH_IN_KEY) ?? "null");
    if (Array.isArray(value)) return SEARCH_SCOPES.map((s) => s.key).filter((key) => value.includes(key));
  } catch {
    // An unreadable entry is the default.
  }
  return SEARCH_SCOPES.map((s) => s.key);
}

export function saveSearchScopes(scopes: readonly SearchScope[]): void {
  writeSetting(SEARCH_IN_KEY, JSON.stringify(SEARCH_SCOPES.map((s) => s.key).filter((key) => scopes.includes(key))));
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;
const DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$/;

/** A chosen day as a bound (the start of the day, or the end of it); a full time as it stands. */
export function dayBound(day: string, end: boolean): string | null {
  const text = day.trim();
  if (DATE_TIME.test(text)) return text;
  if (!DATE.test(text)) return null;
  return `${text}T${end ? "23:59:59" : "00:00:00"}`;
}

const orNull = (text: string) => (text.trim() ? text.trim() : null);

/**
 * The twelve members of the list filter, in their fixed order, as the page
 * and list-position commands take them. Categories: an empty list when all
 * are on, the ones left on otherwise, ["__none__"] when none is.
 */
export function filterMembers(filter: ReaderFilter, categories: readonly string[], targetTokens: readonly string[]) {
  const search = orNull(filter.search);
  const off = new Set(filter.disabledCategories);
  const kept = categories.filter((label) => !off.has(label));
  const includedCategories = off.size === 0 || kept.length === categories.length ? [] : kept.length === 0 ? ["__none__"] : kept;
  const members: Record<string, unknown> = {
    search,
    app: orNull(filter.app),
    threadId: orNull(filter.threadId),
    author: orNull(filter.author),
    fromDate: dayBound(filter.fromDate, false),
    toDate: dayBound(filter.toDate, true),
    directionFilter: filter.direction,
    excludedSections: [],
    includedCategories,
    targetTokens: [...targetTokens],
    hideContentMissing: filter.hideContentMissing,
  };
  if (search) members.searchIn = [...filter.searchIn];
  return members;
}

/** Whether the filter narrows the list at all (the page size follows it). */
export function isFiltered(filter: ReaderFilter): boolean {
  return (
    filter.search.trim() !== "" ||
    filter.app.trim() !== "" ||
    filter.threadId.trim() !== "" ||
    filter.author.trim() !== "" ||
    dayBound(filter.fromDate, false) !== null ||
    dayBound(filter.toDate, true) !== null ||
    filter.direction !== "all" ||
    filter.disabledCategories.length > 0 ||
    filter.hideContentMissing
  );
}

/**
 * The filters that narrow the list beyond what the view is pinned to, each as
 * a short text, so a folded filter panel can still say what the list leaves out.
 */
export function activeFilters(filter: ReaderFilter, pinned: { app: string; threadId: string }, labels: { thread?: string } = {}): string[] {
  const active: string[] = [];
  const search = filter.search.trim();
  if (search) active.push(`Search "${search}"`);
  if (filter.app.trim() && filter.app !== pinned.app) active.push(`App ${filter.app.trim()}`);
  if (filter.threadId.trim() && filter.threadId !== pinned.threadId) active.push(`Thread ${labels.thread ?? filter.threadId.trim()}`);
  if (filter.author.trim()) active.push(`Author ${filter.author.trim()}`);
  if (dayBound(filter.fromDate, false)) active.push(`From ${filter.fromDate.trim().replace("T", " ")}`);
  if (dayBound(filter.toDate, true)) active.push(`To ${filter.toDate.trim().replace("T", " ")}`);
  if (filter.direction !== "all") active.push(filter.direction === "incoming" ? "Incoming only" : "Outgoing only");
  const off = filter.disabledCategories.length;
  if (off > 0) active.push(`${off} ${off === 1 ? "category" : "categories"} left out`);
  if (filter.hideContentMissing) active.push("Content missing hidden");
  return active;
}

/** 200 messages a page for the whole store, 30 for a filtered list. */
export const pageSize = (filter: ReaderFilter) => (isFiltered(filter) ? 30 : 200);

export interface PageReply {
  offset: number;
  total: number;
  messages: StoredMessage[];
  totalExact?: boolean;
  hasMore?: boolean;
}

/** One message in its list form: the store's JSON with its `_store_index`. */
export type StoredMessage = Record<string, unknown>;

/** Reads a page reply; a reply that is not one throws the command's words for it. */
export function readPageReply(value: unknown): PageReply {
  const reply = value as Partial<PageReply> & { ok?: unknown; error?: unknown };
  if (!reply || typeof reply !== "object") throw new Error("The message store answered something that is not a page.");
  if (reply.ok === false || typeof reply.error === "string") throw new Error(typeof reply.error === "string" ? reply.error : "The message store could not be read.");
  if (!Array.isArray(reply.messages) || typeof reply.total !== "number") throw new Error("The message store answered something that is not a page.");
  return {
    offset: Number(reply.offset ?? 0),
    total: reply.total,
    messages: reply.messages.filter((m): m is StoredMessage => !!m && typeof m === "object" && !Array.isArray(m)),
    totalExact: typeof reply.totalExact === "boolean" ? reply.totalExact : undefined,
    hasMore: typeof reply.hasMore === "boolean" ? reply.hasMore : undefined,
  };
}

/**
 * The list's length after a page: an exact total as it stands; a counted
 * JSON-lines reply lets the list reach 30 past what came while more may
 * follow, and ends it where a short page ends.
 */
export function lengthAfter(previous: number | undefined, asked: number, reply: PageReply): number {
  const received = reply.messages.length;
  if (reply.totalExact !== false) return reply.total;
  if (received < asked || !reply.hasMore) return reply.offset + received;
  return Math.max(previous ?? 0, reply.offset + received + 30);
}

/** The identity tokens of the account the return is for: its id, names and identifiers. */
export function accountTokens(profile: { id: string; displayName: string; primaryIdentifier: string; identifiers: readonly { value: string }[] }): string[] {
  const seen = new Set<string>();
  for (const text of [profile.id, profile.primaryIdentifier, profile.displayName, ...profile.identifiers.map((i) => i.value)]) {
    const token = String(text ?? "").trim();
    if (token && token !== "unknown") seen.add(token);
  }
  return [...seen];
}
