// Internet access the user allowed for this session only. A restart forgets
// it, and so does opening another case or clearing the workspace: a new case
// starts blocked until the user allows it again.
import { useSyncExternalStore } from "react";

export const MAP_ACCESS_CHANGED = "zarvo-map-access-changed";
export const REMOTE_EMAIL_SESSION_CHANGED = "zarvo-email-remote-session-changed";

let mapsThisSession = false;
let remoteEmailThisSession = false;
// Whether a page already put the map access question since the program
// started or the access was last reset: pages ask on their own only once.
let mapAccessAsked = false;

/** True the first time a page may ask for map access on its own, until the access is next reset. */
export function takeMapAccessAsk(): boolean {
  const first = !mapAccessAsked;
  mapAccessAsked = true;
  return first;
}

export function mapsAllowedThisSession(): boolean {
  return mapsThisSession;
}

export function allowMapsThisSession(allowed: boolean): void {
  if (mapsThisSession === allowed) return;
  mapsThisSession = allowed;
  window.dispatchEvent(new Event(MAP_ACCESS_CHANGED));
}

export function remoteEmailAllowedThisSession(): boolean {
  return remoteEmailThisSession;
}

export function allowRemoteEmailThisSession(allowed: boolean): void {
  if (remoteEmailThisSession === allowed) return;
  remoteEmailThisSession = allowed;
  window.dispatchEvent(new CustomEvent(REMOTE_EMAIL_SESSION_CHANGED, { detail: { value: allowed } }));
}

export function endSessionAccess(): void {
  mapAccessAsked = false;
  allowMapsThisSession(false);
  allowRemoteEmailThisSession(false);
}

const onMapAccessChange = (notify: () => void) => {
  window.addEventListener(MAP_ACCESS_CHANGED, notify);
  return () => window.removeEventListener(MAP_ACCESS_CHANGED, notify);
};

export function useMapsAllowedThisSession(): boolean {
  return useSyncExternalStore(onMapAccessChange, mapsAllowedThisSession);
}
