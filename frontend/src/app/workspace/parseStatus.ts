// Whether a parse is under way. The add-returns flow sets it; the workspace
// reads it to show the progress strip and to hold back drops meanwhile.
import { useSyncExternalStore } from "react";

const CHANGED = "zarvo:parse-running-changed";

let running = false;

export function parseRunning(): boolean {
  return running;
}

export function setParseRunning(value: boolean): void {
  if (running === value) return;
  running = value;
  window.dispatchEvent(new Event(CHANGED));
}

const subscribe = (notify: () => void) => {
  window.addEventListener(CHANGED, notify);
  return () => window.removeEventListener(CHANGED, notify);
};

export function useParseRunning(): boolean {
  return useSyncExternalStore(subscribe, parseRunning);
}
