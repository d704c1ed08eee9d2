// Scrolling a profile page to a section chosen in the sidebar, and keeping it
// there while content above it is still arriving; every step leaves a
// "sectionFocus" line in the diagnostics log.

import { sendDiagnostic } from "../shell";

export interface FocusRequest {
  sectionKey: string;
  nonce: number;
}

export const FLASH_MS = 1200;
export const SETTLE_LIMIT_MS = 3500;
export const FIRST_CHECK_MS = 150;
export const LATER_CHECK_MS = 250;
export const FLASH_CLASS = "section-flash";

const USER_INPUT = ["wheel", "pointerdown", "keydown", "touchstart"] as const;

export type FocusStep = "chosen" | "noSection" | "putBack" | "readerMoved" | "settled" | "sectionGone" | "settlingStopped";

/** Where a section sits in its scroller, for the diagnostic line. */
function placeOf(section: HTMLElement | null, scroller: HTMLElement) {
  const box = section?.getBoundingClientRect();
  const frame = scroller.getBoundingClientRect();
  const sectionTop = box ? Math.round(box.top - frame.top) : null;
  return {
    sectionTop,
    sectionHeight: box ? Math.round(box.height) : null,
    pageTop: Math.round(scroller.scrollTop),
    pageHeight: Math.round(scroller.scrollHeight),
    visible: box ? box.bottom > frame.top && box.top < frame.bottom : false,
  };
}

export function focusLine(step: FocusStep, section: string, element: HTMLElement | null, scroller: HTMLElement, extra: Record<string, unknown> = {}) {
  sendDiagnostic({ phase: "sectionFocus", step, section, ...placeOf(element, scroller), ...extra });
}

export interface FocusTarget {
  section: string;
  /** The section's element as the page draws it now (late content may draw it anew). */
  find: () => HTMLElement | null;
  scroller: HTMLElement;
  /** Whether the page switched to a reader or the gallery meanwhile. */
  readerOpen: () => boolean;
}

/**
 * Scrolls the section to the top smoothly, flashes it, and settles it there.
 * Returns the cancel (for a new request or the page leaving).
 */
export function focusSection({ section, find, scroller, readerOpen }: FocusTarget): () => void {
  const element = find();
  if (!element) {
    focusLine("noSection", section, null, scroller);
    return () => {};
  }
  focusLine("chosen", section, element, scroller);
  const topOf = (el: HTMLElement) => el.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  scroller.scrollTo({ top: scroller.scrollTop + topOf(element), behavior: "smooth" });
  element.classList.add(FLASH_CLASS);
  const flash = setTimeout(() => element.classList.remove(FLASH_CLASS), FLASH_MS);

  const started = performance.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let last: number | undefined;
  let stable = false;
  let done = false;
  const finish = (step: FocusStep, at: HTMLElement | null) => {
    if (done) return;
    done = true;
    if (timer) clearTimeout(timer);
    for (const event of USER_INPUT) window.removeEventListener(event, stopByUser, true);
    focusLine(step, section, at, scroller);
  };
  const stopByUser = () => finish("settlingStopped", find());
  for (const event of USER_INPUT) window.addEventListener(event, stopByUser, { capture: true, passive: true });

  const check = () => {
    if (done) return;
    if (readerOpen()) return finish("readerMoved", null);
    const current = find();
    if (!current) return finish("sectionGone", null);
    const top = topOf(current);
    if (performance.now() - started >= SETTLE_LIMIT_MS) return finish("settled", current);
    if (!stable) {
      stable = last !== undefined && Math.abs(top - last) <= 1;
      last = top;
    }
    if (stable) {
      const room = scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop;
      // Late content above moved it: back to the top at once, as far as the page can scroll.
      if (Math.abs(top) > 1 && (top < 0 || room > 1)) {
        focusLine("putBack", section, current, scroller, { from: Math.round(top) });
        scroller.scrollTop += top;
      }
    }
    timer = setTimeout(check, stable ? LATER_CHECK_MS : FIRST_CHECK_MS);
  };
  timer = setTimeout(check, FIRST_CHECK_MS);

  return () => {
    clearTimeout(flash);
    element.classList.remove(FLASH_CLASS);
    if (!done) {
      done = true;
      if (timer) clearTimeout(timer);
      for (const event of USER_INPUT) window.removeEventListener(event, stopByUser, true);
    }
  };
}

export const VISIBLE_TOP_MARGIN = 72;
export const VISIBLE_BOTTOM_SHARE = "55%";
export const FOCUS_HOLD_MS = 1500;

/**
 * Reports the topmost anchored section that meets the reading band (72 px
 * under the top to 55 % above the bottom), once per change. After a focus
 * request, `hold` reports the requested one and keeps others back until it is
 * in view or 1,500 ms passed. Returns the stop.
 */
export function watchVisibleSections(scroller: HTMLElement, sections: readonly HTMLElement[], report: (key: string) => void) {
  const inBand = new Set<HTMLElement>();
  let reported = "";
  let held: { key: string; until: number } | null = null;
  const emit = () => {
    const top = sections.filter((s) => inBand.has(s)).sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)[0];
    const key = top?.dataset.sectionKey ?? "";
    if (!key) return;
    if (held) {
      if (key !== held.key && performance.now() < held.until) return;
      held = null;
    }
    if (key === reported) return;
    reported = key;
    report(key);
  };
  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (entry.isIntersecting) inBand.add(entry.target as HTMLElement);
        else inBand.delete(entry.target as HTMLElement);
      }
      emit();
    },
    { root: scroller, rootMargin: `-${VISIBLE_TOP_MARGIN}px 0px -${VISIBLE_BOTTOM_SHARE} 0px` },
  );
  for (const section of sections) observer.observe(section);
  return {
    hold(key: string) {
      held = { key, until: performance.now() + FOCUS_HOLD_MS };
      reported = key;
      report(key);
    },
    stop: () => observer.disconnect(),
  };
}
