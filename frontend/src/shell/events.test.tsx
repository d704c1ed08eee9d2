import { render } from "@testing-library/react";
import { flush } from "../test/flush";
import { useShellEvent } from "./events";
import { EventHub } from "./hub";
import { installMockShell } from "./mock";
import { replaceTransport, type Transport } from "./transport";

describe("EventHub", () => {
  test("a throwing listener does not keep the event from the others", async () => {
    const hub = new EventHub(() => Promise.resolve());
    const seen: unknown[] = [];
    await hub.listen("e", () => {
      throw new Error("listener broke");
    });
    await hub.listen("e", (p) => seen.push(p));
    // The error is thrown again on its own, where the page's failure
    // listeners see it as uncaught.
    const uncaught = vi.fn();
    const microtask = vi.spyOn(globalThis, "queueMicrotask").mockImplementation((task) => {
      try {
        task();
      } catch (error) {
        uncaught(error);
      }
    });
    hub.deliver("e", 1);
    microtask.mockRestore();
    expect(seen).toEqual([1]);
    expect(uncaught).toHaveBeenCalledWith(new Error("listener broke"));
  });

  test("a listener that gets an event while the feed opens keeps it", async () => {
    let open!: () => void;
    const hub = new EventHub(() => new Promise<void>((r) => (open = r)));
    const seen: unknown[] = [];
    const listening = hub.listen("e", (p) => seen.push(p));
    hub.deliver("e", "early");
    open();
    const stop = await listening;
    stop();
    stop();
    hub.deliver("e", "late");
    expect(seen).toEqual(["early"]);
  });

  test("a feed that fails to open fails the subscription and keeps no listener", async () => {
    const hub = new EventHub(() => Promise.reject(new Error("no feed")));
    const handler = vi.fn();
    await expect(hub.listen("e", handler)).rejects.toThrow("no feed");
    hub.deliver("e", 1);
    expect(handler).not.toHaveBeenCalled();
  });
});

function Progress({ onPayload }: { onPayload: (p: unknown) => void }) {
  useShellEvent("export-progress", onPayload);
  return null;
}

describe("useShellEvent", () => {
  test("listens while shown and stops when gone", async () => {
    const shell = installMockShell();
    const seen = vi.fn();
    const view = render(<Progress onPayload={seen} />);
    await flush();
    shell.emit("export-progress", { current: 1 });
    view.unmount();
    shell.emit("export-progress", { current: 2 });
    expect(seen.mock.calls).toEqual([[{ current: 1 }]]);
  });

  test("calls the newest handler without subscribing again", async () => {
    const shell = installMockShell();
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Progress onPayload={first} />);
    await flush();
    view.rerender(<Progress onPayload={second} />);
    shell.emit("export-progress", 1);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(1);
  });

  test("a subscription that arrives after the screen went is dropped at once", async () => {
    let resolve!: (stop: () => void) => void;
    const stop = vi.fn();
    const slow: Transport = {
      kind: "mock",
      invoke: () => Promise.resolve(null),
      shell: () => Promise.resolve(null),
      listen: () => new Promise((r) => (resolve = r)),
    };
    replaceTransport(slow);
    const view = render(<Progress onPayload={() => {}} />);
    view.unmount();
    resolve(stop);
    await flush();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  test("a subscription that fails leaves the screen drawn and nothing unhandled", async () => {
    replaceTransport({
      kind: "mock",
      invoke: () => Promise.resolve(null),
      shell: () => Promise.resolve(null),
      listen: () => Promise.reject(new Error("no feed")),
    });
    const unhandled = vi.fn();
    window.addEventListener("unhandledrejection", unhandled);
    render(<Progress onPayload={() => {}} />);
    await flush();
    window.removeEventListener("unhandledrejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
