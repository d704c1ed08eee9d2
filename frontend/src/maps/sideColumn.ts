// The map window's left column: a width the user dragged (kept per caller),
// else one that grows to fit what it holds, kept within the window's limits.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from "react";
import { clampSideWidth, grownSideWidth } from "./frameGeometry";
import { readSideWidth, writeSideWidth } from "./mapSettings";

export const SIDE_GRIP_TITLE = "Drag to widen or narrow the column. Double-click to set it back to fitting what it holds.";

export function useSideColumn(shown: boolean, setting: { key: string; standard: number } | undefined) {
  const key = setting?.key;
  const standard = setting?.standard ?? 360;
  const [stored, setStored] = useState<number | null>(() => (key ? readSideWidth(key) : null));
  const [fitted, setFitted] = useState<number | null>(null);
  const [windowWidth, setWindowWidth] = useState(window.innerWidth);
  const ref = useRef<HTMLElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onResize = () => setWindowWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  const width = shown ? clampSideWidth(stored ?? fitted ?? standard, windowWidth) : 0;

  // While no width is stored, content wider than the column widens it.
  const grow = useCallback(() => {
    const content = contentRef.current;
    if (!content || stored !== null) return;
    setFitted((current) => {
      const now = clampSideWidth(current ?? standard, window.innerWidth);
      const next = grownSideWidth(now, content.scrollWidth - content.clientWidth, window.innerWidth);
      return next === now ? current : next;
    });
    // The window's width bounds the growth: a wider window lets it grow again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stored, standard, windowWidth]);

  useLayoutEffect(() => {
    if (!shown) return;
    grow();
    const content = contentRef.current;
    if (!content) return;
    const watch = new ResizeObserver(grow);
    watch.observe(content);
    for (const child of content.children) watch.observe(child);
    const changed = new MutationObserver(grow);
    changed.observe(content, { childList: true, subtree: true });
    return () => {
      watch.disconnect();
      changed.disconnect();
    };
  }, [shown, grow]);

  const gripHandlers = {
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => {
      const grip = e.currentTarget;
      grip.setPointerCapture(e.pointerId);
      const startX = e.clientX;
      const from = width;
      const move = (m: globalThis.PointerEvent) => setStored(clampSideWidth(from + m.clientX - startX, window.innerWidth));
      const up = (u: globalThis.PointerEvent) => {
        grip.removeEventListener("pointermove", move);
        const final = clampSideWidth(from + u.clientX - startX, window.innerWidth);
        setStored(final);
        if (key) writeSideWidth(key, final);
      };
      grip.addEventListener("pointermove", move);
      grip.addEventListener("pointerup", up, { once: true });
    },
    onDoubleClick: () => {
      setStored(null);
      setFitted(null);
      if (key) writeSideWidth(key, null);
    },
  };

  return { shown, width, ref, contentRef, gripHandlers };
}
