// What a save writes and what it changes afterwards: the saved case's text,
// the store paths the program moved into the saved case, which stores the page
// still needs, and whether an Unsaved Workspace on disk is this workspace's own.
import type { CaseFile } from "../model/types";
import { invokeJson, sendDiagnostic } from "../shell";
import { errorText } from "../util/errorText";
import type { CaseEntries } from "./caseStore";

export const UNSAVED_WORKSPACE_ID = "__unsaved_workspace__";
export const UNSAVED_WORKSPACE_NAME = "Unsaved Workspace";
export const OPEN_CASE_KEY = "zarvo.open-case.v1";

/** A saved case as the list and the open case know it. */
export interface SavedCaseMeta {
  id: string;
  name: string;
  createdAt: string;
  updatedAt: string;
  sourcePaths: string[];
  providerCount: number;
  profileCount: number;
  caseNumber?: string | null;
}

function counts(caseFile: CaseFile): { providerCount: number; profileCount: number } {
  const held = caseFile.providers.filter((group) => group.profiles.length > 0);
  return { providerCount: held.length, profileCount: held.reduce((sum, group) => sum + group.profiles.length, 0) };
}

/** The saved case's metadata for a save made now. */
export function savedMetadata(caseFile: CaseFile, id: string, name: string, createdAt: string | undefined, now: Date): SavedCaseMeta {
  const caseNumber = caseFile.caseDetails.caseNumber?.trim();
  return {
    id,
    name,
    createdAt: createdAt ?? now.toISOString(),
    updatedAt: now.toISOString(),
    sourcePaths: caseFile.sourcePaths,
    ...counts(caseFile),
    caseNumber: caseNumber ? caseNumber : null,
  };
}

/** The whole text of a saved case, as handed to the program. */
export function projectValue(caseFile: CaseFile, metadata: SavedCaseMeta, entries: CaseEntries, ownsUnsavedWorkspace: boolean) {
  return {
    schemaVersion: 1,
    metadata,
    snapshot: {
      activeCase: caseFile,
      caseDetails: caseFile.caseDetails,
      project: metadata.id === UNSAVED_WORKSPACE_ID ? null : metadata,
      ownsUnsavedWorkspace,
    },
    communicationBookmarks: entries,
    mediaMode: "referenced",
    portable: false,
  };
}

/** What the save button and the close question compare: the case and its case-scoped entries. */
export const comparedState = (caseFile: CaseFile, entries: CaseEntries) => ({ caseFile, entries });

/**
 * The value with every text equal to a key of `paths` replaced by its value.
 * Parts without such a text are kept as they are, so an unchanged case comes
 * back as the same object.
 */
export function replaceTexts<T>(value: T, paths: ReadonlyMap<string, string>): T {
  if (paths.size === 0) return value;
  const walk = (node: unknown): unknown => {
    if (typeof node === "string") return paths.get(node) ?? node;
    if (Array.isArray(node)) {
      let out: unknown[] | null = null;
      node.forEach((item, i) => {
        const next = walk(item);
        if (next !== item) (out ??= node.slice())[i] = next;
      });
      return out ?? node;
    }
    if (node !== null && typeof node === "object") {
      let out: Record<string, unknown> | null = null;
      for (const [key, item] of Object.entries(node)) {
        const next = walk(item);
        if (next !== item) (out ??= { ...(node as Record<string, unknown>) })[key] = next;
      }
      return out ?? node;
    }
    return node;
  };
  return walk(value) as T;
}

/** The moves of a save's reply: every store path that now names a copy, mapped onto it. */
export function movedStores(reply: unknown): Map<string, string> {
  let parsed = reply;
  if (typeof reply === "string") {
    try {
      parsed = JSON.parse(reply);
    } catch {
      return new Map();
    }
  }
  const stores = (parsed as { stores?: unknown } | null)?.stores;
  const moved = new Map<string, string>();
  if (stores === null || typeof stores !== "object") return moved;
  for (const [from, to] of Object.entries(stores)) if (typeof to === "string" && to && from !== to) moved.set(from, to);
  return moved;
}

// The moves the saves made so far, and the saves under way: a run that wrote
// to a store while a save copied it finds where the case keeps it now.
const storeMoves = new Map<string, string>();
let savesUnderWay: Promise<unknown> = Promise.resolve();

/** Notes a save begun: `savesLanded` waits for it too. */
export function noteSaveBegun(save: Promise<unknown>): void {
  savesUnderWay = Promise.allSettled([savesUnderWay, save]);
}

/** Resolves once every save begun so far has ended, its moves noted. */
export const savesLanded = (): Promise<unknown> => savesUnderWay;

/** Notes the moves of a save's reply (`movedStores`). */
export function noteStoreMoves(moved: ReadonlyMap<string, string>): void {
  for (const [from, to] of moved) storeMoves.set(from, to);
}

/** Where the case keeps a store now: the path followed through the moves the saves made. */
export function storeNow(path: string): string {
  const seen = new Set<string>();
  let at = path;
  while (storeMoves.has(at) && !seen.has(at)) {
    seen.add(at);
    at = storeMoves.get(at)!;
  }
  return at;
}

const STORE_TEXT = /\.(?:sqlite|jsonl)$/i;

/** Every text shorter than 1,024 characters ending in ".sqlite" or ".jsonl" found in the values. */
export function storeTextsIn(...values: unknown[]): string[] {
  const found = new Set<string>();
  const walk = (node: unknown) => {
    if (typeof node === "string") {
      if (node.length < 1024 && STORE_TEXT.test(node)) found.add(node);
    } else if (Array.isArray(node)) node.forEach(walk);
    else if (node !== null && typeof node === "object") Object.values(node).forEach(walk);
  };
  values.forEach(walk);
  return [...found];
}

const sourceKey = (path: string) => path.trim().replaceAll("/", "\\").toLowerCase();

/** Two sets of source paths compared trimmed, "/" read as "\", ignoring case, empty ones dropped; at least one. */
export function sameSourceSet(a: readonly string[], b: readonly string[]): boolean {
  const keys = (paths: readonly string[]) => new Set(paths.map(sourceKey).filter((key) => key !== ""));
  const first = keys(a);
  const second = keys(b);
  return first.size > 0 && first.size === second.size && [...first].every((key) => second.has(key));
}

/** Whether an Unsaved Workspace on disk holds this workspace's work, when nothing says so. */
export function ownsByContent(caseFile: CaseFile, onDisk: SavedCaseMeta): boolean {
  return counts(caseFile).profileCount === onDisk.profileCount && sameSourceSet(caseFile.sourcePaths, onDisk.sourcePaths);
}

/** The saved cases as `list_saved_projects` answers them; records without an id are passed over. */
export function readSavedCases(reply: unknown): SavedCaseMeta[] {
  if (!Array.isArray(reply)) throw new Error("Zarvo did not list the saved cases.");
  return reply.filter((item): item is SavedCaseMeta => typeof item?.id === "string" && typeof item?.name === "string");
}

let cleaning = false;

/**
 * Has the program delete the store copies nothing points to any more. One
 * call runs at a time; one asked for meanwhile is dropped. Nothing is shown:
 * the outcome goes to the diagnostic log.
 */
export async function removeSupersededStoreCopies(inUse: string[], options: { released?: string[]; discardUnfinished?: boolean } = {}): Promise<void> {
  if (cleaning) return;
  cleaning = true;
  try {
    const summary = await invokeJson("remove_superseded_store_copies", { inUse, ...options });
    sendDiagnostic({ phase: "storeCopiesRemoved", summary });
  } catch (error) {
    sendDiagnostic({ phase: "storeCopiesNotRemoved", error: errorText(error) });
  } finally {
    cleaning = false;
  }
}
