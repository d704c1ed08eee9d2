// Adding a whole archive of carriers' lists: the plan the program proposes
// for the archive folder, and the one run that adds the ticked lists. The run
// lives here rather than in its dialog, so that it goes on, and its notice
// counts, after the dialog is closed.
import { useSyncExternalStore } from "react";
import { readSetting, writeSetting } from "../../storage/settings";
import { errorText } from "../../util/errorText";
import { announceCellSiteDbChange, callCellSiteDb, cancelCellSiteJob, LIST_CARRIERS, runCellSiteJob, type ListPlace, type StageProgress } from "./cellSiteDatabase";
import { ARCHIVE_IMPORT_DIALOGS, ARCHIVE_IMPORT_RUN_CHANGED } from "./cellSiteOpener";

export const ARCHIVE_IMPORT_SETTING = "zarvo.cell-site-archive-import.v1";

export const openArchiveImport = () => window.dispatchEvent(new Event(ARCHIVE_IMPORT_DIALOGS));

/** One dated folder of the archive, as the program plans it. Sent back unchanged to be added. */
export interface PlannedList {
  carrier: string;
  as_of: string;
  label: string;
  folder: string;
  files: Array<{ path: string; size: number; online_only: boolean }>;
  skipped: Array<{ path: string; reason: string }>;
  bytes: number;
  online_bytes: number;
  in_database: boolean;
}

/** The carriers the user takes from the archive; all of them until a choice is kept. */
export function readArchiveCarriers(): string[] {
  try {
    const value: unknown = JSON.parse(readSetting(ARCHIVE_IMPORT_SETTING) ?? "null");
    const carriers = (value as { carriers?: unknown } | null)?.carriers;
    if (Array.isArray(carriers)) return LIST_CARRIERS.filter((c) => carriers.includes(c));
  } catch {
    // An unreadable choice is the default.
  }
  return [...LIST_CARRIERS];
}

export const writeArchiveCarriers = (carriers: readonly string[]) =>
  writeSetting(ARCHIVE_IMPORT_SETTING, JSON.stringify({ carriers: LIST_CARRIERS.filter((c) => carriers.includes(c)) }));

/** The lists the archive holds, each dated folder once. */
export async function planArchive(folder: string, root: string, carriers: readonly string[]): Promise<PlannedList[]> {
  const reply = await callCellSiteDb<unknown>("plan", { folder, root, carriers, since: "" });
  return Array.isArray(reply) ? (reply as PlannedList[]) : [];
}

/** What came of one list of the run. */
export interface ListResult {
  label: string;
  /** What the list's addition says, or why it failed. */
  text: string;
  error: boolean;
}

const counted = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

interface AddOutcome {
  already?: boolean;
  cancelled?: boolean;
  cells?: number;
  new_places?: number;
  list_date?: string;
  date_differs?: boolean;
  note?: string;
}

/** A "list" report of the run as a result row. */
export function listResultOf(result: unknown): ListResult {
  const r = (result && typeof result === "object" ? result : {}) as { label?: unknown; outcome?: AddOutcome; error?: unknown };
  const label = typeof r.label === "string" ? r.label : "";
  if (typeof r.error === "string") return { label, text: r.error, error: true };
  const outcome = r.outcome ?? {};
  if (outcome.cancelled) return { label, text: "Canceled; nothing was added.", error: false };
  if (outcome.already) return { label, text: "Already in the database.", error: false };
  const parts = [`Added: ${counted(outcome.cells ?? 0, "cell", "cells")}, ${counted(outcome.new_places ?? 0, "new place", "new places")}.`];
  if (outcome.date_differs && outcome.list_date) parts.push(`The list itself says it is from ${outcome.list_date}; it is flagged.`);
  if (outcome.note) parts.push(outcome.note);
  return { label, text: parts.join(" "), error: false };
}

export interface ArchiveRun {
  job: number | null;
  /** The lists sent, in order. */
  lists: PlannedList[];
  results: ListResult[];
  /** The list being added now (from 0) and its last stage. */
  index: number;
  progress: StageProgress | null;
  stopping: boolean;
  ended: boolean;
  /** Why the run as a whole failed. */
  error: string;
}

let run: ArchiveRun | null = null;
const watchers = new Set<() => void>();

const change = (next: ArchiveRun | null) => {
  run = next;
  watchers.forEach((w) => w());
};

export const currentArchiveRun = () => run;

/** Calls back whenever the run changes; returns the unsubscribe. */
export function watchArchiveRun(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** The run as a screen shows it, drawn again on each change. */
export const useArchiveRun = () => useSyncExternalStore(watchArchiveRun, currentArchiveRun);

const announceRun = (running: boolean) => window.dispatchEvent(new CustomEvent(ARCHIVE_IMPORT_RUN_CHANGED, { detail: { running } }));

/** Adds the lists one after another as one job; only one run at a time. */
export function startArchiveRun(folder: string, lists: PlannedList[]): void {
  if (run && !run.ended) return;
  change({ job: null, lists, results: [], index: 0, progress: null, stopping: false, ended: false, error: "" });
  announceRun(true);
  const update = (patch: Partial<ArchiveRun>) => run && change({ ...run, ...patch });
  runCellSiteJob<unknown>(
    "import_plan",
    { folder, lists },
    {
      onJob: (job) => update({ job }),
      onProgress: (progress, place: ListPlace) => update({ progress, index: place.index }),
      onList: (place, result) => {
        if (!run) return;
        const results = [...run.results];
        results[place.index] = listResultOf(result);
        update({ results, index: place.index + 1, progress: null });
      },
    },
  )
    .catch((failure: unknown) => update({ error: errorText(failure) }))
    .finally(() => {
      update({ ended: true, progress: null });
      announceRun(false);
      announceCellSiteDbChange();
    });
}

export function stopArchiveRun(): void {
  if (!run || run.ended || run.job === null || run.stopping) return;
  change({ ...run, stopping: true });
  void cancelCellSiteJob(run.job).catch(() => {});
}

/** Forgets an ended run and its results. */
export function dismissArchiveRun(): void {
  if (run?.ended) change(null);
}

/** The notice's line for a run: where it is, or how it ended. */
export function runSummary(r: ArchiveRun): string {
  const total = r.lists.length;
  if (!r.ended) {
    const at = Math.min(r.index, total - 1);
    return `Adding list ${at + 1} of ${total}: ${r.lists[at]?.label ?? ""}`;
  }
  const failed = r.results.filter((x) => x?.error).length;
  const done = r.results.filter(Boolean).length;
  if (r.error) return `Adding the lists stopped: ${r.error}`;
  const stopped = done < total ? ` Stopped after ${counted(done, "list", "lists")} of ${total}.` : "";
  return `Done: ${counted(done - failed, "list", "lists")} added or held${failed ? `, ${counted(failed, "list", "lists")} failed` : ""}.${stopped}`;
}
