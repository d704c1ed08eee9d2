// The reader's list over a store it never holds whole: pages read on demand,
// at most two requests at a time, the wanted pages re-decided whenever the
// view moves (a page that left the view before its turn is never asked for),
// far pages forgotten, and a failed page kept as its error in its place.
import { lengthAfter, type PageReply, type StoredMessage } from "./readerQuery";

export type ReadPage = (offset: number, limit: number) => Promise<PageReply>;

export type RowState = { kind: "message"; message: StoredMessage } | { kind: "loading" } | { kind: "failed"; error: string };

const IN_FLIGHT = 2;
/** Pages kept around the view; the rest are read again when the view returns. */
const KEPT_PAGES = 24;

export class PagedList {
  /** The list's length; undefined until the first page answered. */
  length: number | undefined;
  private pages = new Map<number, StoredMessage[]>();
  private failures = new Map<number, string>();
  private running = new Set<number>();
  private wanted: number[] = [];
  private centre = 0;
  private listeners = new Set<() => void>();
  private closed = false;

  constructor(
    private readonly read: ReadPage,
    readonly pageSize: number,
    knownLength?: number,
  ) {
    this.length = knownLength;
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  close(): void {
    this.closed = true;
    this.listeners.clear();
  }

  row(index: number): RowState {
    const page = Math.floor(index / this.pageSize);
    const rows = this.pages.get(page);
    if (rows) {
      const message = rows[index - page * this.pageSize];
      // A page shorter than asked ends the list there (a count that ran ahead).
      return message ? { kind: "message", message } : { kind: "loading" };
    }
    const error = this.failures.get(page);
    return error === undefined ? { kind: "loading" } : { kind: "failed", error };
  }

  /** The rows from first to last (inclusive) are in view: their pages are wanted, others are not. */
  show(first: number, last: number): void {
    if (this.closed) return;
    const top = Math.max(0, Math.floor(first / this.pageSize));
    const bottom = Math.max(top, Math.floor(Math.max(first, last) / this.pageSize));
    this.centre = (top + bottom) / 2;
    const wanted: number[] = [];
    for (let page = top; page <= bottom; page++) if (!this.pages.has(page) && !this.failures.has(page) && !this.running.has(page)) wanted.push(page);
    this.wanted = wanted;
    this.pump();
  }

  /** A failed page is read again when it comes into view next. */
  retry(index: number): void {
    this.failures.delete(Math.floor(index / this.pageSize));
    this.emit();
  }

  /** Whether the pages of these rows are all in (or failed). */
  settled(first: number, last: number): boolean {
    for (let page = Math.floor(first / this.pageSize); page <= Math.floor(last / this.pageSize); page++) if (!this.pages.has(page) && !this.failures.has(page)) return false;
    return true;
  }

  /** The first page, read at once: the list's length comes with it. */
  start(): void {
    this.show(0, 0);
  }

  private pump(): void {
    while (this.running.size < IN_FLIGHT && this.wanted.length > 0) {
      const page = this.wanted.shift()!;
      if (this.pages.has(page) || this.running.has(page)) continue;
      this.running.add(page);
      const offset = page * this.pageSize;
      this.read(offset, this.pageSize).then(
        (reply) => this.settle(page, reply, undefined),
        (error: unknown) => this.settle(page, undefined, failureText(error)),
      );
    }
  }

  private settle(page: number, reply: PageReply | undefined, error: string | undefined): void {
    this.running.delete(page);
    if (this.closed) return;
    if (reply) {
      this.pages.set(page, reply.messages);
      this.failures.delete(page);
      this.length = lengthAfter(this.length, this.pageSize, reply);
    } else {
      this.failures.set(page, error ?? "The message store could not be read.");
      if (this.length === undefined) this.length = 0;
    }
    this.forgetFarPages();
    this.emit();
    this.pump();
  }

  private forgetFarPages(): void {
    if (this.pages.size <= KEPT_PAGES) return;
    const byDistance = [...this.pages.keys()].sort((a, b) => Math.abs(b - this.centre) - Math.abs(a - this.centre));
    for (const page of byDistance.slice(0, this.pages.size - KEPT_PAGES)) this.pages.delete(page);
  }

  private emit(): void {
    for (const listener of this.listeners) listener();
  }
}

/** The words of a failed command: its own error text when it has one. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") return (error as { message: string }).message;
  return "The message store could not be read.";
}

/**
 * Row heights, measured once each, with their running sums in a Fenwick tree:
 * the place of any row and the row at any place in log time, over a million
 * rows without a list of them.
 */
export class RowHeights {
  private readonly tree: Float64Array;
  private readonly heights: Float32Array;
  private readonly measured: Uint8Array;

  constructor(
    readonly count: number,
    readonly estimate: number,
  ) {
    this.heights = new Float32Array(count).fill(estimate);
    this.measured = new Uint8Array(count);
    this.tree = new Float64Array(count + 1);
    // Linear build: each node takes its own value, then passes its sum up.
    for (let i = 1; i <= count; i++) {
      this.tree[i] += estimate;
      const parent = i + (i & -i);
      if (parent <= count) this.tree[parent] += this.tree[i];
    }
  }

  isMeasured(index: number): boolean {
    return this.measured[index] === 1;
  }

  height(index: number): number {
    return this.heights[index];
  }

  /** Records a row's measured height; answers the change (0 when none). */
  set(index: number, height: number): number {
    if (index < 0 || index >= this.count) return 0;
    this.measured[index] = 1;
    const delta = height - this.heights[index];
    if (delta === 0) return 0;
    this.heights[index] = height;
    for (let i = index + 1; i <= this.count; i += i & -i) this.tree[i] += delta;
    return delta;
  }

  /** The top of a row: the heights of the rows before it. */
  top(index: number): number {
    let sum = 0;
    for (let i = Math.min(index, this.count); i > 0; i -= i & -i) sum += this.tree[i];
    return sum;
  }

  total(): number {
    return this.top(this.count);
  }

  /** The row at a place of the list (the last row past its end). */
  at(offset: number): number {
    if (this.count === 0) return 0;
    let index = 0;
    let left = offset;
    let step = 1;
    while (step * 2 <= this.count) step *= 2;
    for (; step > 0; step >>= 1) {
      const next = index + step;
      if (next <= this.count && this.tree[next] <= left) {
        index = next;
        left -= this.tree[next];
      }
    }
    return Math.min(index, this.count - 1);
  }
}
