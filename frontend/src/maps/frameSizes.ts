// The map window's measured sizes: the picture of a slide shape, the map area,
// and the foot of the map that a bar over it takes.
import type L from "leaflet";
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { Size } from "./callouts/autoArrange";
import { SHAPE_RATIO, slideSize } from "./frameGeometry";
import { screenshotInProgress } from "./mapScreenshot";
import type { PictureShape } from "./mapSettings";

const WINDOW_MARGIN = 24;

type Ref = RefObject<HTMLElement | null>;

/** A slide shape's picture width and map height, measured again whenever a part of the window changes size; null for the full shape. */
export function useSlide({
  shape,
  sideWidth,
  pictureRef,
  headerRef,
  barRef,
  bottomRef,
  sideRef,
  headerShown,
  full,
}: {
  shape: PictureShape;
  sideWidth: number;
  pictureRef: Ref;
  headerRef: Ref;
  barRef: Ref;
  bottomRef: Ref;
  sideRef: Ref;
  headerShown: boolean;
  full: boolean;
}) {
  const [slide, setSlide] = useState<{ width: number; mapHeight: number } | null>(null);

  const measureSlide = useCallback(() => {
    if (shape === "full" || screenshotInProgress()) {
      if (shape === "full") setSlide(null);
      return;
    }
    const picture = pictureRef.current;
    if (!picture) return;
    const header = headerRef.current?.offsetHeight ?? 0;
    const bar = (barRef.current?.offsetHeight ?? 0) + (bottomRef.current?.offsetHeight ?? 0);
    const border = picture.offsetHeight - picture.clientHeight;
    setSlide(
      slideSize(SHAPE_RATIO[shape], {
        availableWidth: window.innerWidth - 2 * WINDOW_MARGIN - sideWidth,
        availableHeight: window.innerHeight - 2 * WINDOW_MARGIN,
        barHeight: bar,
        headerHeight: header,
        border,
      }),
    );
  }, [shape, sideWidth]); // eslint-disable-line react-hooks/exhaustive-deps

  useLayoutEffect(() => {
    measureSlide();
    const watch = new ResizeObserver(measureSlide);
    for (const el of [headerRef.current, barRef.current, bottomRef.current, sideRef.current]) if (el) watch.observe(el);
    window.addEventListener("resize", measureSlide);
    return () => {
      watch.disconnect();
      window.removeEventListener("resize", measureSlide);
    };
  }, [measureSlide, headerShown, full, sideRef]); // eslint-disable-line react-hooks/exhaustive-deps

  return slide;
}

/** The map area's size, with the map told of each change. */
export function useAreaSize(areaRef: RefObject<HTMLDivElement | null>, map: L.Map | null): Size {
  const [frameSize, setFrameSize] = useState<Size>({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const watch = new ResizeObserver(() => {
      setFrameSize({ width: area.clientWidth, height: area.clientHeight });
      map?.invalidateSize({ pan: false });
    });
    watch.observe(area);
    return () => watch.disconnect();
  }, [map]); // eslint-disable-line react-hooks/exhaustive-deps
  return frameSize;
}

/**
 * The foot of the map that a bar over it takes (its top to the map's bottom): callouts stand above it, and fits keep
 * clear of it. `footNow` holds it for the callbacks that run later.
 */
export function useFootHeight(areaRef: RefObject<HTMLDivElement | null>, barOver: boolean) {
  const [footHeight, setFootHeight] = useState(0);
  const footNow = useRef(0);
  footNow.current = footHeight;
  useLayoutEffect(() => {
    const area = areaRef.current;
    setFootHeight(0);
    if (!area || !barOver) return;
    const bars = () => [...area.querySelectorAll<HTMLElement>(":scope > .map-foot-bar")];
    const measure = () => {
      const tops = bars().map((bar) => bar.getBoundingClientRect().top);
      setFootHeight(tops.length === 0 ? 0 : Math.max(0, area.getBoundingClientRect().bottom - Math.min(...tops)));
    };
    const watch = new ResizeObserver(measure);
    for (const bar of bars()) watch.observe(bar);
    watch.observe(area);
    return () => watch.disconnect();
  }, [barOver]); // eslint-disable-line react-hooks/exhaustive-deps
  return { footHeight, footNow };
}
