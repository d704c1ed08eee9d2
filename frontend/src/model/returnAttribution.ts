// Which return each profile came from: a parse of a folder of returns gives
// each profile the return its files lie in, and a case whose profiles do not
// say it asks the program which of its returns hold their files.

import { invokeCommand, invokeJson } from "../shell";
import type { CaseFile, Profile } from "./types";
import { profileKey } from "./caseFile";
import { isRecord } from "./values";

/** A return path's key: "/" read as "\", no trailing separator, lower-cased. */
export function returnPathKey(path: string): string {
  return path.trim().replace(/\//g, "\\").replace(/\\+$/, "").toLowerCase();
}

export function samePath(a: string, b: string): boolean {
  return returnPathKey(a) === returnPathKey(b);
}

/** Whether `path` lies inside `container` (not the same path). */
export function liesInside(path: string, container: string): boolean {
  const outer = returnPathKey(container);
  return outer !== "" && returnPathKey(path).startsWith(`${outer}\\`);
}

/** The same, inside, or containing. */
export function related(a: string, b: string): boolean {
  return samePath(a, b) || liesInside(a, b) || liesInside(b, a);
}

/** A drive path, a UNC path, or a path from the file system's root. */
export function isAbsolutePath(path: string): boolean {
  return /^[a-z]:[\\/]/i.test(path) || path.startsWith("\\\\") || path.startsWith("/") || path.startsWith("\\");
}

/** The files a profile was read from, each without its archive member and with "\" separators. */
export function sourceFiles(profile: Profile): string[] {
  const sources = Array.isArray(profile.raw.sources) ? profile.raw.sources : profile.raw.sources === undefined ? [] : [profile.raw.sources];
  const files: string[] = [];
  for (const source of sources) {
    const text = typeof source === "string" ? source : isRecord(source) && typeof source.file === "string" ? source.file : "";
    const file = text.split("!")[0].trim().replace(/\//g, "\\");
    if (file) files.push(file);
  }
  return files;
}

/** The return below `returnPath` that every one of the profile's files lies in, when there is one. */
function subReturn(profile: Profile, returnPath: string, extra: readonly string[] = []): string | undefined {
  const files = [...sourceFiles(profile), ...extra.map((path) => path.replace(/\//g, "\\"))];
  if (files.some((file) => !isAbsolutePath(file) && file.includes("\\"))) return undefined;
  const outer = returnPathKey(returnPath);
  const parts = new Set<string>();
  let spelling = "";
  for (const file of files) {
    if (!isAbsolutePath(file) || !liesInside(file, returnPath)) continue;
    const below = file.trim().slice(outer.length + 1);
    const first = below.split("\\").find((piece) => piece !== "") ?? "";
    parts.add(first.toLowerCase());
    spelling ||= first;
  }
  if (parts.size !== 1 || !spelling) return undefined;
  const base = returnPath.trim().replace(/[\\/]+$/, "");
  // A path from the file system's root keeps its own separator.
  const separator = base.startsWith("/") ? "/" : "\\";
  return `${base}${separator}${spelling}`;
}

function withProfiles(caseFile: CaseFile, change: (profile: Profile) => Profile): CaseFile {
  return { ...caseFile, providers: caseFile.providers.map((group) => ({ ...group, profiles: group.profiles.map(change) })) };
}

/** The case parsed from `returnPath` with every profile's return set: its own return inside a folder of several, else the path. */
export function attributeReturns(caseFile: CaseFile, returnPath: string): CaseFile {
  const profiles = caseFile.providers.flatMap((group) => group.profiles);
  const subs = new Map(profiles.map((profile) => [profile, subReturn(profile, returnPath)]));
  const distinct = new Set([...subs.values()].filter((sub): sub is string => sub !== undefined).map(returnPathKey));
  const everyOne = [...subs.values()].every((sub) => sub !== undefined);
  const useSubs = distinct.size > 1 || (distinct.size === 1 && !everyOne);
  return withProfiles(caseFile, (profile) => ({ ...profile, sourceReturns: [(useSubs && subs.get(profile)) || returnPath] }));
}

export interface CaseAttribution {
  /** The returns each profile belongs to, by profile key. */
  returns: Map<string, string[]>;
  /** The keys of the profiles whose returns are a guess. */
  unsure: Set<string>;
}

function uniquePaths(paths: readonly string[]): string[] {
  const seen = new Set<string>();
  return paths.filter((path) => {
    const key = returnPathKey(path);
    if (!key || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

const isTowerDump = (groupKey: string, profile: Profile) => groupKey === "tdas" || profile.provider === "tdas" || "tower_dump" in profile.raw;

/** The returns of every profile of a case; the program is asked about profiles that do not say. */
export async function attributeCase(caseFile: CaseFile): Promise<CaseAttribution> {
  const byProfile = await attributeProfiles(caseFile);
  return {
    returns: new Map([...byProfile.returns].map(([profile, paths]) => [profileKey(profile), paths])),
    unsure: new Set([...byProfile.unsure].map(profileKey)),
  };
}

async function attributeProfiles(caseFile: CaseFile): Promise<{ returns: Map<Profile, string[]>; unsure: Set<Profile> }> {
  const caseReturns = uniquePaths(caseFile.sourcePaths);
  const returns = new Map<Profile, string[]>();
  const unsure = new Set<Profile>();
  const unattributed: Profile[] = [];
  for (const group of caseFile.providers) {
    for (const profile of group.profiles) {
      if (profile.sourceReturns && profile.sourceReturns.length > 0) returns.set(profile, uniquePaths(profile.sourceReturns));
      else if (isTowerDump(group.key, profile)) returns.set(profile, []);
      else unattributed.push(profile);
    }
  }
  // Profiles given a whole folder may each belong to one return inside it.
  const attributedReturns = uniquePaths([...returns.values()].flat());
  for (const path of attributedReturns) {
    const members = [...returns].filter(([, paths]) => paths.some((p) => samePath(p, path))).map(([profile]) => profile);
    const subs = new Map(
      members.map((profile) => {
        const inside = (returns.get(profile) ?? []).filter((p) => liesInside(p, path));
        return [profile, subReturn(profile, path, inside)] as const;
      }),
    );
    const distinct = new Set([...subs.values()].filter((sub): sub is string => sub !== undefined).map(returnPathKey));
    const everyOne = [...subs.values()].every((sub) => sub !== undefined);
    if (!(distinct.size > 1 || (distinct.size === 1 && !everyOne))) continue;
    for (const [profile, sub] of subs) {
      if (!sub) continue;
      returns.set(profile, uniquePaths((returns.get(profile) ?? []).map((p) => (samePath(p, path) ? sub : p))));
    }
  }
  if (unattributed.length > 0) {
    let answer: unknown[] | undefined;
    try {
      const reply = await invokeJson<unknown>("returns_holding_files", {
        roots: caseReturns,
        profiles: unattributed.map((profile) => sourceFiles(profile)),
      });
      if (Array.isArray(reply)) answer = reply;
    } catch {
      // Every root is taken to hold the profiles, and they are marked unsure.
    }
    unattributed.forEach((profile, i) => {
      const marks = answer && Array.isArray(answer[i]) ? (answer[i] as unknown[]) : [];
      const held = caseReturns.filter((_root, r) => marks[r] === true);
      if (held.length > 0) returns.set(profile, held);
      else {
        returns.set(profile, caseReturns);
        unsure.add(profile);
      }
    });
  }
  return { returns, unsure };
}

export interface PlannedProfile {
  providerKey: string;
  profile: Profile;
}

export interface ReparsePlan {
  /** The returns to parse again, in the case's order of source paths, others after. */
  returns: string[];
  /** Chosen paths that lie inside another chosen path. */
  covered: string[];
  profiles: PlannedProfile[];
}

const lastPart = (path: string) => returnPathKey(path).split("\\").pop() ?? "";

/** Whether a profile's files lie in a path: it names none, or one lies in it. */
function sourcesLieIn(profile: Profile, path: string): boolean {
  const files = sourceFiles(profile);
  if (files.length === 0) return true;
  const last = lastPart(path);
  return files.some((file) => (isAbsolutePath(file) ? samePath(file, path) || liesInside(file, path) : returnPathKey(file).split("\\").includes(last)));
}

function returnsOf(attribution: CaseAttribution, profile: Profile): string[] {
  return attribution.returns.get(profileKey(profile)) ?? [];
}

/** The returns to parse again for the chosen paths, and every profile they gave. */
export function reparsePlan(caseFile: CaseFile, attribution: CaseAttribution, chosenPaths: readonly string[]): ReparsePlan {
  let chosen = uniquePaths(chosenPaths);
  const taken = new Set<Profile>();
  const profiles: PlannedProfile[] = [];
  for (let changed = true; changed;) {
    changed = false;
    for (const group of caseFile.providers) {
      for (const profile of group.profiles) {
        if (taken.has(profile)) continue;
        const returns = returnsOf(attribution, profile);
        const hit = returns.some((r) => chosen.some((c) => samePath(r, c) || liesInside(r, c) || (liesInside(c, r) && sourcesLieIn(profile, c))));
        if (!hit) continue;
        taken.add(profile);
        profiles.push({ providerKey: group.key, profile });
        chosen = uniquePaths([...chosen, ...returns]);
        changed = true;
      }
    }
  }
  const order = caseFile.sourcePaths.map(returnPathKey);
  const position = (path: string) => {
    const at = order.indexOf(returnPathKey(path));
    return at < 0 ? order.length : at;
  };
  const ordered = chosen
    .map((path, i) => ({ path, i }))
    .sort((x, y) => position(x.path) - position(y.path) || x.i - y.i)
    .map(({ path }) => path);
  const isCovered = (path: string) => ordered.some((other) => liesInside(path, other));
  return { returns: ordered.filter((path) => !isCovered(path)), covered: ordered.filter(isCovered), profiles };
}

function rawSources(profile: Profile): string[] {
  const sources = Array.isArray(profile.raw.sources) ? profile.raw.sources : profile.raw.sources === undefined ? [] : [profile.raw.sources];
  return sources.map((source) => (typeof source === "string" ? source : isRecord(source) && typeof source.file === "string" ? source.file : "")).map((text) => text.trim());
}

const MEMBER_WITH_EXTENSION = /\.[a-z0-9]{1,5}$/i;

/** The files a missing return held, as its planned profiles name them, one per file. */
export function filesToLookFor(plan: ReparsePlan, attribution: CaseAttribution, returnPath: string): string[] {
  const chosen = new Map<string, string>();
  for (const { profile } of plan.profiles) {
    if (!returnsOf(attribution, profile).some((path) => samePath(path, returnPath))) continue;
    for (const entry of rawSources(profile)) {
      if (!entry) continue;
      const [file, ...members] = entry.split("!");
      if (members.length === 0 && samePath(file, returnPath)) continue;
      if (isAbsolutePath(file) && !samePath(file, returnPath) && !liesInside(file, returnPath)) continue;
      const key = returnPathKey(file);
      const held = chosen.get(key);
      const better = (text: string) => MEMBER_WITH_EXTENSION.test(text.split("!").slice(1).join("!"));
      if (held === undefined || (!better(held) && better(entry))) chosen.set(key, entry);
    }
  }
  return [...chosen.values()];
}

/** Whether a profile other than the given one belongs to a return related to the path. */
export function usedByAnotherProfile(attribution: CaseAttribution, path: string, key: string): boolean {
  return [...attribution.returns].some(([other, returns]) => other !== key && returns.some((r) => related(r, path)));
}

/** The case's source paths that only the given profile came from; none when its returns are a guess. */
export function pathsUsedOnlyBy(caseFile: CaseFile, attribution: CaseAttribution, key: string): string[] {
  if (attribution.unsure.has(key)) return [];
  const own = attribution.returns.get(key) ?? [];
  return caseFile.sourcePaths.filter((path) => own.some((r) => related(r, path)) && !usedByAnotherProfile(attribution, path, key));
}

/** Whether a path exists; a failed check counts as missing. */
export async function pathExists(path: string): Promise<boolean> {
  try {
    return (await invokeCommand<unknown>("path_exists", { path })) === true;
  } catch {
    return false;
  }
}

/** The folder above a path; none for a drive or file-system root. */
export function parentFolder(path: string): string | null {
  const trimmed = path.trim().replace(/[\\/]+$/, "");
  const at = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (at <= 0) return null;
  const parent = trimmed.slice(0, at);
  if (/^[A-Za-z]:$/.test(parent) || samePath(parent, path)) return null;
  return parent;
}
