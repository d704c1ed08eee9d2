// Opening and closing a case, as far as the page's own state goes: the
// case-scoped entries are swapped, what was allowed only for the previous
// case's session is taken back, and a new generation begins so that an
// autosave started for the previous case knows it came too late.
import { setBookmarkedOnly } from "./bookmarkedOnly";
import { endSessionAccess } from "./sessionAccess";
import { caseStore } from "./caseStore";

let generation = 0;

/** Changes whenever another case is opened or the open one is closed. */
export function caseGeneration(): number {
  return generation;
}

function beginCase(): void {
  endSessionAccess();
  setBookmarkedOnly(false);
  generation++;
}

/** Fails with "Invalid case bookmark data." and changes nothing when the entries are bad. */
export function openCaseState(entries: unknown): void {
  caseStore.restore(entries);
  beginCase();
}

export function closeCaseState(): void {
  caseStore.clear();
  beginCase();
}
