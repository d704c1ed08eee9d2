// The strip of buttons down the map's right edge: zoom, fit, full map, the map
// style menu, and the heat, 3D and Draw controls the window hands it.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { BASE_MAPS } from "./baseLayers";
import { SCREENSHOT_EXCLUDE } from "./mapScreenshot";
import type { MapStyle } from "./mapSettings";

export function MapControls({
  full,
  onFull,
  onFit,
  style,
  onStyle,
  onZoom,
  threeD,
  streetNames,
  onStreetNames,
  heat,
  draw,
}: {
  full: boolean;
  onFull: () => void;
  onFit: () => void;
  style: MapStyle;
  onStyle: (s: MapStyle) => void;
  onZoom: (by: 1 | -1) => void;
  threeD: ReactNode;
  streetNames: boolean;
  onStreetNames: (on: boolean) => void;
  heat: ReactNode;
  draw: ReactNode;
}) {
  const [styleMenu, setStyleMenu] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!styleMenu) return;
    const close = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !menuRef.current?.contains(e.target)) setStyleMenu(false);
    };
    window.addEventListener("pointerdown", close, true);
    return () => window.removeEventListener("pointerdown", close, true);
  }, [styleMenu]);
  const current = BASE_MAPS.find((b) => b.value === style)!;
  return (
    <div
      className={`map-controls map-obstacle ${SCREENSHOT_EXCLUDE}`}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <button type="button" aria-label="Zoom in" title="Zoom in" onClick={() => onZoom(1)}>
        +
      </button>
      <button type="button" aria-label="Zoom out" title="Zoom out" onClick={() => onZoom(-1)}>
        −
      </button>
      <button type="button" aria-label="Fit to view" title="Fit to view: everything on the map" onClick={onFit}>
        ⤢
      </button>
      <button
        type="button"
        aria-label="Full map"
        aria-pressed={full}
        title={full ? "Back to the options and the table (Esc)" : "Full map: put the options and the table away while you arrange the map"}
        onClick={onFull}
      >
        <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.6">
          {full ? <path d="M6 2v4H2M10 2v4h4M6 14v-4H2M10 14v-4h4" /> : <path d="M2 6V2h4M14 6V2h-4M2 10v4h4M14 10v4h-4" />}
        </svg>
      </button>
      <div className="map-control-menu" ref={menuRef}>
        <button type="button" aria-label="Map style" title={`Map style: ${current.label}`} aria-expanded={styleMenu} onClick={() => setStyleMenu((o) => !o)}>
          ▤
        </button>
        {styleMenu && (
          <div role="menu" aria-label="Map style" className="map-style-menu">
            {BASE_MAPS.map((b) => (
              <button
                key={b.value}
                type="button"
                role="menuitemradio"
                aria-checked={style === b.value}
                title={b.title}
                onClick={() => {
                  onStyle(b.value);
                  setStyleMenu(false);
                }}
              >
                {b.label}
              </button>
            ))}
            {style === "satellite" && (
              <label title="The streets' and places' names from Zarvo Streets, over the picture (from Zarvo's map server)">
                <input type="checkbox" checked={streetNames} onChange={(e) => onStreetNames(e.target.checked)} /> Street names
              </label>
            )}
          </div>
        )}
      </div>
      {heat}
      {threeD}
      {draw}
    </div>
  );
}
