// Whether maps may reach their tile services: always (a setting on this
// computer) or for this session only. Every map and the prompt follow the
// same announcement.
import { useEffect, useState } from "react";
import { MAP_ACCESS_CHANGED, allowMapsThisSession, mapsAllowedThisSession, takeMapAccessAsk } from "../storage/sessionAccess";
import { readFlag, settingKeys, writeFlag } from "../storage/settings";

export const OPEN_MAP_ACCESS_PROMPT = "zarvo-open-map-access-prompt";

export const mapsAllowed = () => readFlag(settingKeys.mapAccess) || mapsAllowedThisSession();

export function useMapAccess(): boolean {
  const [allowed, setAllowed] = useState(mapsAllowed);
  useEffect(() => {
    const reread = () => setAllowed(mapsAllowed());
    window.addEventListener(MAP_ACCESS_CHANGED, reread);
    window.addEventListener("storage", reread);
    reread();
    return () => {
      window.removeEventListener(MAP_ACCESS_CHANGED, reread);
      window.removeEventListener("storage", reread);
    };
  }, []);
  return allowed;
}

export const openMapAccessPrompt = () => window.dispatchEvent(new Event(OPEN_MAP_ACCESS_PROMPT));

/** A screen that shows places asks for map access unprompted: not when allowed, and once until the access is reset. */
export function askForMapAccess(): void {
  if (mapsAllowed() || !takeMapAccessAsk()) return;
  openMapAccessPrompt();
}

export function allowMapsAlways(): void {
  writeFlag(settingKeys.mapAccess, true);
  window.dispatchEvent(new Event(MAP_ACCESS_CHANGED));
}

export { allowMapsThisSession };
