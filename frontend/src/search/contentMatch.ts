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
const DOTTED_I = "\u0130";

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

let lastQuery = "";
let lastNeedle = { text: "", sigma: false };
/** The query lowered one character at a time, and whether it holds a small sigma of either form. */
function needleOf(query: string): { text: string; sigma: boolean } {
  if (query !== lastQuery) {
    const text = Array.from(query).map(lowerChar).join("");
    lastQuery = query;
    lastNeedle = { text, sigma: /[\u03c2\u03c3]/.test(text) };
  }
  return lastNeedle;
}

const isWordChar = (char: string | undefined) => char !== undefined && WORD.test(char);

/** The character that ends just before a position of the text (a surrogate pair taken whole). */
function charBefore(text: string, at: number): string | undefined {
  if (at <= 0) return undefined;
  const low = text.charCodeAt(at - 1);
  if (low >= 0xdc00 && low <= 0xdfff && at >= 2) {
    const high = text.charCodeAt(at - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.slice(at - 2, at);
  }
  return text[at - 1];
}

const charAt = (text: string, at: number) => (at < text.length ? String.fromCodePoint(text.codePointAt(at)!) : undefined);

/** Where the first acceptable match lies: in code units of the text, or in its characters. */
type Span = { inChars: false; start: number; end: number } | { inChars: true; chars: string[]; start: number; end: number };

function firstSpan(text: string, query: string, wholeWord: boolean): Span | null {
  const { text: needle, sigma } = needleOf(query);
  if (needle === "") return null;
  // Lowering the whole text gives the characters' own lower cases, at the
  // same places, but for a capital sigma (lowered by its context, which
  // matters only to a needle with a sigma) and a dotted capital I (which
  // grows by a combining dot); such a text is matched character by character.
  if (!sigma || !text.includes(SIGMA)) {
    const lowered = text.toLowerCase();
    let at = lowered.indexOf(needle);
    if (at < 0) return null;
    if (!text.includes(DOTTED_I)) {
      for (; at >= 0; at = lowered.indexOf(needle, at + 1)) {
        const end = at + needle.length;
        if (wholeWord && (isWordChar(charBefore(text, at)) || isWordChar(charAt(text, end)))) continue;
        return { inChars: false, start: at, end };
      }
      return null;
    }
  }
  const chars = Array.from(text);
  const needleChars = Array.from(needle);
  for (let start = 0; start < chars.length; start++) {
    const end = matchEnd(chars, start, needleChars);
    if (end < 0) continue;
    if (wholeWord && (isWordChar(chars[start - 1]) || isWordChar(chars[end]))) continue;
    return { inChars: true, chars, start, end };
  }
  return null;
}

const charCount = (text: string) => {
  let n = 0;
  for (const _ of text) n++;
  return n;
};

/**
 * The first acceptable match of the query in the text, with its snippet, or
 * null. The query is taken as given (the caller trims it).
 */
export function findFieldMatch(field: string, text: string, query: string, wholeWord: boolean): ContentSnippet | null {
  const span = firstSpan(text, query, wholeWord);
  if (!span) return null;
  if (span.inChars) return snippetOf(field, span.chars, span.start, span.end);
  const start = charCount(text.slice(0, span.start));
  return snippetOf(field, Array.from(text), start, start + charCount(text.slice(span.start, span.end)));
}

/** Whether the text holds an acceptable match, without building its snippet. */
export function hasFieldMatch(text: string, query: string, wholeWord: boolean): boolean {
  return firstSpan(text, query, wholeWord) !== null;
}

/** The first of the named members whose value is a text with more than white space, taken whole; else "". */
export function firstPayloadText(payload: Record<string, unknown>, names: readonly string[]): string {
  for (const name of names) {
    const value = payload[name];
    if (typeof value === "string" && trimSpace(value) !== "") return value;
  }
  return "";
}

/** Whether any of the named members of the record holds a text with a match. */
export function anyFieldMatch(record: Record<string, unknown>, names: readonly string[], query: string, wholeWord: boolean): boolean {
  for (const name of names) {
    const value = record[name];
    if (typeof value === "string" && hasFieldMatch(value, query, wholeWord)) return true;
  }
  return false;
}

/** The match in the first of the named members, in order, whose text holds one. */
export function firstFieldMatch(record: Record<string, unknown>, names: readonly string[], query: string, wholeWord: boolean): ContentSnippet | null {
  for (const name of names) {
    const value = record[name];
    if (typeof value !== "string") continue;
    const found = findFieldMatch(name, value, query, wholeWord);
    if (found) return found;
  }
  return null;
}
