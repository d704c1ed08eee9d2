// Taking one parsed profile out of the case, with the returns only it came
// from. The source files are never touched.
import { profileKey } from "../../model/caseFile";
import { normaliseCaseFile } from "../../model/case/normaliseCase";
import { attributeCase, pathsUsedOnlyBy, returnPathKey } from "../../model/returnAttribution";
import type { CaseFile, Profile } from "../../model/types";
import { confirm } from "../../ui/confirm";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { DASHBOARD, type View } from "./views";

export const REMOVE_PROFILE_TITLE = "Remove this parsed profile from the current case?";

export function removalQuestion(name: string, profile: Profile): string {
  return [
    `${name}\n${profile.profileIdLabel} ${profile.id}`,
    "This does not delete source files.",
    "To get this profile back, you will need to reparse the original source files or reopen a saved case that still contains it.",
  ].join("\n\n");
}

/** The case without the profile and without the returns that only it came from. */
export function withoutProfile(caseFile: CaseFile, groupKey: string, profile: Profile, returns: readonly string[], now = new Date()): CaseFile {
  const key = profileKey(profile);
  const dropped = new Set(returns.map(returnPathKey));
  return normaliseCaseFile({
    ...caseFile,
    providers: caseFile.providers.map((group) => (group.key === groupKey ? { ...group, profiles: group.profiles.filter((p) => profileKey(p) !== key) } : group)),
    sourcePaths: caseFile.sourcePaths.filter((path) => !dropped.has(returnPathKey(path))),
    updatedAt: now.toISOString(),
  });
}

/** Where the work area goes when the profile it showed is gone. */
export function fallbackView(caseFile: CaseFile): View {
  const pick = (test: (profile: Profile) => boolean): View | undefined => {
    for (const group of caseFile.providers) {
      const profile = group.profiles.find(test);
      if (profile) return { type: "profile", providerName: group.key, profile };
    }
    return undefined;
  };
  return pick((p) => p.billingProfiles.length > 0) ?? pick((p) => p.googleVoice.length > 0) ?? pick(() => true) ?? DASHBOARD;
}

export function removedNotice(name: string, returns: number): Notice {
  let message = `${name} was removed from the current case.`;
  if (returns === 1) message += " The return it came from was taken off the case too: no other profile came from it.";
  else if (returns > 1) message += ` The ${returns} returns it came from were taken off the case too: no other profile came from them.`;
  return { title: "Profile Removed", message };
}

/**
 * Asks, then answers the current case without the profile and how many returns went
 * with it; null when the investigator says no. A failed attribution takes no
 * return off.
 */
export async function askToRemove(current: () => CaseFile, groupKey: string, profile: Profile, name: string): Promise<{ caseFile: CaseFile; returns: number } | null> {
  const ok = await confirm(removalQuestion(name, profile), { title: REMOVE_PROFILE_TITLE, okLabel: "Remove", tone: "danger" });
  if (!ok) return null;
  const asked = current();
  let returns: string[] = [];
  try {
    returns = pathsUsedOnlyBy(asked, await attributeCase(asked), profileKey(profile));
  } catch {
    returns = [];
  }
  // The case as it is once the answer is in: a parse may have ended meanwhile.
  return { caseFile: withoutProfile(current(), groupKey, profile, returns), returns: returns.length };
}
