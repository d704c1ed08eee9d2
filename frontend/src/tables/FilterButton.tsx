// A column filter's "▾" button and the panel it opens under itself.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useEscape } from "../ui/escape";

export const FILTER_POPUP_WIDTH = 300;

/** The panel's place: under the button, moved left so 300 px fit in the window. */
export function popupPlace(button: { left: number; bottom: number }, windowWidth: number) {
  return { left: Math.max(0, Math.min(button.left, windowWidth - FILTER_POPUP_WIDTH)), top: button.bottom + 2 };
}

interface FilterPopupProps {
  anchor: HTMLElement;
  onClose: () => void;
  role: "listbox" | "dialog";
  label: string;
  children: ReactNode;
}

/** Closes on pointer-down outside it and its button, and on Escape. */
function FilterPopup({ anchor, onClose, role, label, children }: FilterPopupProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState(() => popupPlace(anchor.getBoundingClientRect(), window.innerWidth));
  const close = useRef(onClose);
  close.current = onClose;
  useLayoutEffect(() => setPlace(popupPlace(anchor.getBoundingClientRect(), window.innerWidth)), [anchor]);
  useEscape(onClose);
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (ref.current?.contains(target) || anchor.contains(target))) return;
      close.current();
    };
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, [anchor]);
  return createPortal(
    <div
      ref={ref}
      className="filter-popup"
      role={role === "dialog" ? "dialog" : undefined}
      aria-label={role === "dialog" ? label : undefined}
      style={{ left: place.left, top: place.top, width: FILTER_POPUP_WIDTH }}
    >
      {children}
    </div>,
    document.body,
  );
}

interface FilterButtonProps {
  /** The button's name and title: what it filters by, or what it is filtered by. */
  title: string;
  active: boolean;
  role: "listbox" | "dialog";
  label: string;
  /** The panel's content, given the way to close it. */
  children: (close: () => void) => ReactNode;
}

/** The "▾" of a column header; a second click, a pointer-down elsewhere or Escape closes its panel. */
export function FilterButton({ title, active, role, label, children }: FilterButtonProps) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const close = () => setAnchor(null);
  return (
    <>
      <button
        type="button"
        className={active ? "column-filter active" : "column-filter"}
        aria-label={title}
        title={title}
        aria-expanded={anchor !== null}
        onClick={(event) => {
          const button = event.currentTarget;
          setAnchor((open) => (open ? null : button));
        }}
      >
        ▾
      </button>
      {anchor && (
        <FilterPopup anchor={anchor} role={role} label={label} onClose={close}>
          {children(close)}
        </FilterPopup>
      )}
    </>
  );
}
