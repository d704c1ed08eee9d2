// Escape closes the topmost open thing only: a dialog over a window, a popover
// over a page, the reader under both. Everything that Escape closes takes its
// place on one stack as it opens, and so does every open dialog, even one
// that Escape leaves as it is (Modal); the page's Escape key, and the
// program's reader key "exit" (which the program catches before the page sees
// it), go to the last one opened and to no other.
import { useLayoutEffect, useRef } from "react";

type Closer = { close: () => void };

const open: Closer[] = [];

/** One press of Escape: the thing opened last closes. False when nothing is open. */
export function pressEscape(): boolean {
  const top = open[open.length - 1];
  if (!top) return false;
  top.close();
  return true;
}

function onKey(event: KeyboardEvent) {
  if (event.key !== "Escape" || event.isComposing || event.defaultPrevented) return;
  if (!pressEscape()) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

/**
 * Closes what calls it on Escape while `close` is given, as long as nothing
 * opened after it is still open. Its place on the stack is kept across
 * renders; a new `close` is used without moving it. It takes its place as
 * the page is changed, before it is drawn: a key pressed as soon as a dialog
 * shows goes to the dialog, not to what lies beneath it.
 */
export function useEscape(close: (() => void) | null | undefined | false): void {
  const latest = useRef(close);
  latest.current = close;
  const active = Boolean(close);
  useLayoutEffect(() => {
    if (!active) return;
    const entry: Closer = { close: () => latest.current && latest.current() };
    if (open.length === 0) window.addEventListener("keydown", onKey, true);
    open.push(entry);
    return () => {
      const at = open.indexOf(entry);
      if (at >= 0) open.splice(at, 1);
      if (open.length === 0) window.removeEventListener("keydown", onKey, true);
    };
  }, [active]);
}
