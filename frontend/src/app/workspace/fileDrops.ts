// Files dropped anywhere on the window. The shell reports the drag; the page
// decides whether it may be taken now.
import { useEffect, useRef, useState } from "react";
import { listenFileDrops } from "../../shell";

function shown(element: Element): boolean {
  if (element.closest("[hidden]")) return false;
  if (getComputedStyle(element).visibility === "hidden") return false;
  for (let at: Element | null = element; at; at = at.parentElement) {
    if (getComputedStyle(at).display === "none") return false;
  }
  return true;
}

/** Whether any dialog is open in the page, its own or a screen's. */
export function dialogOpen(doc: Document = document): boolean {
  return [...doc.querySelectorAll(".modal-backdrop, [role='dialog']")].some(shown);
}

/**
 * Takes drops for the life of the calling component. `busy` is asked at each
 * step; while it says so, or while a dialog is open, there is no cue and a
 * drop is ignored. Answers whether the drop cue is showing.
 */
export function useFileDrops(busy: () => boolean, onDrop: (paths: string[]) => void): boolean {
  const [cue, setCue] = useState(false);
  const latest = useRef({ busy, onDrop });
  latest.current = { busy, onDrop };

  useEffect(() => {
    const blocked = () => latest.current.busy() || dialogOpen();
    let gone = false;
    let stop: (() => void) | undefined;
    listenFileDrops({
      enter: () => setCue(!blocked()),
      over: () => setCue(!blocked()),
      leave: () => setCue(false),
      drop: ({ paths }) => {
        setCue(false);
        const dropped = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p !== "") : [];
        if (dropped.length && !blocked()) latest.current.onDrop(dropped);
      },
    }).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      (error: unknown) => console.warn("Unable to register file drop listener:", error),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  return cue;
}
