// Whether a parse is under way. The add-returns flow sets it; the workspace
// reads it to show the progress strip and to hold back drops meanwhile. And
// how long parsing took, without the time a run stood waiting for the
// investigator to answer one of its questions (a password).
import { useSyncExternalStore } from "react";
import { hasReturnFileExtension } from "./reparseTexts";

const CHANGED = "zarvo:parse-running-changed";
const ANNOUNCED = "zarvo:parse-progress-announced";

/** What a run of the page's own parses: several returns, or one return file or folder. */
export type ParseMode = "batch" | "file" | "folder";

/** Several returns are a batch; one return is a file or a folder by its name. */
export function parseMode(paths: string[]): ParseMode {
  if (paths.length > 1) return "batch";
  return paths.length === 1 && hasReturnFileExtension(paths[0]) ? "file" : "folder";
}

/**
 * Where a run of the page's own stands (returns added, or a reparse), before
 * the program's events say more: `current` of its `total` returns are parsed.
 */
export interface AnnouncedProgress {
  mode: ParseMode;
  stage: string;
  current: number;
  total: number;
  currentPath?: string;
  /** The program's last progress event of the return, for a parse taken up by a page loaded again. */
  progress?: unknown;
}

let running = false;
let announced: AnnouncedProgress | null = null;

export function announceParseProgress(progress: AnnouncedProgress): void {
  announced = progress;
  window.dispatchEvent(new Event(ANNOUNCED));
}

export function announcedParseProgress(): AnnouncedProgress | null {
  return announced;
}

/** Calls `take` with every progress announced while the caller listens. */
export function onParseProgressAnnounced(take: (progress: AnnouncedProgress) => void): () => void {
  const listener = () => announced && take(announced);
  window.addEventListener(ANNOUNCED, listener);
  return () => window.removeEventListener(ANNOUNCED, listener);
}

export function parseRunning(): boolean {
  return running;
}

export function setParseRunning(value: boolean): void {
  if (!value) announced = null;
  if (running === value) return;
  running = value;
  window.dispatchEvent(new Event(CHANGED));
}

const subscribe = (notify: () => void) => {
  window.addEventListener(CHANGED, notify);
  return () => window.removeEventListener(CHANGED, notify);
};

export function useParseRunning(): boolean {
  return useSyncExternalStore(subscribe, parseRunning);
}

let answerWaitMs = 0;

/** The answer to a question a run of parses asks; the wait for it is left out of every parse stopwatch. */
export async function awaitAnswer<T>(answer: Promise<T>): Promise<T> {
  const asked = Date.now();
  try {
    return await answer;
  } finally {
    answerWaitMs += Date.now() - asked;
  }
}

/** A stopwatch started now: the seconds since, less the waits for answers meanwhile. */
export function parseStopwatch(): () => number {
  const started = Date.now();
  const waitedBefore = answerWaitMs;
  return () => Math.max(0, Date.now() - started - (answerWaitMs - waitedBefore)) / 1000;
}
