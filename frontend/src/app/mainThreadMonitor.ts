// The page's half of the program's page watchdog: it tells the program when
// the page is up and when it is leaving, and leaves a trail in the diagnostics
// log when the page's one thread stalls, its heap grows large or a long task runs.
import { hashForLog, sendDiagnostic } from "../shell";

const TICK_MS = 1000;
const STALL_MS = 1000;
const MEMORY_EVERY_TICKS = 60;
const LARGE_HEAP_MB = 500;
const LONG_TASK_MS = 100;

interface HeapInfo {
  usedJSHeapSize: number;
  jsHeapSizeLimit: number;
}

export interface MonitorEnvironment {
  win: Window;
  now: () => number;
  /** Only some engines measure their heap. */
  heap: () => HeapInfo | undefined;
}

const mb = (bytes: number) => Math.round(bytes / (1024 * 1024));

function heapFigures(env: MonitorEnvironment): { heapMb?: number; heapLimitMb?: number } {
  const heap = env.heap();
  return heap ? { heapMb: mb(heap.usedJSHeapSize), heapLimitMb: mb(heap.jsHeapSizeLimit) } : {};
}

function navigationType(win: Window): string {
  const entry = win.performance?.getEntriesByType?.("navigation")[0] as PerformanceNavigationTiming | undefined;
  return entry?.type ?? "unknown";
}

const defaultEnvironment = (): MonitorEnvironment => ({
  win: window,
  now: () => performance.now(),
  heap: () => (performance as Performance & { memory?: HeapInfo }).memory,
});

const watched = new WeakSet<Window>();

/** Starts once per page; later calls do nothing. */
export function startMainThreadMonitor(env: MonitorEnvironment = defaultEnvironment()): void {
  const { win } = env;
  if (watched.has(win)) return;
  watched.add(win);
  const visible = () => win.document.visibilityState === "visible";

  sendDiagnostic({ phase: "mainThreadWatchArmed", tickMs: TICK_MS, stallMs: STALL_MS, loadedBy: navigationType(win) });

  win.addEventListener("pagehide", (event: PageTransitionEvent) => {
    sendDiagnostic({ phase: "pageLeaving", persisted: event.persisted, visible: visible() });
  });

  let last = env.now();
  let ticks = 0;
  win.setInterval(() => {
    const at = env.now();
    const late = at - last - TICK_MS;
    last = at;
    ticks++;
    if (late >= STALL_MS) {
      sendDiagnostic({
        phase: "mainThreadStalled",
        blockedMs: Math.round(late),
        ...heapFigures(env),
        hash: hashForLog(win.location.hash),
        visible: visible(),
      });
    }
    if (ticks % MEMORY_EVERY_TICKS === 0) {
      const figures = heapFigures(env);
      if (figures.heapMb !== undefined && figures.heapMb >= LARGE_HEAP_MB) sendDiagnostic({ phase: "memory", ...figures });
    }
  }, TICK_MS);

  const Observer = (win as Window & { PerformanceObserver?: typeof PerformanceObserver }).PerformanceObserver;
  if (!Observer?.supportedEntryTypes?.includes("longtask")) return;
  let count = 0;
  let totalMs = 0;
  new Observer((list) => {
    for (const entry of list.getEntries()) {
      if (entry.duration < LONG_TASK_MS) continue;
      count++;
      totalMs += entry.duration;
      sendDiagnostic({
        phase: "longTask",
        ms: Math.round(entry.duration),
        name: entry.name,
        countSoFar: count,
        totalMsSoFar: Math.round(totalMs),
      });
    }
  }).observe({ type: "longtask", buffered: true });
}
