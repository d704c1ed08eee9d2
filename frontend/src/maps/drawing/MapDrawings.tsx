// The drawing tools of every map: the Draw control and its panel, the layer
// that takes the pointer while a tool draws, the shapes with their handles,
// menu and edit dialog, and the keys that copy, duplicate and delete them.
import L from "leaflet";
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { confirm } from "../../ui/confirm";
import {
  copiedShape,
  copyShape,
  isClosed,
  kindLabel,
  labelPoint,
  measurementText,
  movedBy,
  movedTo,
  newId,
  readDrawings,
  readDrawStyle,
  reshapedBox,
  toPixels,
  TOOLS,
  turned,
  writeDrawings,
  writeDrawStyle,
  drawingsKey,
  type Drawing,
  type DrawingKind,
  type DrawingStyle,
  type LatLngTuple,
} from "./drawings";
import { placeMenu } from "../frameGeometry";
import { MapMenu } from "../MapMenu";
import { distanceMeters, EARTH_RADIUS_M } from "../mapPoints";
import { SCREENSHOT_EXCLUDE } from "../mapScreenshot";
import { CASE_STATE_CHANGED } from "../../storage/caseStore";
import { useEscape } from "../../ui/escape";

import { DOUBLE_CLICK_MS, DOUBLE_CLICK_PX, PAN_FROM, SHAPE_MENU_WIDTH, type ScreenPoint, Shape, apart, draftShape, pair, typingIn } from "./drawingShapes";
import { EditDialog, StyleEditor } from "./DrawingEditor";

interface Draft {
  points: LatLngTuple[];
}

interface HandleDrag {
  kind: "corner" | "move" | "turn" | "radius";
  index: number;
  start: ScreenPoint;
  original: Drawing;
}

export interface DrawingsState {
  /** Shapes to render inside the map. */
  layers: ReactNode;
  /** The Draw control, for the map controls. */
  control: ReactNode;
  /** The drawing layer, hint bar, handles, menus and dialog over the map. */
  overlay: ReactNode;
}

/** A point `meters` due east of a centre. */
function eastOf(center: LatLngTuple, meters: number): LatLngTuple {
  return [center[0], center[1] + (meters / (EARTH_RADIUS_M * Math.cos((center[0] * Math.PI) / 180))) * (180 / Math.PI)];
}

/** The drawings of one kind of map, and everything that draws and edits them. */
export function useMapDrawings(
  map: L.Map | null,
  kind: string,
  hidden: boolean,
  areaRef: React.RefObject<HTMLDivElement | null>,
  /** The frame's "Map" entries for the point a shape menu was opened at. */
  mapSection?: (point: LatLngTuple, close: () => void) => ReactNode,
): DrawingsState {
  const [drawings, setDrawings] = useState<Drawing[]>(() => readDrawings(kind));
  const [tool, setTool] = useState<DrawingKind | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [pointer, setPointer] = useState<LatLngTuple | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [panel, setPanel] = useState(false);
  const [shown, setShown] = useState(true);
  const [newStyle, setNewStyle] = useState<DrawingStyle>(readDrawStyle);
  const [menu, setMenu] = useState<{ id: string; x: number; y: number; point: LatLngTuple } | null>(null);
  const [editing, setEditing] = useState<{ before: Drawing } | null>(null);
  const [dragged, setDragged] = useState<Drawing | null>(null);
  const [copied, setCopied] = useState(copiedShape() !== null);
  const press = useRef<{ at: ScreenPoint; last: ScreenPoint; panning: boolean } | null>(null);
  const lastClick = useRef<{ at: ScreenPoint; time: number } | null>(null);
  const handleDrag = useRef<HandleDrag | null>(null);
  const lastPointer = useRef<ScreenPoint | null>(null);

  const key = drawingsKey(kind);
  useEffect(() => {
    setDrawings(readDrawings(kind));
    setSelected(null);
    // Another window of the same kind, or a restored case, changes the list underneath.
    const reread = () => setDrawings(readDrawings(kind));
    window.addEventListener(CASE_STATE_CHANGED, reread);
    return () => window.removeEventListener(CASE_STATE_CHANGED, reread);
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps

  const store = useCallback(
    (next: Drawing[]) => {
      setDrawings(next);
      writeDrawings(kind, next);
    },
    [kind],
  );

  const stopTool = () => {
    setTool(null);
    setDraft(null);
    setPointer(null);
  };

  // The 3D view puts every tool, selection and menu away.
  useEffect(() => {
    if (!hidden) return;
    stopTool();
    setSelected(null);
    setMenu(null);
    setPanel(false);
  }, [hidden]);

  useEffect(() => {
    if (!map || !tool) return;
    map.doubleClickZoom.disable();
    return () => {
      map.doubleClickZoom.enable();
    };
  }, [map, tool]);

  // A click on the map itself deselects.
  useEffect(() => {
    if (!map) return;
    const deselect = () => setSelected(null);
    map.on("click", deselect);
    return () => {
      map.off("click", deselect);
    };
  }, [map]);

  const finish = (kindDrawn: DrawingKind, points: LatLngTuple[], end: LatLngTuple | null) => {
    const shape = draftShape(kindDrawn, points, end);
    stopTool();
    if (!shape) return;
    const style: DrawingStyle = {
      ...newStyle,
      arrowEnds: kindDrawn === "arrow" ? (newStyle.arrowEnds === "none" ? "end" : newStyle.arrowEnds) : "none",
    };
    const made: Drawing = { id: newId("drawing"), kind: kindDrawn, points: shape.points, label: "", style };
    if (shape.radius !== undefined) made.radius = Math.max(0.1, shape.radius);
    store([...drawings, made]);
  };

  const enough = (k: DrawingKind, n: number) => (k === "route" ? n >= 2 : n >= 3);

  const containerPoint = (e: { clientX: number; clientY: number }): ScreenPoint => {
    const r = areaRef.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const latLngAt = (p: ScreenPoint): LatLngTuple => pair(map!.containerPointToLatLng([p.x, p.y]));
  const screenOf = (ll: LatLngTuple): ScreenPoint => {
    const p = map!.latLngToContainerPoint(ll);
    return { x: p.x, y: p.y };
  };

  const click = (at: ScreenPoint) => {
    if (!tool || !map) return;
    const now = Date.now();
    const before = lastClick.current;
    const double = before !== null && now - before.time <= DOUBLE_CLICK_MS && apart(before.at, at) <= DOUBLE_CLICK_PX;
    lastClick.current = double ? null : { at, time: now };
    const ll = latLngAt(at);
    const points = draft?.points ?? [];
    if (tool === "route" || tool === "polygon") {
      if (points.length === 0) {
        setDraft({ points: [ll] });
        return;
      }
      if (double) {
        if (enough(tool, points.length)) finish(tool, points, null);
        else stopTool();
        return;
      }
      if (tool === "polygon" && points.length >= 3 && apart(screenOf(points[0]), at) <= 10) {
        finish(tool, points, null);
        return;
      }
      if (apart(screenOf(points[points.length - 1]), at) <= 6) return;
      setDraft({ points: [...points, ll] });
      return;
    }
    if (points.length === 0) {
      setDraft({ points: [ll] });
      return;
    }
    if (apart(screenOf(points[0]), at) <= PAN_FROM) return;
    finish(tool, points, ll);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !tool) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    const at = containerPoint(e);
    press.current = { at, last: at, panning: false };
    if (tool === "freehand") setDraft({ points: [latLngAt(at)] });
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!map) return;
    const at = containerPoint(e);
    lastPointer.current = at;
    const p = press.current;
    if (tool === "freehand") {
      if (p && draft) {
        const last = screenOf(draft.points[draft.points.length - 1]);
        if (apart(last, at) >= 3) setDraft({ points: [...draft.points, latLngAt(at)] });
      }
      return;
    }
    if (p && (p.panning || apart(p.at, at) > PAN_FROM)) {
      p.panning = true;
      map.panBy([p.last.x - at.x, p.last.y - at.y], { animate: false });
      p.last = at;
      return;
    }
    if (draft) setPointer(latLngAt(at));
  };
  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const p = press.current;
    press.current = null;
    if (!p || !tool) return;
    if (tool === "freehand") {
      if (draft && draft.points.length >= 2) finish("freehand", draft.points, null);
      else stopTool();
      return;
    }
    if (!p.panning) click(containerPoint(e));
  };
  const onContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (!tool) return;
    if ((tool === "route" || tool === "polygon") && draft) {
      if (enough(tool, draft.points.length)) finish(tool, draft.points, null);
      else stopTool();
    } else setDraft(null);
  };

  const selectedShape = drawings.find((d) => d.id === selected) ?? null;

  const replace = (shape: Drawing, persist = true) => {
    const next = drawings.map((d) => (d.id === shape.id ? shape : d));
    if (persist) store(next);
    else setDrawings(next);
  };
  const remove = (id: string) => {
    store(drawings.filter((d) => d.id !== id));
    if (selected === id) setSelected(null);
  };
  const placeCopy = (source: Drawing, target: LatLngTuple) => {
    const made: Drawing = { ...structuredClone(source), id: newId("drawing"), points: movedTo(source, target) };
    store([...drawings, made]);
    setSelected(made.id);
  };
  const zoomScale = () => 2 ** (20 - (map?.getZoom() ?? 20));
  const duplicate = (d: Drawing) => {
    const shifted = movedBy([labelPoint(d)], 24 * zoomScale(), 24 * zoomScale())[0];
    placeCopy(d, shifted);
  };
  const paste = (at: ScreenPoint | null) => {
    const source = copiedShape();
    if (!source || !map) return;
    placeCopy(source, at ? latLngAt(at) : pair(map.getCenter()));
  };
  const rotate = (d: Drawing, angle: number) => replace({ ...d, points: turned(d.points, labelPoint(d), angle) });

  // Escape takes back one step at a time: the menu, the shape being drawn, the tool, the selection.
  useEscape(
    !hidden &&
      Boolean(menu || draft || tool || selected) &&
      (() => {
        if (menu) setMenu(null);
        else if (draft) {
          setDraft(null);
          setPointer(null);
        } else if (tool) stopTool();
        else setSelected(null);
      }),
  );
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (hidden || typingIn(e.target) || editing) return;
      const command = e.ctrlKey || e.metaKey;
      if (e.key === "Enter" && tool && draft && (tool === "route" || tool === "polygon") && enough(tool, draft.points.length)) {
        finish(tool, draft.points, null);
        return;
      }
      if (command && e.key.toLowerCase() === "v" && copiedShape()) {
        e.preventDefault();
        paste(lastPointer.current);
        return;
      }
      if (!selectedShape || tool) return;
      if (e.key === "Delete" || e.key === "Backspace") {
        e.preventDefault();
        remove(selectedShape.id);
      } else if (command && e.key.toLowerCase() === "c") {
        copyShape(selectedShape);
        setCopied(true);
      } else if (command && e.key.toLowerCase() === "d") {
        e.preventDefault();
        duplicate(selectedShape);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });

  // A press outside the panel closes it; one outside the menu closes the menu.
  useEffect(() => {
    if (!panel && !menu) return;
    const close = (e: PointerEvent) => {
      const t = e.target instanceof Element ? e.target : null;
      if (panel && !t?.closest(".map-draw-panel, .map-draw-button")) setPanel(false);
      if (menu && !t?.closest(".map-shape-menu")) setMenu(null);
    };
    window.addEventListener("pointerdown", close, true);
    return () => window.removeEventListener("pointerdown", close, true);
  }, [panel, menu]);

  const chooseTool = (k: DrawingKind) => {
    setSelected(null);
    setDraft(null);
    setPointer(null);
    setTool((t) => (t === k ? null : k));
    setPanel(false);
  };

  const changeNewStyle = (style: DrawingStyle) => {
    setNewStyle(style);
    writeDrawStyle(style);
  };

  // ---- handles

  const onHandleDown = (e: ReactPointerEvent<HTMLDivElement>, kindOf: HandleDrag["kind"], index: number) => {
    if (e.button !== 0 || !selectedShape) return;
    e.stopPropagation();
    e.currentTarget.setPointerCapture(e.pointerId);
    handleDrag.current = { kind: kindOf, index, start: containerPoint(e), original: selectedShape };
    setDragged(selectedShape);
  };
  const onHandleMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const h = handleDrag.current;
    if (!h || !map) return;
    const at = containerPoint(e);
    const d = h.original;
    let next: Drawing = d;
    if (h.kind === "move") {
      next = { ...d, points: movedBy(d.points, (at.x - h.start.x) * zoomScale(), (at.y - h.start.y) * zoomScale()) };
    } else if (h.kind === "radius") {
      const ll = latLngAt(at);
      next = { ...d, radius: Math.max(0.5, distanceMeters(d.points[0][0], d.points[0][1], ll[0], ll[1])) };
    } else if (h.kind === "turn") {
      const c = screenOf(labelPoint(d));
      let angle = Math.atan2(at.y - c.y, at.x - c.x) - Math.atan2(h.start.y - c.y, h.start.x - c.x);
      if (e.shiftKey) angle = Math.round(angle / (Math.PI / 12)) * (Math.PI / 12);
      next = { ...d, points: turned(d.points, labelPoint(d), angle) };
    } else if ((d.kind === "rectangle" || d.kind === "square") && d.points.length === 4) {
      next = { ...d, points: reshapedBox(d.points, h.index, toPixels(latLngAt(at)), d.kind === "square") };
    } else {
      const points = [...d.points];
      points[h.index] = latLngAt(at);
      next = { ...d, points };
    }
    setDragged(next);
  };
  const onHandleUp = () => {
    if (!handleDrag.current) return;
    handleDrag.current = null;
    if (dragged) replace(dragged);
    setDragged(null);
  };

  const shownShapes = shown && !hidden ? drawings.map((d) => (dragged && d.id === dragged.id ? dragged : d)) : [];
  const live = shownShapes.find((d) => d.id === selected) ?? null;
  const draftNow = tool && draft ? draftShape(tool, draft.points, tool === "freehand" ? null : pointer) : null;

  const layers = map && (
    <>
      {shownShapes.map((d) => (
        <Shape
          key={d.id}
          map={map}
          d={d}
          clickable={!tool}
          selected={d.id === selected}
          onSelect={() => setSelected(d.id)}
          onMenu={(e) => {
            setSelected(d.id);
            setMenu({ id: d.id, x: e.containerPoint.x, y: e.containerPoint.y, point: pair(e.latlng) });
          }}
        />
      ))}
      {draftNow && (
        <Shape
          key="draft"
          map={map}
          d={{ id: "draft", label: "", style: { ...newStyle, arrowEnds: tool === "arrow" ? newStyle.arrowEnds : "none" }, ...draftNow } as Drawing}
          clickable={false}
          selected={false}
          onSelect={() => {}}
          onMenu={() => {}}
        />
      )}
    </>
  );

  const handles: ReactNode[] = [];
  if (map && live && !tool) {
    const pointHandle = (ll: LatLngTuple, kindOf: HandleDrag["kind"], index: number, title: string, className: string, text = "") => {
      const p = screenOf(ll);
      handles.push(
        <div
          key={`${kindOf}:${index}`}
          className={`map-drawing-handle ${className}`}
          title={title}
          style={{ left: p.x, top: p.y }}
          onPointerDown={(e) => onHandleDown(e, kindOf, index)}
          onPointerMove={onHandleMove}
          onPointerUp={onHandleUp}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            const at = containerPoint(e);
            setMenu({ id: live.id, x: at.x, y: at.y, point: latLngAt(at) });
          }}
        >
          {text}
        </div>,
      );
    };
    if (live.kind === "circle") pointHandle(eastOf(live.points[0], live.radius ?? 1), "radius", 0, "Drag to reshape", "map-handle-corner");
    else if (live.kind !== "freehand") live.points.forEach((p, i) => pointHandle(p, "corner", i, "Drag to reshape", "map-handle-corner"));
    pointHandle(labelPoint(live), "move", 0, "Drag to move the shape", "map-handle-move", "✥");
    if (live.kind !== "circle") {
      const top = live.points.reduce((best, p) => (screenOf(p).y < screenOf(best).y ? p : best), live.points[0]);
      const t = screenOf(top);
      const above = latLngAt({ x: screenOf(labelPoint(live)).x, y: t.y - 30 });
      pointHandle(above, "turn", 0, "Drag to turn the shape (Shift: 15° steps)", "map-handle-turn", "⟳");
    }
  }

  const toolInfo = tool ? TOOLS.find((t) => t.kind === tool)! : null;
  const liveMeasure =
    draftNow && (draftNow.points.length >= (isClosed(draftNow.kind) && draftNow.kind !== "circle" ? 3 : 2) || draftNow.kind === "circle")
      ? measurementText(draftNow, newStyle.units)
      : "";
  const menuShape = menu ? (drawings.find((d) => d.id === menu.id) ?? null) : null;
  const frame = areaRef.current;

  const overlay = hidden ? null : (
    <>
      {tool && (
        <div
          className="map-draw-layer"
          data-tool={tool}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onContextMenu={onContextMenu}
          onDoubleClick={(e) => e.stopPropagation()}
          // The layer sits over the map, so the wheel still zooms it about the pointer.
          onWheel={(e) => {
            if (!map || e.deltaY === 0) return;
            const at = containerPoint(e);
            map.setZoomAround([at.x, at.y], map.getZoom() - Math.sign(e.deltaY) * 0.5);
          }}
        />
      )}
      {handles.length > 0 && <div className={`map-drawing-handles ${SCREENSHOT_EXCLUDE}`}>{handles}</div>}
      {toolInfo && (
        <div className={`map-draw-hint map-obstacle ${SCREENSHOT_EXCLUDE}`} role="status" onPointerDown={(e) => e.stopPropagation()}>
          <strong>{toolInfo.label}</strong> <span>{toolInfo.hint}</span>
          {liveMeasure && <span className="map-draw-live">{liveMeasure}</span>}
          <span className="map-draw-keys">Drag to pan · Esc to stop</span>
          <button type="button" onClick={stopTool}>
            Done
          </button>
        </div>
      )}
      {menu && menuShape && frame && (
        <MapMenu
          at={placeMenu(menu.x, menu.y, { width: SHAPE_MENU_WIDTH, height: mapSection ? 330 : 170 }, { width: frame.clientWidth, height: frame.clientHeight })}
          boxId="shape"
          label="Shape menu"
          className="map-frame-menu map-shape-menu"
        >
          <div className="map-menu-section" role="group">
            <div className="map-menu-heading">{menuShape.label || kindLabel(menuShape.kind) || "Shape"}</div>
            {(
              [
                ["Edit Shape…", () => setEditing({ before: menuShape })],
                ["Move or Reshape", () => setSelected(menuShape.id)],
                ...(menuShape.kind !== "circle" ? [["Rotate 90°", () => rotate(menuShape, Math.PI / 2)]] : []),
                ["Copy Shape", () => (copyShape(menuShape), setCopied(true))],
                ["Duplicate", () => duplicate(menuShape)],
                [
                  menuShape.style.measure ? "Hide Measurement" : "Show Measurement",
                  () => replace({ ...menuShape, style: { ...menuShape.style, measure: !menuShape.style.measure } }),
                ],
                ["Delete Shape", () => remove(menuShape.id)],
              ] as Array<[string, () => void]>
            ).map(([label, act]) => (
              <button
                key={label}
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu(null);
                  act();
                }}
              >
                {label}
              </button>
            ))}
          </div>
          {mapSection?.(menu.point, () => setMenu(null))}
        </MapMenu>
      )}
      {editing && selectedShape && (
        <EditDialog
          shape={selectedShape}
          onChange={(d) => replace(d, false)}
          onCancel={() => {
            replace(editing.before);
            setEditing(null);
          }}
          onSave={() => {
            replace(selectedShape);
            setEditing(null);
          }}
          onDelete={() => {
            remove(selectedShape.id);
            setEditing(null);
          }}
        />
      )}
    </>
  );

  const control = hidden ? null : (
    <div className="map-control-menu">
      <button
        type="button"
        className="map-draw-button"
        aria-label="Draw"
        title="Draw: lines, routes, arrows and shapes"
        aria-expanded={panel}
        aria-pressed={tool !== null}
        onClick={() => setPanel((o) => !o)}
      >
        ✎
      </button>
      {panel && (
        <div className="map-draw-panel" role="dialog" aria-label="Draw">
          <div className="map-menu-heading">Draw</div>
          <div className="map-draw-tools">
            {TOOLS.map((t) => (
              <button key={t.kind} type="button" aria-pressed={tool === t.kind} onClick={() => chooseTool(t.kind)}>
                {t.label}
              </button>
            ))}
          </div>
          <div className="map-menu-heading">New shapes</div>
          <StyleEditor style={newStyle} kind={null} editing={false} onChange={changeNewStyle} />
          {copied && (
            <button
              type="button"
              title="Puts the shape copied in the middle of the map (Ctrl+V puts it where the pointer is)"
              onClick={() => {
                setPanel(false);
                paste(null);
              }}
            >
              Paste Shape
            </button>
          )}
          <label>
            <input
              type="checkbox"
              checked={shown}
              onChange={(e) => {
                setShown(e.target.checked);
                if (!e.target.checked) setSelected(null);
              }}
            />{" "}
            Show drawings
          </label>
          <button
            type="button"
            disabled={drawings.length === 0}
            onClick={async () => {
              const n = drawings.length;
              setPanel(false);
              const ok = await confirm(`Delete all ${n} drawing${n === 1 ? "" : "s"} on this kind of map? This cannot be undone.`, {
                okLabel: "Delete All",
                tone: "danger",
              });
              if (ok) {
                store([]);
                setSelected(null);
              }
            }}
          >
            Delete All
          </button>
        </div>
      )}
    </div>
  );

  return { layers, control, overlay };
}
