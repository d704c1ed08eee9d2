// Menus, pop-overs and callouts stay inside what the user can see: the window,
// narrowed to every ancestor that clips its content.

const MARGIN = 8;

interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function clips(element: Element): boolean {
  const style = getComputedStyle(element);
  return [style.overflow, style.overflowX, style.overflowY].some((value) => value !== "" && value !== "visible");
}

function boundsOf(element: HTMLElement): Bounds {
  const bounds: Bounds = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  if (getComputedStyle(element).position === "fixed") return bounds;
  for (let at = element.parentElement; at && at !== document.body; at = at.parentElement) {
    if (clips(at)) {
      const r = at.getBoundingClientRect();
      bounds.left = Math.max(bounds.left, r.left);
      bounds.top = Math.max(bounds.top, r.top);
      bounds.right = Math.min(bounds.right, r.right);
      bounds.bottom = Math.min(bounds.bottom, r.bottom);
    }
    if (getComputedStyle(at).position === "fixed") break;
  }
  return bounds;
}

/** The shift along one axis that brings [start, end] inside [low, high] less the margin. */
function shift(start: number, end: number, low: number, high: number): number {
  let d = 0;
  if (end + d > high - MARGIN) d = high - MARGIN - end;
  if (start + d < low + MARGIN) d = low + MARGIN - start;
  return d;
}

/** Keeps the element inside; the returned function stops watching. */
export function keepInside(element: HTMLElement): () => void {
  let dx = 0;
  let dy = 0;
  let capped = false;
  let placedAt = `${element.style.left}|${element.style.top}`;

  const place = () => {
    const bounds = boundsOf(element);
    const room = bounds.bottom - bounds.top - 2 * MARGIN;
    const tall = element.scrollHeight > room;
    if (tall || capped) {
      element.style.maxHeight = tall ? `${Math.max(0, room)}px` : "";
      element.style.overflowY = tall ? "auto" : "";
      capped = tall;
    }
    // Measured where the element would be without the current shift.
    const r = element.getBoundingClientRect();
    const left = r.left - dx;
    const top = r.top - dy;
    dx = shift(left, left + r.width, bounds.left, bounds.right);
    dy = shift(top, top + r.height, bounds.top, bounds.bottom);
    element.style.transform = dx || dy ? `translate(${dx}px, ${dy}px)` : "";
  };

  const sized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
  sized?.observe(element);
  // Only a new left or top moves it; the shift written here changes the style too.
  const moved = new MutationObserver(() => {
    const at = `${element.style.left}|${element.style.top}`;
    if (at === placedAt) return;
    placedAt = at;
    place();
  });
  moved.observe(element, { attributes: true, attributeFilter: ["style"] });
  window.addEventListener("resize", place);
  place();
  return () => {
    sized?.disconnect();
    moved.disconnect();
    window.removeEventListener("resize", place);
  };
}
