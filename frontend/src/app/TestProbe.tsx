// Loaded only when the page's address asks for it ("?test-probe"), by the
// browser tests that drive the built page: it hands them the page's own
// command, event and dialog calls, the page's own questions, and a way to
// make the screen fail to draw, and a map window on given points.
import { useEffect, useState } from "react";
import type { MapFixtureSpec } from "../maps/MapFixture";
import * as shell from "../shell";
import { confirm } from "./confirm";
import { lazyScreen } from "./lazyScreen";

declare global {
  interface Window {
    zarvoTestProbe?: typeof shell & {
      confirm: typeof confirm;
      breakDrawing: () => void;
      /** Opens the map window on the given points; null closes it. */
      openMap: (spec: MapFixtureSpec | null) => void;
    };
  }
}

const MapFixture = lazyScreen(() => import("../maps/MapFixture"));

function Broken(): never {
  throw new Error("drawing failed on purpose");
}

export default function TestProbe() {
  const [broken, setBroken] = useState(false);
  const [map, setMap] = useState<MapFixtureSpec | null>(null);
  useEffect(() => {
    window.zarvoTestProbe = { ...shell, confirm, breakDrawing: () => setBroken(true), openMap: setMap };
  }, []);
  if (broken) return <Broken />;
  return map ? <MapFixture spec={map} onClose={() => setMap(null)} /> : null;
}
