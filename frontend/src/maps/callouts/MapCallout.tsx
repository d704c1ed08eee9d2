// A label box tied to its point by a connector line, dragged where it reads
// best. Its offset from the point is kept, so it follows the point as the map
// moves; a new arrangement replaces it.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { autoArrange, type Point, type Rect, type Size } from "./autoArrange";
import { clampCallout, connectorStart, defaultCalloutOffset, insideArea, MAP_CONTROLS_WIDTH, mapObstacles, pictureCalloutOffset, rectOf, SMALLEST_BOX } from "../boxGeometry";

/** What a map frame tells the callouts drawn on it: where their points are and how they were arranged. */
export interface CalloutApi {
  anchors: ReadonlyMap<string, Point>;
  frameSize: Size;
  /** Where the boxes may stand: the frame less the foot that a bar over the map takes. */
  calloutRoom: Size;
  arrangedOffsets: ReadonlyMap<string, Point>;
  arrangedVersion: number;
  connectorsVisible: boolean;
  labelFontSize: number;
  openMenu: (x: number, y: number, key: string) => void;
  arrange: () => void;
  threeD: boolean;
}

/** Where a frame's callout of this key stands: its point, the frame, and the offset an arrangement gave it. */
export const placedOn = (api: CalloutApi, calloutKey: string, index: number) => ({
  calloutKey,
  index,
  anchor: api.anchors.get(calloutKey),
  frameSize: api.frameSize,
  room: api.calloutRoom,
  arrangedOffset: api.arrangedOffsets.get(calloutKey),
  arrangedVersion: api.arrangedVersion,
});

export interface MapCalloutProps {
  anchor: Point | undefined;
  frameSize: Size;
  /** Where the box may stand, the whole frame unless told. */
  room?: Size;
  index: number;
  calloutKey: string;
  title?: string;
  className?: string;
  onContextMenu?: (event: ReactMouseEvent<HTMLDivElement>) => void;
  arrangedOffset?: Point;
  arrangedVersion?: number;
  showConnector?: boolean;
  accentColor?: string;
  onDismiss?: () => void;
  anchorClearance?: Size;
  width?: number | null;
  onWidth?: (width: number | null) => void;
  height?: number | null;
  onHeight?: (height: number | null) => void;
  fitFrame?: boolean;
  onOffset?: (offset: Point) => void;
  fontSize?: number;
  /** A picture callout: placed by the picture callouts' own default offsets. */
  picture?: boolean;
  children: ReactNode;
}

const NO_DRAG = "button, input, select, textarea, a, .map-callout-menu, .map-callout-grip";

// Up to so many callouts that nothing moved are placed together as the map changes; more keep their plain
// offsets until Auto Arrange places them (placing them on every move of the map would slow it).
const PLACED_TOGETHER_MOST = 20;

let lastPlacing: { input: string; offsets: ReadonlyMap<string, Point> } | null = null;

/**
 * Where the callouts of a layer that nothing moved stand: arranged together,
 * clear of each other, of the markers, of the boxes on the map and of the
 * callouts that were moved, inside the room left of the map's controls. Each
 * callout asks with the same layer as it stands, so one arrangement serves them all.
 */
function placedTogether(layer: Element, area: Element, room: Size): ReadonlyMap<string, Point> | null {
  const origin = area.getBoundingClientRect();
  const keys: string[] = [];
  const anchors = new Map<string, Point>();
  const sizes = new Map<string, Size>();
  const moved: Rect[] = [];
  for (const el of layer.querySelectorAll<HTMLElement>(":scope > [data-callout-key]")) {
    if (el.hidden) continue;
    const at = el.dataset.placeFrom?.split(",").map(Number);
    if (!at) {
      moved.push(rectOf(el, origin));
      continue;
    }
    const key = el.dataset.calloutKey!;
    keys.push(key);
    anchors.set(key, { x: at[0], y: at[1] });
    sizes.set(key, { width: el.offsetWidth, height: el.offsetHeight });
  }
  if (keys.length === 0 || keys.length > PLACED_TOGETHER_MOST) return null;
  const rounded = (list: Rect[]) => list.map((r) => ({ left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) }));
  const { obstacles, markers } = mapObstacles(area);
  const input = {
    keys,
    anchors,
    sizes,
    area: { width: room.width - MAP_CONTROLS_WIDTH, height: room.height },
    obstacles: rounded([...obstacles, ...moved]),
    markers: rounded(markers),
  };
  const text = JSON.stringify({ ...input, anchors: [...anchors], sizes: [...sizes] });
  if (lastPlacing?.input !== text) lastPlacing = { input: text, offsets: autoArrange(input).offsets };
  return lastPlacing.offsets;
}

export function MapCallout(p: MapCalloutProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<Size | null>(null);
  const startOffset = (width: number) => (p.picture ? pictureCalloutOffset(p.index) : defaultCalloutOffset(p.index, width));
  const [offset, setOffset] = useState<Point>(() => startOffset(150));
  const [gripping, setGripping] = useState<{ width?: number; height?: number } | null>(null);
  const drag = useRef<{ x: number; y: number; box: Point } | null>(null);
  const placedByDefault = useRef(true);

  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const measure = () => setSize({ width: box.offsetWidth, height: box.offsetHeight });
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(box);
    return () => watch.disconnect();
  }, []);

  // Until something moved it, the default offset follows the measured width.
  useEffect(() => {
    if (placedByDefault.current && size) setOffset(startOffset(size.width));
    // The picture flag does not change for a callout.
  }, [p.index, size]); // eslint-disable-line react-hooks/exhaustive-deps

  // A new version brings a new arrangement, drawn in the same pass; the same version keeps the user's drags.
  const [arrangedSeen, setArrangedSeen] = useState(0);
  const version = p.arrangedVersion ?? 0;
  if (version !== arrangedSeen) {
    setArrangedSeen(version);
    if (version > 0 && p.arrangedOffset) {
      placedByDefault.current = false;
      setOffset(p.arrangedOffset);
    }
  }

  const anchor = p.anchor;
  const visible = anchor !== undefined && insideArea(anchor, p.frameSize);
  const known = size ?? SMALLEST_BOX;
  const room = p.room ?? p.frameSize;
  const at = anchor ? clampCallout(anchor, offset, known, room) : { x: 0, y: 0 };
  const placeFrom = placedByDefault.current && visible && anchor ? `${Math.round(anchor.x)},${Math.round(anchor.y)}` : undefined;

  // Each drawing of an unmoved callout may find it a better place among the others.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const box = ref.current;
    const area = box?.closest(".map-area");
    if (!placeFrom || !box?.parentElement || !area) return;
    const next = placedTogether(box.parentElement, area, room)?.get(p.calloutKey);
    if (next && (Math.abs(next.x - offset.x) > 0.5 || Math.abs(next.y - offset.y) > 0.5)) setOffset(next);
  });

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || (e.target as Element).closest(NO_DRAG) || !anchor) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    e.stopPropagation();
    drag.current = { x: e.clientX, y: e.clientY, box: at };
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || !anchor) return;
    const box = clampCallout({ x: 0, y: 0 }, { x: d.box.x + e.clientX - d.x, y: d.box.y + e.clientY - d.y }, known, room);
    const next = { x: box.x - anchor.x, y: box.y - anchor.y };
    placedByDefault.current = false;
    setOffset(next);
    p.onOffset?.(next);
  };
  const onPointerUp = () => {
    drag.current = null;
  };

  const grip = (axis: "width" | "height") => {
    const report = axis === "width" ? p.onWidth : p.onHeight;
    const least = axis === "width" ? 160 : 120;
    const room = axis === "width" ? p.frameSize.width : p.frameSize.height;
    const most = Math.max(least, room - 16);
    return {
      onPointerDown: (e: ReactPointerEvent<HTMLDivElement>) => {
        e.stopPropagation();
        e.currentTarget.setPointerCapture(e.pointerId);
        const start = axis === "width" ? e.clientX : e.clientY;
        const from = axis === "width" ? known.width : known.height;
        const target = e.currentTarget;
        let latest = from;
        const move = (m: PointerEvent) => {
          latest = Math.min(most, Math.max(least, from + (axis === "width" ? m.clientX : m.clientY) - start));
          setGripping({ [axis]: latest });
        };
        const up = () => {
          target.removeEventListener("pointermove", move);
          setGripping(null);
          report?.(Math.round(latest));
        };
        target.addEventListener("pointermove", move);
        target.addEventListener("pointerup", up, { once: true });
      },
      onDoubleClick: () => report?.(null),
    };
  };

  const width = gripping?.width ?? p.width ?? undefined;
  const chosenHeight = gripping?.height ?? p.height ?? undefined;
  const maxHeight = p.fitFrame ? Math.min(chosenHeight ?? 0.7 * p.frameSize.height, p.frameSize.height - 16) : undefined;

  const centre = { x: at.x + known.width / 2, y: at.y + known.height / 2 };
  const start = anchor ? connectorStart(anchor, centre, p.anchorClearance) : centre;
  const showConnector = (p.showConnector ?? true) && visible;

  return (
    <>
      {showConnector && (
        <svg className="map-callout-connector" width={p.frameSize.width} height={p.frameSize.height} aria-hidden="true">
          <line x1={start.x} y1={start.y} x2={centre.x} y2={centre.y} stroke={p.accentColor ?? "currentColor"} />
        </svg>
      )}
      <div
        ref={ref}
        className={`map-callout${p.className ? ` ${p.className}` : ""}`}
        data-callout-key={p.calloutKey}
        data-place-from={placeFrom}
        title={p.title ?? "Drag to reposition."}
        hidden={!visible}
        style={{
          left: at.x,
          top: at.y,
          width,
          height: chosenHeight,
          maxHeight,
          fontSize: p.fontSize,
          borderLeft: p.accentColor ? `4px solid ${p.accentColor}` : undefined,
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          p.onContextMenu?.(e);
        }}
      >
        <div className="map-callout-body">{p.children}</div>
        {p.onDismiss && (
          <button type="button" className="map-callout-close" aria-label="Close this label" title="Close this label. Click its point to bring it back." onClick={p.onDismiss}>
            ×
          </button>
        )}
        {p.onWidth && (
          <div
            className="map-callout-grip map-callout-grip-width"
            title="Drag to make the callout wider or narrower: its lines wrap to fit. Double-click for its own width again."
            {...grip("width")}
          />
        )}
        {p.onHeight && (
          <div
            className="map-callout-grip map-callout-grip-height"
            title="Drag to make the callout taller or shorter: its lines scroll inside it. Double-click for its own height again."
            {...grip("height")}
          />
        )}
      </div>
    </>
  );
}
