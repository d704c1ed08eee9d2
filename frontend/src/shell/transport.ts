// The one place that decides how this page reaches the program: the native
// window's message bridge, the loopback HTTP transport of automation mode, or
// nothing at all (a page opened outside Zarvo). Tests swap in the mock shell.
import { createHttpTransport } from "./http";
import { createNativeTransport, type NativeBridge } from "./native";
import type { EventHandler, Transport, Unlisten } from "./transportTypes";

export type { Transport, Unlisten } from "./transportTypes";

declare global {
  interface Window {
    /** Defined by the native window, only for the top frame of the app's own page. */
    __zarvoNative?: NativeBridge;
  }
}

const NOT_CONNECTED = "This page is not connected to Zarvo.";

const unconnected: Transport = {
  kind: "none",
  invoke: () => Promise.reject(NOT_CONNECTED),
  shell: () => Promise.reject(NOT_CONNECTED),
  listen: () => Promise.resolve(() => {}),
};

export function tokenFromHash(hash: string): string | null {
  return new URLSearchParams(hash.replace(/^#/, "")).get("token") || null;
}

export function detectTransport(win: Window): Transport {
  const bridge = win.__zarvoNative;
  if (bridge) return createNativeTransport(bridge, win);
  const token = tokenFromHash(win.location.hash);
  if (token) return createHttpTransport({ token, origin: win.location.origin, fetch: win.fetch.bind(win) });
  return unconnected;
}

let active: Transport | undefined;

export function activeTransport(): Transport {
  active ??= detectTransport(window);
  return active;
}

/** For the mock shell only. */
export function replaceTransport(transport: Transport): void {
  active = transport;
}

/** Whether a shell (native window or automation transport) answers this page. */
export function insideShell(): boolean {
  return activeTransport().kind !== "none";
}

/**
 * The page's location hash as it may be written to a log: the automation
 * token is a per-launch secret and stays out of it.
 */
export function hashForLog(hash: string = window.location.hash): string {
  if (!tokenFromHash(hash)) return hash;
  const params = new URLSearchParams(hash.slice(1));
  params.delete("token");
  const rest = params.toString();
  return rest ? `#${rest}` : "";
}

/** A command call straight through the transport: nothing is reported. */
export function invokeRaw<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return activeTransport().invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** One of the shell's own operations (dialogs, version, window); never reported. */
export function shellOperation<T = unknown>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return activeTransport().shell(operation, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  try {
    return activeTransport().listen(event, handler as EventHandler);
  } catch (error) {
    return Promise.reject(error);
  }
}
