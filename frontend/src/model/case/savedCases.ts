// When each return was parsed, and two saved cases that parsed one return at
// different times combined: the newer parse's profile is kept, and what could
// not be told apart is reported.

import { profileKey } from "../caseFile";
import { sameProfile } from "../profile/profileIdentity";
import { related, samePath, type CaseAttribution } from "../returnAttribution";
import type { CaseFile, Profile, ReturnParse } from "../types";

const parsedMs = (entry: ReturnParse) => Date.parse(entry.parsedAt);

/** One entry per path: the latest; entries without path or time are dropped. */
export function unionReturnParses(a: readonly ReturnParse[], b: readonly ReturnParse[]): ReturnParse[] {
  const out: ReturnParse[] = [];
  for (const entry of [...a, ...b]) {
    if (!entry?.path?.trim() || !entry.parsedAt || Number.isNaN(parsedMs(entry))) continue;
    const at = out.findIndex((held) => samePath(held.path, entry.path));
    if (at < 0) out.push(entry);
    else if (parsedMs(entry) > parsedMs(out[at])) out[at] = entry;
  }
  return out;
}

/** The case with a parse of the path recorded now. */
export function recordReturnParse(caseFile: CaseFile, path: string, version: string, now: Date = new Date()): CaseFile {
  return { ...caseFile, returnParses: unionReturnParses(caseFile.returnParses, [{ path, parsedAt: now.toISOString(), version }]) };
}

/** The latest parse of a case whose path is the same as, contains or lies inside the path. */
export function parseOfPath(caseFile: CaseFile, path: string): ReturnParse | undefined {
  let latest: ReturnParse | undefined;
  for (const entry of caseFile.returnParses) {
    if (!entry?.path || Number.isNaN(parsedMs(entry)) || !related(entry.path, path)) continue;
    if (!latest || parsedMs(entry) > parsedMs(latest)) latest = entry;
  }
  return latest;
}

export type Newer = "first" | "second" | undefined;

/** Which of two cases parsed a path last. */
export function newerCaseFor(first: CaseFile, second: CaseFile, path: string): Newer {
  const a = parseOfPath(first, path);
  const b = parseOfPath(second, path);
  if (!a && !b) return undefined;
  if (!b) return "first";
  if (!a) return "second";
  return parsedMs(a) >= parsedMs(b) ? "first" : "second";
}

export interface ReplacedProfile {
  profile: Profile;
  path: string;
  kept?: ReturnParse;
  dropped?: ReturnParse;
}

export interface SavedCasesCombination {
  first: CaseFile;
  second: CaseFile;
  replaced: ReplacedProfile[];
  mixed: Profile[];
  undated: Profile[];
  onlyOlder: Profile[];
}

interface Side {
  caseFile: CaseFile;
  attribution: CaseAttribution;
}

/**
 * Two saved cases made ready to be combined: a profile that the other case
 * parsed again later from the same return is left out of its own side.
 */
export function combineSavedCases(first: Side, second: Side, sameAccount: (a: Profile, b: Profile) => boolean = sameProfile): SavedCasesCombination {
  const outcome: Omit<SavedCasesCombination, "first" | "second"> = { replaced: [], mixed: [], undated: [], onlyOlder: [] };
  const leftOut = [new Set<Profile>(), new Set<Profile>()];
  const sides = [first, second];
  sides.forEach((side, s) => {
    const other = sides[1 - s];
    const otherIs: Newer = s === 0 ? "second" : "first";
    const otherProfiles = other.caseFile.providers.flatMap((group) => group.profiles);
    for (const profile of side.caseFile.providers.flatMap((group) => group.profiles)) {
      const returns = side.attribution.returns.get(profileKey(profile)) ?? [];
      const shared = returns.filter((r) => other.caseFile.sourcePaths.some((path) => related(r, path)));
      if (shared.length === 0) continue;
      const newer = shared.map((r) => newerCaseFor(first.caseFile, second.caseFile, r));
      const match = otherProfiles.find((candidate) => candidate.provider === profile.provider && sameAccount(profile, candidate));
      if (newer.some((n) => n === undefined)) {
        if (match && s === 0) outcome.undated.push(profile);
        continue;
      }
      if (!newer.every((n) => n === otherIs)) continue;
      if (!match) {
        outcome.onlyOlder.push(profile);
        continue;
      }
      const unshared = returns.some((r) => !shared.includes(r));
      if (unshared || side.attribution.unsure.has(profileKey(profile))) {
        outcome.mixed.push(profile);
        continue;
      }
      leftOut[s].add(profile);
      const path = shared[0];
      outcome.replaced.push({ profile: match, path, kept: parseOfPath(other.caseFile, path), dropped: parseOfPath(side.caseFile, path) });
    }
  });
  const without = (caseFile: CaseFile, out: Set<Profile>): CaseFile =>
    out.size === 0 ? caseFile : { ...caseFile, providers: caseFile.providers.map((group) => ({ ...group, profiles: group.profiles.filter((p) => !out.has(p)) })) };
  return { first: without(first.caseFile, leftOut[0]), second: without(second.caseFile, leftOut[1]), ...outcome };
}

function profileLabel(profile: Profile): string {
  return profile.displayName || profile.primaryIdentifier || `${profile.profileIdLabel || "Account"} ${profile.id}`;
}

function names(profiles: readonly Profile[]): { text: string; count: number } {
  const labels = [...new Set(profiles.map(profileLabel))];
  const shown = labels.slice(0, 6).join("; ");
  return { text: labels.length > 6 ? `${shown}; and ${labels.length - 6} more` : shown, count: profiles.length };
}

/** The notices of one or more combinations of saved cases. */
export function combinationReports(combinations: readonly SavedCasesCombination[]): string[] {
  const all = (key: "mixed" | "undated" | "onlyOlder") => combinations.flatMap((c) => c[key]);
  const reports: string[] = [];
  const replaced = combinations.flatMap((c) => c.replaced);
  if (replaced.length > 0) {
    const { text, count } = names(replaced.map((entry) => entry.profile));
    const kept = replaced[0].kept;
    const when = kept && !Number.isNaN(Date.parse(kept.parsedAt)) ? ` (parsed ${new Date(kept.parsedAt).toISOString().slice(0, 10)} by Zarvo ${kept.version})` : "";
    const subject = count === 1 ? "One profile was" : `${count} profiles were`;
    reports.push(`${subject} in more than one case from the same return. The newer parse${when} was kept and the older left out: ${text}.`);
  }
  const mixed = all("mixed");
  if (mixed.length > 0) {
    const { text, count } = names(mixed);
    const subject = count === 1 ? "One profile holds" : `${count} profiles hold`;
    reports.push(
      `${subject} an older parse of a shared return together with a return the other case does not have, and could not be taken apart. Both parses were combined, so records may appear twice: ${text}. Right-click and choose Reparse… to rebuild.`,
    );
  }
  const undated = all("undated");
  if (undated.length > 0) {
    const { text, count } = names(undated);
    const subject = count === 1 ? "one profile" : `${count} profiles`;
    reports.push(
      `For ${subject} neither case recorded when the shared return was parsed, so Zarvo could not tell which is newer and combined them: ${text}. Right-click and choose Reparse… to rebuild.`,
    );
  }
  const onlyOlder = all("onlyOlder");
  if (onlyOlder.length > 0) {
    const { text, count } = names(onlyOlder);
    const one = count === 1;
    reports.push(
      `${one ? "One profile is" : `${count} profiles are`} in the older parse of a shared return and not in the newer: ${text}. ${one ? "It was" : "They were"} kept. If the newer parse was right to leave ${one ? "it" : "them"} out, remove ${one ? "it" : "them"}.`,
    );
  }
  return reports;
}
