// The heat map's control on the map and its small dialog: what to draw as
// heat, and where the heat turns white.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { writeHeatSaturation } from "../mapSettings";
import { useEscape } from "../../ui/escape";

interface HeatControlProps {
  on: boolean;
  onOn: (on: boolean) => void;
  menu?: ReactNode;
  saturation: number;
  onSaturation: (s: number) => void;
  shapes: boolean;
  peak: number;
}

export function HeatControl({ on, onOn, menu, saturation, onSaturation, shapes, peak }: HeatControlProps) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !ref.current?.contains(e.target)) setOpen(false);
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
  }, [open]);
  useEscape(open && (() => setOpen(false)));

  const percent = Math.round(saturation * 100);
  const whiteAt = Math.max(1, Math.round(peak * saturation));
  return (
    <div className="map-control-menu" ref={ref}>
      <button
        type="button"
        aria-label="Heat map"
        aria-pressed={on}
        aria-expanded={open}
        title={on ? "Heat map on: choose what it shows, or turn it off" : "Heat map: choose what to draw as heat"}
        onClick={() => setOpen((o) => !o)}
      >
        <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="currentColor">
          <path d="M8 1c.5 2.5 4.5 4.5 4.5 8.5A4.5 4.5 0 0 1 3.5 9.5C3.5 7.5 5 6 5.5 4.5c.8 1.2 1 2.3.8 3.5C7.5 6.5 8.3 4 8 1z" />
        </svg>
      </button>
      {open && (
        <div role="dialog" aria-label="Heat map" className="map-heat-dialog">
          <h3>Heat map</h3>
          {menu ?? (
            <div role="radiogroup" aria-label="What the heat shows">
              <label>
                <input type="radio" name="heat" checked={!on} onChange={() => onOn(false)} /> Off
              </label>
              <label title="Where the map's points crowd, from blue to white">
                <input type="radio" name="heat" checked={on} onChange={() => onOn(true)} /> Where the points crowd
              </label>
            </div>
          )}
          <label className="map-heat-saturation" title="Where the heat turns white: at the right, only the hottest; to the left, more of it saturates">
            {`Saturation ${percent}%${shapes ? ` · white at ${whiteAt}+ records` : ""}`}
            <input
              type="range"
              min={5}
              max={100}
              step={5}
              value={percent}
              disabled={!on}
              onChange={(e) => {
                const next = Number(e.target.value) / 100;
                onSaturation(next);
                writeHeatSaturation(next);
              }}
            />
          </label>
        </div>
      )}
    </div>
  );
}
