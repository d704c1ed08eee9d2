// Auto Arrange of the map's callouts: the arrangement itself, the first one once
// the map stands still with every callout drawn, and again when the map area is resized.
import type L from "leaflet";
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { autoArrange, type Point, type Size } from "./autoArrange";
import { mapObstacles } from "../boxGeometry";
import { screenshotInProgress } from "../mapScreenshot";
import { validLatLng } from "../mapSettings";

const AUTO_ARRANGE_MOST = 150;

type AnchorPoint = { key: string; latitude: number; longitude: number };

/** Where the points stand in the map's container, by key; points without a valid place are left out. */
export function screenAnchors(map: L.Map, points: ReadonlyArray<AnchorPoint>) {
  const out = new Map<string, Point>();
  for (const a of points) {
    if (!validLatLng(a.latitude, a.longitude)) continue;
    const p = map.latLngToContainerPoint([a.latitude, a.longitude]);
    out.set(a.key, { x: p.x, y: p.y });
  }
  return out;
}

export function useCalloutArrange({
  map,
  areaRef,
  anchorPoints,
  frameSize,
  calloutKeys,
  arrangeKey,
  rearrangeOnResize,
  mapMoving,
}: {
  map: L.Map | null;
  areaRef: RefObject<HTMLDivElement | null>;
  anchorPoints: AnchorPoint[];
  frameSize: Size;
  calloutKeys: string[];
  /** Each new key arranges the callouts once. */
  arrangeKey?: string;
  rearrangeOnResize?: boolean;
  mapMoving: RefObject<boolean>;
}) {
  const [arranged, setArranged] = useState<{ offsets: ReadonlyMap<string, Point>; version: number }>({
    offsets: new Map(),
    version: 0,
  });
  const [arrangeState, setArrangeState] = useState<"none" | "waiting" | "arranged" | "skipped">("none");
  const draggedSince = useRef(false);

  const latest = useRef({ map, anchorPoints, frameSize, calloutKeys });
  latest.current = { map, anchorPoints, frameSize, calloutKeys };

  const arrange = useCallback(() => {
    const area = areaRef.current;
    if (!area) return;
    const sizes = new Map<string, Size>();
    for (const el of area.querySelectorAll<HTMLElement>("[data-callout-key]")) sizes.set(el.dataset.calloutKey!, { width: el.offsetWidth, height: el.offsetHeight });
    // Where the points are now, not at the last drawing.
    const { map: shown, anchorPoints: points, frameSize: size, calloutKeys: keys } = latest.current;
    if (!shown) return;
    const result = autoArrange({ keys, anchors: screenAnchors(shown, points), area: size, sizes, ...mapObstacles(area) });
    draggedSince.current = false;
    setArranged((a) => ({ offsets: result.offsets, version: a.version + 1 }));
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const arrangedKeys = useRef(new Set<string>());
  useEffect(() => {
    if (arrangeKey === undefined || !map || arrangedKeys.current.has(arrangeKey)) return;
    if (calloutKeys.length > AUTO_ARRANGE_MOST) {
      setArrangeState("skipped");
      return;
    }
    setArrangeState("waiting");
    const began = Date.now();
    let timer: ReturnType<typeof setTimeout>;
    // Callouts are placed where their points are once the map stands still.
    const ready = () => {
      const area = areaRef.current;
      if (!area || mapMoving.current) return false;
      const { map: shown, anchorPoints: points, frameSize: size, calloutKeys: keys } = latest.current;
      if (!shown) return false;
      const now = screenAnchors(shown, points);
      for (const k of keys) {
        const p = now.get(k);
        if (!p || p.x < 0 || p.y < 0 || p.x > size.width || p.y > size.height) return false;
      }
      const boxes = area.querySelectorAll<HTMLElement>("[data-callout-key]");
      if (boxes.length < keys.length) return false;
      for (const box of boxes) {
        if (box.querySelector("[data-loading]")) return false;
        for (const img of box.querySelectorAll("img")) if (!img.complete) return false;
      }
      return true;
    };
    const attempt = () => {
      if (ready() || Date.now() - began >= 4000) {
        arrangedKeys.current.add(arrangeKey);
        arrange();
        setArrangeState("arranged");
      } else timer = setTimeout(attempt, 200);
    };
    timer = setTimeout(attempt, 180);
    return () => clearTimeout(timer);
  }, [arrangeKey, map, calloutKeys.length, arrange]); // eslint-disable-line react-hooks/exhaustive-deps

  const lastArea = useRef<Size | null>(null);
  useEffect(() => {
    if (!rearrangeOnResize || frameSize.width === 0) return;
    const before = lastArea.current;
    lastArea.current = frameSize;
    if (!before || (Math.abs(before.width - frameSize.width) < 24 && Math.abs(before.height - frameSize.height) < 24)) return;
    const timer = setTimeout(() => {
      if (!draggedSince.current && !screenshotInProgress()) arrange();
    }, 350);
    return () => clearTimeout(timer);
  }, [frameSize, rearrangeOnResize, arrange]);

  return { arranged, arrangeState, arrange };
}
