// Loaded only when the page's address asks for it ("?test-probe"), by the
// browser tests that drive the built page: it hands them the page's own
// command, event and dialog calls, and a way to make the screen fail to draw.
import { useEffect, useState } from "react";
import * as shell from "../shell";

declare global {
  interface Window {
    zarvoTestProbe?: typeof shell & { breakDrawing: () => void };
  }
}

function Broken(): never {
  throw new Error("drawing failed on purpose");
}

export default function TestProbe() {
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    window.zarvoTestProbe = { ...shell, breakDrawing: () => setBroken(true) };
  }, []);
  return broken ? <Broken /> : null;
}
