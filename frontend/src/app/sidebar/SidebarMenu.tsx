// The sidebar's context menus: drawn at the pointer, kept inside the window,
// with a transparent shield under them that closes them on a press or a
// right click; Escape closes them too.
import { useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { keepInside } from "../../ui/dialogs/keepInside";
import { useEscape } from "../../ui/escape";

export interface MenuAt {
  x: number;
  y: number;
}

export interface MenuItem {
  label: string;
  title?: string;
  disabled?: boolean;
  danger?: boolean;
  run: () => void;
}

export function SidebarMenu({ at, label, items, onClose }: { at: MenuAt; label: string; items: MenuItem[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const stop = keepInside(element);
    element.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
    return stop;
  }, []);
  useEscape(onClose);
  const close = (event: { preventDefault: () => void }) => {
    event.preventDefault();
    onClose();
  };
  return createPortal(
    <>
      <div className="menu-shield" data-testid="menu-shield" onMouseDown={close} onContextMenu={close} />
      <div ref={ref} role="menu" aria-label={label} className="sidebar-menu" style={{ left: at.x, top: at.y }} onContextMenu={(e) => e.preventDefault()}>
        {items.map((item) => (
          <button
            key={item.label}
            type="button"
            role="menuitem"
            title={item.title}
            disabled={item.disabled}
            className={item.danger ? "danger" : undefined}
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            {item.label}
          </button>
        ))}
      </div>
    </>,
    document.body,
  );
}
