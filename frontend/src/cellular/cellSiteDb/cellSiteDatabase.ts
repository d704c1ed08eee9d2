// The cell-site database as the screens see it: the tool's machine-wide
// setting, the runner that follows the database command's jobs through their
// progress events, the classifier that tells dropped cell-site lists from
// returns, and the texts of the add form and of the paths left out.
import { invokeCommand, listen, reportFailure, sendDiagnostic } from "../../shell";
import { writeSetting } from "../../storage/settings";
import { errorText } from "../../util/errorText";
import { carrierName } from "../model/cellularBase";
import { CELL_SITE_DB_CHANGED, CELL_SITE_DB_SETTING, monthLabel, readCellSiteDbSettings, readCellSiteLists, type CellSiteDbSettings, type ListEntry } from "../model/cellPlacement";

import type { DroppedList } from "./cellSiteOpener";

export { CELL_SITE_DB_CHANGED, readCellSiteDbSettings, readCellSiteLists, type CellSiteDbSettings, type ListEntry };
export { type CellSiteWindowRequest, type DroppedList } from "./cellSiteOpener";

/** The carriers a list can be added for, in the order the form offers them. */
export const LIST_CARRIERS = ["att", "tmobile", "verizon", "sprint", "dish", "uscellular", "digicel", "flow"] as const;

/** List files the picker offers. */
export const LIST_EXTENSIONS = ["csv", "txt", "xlsx", "xlsm", "xls", "zip"];

/** Stores the setting whole and tells every screen that reads it. */
export function writeCellSiteDbSettings(next: CellSiteDbSettings): void {
  writeSetting(CELL_SITE_DB_SETTING, JSON.stringify(next));
  announceCellSiteDbChange();
}

export const announceCellSiteDbChange = () => window.dispatchEvent(new Event(CELL_SITE_DB_CHANGED));

const DB = "cell_site_db";

/** An action of the database command that answers at once. */
export const callCellSiteDb = <T>(action: string, args: Record<string, unknown>) => invokeCommand<T>(DB, { action, args });

// ---------------------------------------------------------------- jobs

/** A stage report of a running job. */
export interface StageProgress {
  stage: string;
  list: string;
  file: string;
  rows: number;
  cells: number;
  bytes_done: number;
  bytes_total: number;
}

interface ProgressPayload {
  job?: unknown;
  kind?: unknown;
  index?: unknown;
  total?: unknown;
  progress?: unknown;
  result?: unknown;
  error?: unknown;
}

/** Which of a job's lists a report is about, counted from 0. */
export interface ListPlace {
  index: number;
  total: number;
}

export const JOB_FAILED = "That could not be done.";

const count = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);

function stageOf(value: unknown): StageProgress | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === "string" ? x : "");
  return {
    stage: text(v.stage),
    list: text(v.list),
    file: text(v.file),
    rows: count(v.rows),
    cells: count(v.cells),
    bytes_done: count(v.bytes_done),
    bytes_total: count(v.bytes_total),
  };
}

export interface JobWatch {
  /** The job's number, once the program has given it. */
  onJob?: (job: number) => void;
  onProgress?: (progress: StageProgress, place: ListPlace) => void;
  /** A job over several lists ends one of them: its result, as the job gives it. */
  onList?: (place: ListPlace, result: unknown) => void;
}

/**
 * Follows one job by its events until it ends: "done" resolves with its
 * result, "error" rejects with its text (logged; a cancellation quietly).
 * Events that come before the job's number is known are held, so that a job
 * that ends at once is not missed.
 */
async function followJob<T>(start: () => Promise<number | null>, watch: JobWatch): Promise<T> {
  let job: number | null = null;
  const held: ProgressPayload[] = [];
  let settle: { resolve: (value: T) => void; reject: (error: unknown) => void } | null = null;
  const ended = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  const take = (payload: ProgressPayload) => {
    if (payload.job !== job) return;
    const place = { index: count(payload.index), total: count(payload.total) };
    if (payload.kind === "progress") {
      const progress = stageOf(payload.progress);
      if (progress) watch.onProgress?.(progress, place);
    } else if (payload.kind === "list") watch.onList?.(place, payload.result);
    else if (payload.kind === "done") settle?.resolve(payload.result as T);
    else if (payload.kind === "error") {
      const text = typeof payload.error === "string" && payload.error.trim() ? payload.error : JOB_FAILED;
      reportFailure("command", DB, text);
      settle?.reject(text);
    }
  };
  const stop = await listen<ProgressPayload>("cell-site-db-progress", (payload) => {
    if (!payload || typeof payload !== "object") return;
    if (job === null) held.push(payload);
    else take(payload);
  });
  try {
    job = await start();
    if (job === null) return undefined as T;
    watch.onJob?.(job);
    held.splice(0).forEach(take);
    return await ended;
  } finally {
    stop();
  }
}

/** Starts a job action of the database command and answers its result. */
export function runCellSiteJob<T>(action: string, args: Record<string, unknown>, watch: JobWatch = {}): Promise<T> {
  return followJob<T>(async () => {
    const reply = await invokeCommand<{ job?: unknown }>(DB, { action, args });
    if (typeof reply?.job !== "number") throw JOB_FAILED;
    return reply.job;
  }, watch);
}

/** Stops a running job; it then ends as the job says (an inspection as cancelled, a list job with "Canceled."). */
export async function cancelCellSiteJob(job: number): Promise<void> {
  await invokeCommand(DB, { action: "cancel", args: { job } });
}

/** The job the program runs now, as `job_status` tells it; none when the last one has ended. */
export interface RunningJob {
  job: number;
  action: string;
  progress: StageProgress | null;
  /** Its result, or its error text, once it ends. */
  ended: Promise<unknown>;
}

/**
 * Finds a job still running (one started before the page was reloaded) and
 * follows it to its end. Listening starts before the status is asked, so an
 * end in between is seen.
 */
export async function runningCellSiteJob(watch: JobWatch = {}): Promise<RunningJob | null> {
  let found: { resolve: (job: RunningJob | null) => void } | null = null;
  const known = new Promise<RunningJob | null>((resolve) => (found = { resolve }));
  const ended = followJob<unknown>(async () => {
    const status = await invokeCommand<Record<string, unknown> | null>(DB, { action: "job_status", args: {} });
    if (!status || status.running !== true || typeof status.job !== "number") {
      found?.resolve(null);
      return null;
    }
    found?.resolve({
      job: status.job,
      action: typeof status.action === "string" ? status.action : "",
      progress: stageOf(status.progress),
      ended,
    });
    return status.job;
  }, watch);
  ended.catch(() => found?.resolve(null));
  return known;
}

// ---------------------------------------------------------------- drops

/** One list file the program found among dropped paths. */
export interface DetectedList {
  path: string;
  carrier: string;
  group?: string;
}

/** Groups the detection's answer into lists, in the order their keys first come. */
export function groupDetected(reply: unknown): DroppedList[] {
  const groups = new Map<string, DroppedList>();
  for (const item of Array.isArray(reply) ? reply : []) {
    if (!item || typeof item !== "object" || typeof item.path !== "string") continue;
    const found = item as DetectedList;
    const carrier = typeof found.carrier === "string" ? found.carrier : "";
    const key = found.group ? `folder:${found.group}` : carrier ? `carrier:${carrier}` : `unknown:${found.path}`;
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { key, carrier, paths: [] }));
    group.paths.push(found.path);
  }
  return [...groups.values()];
}

/** The cell-site lists among dropped paths; none when the program cannot tell. */
export async function findCellSiteLists(paths: readonly string[]): Promise<DroppedList[]> {
  const given = paths.filter((p) => p !== "");
  if (given.length === 0) return [];
  try {
    return groupDetected(await invokeCommand<unknown>(DB, { action: "detect", args: { paths: given } }));
  } catch (failure) {
    sendDiagnostic({ phase: "cellSiteDetectFailed", paths: given.length, error: errorText(failure) });
    return [];
  }
}

const folded = (path: string) => path.replace(/\//g, "\\").toLowerCase();

/** Which dropped paths the lists took: a list file itself, or a folder a list file lies in. */
export function pathsTaken(dropped: readonly string[], lists: readonly DroppedList[]): Set<string> {
  const found = lists.flatMap((list) => list.paths);
  const foundFolded = found.map(folded);
  const taken = new Set<string>();
  for (const path of dropped) {
    if (found.includes(path)) {
      taken.add(path);
      continue;
    }
    const inside = `${folded(path.replace(/[/\\]+$/, ""))}\\`;
    if (foundFolded.some((file) => file.startsWith(inside))) taken.add(path);
  }
  return taken;
}

/**
 * Dropped paths sorted, the same wherever they were dropped: the cell-site
 * lists among them, the paths those did not take, and why those were not added.
 */
export async function sortDroppedPaths(dropped: readonly string[]): Promise<{ lists: DroppedList[]; rest: string[]; note: string }> {
  const lists = await findCellSiteLists(dropped);
  const taken = pathsTaken(dropped, lists);
  const rest = dropped.filter((p) => !taken.has(p));
  return { lists, rest, note: notTakenNote(rest) };
}

/** The same files in any spelling of their paths. */
export const listFilesKey = (paths: readonly string[]) => paths.map(folded).sort().join("\n");

const lastName = (path: string) =>
  path
    .replace(/[/\\]+$/, "")
    .split(/[/\\]/)
    .pop() ?? path;

/** Why dropped paths were not added, in up to four sentences. */
export function notTakenNote(paths: readonly string[]): string {
  const exported: string[] = [];
  const processed: string[] = [];
  const folders: string[] = [];
  const others: string[] = [];
  for (const path of paths) {
    const name = lastName(path);
    const lower = name.toLowerCase();
    if (lower.endsWith(".zarvocells")) exported.push(name);
    else if (lower.includes("_processed")) processed.push(name);
    else if (!name.includes(".")) folders.push(name);
    else others.push(name);
  }
  const names = (list: string[]) => list.join(", ");
  const sentences: string[] = [];
  if (exported.length) sentences.push(`${names(exported)}: an exported database. Use Import Database to bring it in.`);
  if (processed.length) sentences.push(`Not added: ${names(processed)}. A PROCESSED file is a return's records, and its towers stay out of the database.`);
  if (folders.length)
    sentences.push(
      `Not added: ${names(folders)}. Zarvo found no cell site lists in the folder, or found other files beside them (a return's records, say), so it was left to be read as a return.`,
    );
  if (others.length) sentences.push(`Not added: ${names(others)}. Zarvo found no cell site list in it: a header row naming the cell and its latitude and longitude.`);
  return sentences.join(" ");
}

// ---------------------------------------------------------------- the add form

/** What the program read of a list before it is added. */
export interface ListInspection {
  carrier: string;
  cells: number;
  skipped: number;
  date: string;
  list_date: string;
  files: number;
  named_files: number;
  date_files: number;
  files_skipped: Array<{ path: string; reason: string }>;
}

/** The inspection's answer with every member present; {"cancelled": true} gives null. */
export function inspectionOf(value: unknown, paths: number): ListInspection | null {
  if (!value || typeof value !== "object" || (value as { cancelled?: unknown }).cancelled === true) return null;
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === "string" ? x : "");
  const count = (x: unknown, absent = 0) => (typeof x === "number" && Number.isFinite(x) ? x : absent);
  return {
    carrier: text(v.carrier),
    cells: count(v.cells),
    skipped: count(v.skipped),
    date: text(v.date),
    list_date: text(v.list_date),
    files: count(v.files, paths),
    named_files: count(v.named_files),
    date_files: count(v.date_files),
    files_skipped: Array.isArray(v.files_skipped) ? v.files_skipped.map((s: { path?: unknown; reason?: unknown }) => ({ path: text(s?.path), reason: text(s?.reason) })) : [],
  };
}

export type DateSource = "list" | "name" | "";

export interface ListForm {
  carrier: string;
  year: string;
  month: string;
  day: string;
  label: string;
  source: DateSource;
}

/** The name a list is offered under: the folder its files share, else its first file's name without the extension. */
export function proposedLabel(paths: readonly string[]): string {
  const folders = paths.map((p) => p.split(/[/\\]/).slice(0, -1));
  if (paths.length > 1) {
    const shared: string[] = [];
    for (let i = 0; folders.every((f) => i < f.length && f[i] === folders[0][i]); i++) shared.push(folders[0][i]);
    const last = shared.at(-1) ?? "";
    if (last !== "" && !/^[a-z]:$/i.test(last)) return last;
  }
  const first = lastName(paths[0] ?? "");
  const dot = first.lastIndexOf(".");
  return dot > 0 ? first.slice(0, dot) : first;
}

/** The form as an inspection fills it; the window's only carrier stands in when the rows named none. */
export function formOf(inspection: ListInspection, paths: readonly string[], onlyCarrier = ""): ListForm {
  const { date, list_date } = inspection;
  return {
    carrier: inspection.carrier || onlyCarrier,
    year: date.slice(0, 4),
    month: date.slice(5, 7),
    day: date.slice(8, 10),
    label: proposedLabel(paths),
    source: date === "" ? "" : date === list_date ? "list" : "name",
  };
}

/** The form's date as the database takes it: "YYYY-MM" or "YYYY-MM-DD". */
export function formDate(form: Pick<ListForm, "year" | "month" | "day">): string {
  const month = form.month.trim().padStart(2, "0");
  const day = form.day.trim();
  return `${form.year.trim()}-${month}${day ? `-${day.padStart(2, "0")}` : ""}`;
}

/** Whether two list dates disagree; a month agrees with any day in it. */
export function datesDisagree(a: string, b: string): boolean {
  if (a.length === 7 || b.length === 7) return a.slice(0, 7) !== b.slice(0, 7);
  return a !== b;
}

const DATE_MEANING = "The date the carrier made this list: a record uses the list of its own month first, then the nearest months. With no day, it counts from the 1st.";

/** Where the form's date came from, and what the date means. */
export function dateExplanation(inspection: ListInspection, source: DateSource, chosen: string): string {
  const { files, named_files, date_files } = inspection;
  let from: string;
  if (source === "list") from = "Filled in from the dates inside the list. ";
  else if (source === "name" && (files <= 1 || named_files === 0)) from = "Filled in from the file's name. ";
  else if (source === "name") {
    const others = named_files > date_files ? `, and ${named_files - date_files} name another date` : "";
    from = `Filled in from the files' names: ${date_files} of ${files} files are dated ${monthLabel(chosen)}${others}. `;
  } else from = "Zarvo could not tell. ";
  return from + DATE_MEANING;
}

/** The warning when the list's own date is not the one chosen; empty when they agree. */
export function dateWarning(listDate: string, chosen: string): string {
  if (!listDate || !datesDisagree(listDate, chosen)) return "";
  return `The list itself says it is from ${monthLabel(listDate)}. Zarvo uses the date given here and flags the list, so the difference stays on record.`;
}

/** How a list's carrier reads on the screens. */
export const listCarrierName = carrierName;
