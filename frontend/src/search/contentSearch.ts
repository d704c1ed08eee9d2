// The case-wide content search of the open case: one run at a time, numbered
// so that only the latest run's answer or error is kept. Its results live in
// the page only; they are not saved with the case.
import { useSyncExternalStore } from "react";
import type { CaseFile } from "../model/types";
import { invokeCommand, listen } from "../shell";
import { errorText } from "../util/errorText";
import { readSetting, writeSetting } from "../storage/settings";
import { searchInlineRecords, storeSources, type SearchSource } from "./caseSources";
import { searchable, trimSpace, type ContentHit, type ContentSearchReply } from "./contentMatch";

export const WHOLE_WORD_KEY = "zarvo.contentSearch.wholeWord";

export interface ContentSearchState {
  run: number;
  query: string;
  wholeWord: boolean;
  pending: boolean;
  /** The store sources searched, in order. */
  sources: SearchSource[];
  /** The program's answer for the stores with the page's own hits after it; null while pending or after an error. */
  reply: ContentSearchReply | null;
  /** While pending: the stores' hits listed so far, before every match is counted. */
  early: ContentHit[];
  error: string | null;
}

/** The program's event with a store's hits, sent before the search's reply. */
export const CONTENT_SEARCH_HITS_EVENT = "content-search-hits";

let state: ContentSearchState | null = null;
let runs = 0;
const listeners = new Set<() => void>();

function publish(next: ContentSearchState | null): void {
  state = next;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const contentSearchState = () => state;

export function useContentSearch(): ContentSearchState | null {
  return useSyncExternalStore(subscribe, contentSearchState);
}

export const readWholeWord = () => readSetting(WHOLE_WORD_KEY) === "true";

/** The hits listed: those the program listed for the stores, then the page's own; while pending, the stores' hits listed so far. */
export const listedHits = (search: ContentSearchState | null): ContentHit[] => search?.reply?.hits ?? search?.early ?? [];

function joined(stores: ContentSearchReply, inline: ContentSearchReply): ContentSearchReply {
  return {
    hits: [...stores.hits, ...inline.hits],
    counts: [...stores.counts, ...inline.counts],
    unreadable: [...stores.unreadable, ...inline.unreadable],
  };
}

/** The hits of the job's event; null for another job's or a payload Zarvo does not read. */
function readEarlyHits(value: unknown, job: string): ContentHit[] | null {
  const event = value && typeof value === "object" ? (value as { job?: unknown; hits?: unknown }) : {};
  return event.job === job && Array.isArray(event.hits) ? (event.hits as ContentHit[]) : null;
}

function readReply(value: unknown): ContentSearchReply {
  const reply = value && typeof value === "object" ? (value as Partial<ContentSearchReply>) : {};
  if (!Array.isArray(reply.hits) || !Array.isArray(reply.counts) || !Array.isArray(reply.unreadable)) throw new Error("The content search answered in a form Zarvo does not read.");
  return { hits: reply.hits, counts: reply.counts, unreadable: reply.unreadable };
}

/**
 * Searches every store and every record held in the page for the text.
 * Resolves when the run ended or was overtaken; a text shorter than two
 * characters starts nothing.
 */
export async function startContentSearch(caseFile: CaseFile, text: string, wholeWord = readWholeWord()): Promise<void> {
  const query = trimSpace(text);
  if (!searchable(query)) return;
  const run = ++runs;
  const sources = storeSources(caseFile);
  const pending = (early: ContentHit[]): ContentSearchState => ({ run, query, wholeWord, pending: true, sources, reply: null, early, error: null });
  publish(pending([]));
  // Each store's first hits come as an event while the program still counts
  // the rest of its matches, so a common word lists them at once.
  const job = `content-search-${Date.now().toString(36)}-${run}`;
  let early: ContentHit[] = [];
  const stopListening =
    sources.length === 0
      ? null
      : listen(CONTENT_SEARCH_HITS_EVENT, (payload) => {
          const hits = readEarlyHits(payload, job);
          if (!hits || run !== runs || state?.run !== run || !state.pending) return;
          early = [...early, ...hits];
          publish(pending(early));
        }).catch(() => null);
  let next: ContentSearchState;
  try {
    const stores = sources.length === 0 ? { hits: [], counts: [], unreadable: [] } : readReply(await invokeCommand("search_case_content", { query, wholeWord, sources, job }));
    next = { run, query, wholeWord, pending: false, sources, reply: joined(stores, searchInlineRecords(caseFile, query, wholeWord)), early: [], error: null };
  } catch (failure) {
    next = { run, query, wholeWord, pending: false, sources, reply: null, early: [], error: errorText(failure) || "The content search failed." };
  }
  void stopListening?.then((stop) => stop?.());
  if (run === runs) publish(next);
}

/** Keeps the whole-word choice and, when results are shown, searches their text again with it. */
export function setWholeWord(caseFile: CaseFile, on: boolean): Promise<void> {
  writeSetting(WHOLE_WORD_KEY, on ? "true" : "false");
  const shown = state;
  return shown ? startContentSearch(caseFile, shown.query, on) : Promise.resolve();
}

/** Abandons a running search and forgets the results and the error. */
export function deleteSearchResults(): void {
  runs++;
  publish(null);
}
