// Finding a text in record fields the way the program's case-wide search
// does, for the records a profile holds in the page rather than in a store
// file: lower case one character at a time, an optional whole-word test, and
// a snippet of up to 90 characters on each side of the match.

/** Where a match was found: shown one after another, before, matched and after read as one line. */
export interface ContentSnippet {
  field: string;
  before: string;
  matched: string;
  after: string;
}

export type HitKind = "message" | "email" | "ip";
export type SourceKind = "messages" | "emails" | "ips";

/** One record with a match; every text is present, empty when the record has no value. */
export interface ContentHit {
  profile_key: string;
  kind: HitKind;
  /** The store file, or "" for a record the profile holds in the page. */
  store_path: string;
  /** The store's row id, or the record's position in the profile's list when held in the page. */
  row_id: number;
  item_id: string;
  time: string;
  author: string;
  thread_id: string;
  label: string;
  snippet: ContentSnippet;
}

export interface SourceHitCount {
  key: string;
  kind: SourceKind;
  total: number;
}

export interface ContentSearchReply {
  hits: ContentHit[];
  counts: SourceHitCount[];
  unreadable: string[];
}

/** The most hits a source lists; its count goes on past them. */
export const HITS_PER_SOURCE = 300;
export const CONTENT_SEARCH_MIN = 2;
const WINDOW = 90;
const ELLIPSIS = "\u2026";

const SPACE = /\p{White_Space}/u;
const SPACE_RUNS = /\p{White_Space}+/u;
const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;
const WORD = /[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}_]/u;
const SIGMA = "\u03a3";

/** The text without Unicode white space at either end. */
export const trimSpace = (text: string) => text.replace(EDGE_SPACE, "");

/** Whether the search would look for the text at all: two characters or more once trimmed. */
export const searchable = (text: string) => Array.from(trimSpace(text)).length >= CONTENT_SEARCH_MIN;

const lowerChar = (char: string) => char.toLowerCase();

function collapse(chars: readonly string[]): string {
  return chars
    .join("")
    .split(SPACE_RUNS)
    .filter((piece) => piece !== "")
    .join(" ");
}

function snippetOf(field: string, chars: readonly string[], start: number, end: number): ContentSnippet {
  const beforeWindow = chars.slice(Math.max(0, start - WINDOW), start);
  const beforeText = collapse(beforeWindow);
  const afterWindow = chars.slice(end, end + WINDOW);
  const afterText = collapse(afterWindow);
  const endsWithSpace = beforeWindow.length > 0 && SPACE.test(beforeWindow[beforeWindow.length - 1]);
  const startsWithSpace = afterWindow.length > 0 && SPACE.test(afterWindow[0]);
  return {
    field,
    before: (start > WINDOW ? ELLIPSIS : "") + beforeText + (endsWithSpace && beforeText !== "" ? " " : ""),
    matched: chars.slice(start, end).join(""),
    after: (startsWithSpace && afterText !== "" ? " " : "") + afterText + (chars.length - end > WINDOW ? ELLIPSIS : ""),
  };
}

/** The end (exclusive) of a match of the needle's lowered characters starting at `start`, or -1. */
function matchEnd(chars: readonly string[], start: number, needle: readonly string[]): number {
  let used = 0;
  for (let at = start; at < chars.length; at++) {
    for (const lowered of lowerChar(chars[at])) {
      if (used >= needle.length || lowered !== needle[used]) return -1;
      used++;
    }
    if (used === needle.length) return at + 1;
  }
  return -1;
}

/**
 * The first acceptable match of the query in the text, with its snippet, or
 * null. The query is taken as given (the caller trims it).
 */
export function findFieldMatch(field: string, text: string, query: string, wholeWord: boolean): ContentSnippet | null {
  const needle = Array.from(Array.from(query).map(lowerChar).join(""));
  if (needle.length === 0) return null;
  // Lowering the whole text differs from lowering each character only for a
  // capital sigma, so without one a text that cannot hold the needle is
  // passed over without splitting it into characters.
  if (!text.includes(SIGMA) && !text.toLowerCase().includes(needle.join(""))) return null;
  const chars = Array.from(text);
  for (let start = 0; start < chars.length; start++) {
    const end = matchEnd(chars, start, needle);
    if (end < 0) continue;
    if (wholeWord && ((start > 0 && WORD.test(chars[start - 1])) || (end < chars.length && WORD.test(chars[end])))) continue;
    return snippetOf(field, chars, start, end);
  }
  return null;
}

/** The first of the named members whose value is a text with more than white space, taken whole; else "". */
export function firstPayloadText(payload: Record<string, unknown>, names: readonly string[]): string {
  for (const name of names) {
    const value = payload[name];
    if (typeof value === "string" && trimSpace(value) !== "") return value;
  }
  return "";
}

/** The first field, in order, whose text holds a match. */
export function firstFieldMatch(
  fields: ReadonlyArray<readonly [string, unknown]>,
  query: string,
  wholeWord: boolean,
): ContentSnippet | null {
  for (const [name, value] of fields) {
    if (typeof value !== "string") continue;
    const found = findFieldMatch(name, value, query, wholeWord);
    if (found) return found;
  }
  return null;
}
