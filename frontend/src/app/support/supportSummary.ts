// What the support log is told about the open case and the settings, built at
// the moment the user saves it.
import { hasProfiles } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { mapsAllowedThisSession } from "../../storage/sessionAccess";
import { readFlag, readTimeOrder, settingKeys } from "../../storage/settings";

const STORE_PATH_LIMIT = 1024;
const STORE_SUFFIX = /\.(sqlite|jsonl)$/i;

/**
 * Every store path in the values and everything inside them, each once, in
 * the order a walk meets them: a stack, the most recently added value first,
 * an array's items and an object's member values added in their order. Each
 * object or array is visited once, so a shared or cyclic value is safe.
 */
export function storePathsOf(values: unknown[]): string[] {
  const found = new Set<string>();
  const seen = new Set<object>();
  const stack: unknown[] = [...values];
  while (stack.length > 0) {
    const value = stack.pop();
    if (typeof value === "string") {
      if (value.length < STORE_PATH_LIMIT && STORE_SUFFIX.test(value)) found.add(value);
    } else if (value !== null && typeof value === "object") {
      if (seen.has(value)) continue;
      seen.add(value);
      stack.push(...(Array.isArray(value) ? value : Object.values(value)));
    }
  }
  return [...found];
}

/** The saved case the workspace belongs to, and whether it changed since it was saved. */
export interface SavedCaseState {
  id: string;
  name: string;
  changed: boolean;
}

export interface CaseSummary {
  open: boolean;
  caseName: string | null;
  caseId: string | null;
  saveState: "saved" | "changes not saved" | "never saved";
  profiles: Array<{ provider: string; profile: string; stores: string[] }>;
}

export function caseSummaryOf(caseFile: CaseFile, saved: SavedCaseState | null): CaseSummary {
  return {
    open: hasProfiles(caseFile),
    caseName: saved?.name ?? null,
    caseId: saved?.id ?? null,
    saveState: saved === null ? "never saved" : saved.changed ? "changes not saved" : "saved",
    profiles: caseFile.providers.flatMap((group) =>
      group.profiles.map((profile) => ({
        provider: group.key,
        profile: profile.displayName || profile.id,
        stores: storePathsOf([profile]),
      })),
    ),
  };
}

export interface SettingsSummary {
  textSizePercent: number;
  dateOrder: "newest" | "oldest" | "each view's own order";
  remoteContent: "allowed" | "blocked";
  mapAccess: "allowed" | "allowed this session" | "blocked";
  messageMediaOnly: boolean;
  instagramLookup: boolean;
  savedProjectsLocation: string;
  caseTimeZone: string | null;
}

export function settingsSummaryOf(textSizePercent: number, savedProjectsLocation: string, caseTimeZone: string | null): SettingsSummary {
  return {
    textSizePercent,
    dateOrder: readTimeOrder() ?? "each view's own order",
    remoteContent: readFlag(settingKeys.mediaUrlFetch) ? "allowed" : "blocked",
    mapAccess: readFlag(settingKeys.mapAccess) ? "allowed" : mapsAllowedThisSession() ? "allowed this session" : "blocked",
    messageMediaOnly: readFlag(settingKeys.messageMediaOnly),
    instagramLookup: readFlag(settingKeys.instagramLookup),
    savedProjectsLocation,
    caseTimeZone,
  };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "Zarvo Support Log 2025-03-04 0907.zip" in local time. */
export function defaultSupportLogName(at: Date): string {
  return `Zarvo Support Log ${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}${two(at.getMinutes())}.zip`;
}
