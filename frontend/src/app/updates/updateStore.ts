// The update notice's state: one value for the whole page, replaced on every
// change, with the three actions that ask the program to check for a release,
// download its installer and start it. Nothing of it is stored; every load of
// the page starts afresh.
import { useSyncExternalStore } from "react";
import { invokeCommand } from "../../shell";
import { errorText } from "../../util/errorText";

/** The program's answer to `check_for_update`. */
export interface UpdateCheckResult {
  ok: boolean;
  currentVersion: string;
  latestVersion: string;
  updateAvailable: boolean;
  downloadUrl: string;
  notes: string;
  sizeBytes: number;
  sha256: string;
  publishedAt: string;
  error: string;
}

/** The payload of "update-download-progress". */
export interface UpdateProgress {
  received: number;
  stage: string;
  total: number;
}

export type UpdatePhase = "idle" | "downloading" | "downloaded" | "installing";

export interface UpdateState {
  status: UpdateCheckResult | null;
  isOpen: boolean;
  phase: UpdatePhase;
  received: number;
  total: number;
  error: string;
  installerPath: string;
  /** The checksum of the release that `installerPath` was downloaded for. */
  installerSha256: string;
  isChecking: boolean;
  hasChecked: boolean;
  dismissedThisSession: boolean;
  announcedVersion: string;
  lastCheckedAt: number;
}

export const UPDATE_PROGRESS_EVENT = "update-download-progress";
/** How long after the last check a focus of the window checks again. */
export const RECHECK_AFTER_MS = 6 * 60 * 60 * 1000;

const START: UpdateState = {
  status: null,
  isOpen: false,
  phase: "idle",
  received: 0,
  total: 0,
  error: "",
  installerPath: "",
  installerSha256: "",
  isChecking: false,
  hasChecked: false,
  dismissedThisSession: false,
  announcedVersion: "",
  lastCheckedAt: 0,
};

let state: UpdateState = START;
const subscribers = new Set<() => void>();

export function updateState(): UpdateState {
  return state;
}

function change(next: Partial<UpdateState>): void {
  state = { ...state, ...next };
  for (const notify of [...subscribers]) notify();
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export function useUpdateState(): UpdateState {
  return useSyncExternalStore(subscribe, updateState);
}

/** For tests: the state a fresh page starts with. */
export function resetUpdateStore(): void {
  change(START);
}

export function isUpdateAvailable(s: UpdateState): boolean {
  return !!s.status && s.status.ok && s.status.updateAvailable;
}

export function openUpdateDialog(): void {
  change({ isOpen: true });
}

/** "Remind me later" or "Close". */
export function closeUpdateDialog(): void {
  change({ isOpen: false, dismissedThisSession: isUpdateAvailable(state) });
}

export async function checkForUpdate(asked: boolean): Promise<void> {
  if (state.isChecking) return;
  change({ isChecking: true, lastCheckedAt: Date.now() });
  try {
    const reply = await invokeCommand<UpdateCheckResult>("check_for_update");
    const isNew = reply.ok && reply.updateAvailable && reply.latestVersion !== state.announcedVersion;
    change({
      status: reply,
      hasChecked: true,
      isOpen: asked || isNew ? true : state.isOpen,
      ...(isNew ? { announcedVersion: reply.latestVersion, dismissedThisSession: false } : {}),
    });
  } catch (failure) {
    change({
      status: null,
      hasChecked: true,
      ...(asked ? { error: errorText(failure), isOpen: true } : {}),
    });
  } finally {
    change({ isChecking: false });
  }
}

export async function downloadUpdate(): Promise<void> {
  const status = state.status;
  if (!status) return;
  change({ phase: "downloading", error: "", received: 0, total: status.sizeBytes });
  try {
    const path = await invokeCommand<string>("download_update", {
      url: status.downloadUrl,
      version: status.latestVersion,
      expectedSha256: status.sha256,
      sizeBytes: status.sizeBytes,
    });
    change({ installerPath: path, installerSha256: status.sha256, phase: "downloaded" });
  } catch (failure) {
    change({ error: errorText(failure), phase: "idle" });
  }
}

export async function installUpdate(): Promise<void> {
  const { installerPath, installerSha256 } = state;
  if (!installerPath) return;
  change({ phase: "installing", error: "" });
  try {
    // The program checks the installer against its release's checksum again
    // before it starts it; a later check may have replaced the status since.
    // On success the program ends, and this page with it.
    await invokeCommand("install_update", { installerPath, expectedSha256: installerSha256 });
  } catch (failure) {
    change({ error: errorText(failure), phase: "downloaded" });
  }
}

export function takeUpdateProgress(payload: UpdateProgress): void {
  change({ received: payload.received, total: payload.total > 0 ? payload.total : state.total });
}
