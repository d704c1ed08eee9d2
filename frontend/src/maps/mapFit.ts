// Fitting the map's view to what it shows: on its own when the records or the
// window's shape change, and on Fit to view, clear of the controls and of a bar over the map's foot.
// A view asked for (a record clicked) takes the place of the fit of the same step.
import L from "leaflet";
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { sendDiagnostic } from "../shell";
import { fitSides } from "./boxGeometry";
import { fitKey, type LatLngPair } from "./frameGeometry";
import type { View3DOperations } from "./Map3DView";
import { TOP_NOTE } from "./MapNotices";
import { screenshotInProgress } from "./mapScreenshot";
import { validLatLng, type PictureShape } from "./mapSettings";

const validPairs = (list: readonly LatLngPair[]) => list.filter(([lat, lon]) => validLatLng(lat, lon));

/** How far down the map the notes over its top reach (that imagery is off, that the streets could not be read). */
function notesHead(map: L.Map): number {
  const area = map.getContainer().parentElement;
  if (!area) return 0;
  const top = area.getBoundingClientRect().top;
  const bottoms = [...area.querySelectorAll(`:scope > .${TOP_NOTE}`)].map((note) => note.getBoundingClientRect().bottom - top);
  return Math.max(0, ...bottoms);
}

/** A view to move to; each new nonce asks again. */
export interface MoveTo {
  center: [number, number];
  zoom: number;
  nonce: number;
}

export function useMapFit({
  map,
  positions,
  places,
  placesMoving,
  shape,
  holdView,
  refit,
  moveTo,
  fitViewPositions,
  extraFitPositions,
  fitViewWhenEmpty,
  footNow,
  view3dOps,
}: {
  map: L.Map | null;
  positions: LatLngPair[];
  places: ReadonlyArray<{ latitude: number; longitude: number }>;
  placesMoving: boolean;
  shape: PictureShape;
  holdView?: boolean;
  refit?: number;
  moveTo?: MoveTo | null;
  fitViewPositions?: LatLngPair[];
  extraFitPositions?: LatLngPair[];
  fitViewWhenEmpty?: LatLngPair[];
  footNow: RefObject<number>;
  view3dOps: RefObject<View3DOperations | null>;
}) {
  // The places join the fit, except while one is being dragged to a new place.
  const placePairs = useRef<LatLngPair[]>([]);
  if (!placesMoving) placePairs.current = places.map((p) => [p.latitude, p.longitude] as const);
  const placeFitKey = fitKey(placePairs.current);
  const fitList = useMemo(
    () => validPairs([...positions, ...placePairs.current]),
    [positions, placeFitKey], // eslint-disable-line react-hooks/exhaustive-deps
  );
  // Hashed once per list: a playback re-renders the frame many times a second over the same positions.
  const key = useMemo(() => fitKey(fitList), [fitList]);
  const fittedOnce = useRef(false);
  const movedFor = useRef<number | null>(null);
  // A zoom still animating drops any view set meanwhile, so a move waits for its end.
  const zooming = useRef(false);
  useEffect(() => {
    if (!map) return;
    const started = () => (zooming.current = true);
    const ended = () => (zooming.current = false);
    map.on("zoomanim", started);
    map.on("zoomend", ended);
    return () => {
      map.off("zoomanim", started);
      map.off("zoomend", ended);
    };
  }, [map]);
  useEffect(() => {
    if (!map) return;
    let move: (() => void) | null = null;
    const timer = setTimeout(() => {
      map.invalidateSize({ pan: false });
      if (moveTo && movedFor.current !== moveTo.nonce) {
        move = () => {
          movedFor.current = moveTo.nonce;
          fittedOnce.current = true;
          map.setView(moveTo.center, moveTo.zoom, { animate: false });
        };
        if (zooming.current) map.once("zoomend", move);
        else move();
        return;
      }
      if (holdView || fitList.length === 0) return;
      if (screenshotInProgress()) {
        sendDiagnostic({ phase: "mapFitSkippedDuringCapture", points: fitList.length });
        return;
      }
      if (fitList.length === 1) {
        const [only] = fitList;
        if (!fittedOnce.current) map.setView(only as [number, number], 15);
        else map.setView(only as [number, number], map.getZoom(), { animate: true });
      } else {
        map.fitBounds(L.latLngBounds(fitList as [number, number][]), fitSides(footNow.current, notesHead(map)));
      }
      fittedOnce.current = true;
    }, 70);
    return () => {
      clearTimeout(timer);
      if (move) map.off("zoomend", move);
    };
    // The key stands for the list.
  }, [map, key, shape, holdView, refit, moveTo]); // eslint-disable-line react-hooks/exhaustive-deps

  const fitToView = () => {
    if (!map) return;
    const fit3d = view3dOps.current;
    const chosen = fitViewPositions ? [...fitViewPositions, ...placePairs.current] : fitList;
    let list = validPairs([...chosen, ...(extraFitPositions ?? [])]);
    if (list.length === 0) list = validPairs(fitViewWhenEmpty ?? []);
    if (list.length === 0) return;
    if (fit3d) return fit3d.fit(list);
    if (list.length === 1) map.setView(list[0] as [number, number], Math.max(map.getZoom(), 15));
    else
      map.fitBounds(L.latLngBounds(list as [number, number][]), {
        ...fitSides(footNow.current, notesHead(map)),
        maxZoom: 17,
        animate: true,
      });
  };

  return { fitList, fitToView };
}
