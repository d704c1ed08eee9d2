// @vitest-environment node
import { installMockShell, type MockShell } from "../shell/mock";
import { startMainThreadMonitor, type MonitorEnvironment } from "./mainThreadMonitor";

let shell: MockShell;
let clock: number;
let heapMb: number | undefined;

beforeEach(() => {
  shell = installMockShell();
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  clock = 0;
  heapMb = undefined;
});
afterEach(() => {
  vi.useRealTimers();
});

type FakePage = Window & { fire(type: string, init?: Record<string, unknown>): void };

function fakePage(options: { hash?: string; navigation?: string; longTasks?: boolean } = {}): FakePage {
  const target = new EventTarget();
  let observer: ((list: { getEntries(): Array<{ duration: number; name: string }> }) => void) | undefined;
  const page = {
    addEventListener: target.addEventListener.bind(target),
    setInterval: (fn: () => void, ms: number) => setInterval(fn, ms),
    document: { visibilityState: "hidden" },
    location: { hash: options.hash ?? "" },
    performance: {
      getEntriesByType: () => (options.navigation ? [{ type: options.navigation }] : []),
    },
    PerformanceObserver: options.longTasks
      ? Object.assign(
          function (this: unknown, cb: typeof observer) {
            observer = cb;
            return { observe: () => {} };
          },
          { supportedEntryTypes: ["longtask"] },
        )
      : undefined,
    fire(type: string, init: Record<string, unknown> = {}) {
      if (type === "longtask") observer?.({ getEntries: () => init.entries as Array<{ duration: number; name: string }> });
      else target.dispatchEvent(Object.assign(new Event(type), init));
    },
  };
  return page as unknown as FakePage;
}

function environment(win: Window): MonitorEnvironment {
  return {
    win,
    now: () => clock,
    heap: () => (heapMb === undefined ? undefined : { usedJSHeapSize: heapMb * 1048576, jsHeapSizeLimit: 4096 * 1048576 }),
  };
}

const lines = () =>
  shell.callsOf("append_frontend_diagnostic").map((args) => {
    const { at, ...rest } = JSON.parse(args.line as string);
    expect(at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    return rest;
  });

/** One tick of the page's timer, `passedMs` after the last one. */
function tick(passedMs = 1000) {
  clock += passedMs;
  vi.advanceTimersByTime(1000);
}

function ticks(count: number) {
  for (let i = 0; i < count; i++) tick();
}

test("arms once per page, naming how the page was loaded", () => {
  const page = fakePage({ navigation: "reload" });
  startMainThreadMonitor(environment(page));
  startMainThreadMonitor(environment(page));
  startMainThreadMonitor(environment(fakePage()));
  expect(lines()).toEqual([
    { phase: "mainThreadWatchArmed", tickMs: 1000, stallMs: 1000, loadedBy: "reload" },
    { phase: "mainThreadWatchArmed", tickMs: 1000, stallMs: 1000, loadedBy: "unknown" },
  ]);
});

test("leaving the page is written in the compact form the program's watchdog searches for", () => {
  const page = fakePage();
  startMainThreadMonitor(environment(page));
  page.fire("pagehide", { persisted: false });
  const line = shell.callsOf("append_frontend_diagnostic")[1].line as string;
  expect(line).toMatch(/"phase":"pageLeaving","persisted":false,"visible":false}$/);
});

test("a tick that comes a second or more late is a stall; the token stays out of the log", () => {
  const page = fakePage({ hash: "#view=map&token=secret" });
  startMainThreadMonitor(environment(page));
  heapMb = 300;
  tick();
  tick(1999);
  tick(2000);
  expect(lines().slice(1)).toEqual([{ phase: "mainThreadStalled", blockedMs: 1000, heapMb: 300, heapLimitMb: 4096, hash: "#view=map", visible: false }]);
});

test("every sixtieth tick writes the heap when it holds 500 MB or more", () => {
  startMainThreadMonitor(environment(fakePage()));
  heapMb = 499;
  ticks(60);
  heapMb = 500;
  ticks(59);
  expect(lines()).toHaveLength(1);
  tick();
  expect(lines().slice(1)).toEqual([{ phase: "memory", heapMb: 500, heapLimitMb: 4096 }]);
});

test("an engine without heap figures writes stalls without them and no memory lines", () => {
  startMainThreadMonitor(environment(fakePage()));
  ticks(60);
  tick(5000);
  expect(lines().slice(1)).toEqual([{ phase: "mainThreadStalled", blockedMs: 4000, hash: "", visible: false }]);
});

test("long tasks of 100 ms or more are written with running totals", () => {
  const page = fakePage({ longTasks: true });
  startMainThreadMonitor(environment(page));
  page.fire("longtask", {
    entries: [
      { duration: 120.4, name: "self" },
      { duration: 99.9, name: "self" },
      { duration: 250, name: "cross-origin-descendant" },
    ],
  });
  expect(lines().slice(1)).toEqual([
    { phase: "longTask", ms: 120, name: "self", countSoFar: 1, totalMsSoFar: 120 },
    { phase: "longTask", ms: 250, name: "cross-origin-descendant", countSoFar: 2, totalMsSoFar: 370 },
  ]);
});
