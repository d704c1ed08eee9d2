// Internet access the user allowed for this session only. A restart forgets
// it, and so does opening another case or clearing the workspace: a new case
// starts blocked until the user allows it again.
import { useSyncExternalStore } from "react";

export const MAP_ACCESS_CHANGED = "zarvo-map-access-changed";
export const REMOTE_EMAIL_SESSION_CHANGED = "zarvo-email-remote-session-changed";

let mapsThisSession = false;
let remoteEmailThisSession = false;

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
