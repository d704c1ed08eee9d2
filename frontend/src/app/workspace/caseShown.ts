// Hands the workspace a case built elsewhere, optionally opened on one of its
// profiles, and reads the case it holds. The browser tests' probe shows its
// fixture cases and reads what the workspace made through it.
import { profileKey } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { DASHBOARD, type View } from "./views";

type Receiver = (caseFile: CaseFile, view: View) => void;

let receiver: Receiver | null = null;
let holder: (() => CaseFile) | null = null;

/** The workspace takes the cases shown from now on and tells its own; the returned function lets go. */
export function receiveShownCases(take: Receiver, held: () => CaseFile): () => void {
  receiver = take;
  holder = held;
  return () => {
    if (receiver === take) {
      receiver = null;
      holder = null;
    }
  };
}

/** The case the workspace holds now. */
export function shownCase(): CaseFile {
  if (!holder) throw new Error("The workspace is not drawn.");
  return holder();
}

export function showCase(caseFile: CaseFile, openProfileKey?: string): void {
  if (!receiver) throw new Error("The workspace is not drawn.");
  let view: View = DASHBOARD;
  for (const group of caseFile.providers) {
    const profile = group.profiles.find((p) => profileKey(p) === openProfileKey);
    if (profile) view = { type: "profile", providerName: group.key, profile };
  }
  receiver(caseFile, view);
}
