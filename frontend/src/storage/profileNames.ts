// Names the investigator gives to profiles, kept with the case.
import { readProfileNames, withProfileName, type ProfileNames } from "../model/caseFile";
import { PROFILE_NAMES_KEY } from "./caseScope";
import { caseStore } from "./caseStore";

export function caseProfileNames(): ProfileNames {
  const text = caseStore.get(PROFILE_NAMES_KEY);
  if (text === null) return {};
  try {
    return readProfileNames(JSON.parse(text));
  } catch {
    return {};
  }
}

/** A blank name takes the profile's name away; the key goes when no name is left. */
export function nameProfile(profileKey: string, name: string): void {
  const names = withProfileName(caseProfileNames(), profileKey, name);
  if (names) caseStore.set(PROFILE_NAMES_KEY, JSON.stringify(names));
  else caseStore.remove(PROFILE_NAMES_KEY);
}
