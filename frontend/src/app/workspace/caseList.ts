// The saved cases as the case list shows them, what an opened case file holds,
// and the records a merge of several saved cases leaves in the merged case.
import { bookmarkKey, bookmarkedStorePath, storeBookmarksOwner } from "../../messages/messageBookmarks";
import { MESSAGE_STORE_FIELDS } from "../../model/recordStores";
import { storeDescriptorPath, storePathKey } from "../../model/recordStores";
import type { CaseDetails, CaseFile, MergedCase, MergedProfile } from "../../model/types";
import { isRecord } from "../../model/values";
import { cleanCaseName } from "../../storage/caseNames";
import { checkedEntries, type CaseEntries } from "../../storage/caseStore";
import { readSavedCases, storeTextsIn, UNSAVED_WORKSPACE_ID, type SavedCaseMeta } from "../../storage/caseSave";

export const CASE_LIST_SORT_KEY = "zarvo.caseList.sort";

export type CaseListSort = "newest" | "oldest" | "name";

export const CASE_LIST_SORTS: readonly { value: CaseListSort; label: string }[] = [
  { value: "newest", label: "Newest first" },
  { value: "oldest", label: "Oldest first" },
  { value: "name", label: "Name" },
];

export function readCaseListSort(stored: string | null): CaseListSort {
  return stored === "oldest" || stored === "name" ? stored : "newest";
}

/** A listed case with the size the program measured. */
export type ListedCase = SavedCaseMeta & { sizeBytes?: number };

const savedAt = (meta: SavedCaseMeta) => {
  const ms = Date.parse(meta.updatedAt);
  return Number.isNaN(ms) ? 0 : ms;
};

/** The cases in the chosen order; ties keep the program's order (newest first). */
export function sortCases<T extends SavedCaseMeta>(cases: readonly T[], sort: CaseListSort): T[] {
  const out = [...cases];
  if (sort === "name") out.sort((a, b) => shownName(a).localeCompare(shownName(b), undefined, { sensitivity: "base", numeric: true }));
  else if (sort === "oldest") out.sort((a, b) => savedAt(a) - savedAt(b));
  else out.sort((a, b) => savedAt(b) - savedAt(a));
  return out;
}

export const shownName = (meta: Pick<SavedCaseMeta, "id" | "name">) => (meta.id === UNSAVED_WORKSPACE_ID ? "Unsaved Workspace" : meta.name);

/** The list's records with their sizes. */
export function readListedCases(reply: unknown): ListedCase[] {
  return readSavedCases(reply).map((meta) => {
    const size = (meta as { sizeBytes?: unknown }).sizeBytes;
    return typeof size === "number" && Number.isFinite(size) ? { ...meta, sizeBytes: size } : meta;
  });
}

const LYFT_KEYS = ["lyft_parser_revision", "lyft_account", "lyft_contact_history", "lyft_name_changes", "lyft_rides", "lyft_gps_logs", "lyft_messages"];
const LYFT_REVISION = 10;

/** Whether a Lyft profile of the case was parsed by a Lyft parser older than the current one. */
export function holdsOutdatedLyftParse(caseFile: CaseFile): boolean {
  const group = caseFile.providers.find((g) => g.key === "lyft");
  return (group?.profiles ?? []).some((profile) => {
    const raw = profile.raw ?? {};
    if (!LYFT_KEYS.some((key) => key in raw)) return false;
    const revision = typeof raw.lyft_parser_revision === "number" ? raw.lyft_parser_revision : 0;
    return revision < LYFT_REVISION;
  });
}

/** What opening a saved case file brings into the workspace. */
export interface OpenedCase {
  caseFile: CaseFile;
  entries: CaseEntries;
  metadata: SavedCaseMeta;
  ownsUnsavedWorkspace: boolean;
}

/**
 * The case a saved case file holds. Fails with a text the user can act on
 * when the file holds no case.
 */
export function openedCase(value: unknown): OpenedCase {
  if (!isRecord(value) || !isRecord(value.snapshot) || !isRecord(value.snapshot.activeCase)) throw new Error("The saved case holds no workspace to open.");
  const active = value.snapshot.activeCase as unknown as CaseFile;
  if (!Array.isArray(active.providers)) throw new Error("The saved case holds no workspace to open.");
  const [metadata] = readSavedCases([value.metadata]);
  if (!metadata) throw new Error("The saved case has no readable name or id.");
  const details = isRecord(value.snapshot.caseDetails) ? (value.snapshot.caseDetails as unknown as CaseDetails) : active.caseDetails;
  const entries = bookmarksByStore(checkedEntries(value.communicationBookmarks ?? {}), active);
  return {
    caseFile: {
      ...active,
      caseDetails: details ?? active.caseDetails,
      sourcePaths: Array.isArray(active.sourcePaths) ? active.sourcePaths : [],
      sourceRelocations: Array.isArray(active.sourceRelocations) ? active.sourceRelocations : [],
      returnParses: Array.isArray(active.returnParses) ? active.returnParses : [],
      warnings: Array.isArray(active.warnings) ? active.warnings : [],
      searchTerms: Array.isArray(active.searchTerms) ? active.searchTerms : [],
    },
    entries,
    metadata,
    ownsUnsavedWorkspace: value.snapshot.ownsUnsavedWorkspace === true,
  };
}

/**
 * The entries with an older case's message bookmarks, which were keyed by the
 * path of the store's file, put under the store's place in the case. Every
 * save, rename and relocation of such a case left a copy under the path
 * before: an entry keyed by a path the case names nowhere any more is one of
 * those copies, no reader shows it, and it goes. An entry of a store that no
 * reader files under its place stays as it is.
 */
export function bookmarksByStore(entries: CaseEntries, caseFile: Pick<CaseFile, "providers">): CaseEntries {
  const owners = new Map<string, string>();
  for (const group of caseFile.providers)
    for (const profile of group.profiles) {
      if (!isRecord(profile.raw)) continue;
      for (const field of MESSAGE_STORE_FIELDS) {
        const path = storeDescriptorPath(profile.raw, field);
        if (path !== undefined) owners.set(storePathKey(path), storeBookmarksOwner(profile, field));
      }
    }
  const named = new Set(storeTextsIn(caseFile.providers).map(storePathKey));
  const kept: CaseEntries = {};
  const moved: CaseEntries[] = [];
  for (const [key, text] of Object.entries(entries)) {
    const path = bookmarkedStorePath(key);
    const owner = path === undefined ? undefined : owners.get(storePathKey(path));
    if (owner !== undefined) moved.push({ [bookmarkKey(owner)]: text });
    else if (path === undefined || named.has(storePathKey(path))) kept[key] = text;
  }
  return moved.reduce(mergeCaseEntries, kept);
}

// ---- merging ----------------------------------------------------------------

/** One saved case read for a merge. */
export interface MergeSide {
  meta: SavedCaseMeta;
  caseFile: CaseFile;
  entries: CaseEntries;
}

/** "Merged - A + B", "Merged - A + B + C", or "Merged - A + B + N more", made safe as a case name. */
export function defaultMergeName(names: readonly string[]): string {
  const shown = names.length <= 3 ? names.join(" + ") : `${names.slice(0, 2).join(" + ")} + ${names.length - 2} more`;
  return cleanCaseName(`Merged - ${shown}`);
}

/** Every profile a case holds, as a merge records it. */
export function mergedProfiles(caseFile: CaseFile): MergedProfile[] {
  return caseFile.providers.flatMap((group) =>
    group.profiles.map((profile) => ({
      provider: group.displayName || profile.providerLabel || group.key,
      name: profile.displayName || profile.primaryIdentifier || "",
      idLabel: profile.profileIdLabel,
      id: String(profile.id),
    })),
  );
}

/** The merge's list of merged cases: those earlier merges carried first, then each case itself. */
export function mergedFromOf(sides: readonly MergeSide[]): MergedCase[] {
  const out: MergedCase[] = [];
  const held = new Set<string>();
  const add = (entry: MergedCase) => {
    if (typeof entry?.id !== "string" || held.has(entry.id)) return;
    held.add(entry.id);
    out.push(entry);
  };
  for (const side of sides) for (const entry of side.caseFile.mergedFrom ?? []) add(entry);
  for (const side of sides) add({ id: side.meta.id, name: side.meta.name, profiles: mergedProfiles(side.caseFile) });
  return out;
}

/** Distinct non-empty values, compared without case, the first spelling kept, joined with ", ". */
function distinctJoined(values: readonly (string | undefined)[]): string {
  const seen = new Map<string, string>();
  for (const value of values) {
    const text = value?.trim();
    if (text && !seen.has(text.toLowerCase())) seen.set(text.toLowerCase(), text);
  }
  return [...seen.values()].join(", ");
}

/** The merged case's details. */
export function mergedDetails(details: readonly CaseDetails[], caseName: string): CaseDetails {
  const title = details.map((d) => d.investigatorTitle?.trim()).find((t) => t);
  const zone = details.map((d) => d.timeZone?.trim()).find((z) => z);
  return {
    caseNumber: distinctJoined(details.map((d) => d.caseNumber)),
    agency: distinctJoined(details.map((d) => d.agency)),
    investigator: distinctJoined(details.map((d) => d.investigator)),
    caseName,
    ...(title ? { investigatorTitle: title } : {}),
    notes: details
      .map((d) => d.notes?.trim())
      .filter((n) => n)
      .join("\n\n"),
    ...(zone ? { timeZone: zone } : {}),
  };
}

/** The merged cases' processing times added up, each rounded and never below 0. */
export function mergedProcessingTime(cases: readonly CaseFile[]): number {
  return cases.reduce((sum, c) => {
    const seconds = c.dashboardSummary?.processingTimeSeconds;
    return sum + (typeof seconds === "number" && Number.isFinite(seconds) ? Math.max(0, Math.round(seconds)) : 0);
  }, 0);
}

const IDENTITY_FIELDS = ["id", "key", "itemId", "messageId"];

function identityOf(element: unknown): string {
  if (isRecord(element))
    for (const field of IDENTITY_FIELDS) {
      const value = element[field];
      if (typeof value === "string" || typeof value === "number") return `${field}:${value}`;
    }
  return JSON.stringify(element);
}

function mergeDeep(first: unknown, second: unknown): unknown {
  if (Array.isArray(first) && Array.isArray(second)) {
    const held = new Set(first.map(identityOf));
    return [...first, ...second.filter((element) => !held.has(identityOf(element)))];
  }
  if (isRecord(first) && isRecord(second)) {
    const out: Record<string, unknown> = { ...first };
    for (const [key, value] of Object.entries(second)) out[key] = key in first ? mergeDeep(first[key], value) : value;
    return out;
  }
  return first;
}

/** Two cases' case-scoped entries joined; where both hold a key, the values are merged deeply. */
export function mergeCaseEntries(first: CaseEntries, second: CaseEntries): CaseEntries {
  const out: CaseEntries = { ...first };
  for (const [key, text] of Object.entries(second)) {
    const held = out[key];
    if (held === undefined) out[key] = text;
    else if (held !== text) {
      try {
        out[key] = JSON.stringify(mergeDeep(JSON.parse(held), JSON.parse(text)));
      } catch {
        // A text that does not parse keeps the first case's.
      }
    }
  }
  return out;
}
