// Where the reader's rows stand in its scroller: the reading line, the track a long
// list is drawn on, and the row heights as the list grows.
import { RowHeights } from "./pagedList";

const MARGIN = 600;
/** Taller lists are scrolled on a shorter track: Chromium lays out nothing past ~33 million px. */
export const TRACK_CAP = 15_000_000;

export function readingLine(view: HTMLElement, tools: HTMLElement | null): number {
  const belowTools = (tools?.offsetHeight ?? 0) + 24;
  return Math.min(Math.max(160, view.clientHeight * 0.35, belowTools), Math.max(160, view.clientHeight - 48));
}

/** How many list pixels one pixel of the scroll track stands for (1 unless the list is shortened). */
export function trackRatio(heights: RowHeights | undefined, viewHeight: number): number {
  if (!heights) return 1;
  const total = heights.total();
  if (total <= TRACK_CAP) return 1;
  return (total - viewHeight) / Math.max(1, TRACK_CAP - viewHeight);
}

/** The rows to draw for the scroll box's place, and where each sits in the list box. */
export function placeRows(scroller: HTMLElement, box: HTMLElement, heights: RowHeights) {
  const viewHeight = scroller.clientHeight;
  const listTop = box.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  const inList = Math.max(0, scroller.scrollTop - listTop);
  const ratio = trackRatio(heights, viewHeight);
  const virtualTop = inList * ratio;
  const count = heights.count;
  const first = count === 0 ? 0 : heights.at(Math.max(0, virtualTop - MARGIN));
  const last = count === 0 ? -1 : heights.at(virtualTop + viewHeight + MARGIN);
  return {
    first,
    last,
    ratio,
    anchorIndex: count === 0 ? 0 : heights.at(virtualTop),
    topOf: (index: number) => inList + (heights.top(index) - virtualTop),
  };
}

/** Heights for a list of a new length, keeping those already measured. */
export function grownHeights(old: RowHeights | undefined, count: number, estimate: number): RowHeights {
  const next = new RowHeights(count, estimate);
  if (old) for (let i = 0; i < Math.min(old.count, count); i++) if (old.isMeasured(i)) next.set(i, old.height(i));
  return next;
}
