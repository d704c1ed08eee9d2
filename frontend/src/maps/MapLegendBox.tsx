// A box on the map that the user moves where it reads best: legends and
// notes. Its place lasts while the map window is open; its colours and font
// size are kept on this computer under its id.
import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { clampInside, cornerPosition, fitFontScale, type BoxPlace, type Corner } from "./boxGeometry";
import { boxColorStyle, readBoxColors, type BoxColors } from "./colors";
import { legendMenuSize, placeMenu } from "./frameGeometry";
import { BoxColorsSection, FontStepper, MapMenu } from "./MapMenu";
import { LEGEND_FONT_STANDARD, readLegendFontDefault, writeLegendFontDefault } from "./mapSettings";

export interface MapBoxes {
  places: ReadonlyMap<string, BoxPlace>;
  setPlace: (id: string, place: BoxPlace | null) => void;
  textScale: number;
}

export const MapBoxContext = createContext<MapBoxes>({ places: new Map(), setPlace: () => {}, textScale: 1 });

interface MapLegendBoxProps {
  id: string;
  className?: string;
  style?: CSSProperties;
  title?: string;
  onContextMenu?: (event: ReactMouseEvent<HTMLDivElement>) => void;
  menu?: (close: () => void) => ReactNode;
  legendFont?: boolean;
  /** What the box calls itself in its colour hints. */
  label?: string;
  children: ReactNode;
}

const DRAG_START = 4;

const CORNERS: Array<[Corner, string]> = [
  ["bottom-left", "Bottom Left"],
  ["bottom-right", "Bottom Right"],
  ["top-left", "Upper Left"],
  ["top-right", "Upper Right"],
];

const sizeOf = (el: HTMLElement) => ({ width: el.offsetWidth, height: el.offsetHeight });
/** The room a box has inside its parent, borders left out. */
const roomOf = (el: HTMLElement) => ({ width: el.clientWidth, height: el.clientHeight });

export function MapLegendBox({ id, className, style, title, onContextMenu, menu, legendFont, label = "legend", children }: MapLegendBoxProps) {
  const { places, setPlace, textScale } = useContext(MapBoxContext);
  const place = places.get(id);
  const ref = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const [scale, setScale] = useState(1);
  const [colors, setColors] = useState<BoxColors>(() => readBoxColors(id));
  const [fontDefault, setFontDefault] = useState(() => readLegendFontDefault(id));
  const [fontSize, setFontSize] = useState(fontDefault);
  const [menuAt, setMenuAt] = useState<{ left: number; top: number } | null>(null);
  const drag = useRef<{ x: number; y: number; left: number; top: number; moved: boolean } | null>(null);

  // The place, worked out against the parent's size each time either changes.
  useLayoutEffect(() => {
    const box = ref.current;
    const parent = box?.parentElement;
    if (!box || !parent) return;
    const update = () => {
      const parentSize = roomOf(parent);
      if (!place) setAt(null);
      else if ("corner" in place) setAt(cornerPosition(place.corner, sizeOf(box), parentSize));
      else setAt(clampInside({ x: place.left, y: place.top }, sizeOf(box), parentSize));
      setScale((current) => {
        const natural = box.offsetHeight / current;
        const overhang = Math.max(0, box.offsetTop + box.offsetHeight - parent.clientHeight);
        return fitFontScale(current, natural, parent.clientHeight, place ? 0 : overhang);
      });
    };
    update();
    const watch = new ResizeObserver(update);
    watch.observe(parent);
    watch.observe(box);
    return () => watch.disconnect();
  }, [place]);

  useEffect(() => {
    if (!menuAt) return;
    const close = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !document.querySelector(`[data-box-menu="${id}"]`)?.contains(e.target)) setMenuAt(null);
    };
    window.addEventListener("pointerdown", close, true);
    return () => window.removeEventListener("pointerdown", close, true);
  }, [menuAt, id]);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || (e.target as Element).closest("input, select, textarea, form")) return;
    const box = ref.current!;
    drag.current = { x: e.clientX, y: e.clientY, left: box.offsetLeft, top: box.offsetTop, moved: false };
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    const box = ref.current;
    if (!d || !box?.parentElement) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(dx, dy) < DRAG_START) return;
    if (!d.moved) box.setPointerCapture(e.pointerId);
    d.moved = true;
    setAt(clampInside({ x: d.left + dx, y: d.top + dy }, sizeOf(box), roomOf(box.parentElement)));
  };
  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d?.moved || !at) return;
    if (ref.current?.hasPointerCapture(e.pointerId)) ref.current.releasePointerCapture(e.pointerId);
    setPlace(id, { left: at.x, top: at.y });
    // The click that ends a drag is not a click on the box.
    const swallow = (c: MouseEvent) => c.stopPropagation();
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 0);
  };

  const openMenu = (e: ReactMouseEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.stopPropagation();
    if (onContextMenu) return onContextMenu(e);
    const parent = ref.current?.parentElement;
    if (!parent) return;
    const r = parent.getBoundingClientRect();
    setMenuAt(placeMenu(e.clientX - r.left, e.clientY - r.top, legendMenuSize(false), { width: r.width, height: r.height }));
  };

  const placed: CSSProperties = at ? { left: at.x, top: at.y, right: "auto", bottom: "auto" } : {};
  const font: CSSProperties = legendFont ? { fontSize: `${fontSize * textScale * scale}px` } : { fontSize: `${scale}em` };
  const closeMenu = () => setMenuAt(null);

  return (
    <>
      <div
        ref={ref}
        className={`map-box map-obstacle${className ? ` ${className}` : ""}`}
        data-box-id={id}
        title={title}
        style={{ ...style, ...placed, ...font, ...boxColorStyle(colors) }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onContextMenu={openMenu}
      >
        {children}
      </div>
      {menuAt && (
        <MapMenu at={menuAt} boxId={id} label={`${label} menu`}>
          {menu?.(closeMenu)}
          {legendFont && (
            <FontStepper
              label="Legend font size"
              size={fontSize}
              min={8}
              max={32}
              onSize={setFontSize}
              standard={LEGEND_FONT_STANDARD}
              saved={{
                size: fontDefault,
                title: "This legend starts at this size on the maps opened after, on this computer; the others keep their own",
                onSave: () => {
                  writeLegendFontDefault(id, fontSize);
                  setFontDefault(fontSize);
                },
              }}
              resetTitle="This legend back to Zarvo's standard size, and the default with it"
              onReset={() => {
                writeLegendFontDefault(id, null);
                if (readLegendFontDefault(id) !== LEGEND_FONT_STANDARD) writeLegendFontDefault(id, LEGEND_FONT_STANDARD);
                setFontDefault(LEGEND_FONT_STANDARD);
                setFontSize(LEGEND_FONT_STANDARD);
              }}
            />
          )}
          <BoxColorsSection id={id} label={label} colors={colors} onColors={setColors} />
          <div className="map-menu-section" role="group" aria-label="Position">
            <div className="map-menu-heading">Position</div>
            {CORNERS.map(([corner, name]) => (
              <button
                key={corner}
                type="button"
                role="menuitemradio"
                aria-checked={place !== undefined && "corner" in place && place.corner === corner}
                onClick={() => {
                  setPlace(id, { corner });
                  closeMenu();
                }}
              >
                {name}
              </button>
            ))}
            {place && (
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setPlace(id, null);
                  closeMenu();
                }}
              >
                Where It Was
              </button>
            )}
          </div>
        </MapMenu>
      )}
    </>
  );
}
