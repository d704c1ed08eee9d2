// An Unsaved Workspace from an earlier session, met when new work begins in
// an empty workspace: it is not this workspace's own, so saving new work into
// it would overwrite it. The user decides first.
import { hasProfiles } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { invokeCommand } from "../../shell";
import { confirm } from "../../ui/confirm";
import { errorText } from "../../util/errorText";
import type { CaseSaveModel } from "./CaseSaveFlow";
import { UNSAVED_WORKSPACE_ID } from "../../storage/caseSave";

export const UNSAVED_WORKSPACE_QUESTION = "Open or discard the Unsaved Workspace?";

/** True when adding returns may go on. */
export async function mayStartNewWork(current: () => CaseFile, saver: CaseSaveModel): Promise<boolean> {
  if (hasProfiles(current()) || saver.openSavedNow()) return true;
  const onDisk = saver.unsavedOnDisk();
  if (!onDisk) return true;
  const profiles = onDisk.profileCount === 1 ? "1 profile" : `${onDisk.profileCount} profiles`;
  const discard = await confirm(
    `Work from an earlier session (${profiles}) is kept as the Unsaved Workspace and is not in a named case. ` +
      "Open it from Cases on the dashboard to go on with it; keep it to leave it on disk. " +
      "New work here needs its place, so adding returns now discards it.",
    { title: UNSAVED_WORKSPACE_QUESTION, okLabel: "Discard It and Add Returns", cancelLabel: "Keep It", tone: "danger" },
  );
  if (!discard) return false;
  try {
    await invokeCommand("delete_saved_project", { projectId: UNSAVED_WORKSPACE_ID });
  } catch (failure) {
    throw new Error(`The Unsaved Workspace could not be discarded: ${errorText(failure)}`);
  } finally {
    await saver.refreshList();
  }
  return true;
}
