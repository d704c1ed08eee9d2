// What the reparse dialog and its notices say, from the plan and what was
// found of each return.
import type { ReparsePlan } from "../../model/returnAttribution";
import { formatShortfall } from "../../ui/dialogs/formats";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { lastPart } from "./parseOutcome";

/** Where the program or the investigator found a missing return's files. */
export interface Located {
  /** The folder looked in. */
  folder: string;
  /** Per known file, where it lies now (null: not found). */
  found: (string | null)[];
  /** The return's path now, as the look-up answered it. */
  root: string | null;
  /** Online-only zips that were not opened. */
  unopened: number;
  /** The program looked by itself, in the folder the return was in. */
  bySelf: boolean;
}

export interface ReturnState {
  path: string;
  exists: boolean;
  /** Where it lies now when it was found elsewhere. */
  relocated?: string;
  /** The files it held, when known. */
  files: string[];
  located?: Located;
}

export interface ReparseDialogState {
  plan: ReparsePlan;
  /** The label of the profile the reparse was started from. */
  subject?: string;
  subjectKey?: string;
  unsure: boolean;
  returns: ReturnState[];
}

/** Names a return is read by: a .zip, .pdf ... file rather than a folder. */
export const RETURN_FILE_EXTENSIONS = [".zip", ".7z", ".rar", ".pdf", ".htm", ".html", ".xls", ".xlsx", ".csv", ".json", ".txt", ".ufdr", ".mbox", ".gpg", ".eml"] as const;

export const hasReturnFileExtension = (path: string) => {
  const lower = path.trim().toLowerCase();
  return RETURN_FILE_EXTENSIONS.some((ext) => lower.endsWith(ext));
};

const GIB = 1024 ** 3;

const one = (n: number, singular: string, plural: string) => (n === 1 ? singular : plural);

export const isFound = (r: ReturnState) => r.exists || r.relocated !== undefined;
export const currentPath = (r: ReturnState) => r.relocated ?? r.path;

/** Whether profiles other than the chosen one are rebuilt with it. */
const othersWithChosen = (s: ReparseDialogState) => s.subject !== undefined && s.plan.profiles.length > 1;

export function dialogTitle(s: ReparseDialogState): string {
  if (othersWithChosen(s)) return `Reparse ${s.plan.profiles.length} Profiles?`;
  if (s.subject !== undefined) return `Reparse ${s.subject}?`;
  return "Parse Again From the Beginning?";
}

export const NO_RETURNS_TEXT = "Zarvo has no record of the returns this profile came from, so it cannot parse them again. Add the return to the case again to rebuild the profile.";

/** The heading over the profiles rebuilt, when the dialog lists them. */
export function rebuildHeading(s: ReparseDialogState): string | null {
  const n = s.plan.profiles.length;
  if (othersWithChosen(s)) return `This rebuilds ${n} profiles, not only the one you chose:`;
  if (s.subject !== undefined) return null;
  return n === 1 ? "This rebuilds one profile:" : `This rebuilds ${n} profiles:`;
}

export function returnsSentence(s: ReparseDialogState): string {
  const n = s.returns.length;
  if (othersWithChosen(s)) return n === 1 ? "They came from one return, which is parsed again:" : `They came from ${n} returns, which are parsed again:`;
  if (s.subject !== undefined) return n === 1 ? "This profile contains one return:" : `This profile contains ${n} returns:`;
  return n === 1
    ? "The case already holds this return:"
    : `The case already holds these, and a profile built from more than one return needs all of them parsed again. That makes ${n} returns:`;
}

export function coveredSentence(covered: string, holder: string): string {
  return `${lastPart(covered)} is inside ${lastPart(holder)} and is read as part of it.`;
}

export const UNSURE_TEXT = "Zarvo did not record which returns this profile came from and could not tell from its files, so every return in the case is listed.";

export function closingText(returns: number, profiles: number): string {
  const single = returns === 1;
  return (
    `${single ? "The return is" : "Each return is"} parsed from the beginning${single ? "" : ", in the order shown,"} and the ` +
    `${profiles === 1 ? "profile is" : "profiles are"} rebuilt from ${single ? "it" : "them"}.` +
    `${single ? "" : " A record that more than one return holds is kept once."} Bookmarks and review marks stay with their profile. ` +
    `Nothing in the case changes until ${single ? "the return has" : "every return has"} been parsed.`
  );
}

export function missingText(missing: number): string {
  return `Locate ${missing === 1 ? "the return" : "the returns"} marked “Not found” to continue.`;
}

export function reparseButton(s: ReparseDialogState): string {
  if (othersWithChosen(s)) return `Reparse ${s.plan.profiles.length} Profiles`;
  return s.returns.length === 1 ? "Reparse" : "Reparse All";
}

/** The line over a return's known files: what was looked for and what was found where. */
export function filesStatus(r: ReturnState): string {
  const n = r.files.length;
  const located = r.located;
  if (!located) return n === 1 ? "Zarvo is looking for this file:" : `Zarvo is looking for these ${n} files:`;
  const k = located.found.filter((f) => f !== null).length;
  let line: string;
  if (k === 0) {
    line =
      n === 1
        ? `None of its file is in ${located.folder}, loose or in a zip. Locate the folder that holds it.`
        : `None of its files are in ${located.folder}, loose or in a zip. Locate the folder that holds them.`;
  } else {
    const what = n === 1 ? "its file" : k === n ? `all ${n} of its files` : `${k} of its ${n} files`;
    let where = "";
    if (located.root && located.root !== located.folder) {
      where = located.root.toLowerCase().endsWith(".zip")
        ? `, in the archive ${lastPart(located.root)}. Only the archive is parsed`
        : `, in ${located.root}. Only that folder is parsed`;
    }
    line = `${located.bySelf ? "Zarvo looked in the folder it was in and found" : "Found"} ${what}${where}.${k < n ? " The ones still amber are not there." : ""}`;
  }
  return line + onlineOnlyNote(located.unopened);
}

export function onlineOnlyNote(unopened: number): string {
  if (unopened <= 0) return "";
  if (unopened === 1)
    return " One zip there is online-only in OneDrive and was not looked inside: opening it would download it. To have Zarvo look, right-click it in File Explorer, choose Always keep on this device, and Locate again.";
  return ` ${unopened} zips there are online-only in OneDrive and were not looked inside: opening them would download them. To have Zarvo look, right-click them in File Explorer, choose Always keep on this device, and Locate again.`;
}

/** The notice when the drive lacks room for a second copy of the stores; none when there is room or the figure is unknown. */
export function spaceNotice(space: unknown, returns: number): Notice | null {
  if (!space || typeof space !== "object") return null;
  const { free, needed } = space as { free?: unknown; needed?: unknown };
  if (typeof free !== "number" || typeof needed !== "number" || !Number.isFinite(free) || !Number.isFinite(needed)) return null;
  if (free >= needed + GIB) return null;
  const [need, have] = formatShortfall(needed + GIB, free);
  return {
    title: "Not enough room to parse again",
    message:
      `Parsing ${returns === 1 ? "this return" : "these returns"} again writes new records beside the ones the case has, and keeps both until it finishes. ` +
      `That needs about ${need} free on the drive Zarvo keeps its data on, and ${have} is free. Nothing has been changed.`,
  };
}

export function notMadeAgainNotice(names: readonly string[]): Notice | null {
  if (names.length === 0) return null;
  return {
    title: one(names.length, "One profile was not made again", `${names.length} profiles were not made again`),
    message: `Parsed from the beginning, the returns no longer produce: ${names.join("; ")}. Their records, where the returns hold any, are in the profiles they belong to.`,
  };
}

export function reparseFailedNotice(error: string): Notice {
  return { title: "Unable to Parse Again", message: `The returns could not be parsed again, and the case has been left as it was.\n\n${error}` };
}

export const skippedText = (path: string) => `${lastPart(path)} was skipped, so its profiles could not be rebuilt.`;
