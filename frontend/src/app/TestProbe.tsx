// Loaded only when the page's address asks for it ("?test-probe"), by the
// browser tests that drive the built page: it hands them the page's own
// command, event and dialog calls, the page's own questions, and a way to
// make the screen fail to draw.
import { useEffect, useState } from "react";
import * as shell from "../shell";
import { confirm } from "./confirm";

declare global {
  interface Window {
    zarvoTestProbe?: typeof shell & { confirm: typeof confirm; breakDrawing: () => void };
  }
}

function Broken(): never {
  throw new Error("drawing failed on purpose");
}

export default function TestProbe() {
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    window.zarvoTestProbe = { ...shell, confirm, breakDrawing: () => setBroken(true) };
  }, []);
  return broken ? <Broken /> : null;
}
