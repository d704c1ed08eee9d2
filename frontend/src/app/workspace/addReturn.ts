// A parsed return joining the open case: built into a case of its own,
// attributed to its return, its stores merged on disk into those of the
// accounts the case already holds, the two cases combined, the parse recorded
// and the case normalised. A case that changed meanwhile is joined as it is now.
import { buildCaseFile } from "../../model/case/buildCase";
import { addParseDuration, hasProfiles, newProfileKeys, profileKey, profileKeys } from "../../model/caseFile";
import { combineCaseFiles } from "../../model/case/combineCases";
import { combineProfileStores } from "../../model/case/combineStores";
import { normaliseCaseFile } from "../../model/case/normaliseCase";
import { liveMerge } from "../../model/case/reparse";
import { attributeReturns, samePath } from "../../model/returnAttribution";
import { recordReturnParse } from "../../model/case/savedCases";
import type { CaseFile, Profile, RawData } from "../../model/types";

export const NOTHING_PARSED = "No parseable account data was found.";

export type AddedReturn = { ok: true; caseFile: CaseFile; newKeys: Set<string> } | { ok: false; error: string };

const withSourcePath = (caseFile: CaseFile, path: string): CaseFile =>
  caseFile.sourcePaths.some((held) => samePath(held, path)) ? caseFile : { ...caseFile, sourcePaths: [...caseFile.sourcePaths, path] };

/**
 * The case with the parse result of `returnPath` added. `current` reads the
 * case as it is now: once before the stores are merged, and again after, so
 * that a case changed during the merges is joined as it stands (profiles the
 * parse touched from the result, the rest from the live case, and profiles
 * taken out meanwhile left out). A failed merge leaves the case as it was.
 */
export async function addParsedReturn(current: () => CaseFile, result: RawData, returnPath: string, version: string, seconds: number): Promise<AddedReturn> {
  if (result.ok === false) {
    const error = typeof result.error === "string" && result.error.trim() ? result.error : NOTHING_PARSED;
    return { ok: false, error };
  }
  const built = buildCaseFile(result);
  if (!built || !hasProfiles(built)) return { ok: false, error: NOTHING_PARSED };
  const incoming = attributeReturns(built, returnPath);
  const existing = current();
  let stored: CaseFile;
  try {
    stored = await combineProfileStores(existing, incoming);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  const combined = combineCaseFiles(existing, stored);
  let next = withSourcePath(recordReturnParse(combined, returnPath, version), returnPath);
  next = addParseDuration(next, seconds);

  const live = current();
  if (live !== existing) {
    const touchedKeys = profileKeys(incoming);
    const heldBefore = profileKeys(existing);
    const heldNow = profileKeys(live);
    const touched = (profile: Profile) => touchedKeys.has(profileKey(profile));
    const takenOut = (profile: Profile) => heldBefore.has(profileKey(profile)) && !heldNow.has(profileKey(profile));
    next = withSourcePath({ ...liveMerge(next, live, touched, takenOut), sourcePaths: live.sourcePaths }, returnPath);
  }
  const caseFile = normaliseCaseFile(next);
  return { ok: true, caseFile, newKeys: newProfileKeys(live, caseFile) };
}
