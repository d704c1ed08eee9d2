// The parts every map menu is made of: the menu itself, placed inside the map
// area, a font-size stepper with its default, and a box's colours.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { keepInside } from "../ui/dialogs/keepInside";
import { ColorPicker } from "./ColorPicker";
import { writeBoxColor, type BoxColors, THEME_BOX_COLORS } from "./colors";
import { SCREENSHOT_EXCLUDE } from "./mapScreenshot";

export function MapMenu({ at, boxId, label, children, className }: { at: { left: number; top: number }; boxId: string; label: string; children: ReactNode; className?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  // Placed by the room it keeps for itself; kept inside the map if it grows past that.
  useLayoutEffect(() => (ref.current ? keepInside(ref.current) : undefined), []);
  return (
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      data-box-menu={boxId}
      className={`map-menu ${SCREENSHOT_EXCLUDE}${className ? ` ${className}` : ""}`}
      style={{ left: at.left, top: at.top }}
      onContextMenu={(e) => e.preventDefault()}
      onPointerDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      {children}
    </div>
  );
}

interface FontStepperProps {
  label: string;
  size: number;
  min: number;
  max: number;
  onSize: (n: number) => void;
  standard: number;
  resetTitle: string;
  onReset: () => void;
  /** The stored default, when this size has one. */
  saved?: { size: number; title: string; onSave: () => void };
}

export function FontStepper(p: FontStepperProps) {
  return (
    <div className="map-menu-section" role="group" aria-label={p.label}>
      <div className="map-menu-stepper">
        <span>{`${p.label} (${p.size}px)`}</span>
        <button type="button" aria-label="Smaller" disabled={p.size <= p.min} onClick={() => p.onSize(p.size - 1)}>
          −
        </button>
        <button type="button" aria-label="Larger" disabled={p.size >= p.max} onClick={() => p.onSize(p.size + 1)}>
          +
        </button>
      </div>
      {p.saved && p.size !== p.saved.size && (
        <button type="button" role="menuitem" title={p.saved.title} onClick={p.saved.onSave}>
          {`Save ${p.size}px as Default`}
        </button>
      )}
      {((p.saved && p.saved.size !== p.standard) || p.size !== p.standard) && (
        <button type="button" role="menuitem" title={p.resetTitle} onClick={p.onReset}>
          {`Reset to Zarvo Standard (${p.standard}px)`}
        </button>
      )}
    </div>
  );
}

const currentTheme = (): "light" | "dark" => (document.body.classList.contains("theme-light") ? "light" : "dark");

export function BoxColorsSection({ id, label, colors, onColors }: { id: string; label: string; colors: BoxColors; onColors: (c: BoxColors) => void }) {
  const [open, setOpen] = useState<keyof BoxColors | null>(null);
  const theme = THEME_BOX_COLORS[currentTheme()];
  const rows: Array<[keyof BoxColors, string, string]> = [
    ["fill", "Fill Color", `The ${label}'s background, as see-through as it was, in the color chosen`],
    ["text", "Font Color", `The ${label}'s text`],
  ];
  return (
    <div className="map-menu-section" role="group" aria-label="Colors">
      <div className="map-menu-heading">Colors</div>
      {rows.map(([part, name, hint]) => {
        const own = colors[part];
        const shown = own ?? theme[part];
        return (
          <div key={part} className="map-menu-color">
            <button type="button" role="menuitem" title={hint} aria-expanded={open === part} onClick={() => setOpen(open === part ? null : part)}>
              <span className="map-color-chip" style={{ background: shown }} />
              {`${name}: ${shown}${own ? "" : " (Zarvo's)"}`}
            </button>
            {open === part && (
              <ColorPicker value={shown} label={name} onPreview={(c) => onColors({ ...colors, [part]: c })} onCommit={(c) => onColors(writeBoxColor(id, part, c))} />
            )}
            {own && (
              <button type="button" role="menuitem" onClick={() => onColors(writeBoxColor(id, part, null))}>
                {`Back to Zarvo's ${name}`}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
