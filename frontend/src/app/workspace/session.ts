// The session snapshot: the unsaved workspace written to disk (and to a copy
// in local storage) after every change, so that a page or program that went
// down can be brought back; and what start-up reads back of it and of the
// last parse's checkpoint.
import { useEffect, useRef } from "react";
import { hasProfiles } from "../../model/caseFile";
import { liesInside, samePath } from "../../model/returnAttribution";
import type { CaseFile } from "../../model/types";
import { isRecord } from "../../model/values";
import { invokeCommand, readJsonReply } from "../../shell";

export const SESSION_COPY_KEY = "zarvodesk.session.v1";
/** Longer texts are not kept: a saved case holds such a workspace. */
export const SNAPSHOT_CHAR_LIMIT = 41_943_040;

const MESSAGE_STORES = ["meta_message_store", "discord_message_store", "communication_message_store"];

export interface SessionSnapshot {
  activeCase: CaseFile;
  caseDetails: CaseFile["caseDetails"];
  project: null;
  ownsUnsavedWorkspace: boolean;
}

/** Whether a profile's messages live in a store file, which a snapshot cannot carry. */
export function holdsMessageStore(caseFile: CaseFile): boolean {
  return caseFile.providers.some((group) =>
    group.profiles.some((profile) =>
      MESSAGE_STORES.some((key) => {
        const store = profile.raw[key];
        return isRecord(store) && typeof store.path === "string" && store.path.trim() !== "";
      }),
    ),
  );
}

/** The snapshot's text, or null when the workspace is not to be kept this way. */
export function snapshotText(caseFile: CaseFile, ownsUnsavedWorkspace = false): string | null {
  if (!hasProfiles(caseFile) || holdsMessageStore(caseFile)) return null;
  const snapshot: SessionSnapshot = { activeCase: caseFile, caseDetails: caseFile.caseDetails, project: null, ownsUnsavedWorkspace };
  const text = JSON.stringify(snapshot);
  return text.length > SNAPSHOT_CHAR_LIMIT ? null : text;
}

function writeCopy(text: string | null): void {
  try {
    if (text === null) localStorage.removeItem(SESSION_COPY_KEY);
    else localStorage.setItem(SESSION_COPY_KEY, text);
  } catch {
    // A full local storage keeps no copy; the file is the snapshot.
    try {
      localStorage.removeItem(SESSION_COPY_KEY);
    } catch {
      // Nothing more to do.
    }
  }
}

/** Writes the snapshot, or clears it when there is nothing to keep. */
export async function keepSession(caseFile: CaseFile, ownsUnsavedWorkspace = false): Promise<void> {
  const text = snapshotText(caseFile, ownsUnsavedWorkspace);
  writeCopy(text);
  if (text === null) await invokeCommand("clear_session_snapshot");
  else await invokeCommand("write_session_snapshot", { content: text });
}

export async function clearSession(): Promise<void> {
  writeCopy(null);
  await invokeCommand("clear_session_snapshot");
}

/** The last parse's checkpoint is let go once a saved case holds its records. */
export async function clearParseCheckpoint(): Promise<void> {
  await invokeCommand("clear_parse_checkpoint").catch(() => {});
}

/**
 * A workspace or the program closed on purpose leaves nothing to come back:
 * the snapshot, the last parse's checkpoint and the back end's interrupted parses go.
 */
export async function forgetRecovery(): Promise<void> {
  await Promise.allSettled([clearSession(), clearParseCheckpoint(), invokeCommand("clear_working_files", { scopes: ["checkpoints"] })]);
}

/**
 * Keeps the snapshot in step with the case once `ready`: one write at a time,
 * and when the case changed during a write, the newest case only after it.
 */
export function useSessionSnapshot(caseFile: CaseFile, ready: boolean, ownsUnsavedWorkspace: () => boolean): void {
  const state = useRef<{ writing: boolean; next: CaseFile | null }>({ writing: false, next: null });
  useEffect(() => {
    if (!ready) return;
    const s = state.current;
    s.next = caseFile;
    if (s.writing) return;
    s.writing = true;
    void (async () => {
      while (s.next) {
        const taken = s.next;
        s.next = null;
        try {
          await keepSession(taken, ownsUnsavedWorkspace());
        } catch {
          // A failed write leaves the copy in local storage; the next change tries again.
        }
      }
      s.writing = false;
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [caseFile, ready]);
}

/** The workspace a snapshot's text holds, when it holds one with profiles. */
export function snapshotCase(text: unknown): CaseFile | null {
  if (typeof text !== "string" || text === "") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value) || !isRecord(value.activeCase)) return null;
  const active = value.activeCase as unknown as CaseFile;
  if (!Array.isArray(active.providers) || !hasProfiles(active)) return null;
  const details = isRecord(value.caseDetails) ? (value.caseDetails as unknown as CaseFile["caseDetails"]) : active.caseDetails;
  return { ...active, caseDetails: details ?? active.caseDetails };
}

export interface CheckpointSource {
  sourcePath: string;
  createdAt: number;
  sizeBytes: number;
}

/** The object a recovery command's JSON reply holds; none for anything else. */
export function replyObject(reply: unknown): Record<string, unknown> | null {
  try {
    const value = readJsonReply(reply);
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/** The checkpoint's description, when it describes one. */
export function checkpointSource(reply: unknown): CheckpointSource | null {
  const value = replyObject(reply);
  if (!value) return null;
  const { sourcePath, createdAt, sizeBytes } = value;
  if (typeof sourcePath !== "string" || sourcePath.trim() === "") return null;
  if (typeof createdAt !== "number" || !Number.isFinite(createdAt) || typeof sizeBytes !== "number" || !Number.isFinite(sizeBytes)) return null;
  return { sourcePath, createdAt, sizeBytes };
}

/**
 * Whether a checkpoint is restored rather than the snapshot: it holds a parse
 * of one of the snapshot's sources and is far larger than the snapshot, which
 * then lost the parse's records to its limits.
 */
export function checkpointWins(checkpoint: CheckpointSource, snapshot: CaseFile, snapshotLength: number): boolean {
  const holds = snapshot.sourcePaths.some((path) => samePath(path, checkpoint.sourcePath) || liesInside(path, checkpoint.sourcePath));
  return holds && checkpoint.sizeBytes > 20 * snapshotLength;
}
