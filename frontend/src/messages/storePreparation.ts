// The preparation of a message store from an older case before the reader's
// first page: whether the store needs it, the job that does it with its
// progress events, and the texts the reader shows while it runs.
import { invokeCommand, invokeJson } from "../shell";

export const PREPARATION_EVENT = "message-store-preparation-progress";
/** The program's answer when a preparation was cancelled; compared as it is. */
export const PREPARATION_CANCELED_TEXT = "Message preparation was canceled.";

export interface PreparationProgress {
  job: string;
  stage: string;
  /** The stage's place among all of them, from 1. */
  step: number;
  steps: number;
  /** Rows done of the rows the stage counts; both 0 where it counts none. */
  done: number;
  total: number;
}

const record = (value: unknown): Record<string, unknown> => (value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
const count = (value: unknown) => (typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : undefined);

/** A progress event, or undefined when it is not one. */
export function readPreparationProgress(payload: unknown): PreparationProgress | undefined {
  const p = record(payload);
  if (typeof p.job !== "string" || typeof p.stage !== "string" || p.stage.trim() === "") return undefined;
  const steps = count(p.steps);
  const step = count(p.step);
  const placed = step !== undefined && steps !== undefined && step >= 1 && step <= steps;
  const total = count(p.total);
  const done = count(p.done);
  // Rows are shown only as a pair the program sent whole.
  const counted = total !== undefined && done !== undefined && total > 0 && done <= total;
  return {
    job: p.job,
    stage: p.stage,
    step: placed ? step : 0,
    steps: placed ? steps : 0,
    done: counted ? done : 0,
    total: counted ? total : 0,
  };
}

/** What the screen says of a running preparation: only the figures the program gave. */
export function preparationText(progress: PreparationProgress | undefined): string {
  if (!progress) return "Preparing messages for reading…";
  const place = progress.steps > 0 ? `Step ${progress.step} of ${progress.steps}: ` : "";
  const rows = progress.total > 0 ? ` (${progress.done.toLocaleString("en-US")} of ${progress.total.toLocaleString("en-US")} messages)` : "";
  return `${place}${progress.stage}${rows}`;
}

// Stores this page saw prepared: asked about once.
const prepared = new Set<string>();

/** Whether this page has seen the store prepared: it is read without asking again. */
export const knownPrepared = (path: string) => prepared.has(path);

/** Whether the store still needs its preparation, as the program reads its markers. */
export async function storeNeedsPreparation(path: string): Promise<boolean> {
  const reply = record(await invokeJson("message_store_needs_preparation", { path }));
  if (reply.needed === false) prepared.add(path);
  return reply.needed === true;
}

export async function prepareStore(path: string, job: string): Promise<void> {
  await invokeCommand("prepare_message_store", { path, job });
  prepared.add(path);
}

export function cancelStorePreparation(job: string): Promise<unknown> {
  return invokeCommand("cancel_message_store_preparation", { job });
}

let jobCounter = 0;
export const newPreparationJob = () => `prepare-${Date.now().toString(36)}-${(++jobCounter).toString(36)}`;
