// The case as a whole: its empty templates, profile keys, the investigator's
// own profile names and the parse time it records.

import { providerInfo } from "./providers";
import type { CaseDetails, CaseFile, Profile, ProviderGroup, SearchTerm } from "./types";
import { lowerForm } from "./values";

export function blankCaseDetails(): CaseDetails {
  return { caseNumber: "", caseName: "", agency: "", investigator: "", notes: "" };
}

function emptyGroups(keys: readonly string[]): ProviderGroup[] {
  return keys.map((key) => {
    const info = providerInfo(key);
    return { key, displayName: info?.displayName ?? "UNKNOWN", icon: info?.icon ?? "", profiles: [] };
  });
}

const START_GROUPS = ["apple", "google", "meta", "whatsapp", "textnow", "tiktok", "snapchat", "discord", "x", "kick", "lyft", "media"];

const WORKSPACE_GROUPS = ["apple", "google", "meta", "whatsapp", "textnow", "tiktok", "snapchat", "discord", "x", "kick", "lyft", "berla", "flock", "mobile_device", "media"];

/** What the workspace shows before anything is loaded. */
export function startCaseTemplate(now: Date = new Date()): CaseFile {
  return {
    caseDetails: blankCaseDetails(),
    searchTerms: [],
    providers: emptyGroups(START_GROUPS),
    warnings: [],
    connections: [],
    dashboardSummary: { processingTimeSeconds: 0 },
    sourcePaths: [],
    sourceRelocations: [],
    returnParses: [],
    updatedAt: now.toISOString(),
  };
}

/** The case a parse result is merged into when nothing is open yet. */
export function blankWorkspace(caseDetails?: CaseDetails, now: Date = new Date()): CaseFile {
  return {
    caseDetails: caseDetails ? { ...caseDetails } : blankCaseDetails(),
    searchTerms: [],
    providers: emptyGroups(WORKSPACE_GROUPS),
    warnings: [],
    connections: [],
    dashboardSummary: { processingTimeSeconds: 0 },
    sourcePaths: [],
    sourceRelocations: [],
    returnParses: [],
    updatedAt: now.toISOString(),
  };
}

export function hasProfiles(caseFile: CaseFile): boolean {
  return caseFile.providers.some((group) => group.profiles.length > 0);
}

/** The name of a profile in every screen, storage key and export. */
export function profileKey(profile: Pick<Profile, "provider" | "id">): string {
  return `${profile.provider}:${profile.id}`;
}

export function profileKeys(caseFile: CaseFile): Set<string> {
  const keys = new Set<string>();
  for (const group of caseFile.providers) for (const profile of group.profiles) keys.add(profileKey(profile));
  return keys;
}

/** The keys a newer case holds that an older one does not (the workspace marks them as new). */
export function newProfileKeys(older: CaseFile, newer: CaseFile): Set<string> {
  const held = profileKeys(older);
  return new Set([...profileKeys(newer)].filter((key) => !held.has(key)));
}

export type ProfileNames = Record<string, string>;

const PROFILE_NAME_LIMIT = 120;

function cleanProfileName(value: unknown): string {
  if (typeof value !== "string") return "";
  // Cut by characters, not UTF-16 units, so a name never ends in half a pair.
  return Array.from(value.trim()).slice(0, PROFILE_NAME_LIMIT).join("").trim();
}

/** The stored profile names, with anything unusable dropped. */
export function readProfileNames(stored: unknown): ProfileNames {
  const names: ProfileNames = {};
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return names;
  for (const [key, value] of Object.entries(stored)) {
    const name = cleanProfileName(value);
    if (name) names[key] = name;
  }
  return names;
}

/**
 * The names after giving a profile a name of the investigator's own; a blank
 * name removes the entry, and undefined means no names remain.
 */
export function withProfileName(names: ProfileNames, key: string, name: string): ProfileNames | undefined {
  const next: ProfileNames = { ...names };
  const cleaned = cleanProfileName(name);
  if (cleaned) next[key] = cleaned;
  else delete next[key];
  return Object.keys(next).length > 0 ? next : undefined;
}

function wholeSeconds(seconds: number): number {
  return Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds) : 0;
}

/** Adds one parse's duration; the measured source size no longer holds. */
export function addParseDuration(caseFile: CaseFile, seconds: number): CaseFile {
  return {
    ...caseFile,
    dashboardSummary: {
      processingTimeSeconds: caseFile.dashboardSummary.processingTimeSeconds + wholeSeconds(seconds),
    },
  };
}

/** Raises the recorded parse time to a known duration; the same case when it is not larger. */
export function restoreProcessingTime(caseFile: CaseFile, seconds: number): CaseFile {
  const known = wholeSeconds(seconds);
  if (known <= caseFile.dashboardSummary.processingTimeSeconds) return caseFile;
  return { ...caseFile, dashboardSummary: { ...caseFile.dashboardSummary, processingTimeSeconds: known } };
}

export function sameSearchTerm(a: SearchTerm, b: SearchTerm): boolean {
  return lowerForm(a.type) === lowerForm(b.type) && lowerForm(a.value) === lowerForm(b.value);
}
