import { act, renderHook } from "@testing-library/react";
import type L from "leaflet";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { LatLngPair } from "./frameGeometry";
import { useMapFit, type MoveTo } from "./mapFit";

// A map that records what it was told, and fires the events a test hands it.
function fakeMap() {
  const handlers = new Map<string, Set<() => void>>();
  const calls: string[] = [];
  const map = {
    invalidateSize: () => map,
    getContainer: () => document.createElement("div"),
    getZoom: () => 13,
    setView: (center: [number, number], zoom: number) => (calls.push(`view ${center.join(",")} ${zoom}`), map),
    fitBounds: () => (calls.push("fit"), map),
    on: (name: string, f: () => void) => (handlers.set(name, (handlers.get(name) ?? new Set()).add(f)), map),
    // As Leaflet's: the handler itself is registered, so off() takes it back.
    once: (name: string, f: () => void) => {
      const remove = () => (map.off(name, f), map.off(name, remove));
      return map.on(name, f).on(name, remove);
    },
    off: (name: string, f: () => void) => (handlers.get(name)?.delete(f), map),
    fire: (name: string) => [...(handlers.get(name) ?? [])].forEach((f) => f()),
  };
  return { map, calls };
}

const two: LatLngPair[] = [
  [41.88, -87.62],
  [41.9, -87.64],
];
const three: LatLngPair[] = [...two, [41.95, -87.7]];

function fitHook(map: ReturnType<typeof fakeMap>["map"]) {
  return renderHook(
    (props: { positions: LatLngPair[]; moveTo: MoveTo | null }) =>
      useMapFit({
        map: map as unknown as L.Map,
        positions: props.positions,
        places: [],
        placesMoving: false,
        shape: "full",
        moveTo: props.moveTo,
        footNow: { current: 0 },
        view3dOps: { current: null },
      }),
    { initialProps: { positions: two, moveTo: null as MoveTo | null } },
  );
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test("a view asked for with newly mapped records takes the place of their fit, and later changes fit again", () => {
  const { map, calls } = fakeMap();
  const hook = fitHook(map);
  act(() => vi.advanceTimersByTime(100));
  expect(calls).toEqual(["fit"]);
  const moveTo = { center: [41.95, -87.7] as [number, number], zoom: 16, nonce: 1 };
  hook.rerender({ positions: three, moveTo });
  act(() => vi.advanceTimersByTime(100));
  expect(calls).toEqual(["fit", "view 41.95,-87.7 16"]);
  // The same request does not move the map again; records mapped afterwards are fitted.
  hook.rerender({ positions: two, moveTo });
  act(() => vi.advanceTimersByTime(100));
  expect(calls).toEqual(["fit", "view 41.95,-87.7 16", "fit"]);
});

test("a view asked for during a zoom's animation waits for its end, through renders meanwhile", () => {
  const { map, calls } = fakeMap();
  const hook = fitHook(map);
  act(() => vi.advanceTimersByTime(100));
  map.fire("zoomanim");
  const moveTo = { center: [41.95, -87.7] as [number, number], zoom: 16, nonce: 1 };
  hook.rerender({ positions: two, moveTo });
  act(() => vi.advanceTimersByTime(100));
  hook.rerender({ positions: three, moveTo });
  act(() => vi.advanceTimersByTime(100));
  expect(calls).toEqual(["fit"]);
  map.fire("zoomend");
  expect(calls).toEqual(["fit", "view 41.95,-87.7 16"]);
  act(() => vi.advanceTimersByTime(100));
  expect(calls).toEqual(["fit", "view 41.95,-87.7 16"]);
});
