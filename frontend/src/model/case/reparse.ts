// A clean reparse takes the planned profiles and their returns out of the
// case, and the profiles the parse gives back take the old ids again; a
// parse that ends while the case changed joins the case as it is now.

import { profileKey } from "../caseFile";
import { sameProfile } from "../profile/profileIdentity";
import { returnPathKey, type ReparsePlan } from "../returnAttribution";
import type { CaseFile, Profile } from "../types";

const plannedKey = (groupKey: string, profile: Profile) => `${groupKey}\u0000${profile.provider}\u0000${profile.id}`;

/** The case without the planned profiles, and without the planned returns in its source paths. */
export function removePlannedProfiles(caseFile: CaseFile, plan: ReparsePlan): CaseFile {
  const planned = new Set(plan.profiles.map(({ providerKey, profile }) => plannedKey(providerKey, profile)));
  const dropped = new Set([...plan.returns, ...plan.covered].map(returnPathKey));
  return {
    ...caseFile,
    providers: caseFile.providers.map((group) => ({
      ...group,
      profiles: group.profiles.filter((profile) => !planned.has(plannedKey(group.key, profile))),
    })),
    sourcePaths: caseFile.sourcePaths.filter((path) => !dropped.has(returnPathKey(path))),
  };
}

const lookupsOf = (profile: Profile) => (Array.isArray(profile.raw.live_profile_lookups) ? profile.raw.live_profile_lookups : []);

/** The reparsed case with each profile given the id of the planned profile it stands for again. */
export function restorePlannedIds(reparsed: CaseFile, plan: ReparsePlan): CaseFile {
  return {
    ...reparsed,
    providers: reparsed.providers.map((group) => {
      const old = plan.profiles.filter(({ providerKey }) => providerKey === group.key).map(({ profile }) => profile);
      const used = new Set<Profile>();
      const profiles = group.profiles.map((profile) => {
        const match =
          old.find((candidate) => !used.has(candidate) && candidate.id === profile.id) ?? old.find((candidate) => !used.has(candidate) && sameProfile(candidate, profile));
        if (!match) return profile;
        const idFree = match.id === profile.id || !group.profiles.some((other) => other !== profile && other.id === match.id);
        if (!idFree) return profile;
        used.add(match);
        const restored: Profile = { ...profile, id: match.id };
        if (lookupsOf(profile).length === 0 && lookupsOf(match).length > 0) {
          restored.raw = { ...profile.raw, live_profile_lookups: match.raw.live_profile_lookups };
        }
        return restored;
      });
      return { ...group, profiles };
    }),
  };
}

/**
 * The combined result of a parse joined with the case as it is now: profiles
 * the parse touched come from the result, the others from the live case, and
 * live profiles the result lacks are kept unless they were taken out.
 */
export function liveMerge(result: CaseFile, live: CaseFile, touched: (profile: Profile) => boolean, takenOut: (profile: Profile) => boolean): CaseFile {
  const liveByKey = new Map<string, Profile>();
  for (const group of live.providers) for (const profile of group.profiles) liveByKey.set(`${group.key}\u0000${profileKey(profile)}`, profile);
  const placed = new Set<string>();
  const providers = result.providers.map((group) => {
    const profiles: Profile[] = [];
    for (const profile of group.profiles) {
      const key = `${group.key}\u0000${profileKey(profile)}`;
      const current = liveByKey.get(key);
      placed.add(key);
      if (touched(profile)) {
        const more = current && lookupsOf(current).length > lookupsOf(profile).length;
        profiles.push(more ? { ...profile, raw: { ...profile.raw, live_profile_lookups: current.raw.live_profile_lookups } } : profile);
      } else if (current) profiles.push(current);
    }
    return { ...group, profiles };
  });
  for (const group of live.providers) {
    for (const profile of group.profiles) {
      const key = `${group.key}\u0000${profileKey(profile)}`;
      if (placed.has(key) || takenOut(profile)) continue;
      placed.add(key);
      let target = providers.find((candidate) => candidate.key === group.key);
      if (!target) {
        target = { ...group, profiles: [] };
        providers.push(target);
      }
      target.profiles.push(profile);
    }
  }
  const merged: CaseFile = { ...result, providers, caseDetails: live.caseDetails };
  if (live.sourceRelocations.length > 0) merged.sourceRelocations = live.sourceRelocations;
  return merged;
}
