// Machine-wide settings: one value per key for every case. Reading an
// unreadable value gives the default and a failed write is dropped, so a
// setting that cannot be kept simply does not persist.
import type { CaseDetails } from "../model/types";
import { caseStore } from "./caseStore";

export const settingKeys = {
  theme: "zarvodesk.theme-mode.v1",
  textScale: "zarvodesk.text-scale.v1",
  dockCollapsed: "zarvo.dock-collapsed.v1",
  investigatorTitle: "zarvo.investigator-title.v1",
  timeOrder: "zarvodesk.time-order.v1",
  mediaUrlFetch: "zarvodesk.media-url-fetch-allowed.v1",
  mapAccess: "zarvodesk.map-access-allowed.v1",
  instagramLookup: "zarvo.instagram-lookup-enabled.v1",
  messageMediaOnly: "zarvodesk.parse-message-media-only.v1",
  timeZone: "zarvo.time-zone.v1",
  relayDomain: "zarvo.private-relay-domain.v1",
} as const;

/** Dismissed per version, so a new version shows its beta notice again. */
export const betaDismissedKey = (version: string) => `zarvodesk.startup-beta-dismissed.v1.${version}`;

export function readSetting(key: string): string | null {
  return caseStore.get(key);
}

/** Null removes the key. */
export function writeSetting(key: string, value: string | null): void {
  try {
    if (value === null) caseStore.remove(key);
    else caseStore.set(key, value);
  } catch {
    // Local storage is full or unavailable: the choice holds until the page goes.
  }
}

/** A switch kept as "true" or as no key at all. */
export const readFlag = (key: string) => readSetting(key) === "true";
export const writeFlag = (key: string, on: boolean) => writeSetting(key, on ? "true" : null);

export type Theme = "dark" | "light";

export const readTheme = (): Theme => (readSetting(settingKeys.theme) === "light" ? "light" : "dark");

/** Asks the workspace for a theme (the detail: "light" or "dark"); a screen below it, such as the map, raises it. */
export const THEME_REQUEST = "zarvo-theme-mode-request";

export const TEXT_SCALE_MIN = 85;
export const TEXT_SCALE_MAX = 130;
export const TEXT_SCALE_STEP = 5;

/** A percentage on the slider's own steps; anything unreadable is the default. */
export function textScaleFrom(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 100;
  const stepped = Math.round(n / TEXT_SCALE_STEP) * TEXT_SCALE_STEP;
  return Math.min(TEXT_SCALE_MAX, Math.max(TEXT_SCALE_MIN, stepped));
}

export type TimeOrder = "newest" | "oldest";

/** Raised in the page when the default time order is chosen; other windows see the storage change. */
export const TIME_ORDER_CHANGED = "zarvo-time-order-changed";

/** Raised in the page when the media address setting changes; the e-mail reader follows it. */
export const MEDIA_URL_FETCH_CHANGED = "zarvo-media-url-fetch-setting-changed";

export function readTimeOrder(): TimeOrder | null {
  const value = readSetting(settingKeys.timeOrder);
  return value === "newest" || value === "oldest" ? value : null;
}

const LEGACY_LOOKUP_ENABLED = "quarnel.instagram-lookup-enabled.v1";
const LEGACY_LOOKUP_CURL = ["zarvo.instagram-lookup-curl.v1", "quarnel.instagram-lookup-curl.v1"];

/** Carries the settings of an earlier version over; runs once, before any screen reads them. */
export function migrateLegacySettings(): void {
  const enabled = settingKeys.instagramLookup;
  const old = readSetting(LEGACY_LOOKUP_ENABLED);
  if (old !== null) {
    if (readSetting(enabled) === null) writeSetting(enabled, old);
    writeSetting(LEGACY_LOOKUP_ENABLED, null);
  }
  // A lookup set up the old way was in use, so it stays on.
  const usedCurl = LEGACY_LOOKUP_CURL.some((key) => (readSetting(key) ?? "").trim() !== "");
  if (usedCurl && readSetting(enabled) === null) writeSetting(enabled, "true");
  for (const key of LEGACY_LOOKUP_CURL) writeSetting(key, null);
}

/** The title the editor starts with: the case's, else this machine's, else "Investigator". */
export function startingTitle(details: CaseDetails): string {
  return details.investigatorTitle?.trim() || readSetting(settingKeys.investigatorTitle)?.trim() || "Investigator";
}
