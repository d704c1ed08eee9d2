// Where a profile page's sections sit: their anchors, and the scroll anchor
// of a reader view (the message row a view returns to).

/** "<provider>-<id>" in lower case with every other run of characters turned into "-". */
export function profileSlug(provider: string, id: string): string {
  const slug = `${provider}-${id}`
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "profile";
}

export const sectionAnchor = (provider: string, id: string, key: string) => `profile-${profileSlug(provider, id)}-section-${key}`;

/** A reader view's place: the message row nearest to its reading line and that row's offset. */
export interface ScrollAnchor {
  scrollTop: number;
  index: number;
  messageId: string;
  sentRaw: string;
  sentMs: number;
  threadId: string;
  author: string;
  body: string;
  offsetTop: number;
}

/** The reading line of a view: 35 % down, at least 96 px, at most the height less 48 px. */
export function readingLine(height: number): number {
  return Math.max(96, Math.min(height * 0.35, height - 48));
}

const ROW_SELECTOR = "[data-chat-row], [data-textnow-card]";

/** The anchor of a reader view from its rows; the main list's place alone when it holds none. */
export function captureAnchor(view: HTMLElement): ScrollAnchor {
  const top = view.getBoundingClientRect().top;
  const line = readingLine(view.clientHeight);
  const rows = [...view.querySelectorAll<HTMLElement>(ROW_SELECTOR)];
  let best: HTMLElement | undefined;
  let bestIndex = -1;
  let bestDistance = Infinity;
  rows.forEach((row, index) => {
    const distance = Math.abs(row.getBoundingClientRect().top - top - line);
    if (distance < bestDistance) {
      best = row;
      bestIndex = index;
      bestDistance = distance;
    }
  });
  const data = best?.dataset ?? {};
  return {
    scrollTop: view.scrollTop,
    index: bestIndex,
    messageId: data.messageId ?? "",
    sentRaw: data.sentRaw ?? "",
    sentMs: Number(data.sentMs ?? Number.NaN),
    threadId: data.threadId ?? "",
    author: data.author ?? "",
    body: data.body ?? "",
    offsetTop: best ? best.getBoundingClientRect().top - top : 0,
  };
}

/** The row an anchor names: by message id, else sent text, else sent milliseconds. */
export function anchoredRow(view: HTMLElement, anchor: ScrollAnchor): HTMLElement | undefined {
  const rows = [...view.querySelectorAll<HTMLElement>(ROW_SELECTOR)];
  if (anchor.messageId) {
    const row = rows.find((r) => r.dataset.messageId === anchor.messageId);
    if (row) return row;
  }
  if (anchor.sentRaw) {
    const row = rows.find((r) => r.dataset.sentRaw === anchor.sentRaw);
    if (row) return row;
  }
  if (Number.isFinite(anchor.sentMs)) return rows.find((r) => Number(r.dataset.sentMs) === anchor.sentMs);
  return undefined;
}

export const RESTORE_CHECKS = 6;
export const RESTORE_CHECK_MS = 120;
export const ROW_LOOKS = 10;
export const ROW_LOOK_MS = 70;

/**
 * Brings a view back to its anchor: the stored scroll position, then the
 * anchored row to its saved offset, re-checked; user scrolling cancels it.
 * Returns the cancel.
 */
export function restoreAnchor(view: HTMLElement, anchor: ScrollAnchor): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    for (const event of ["wheel", "touchstart", "keydown", "pointerdown"]) view.removeEventListener(event, stop);
  };
  for (const event of ["wheel", "touchstart", "keydown", "pointerdown"]) view.addEventListener(event, stop, { passive: true });
  view.scrollTop = anchor.scrollTop;
  let looks = 0;
  let checks = 0;
  const place = () => {
    if (stopped) return;
    const row = anchoredRow(view, anchor);
    if (!row) {
      if (anchor.index >= 0 && ++looks < ROW_LOOKS) timer = setTimeout(place, ROW_LOOK_MS);
      else stop();
      return;
    }
    const offset = row.getBoundingClientRect().top - view.getBoundingClientRect().top;
    const wanted = anchor.offsetTop || Math.max(160, view.clientHeight / 2);
    if (Math.abs(offset - wanted) > 1) view.scrollTop += offset - wanted;
    if (++checks < RESTORE_CHECKS) timer = setTimeout(place, RESTORE_CHECK_MS);
    else stop();
  };
  place();
  return stop;
}
