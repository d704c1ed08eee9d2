// The program's working files on disk, by kind, and deleting them.
import { useCallback, useRef, useState } from "react";
import { invokeCommand, invokeJson } from "../../shell";
import { formatFreed } from "../../ui/dialogs/formats";
import { failureText, missingText, READING, readingOf, type Reading } from "../../util/reading";
import { notInThisVersion } from "../../util/notBuilt";

export type Scope = "message-stores" | "media-cache" | "checkpoints" | "scratch" | "installer-files";

export interface ScopeInfo {
  id: Scope;
  label: string;
  description: string;
  warning?: string;
}

export const SCOPES: readonly ScopeInfo[] = [
  {
    id: "message-stores",
    label: "Parsed data stores",
    description: "Databases holding the messages, connection logs, relationships, media index and other records pulled out of returns.",
    warning: "Messages, IP activity, media and other stored records in the open workspace will stop loading until you reopen a saved case or parse the return again.",
  },
  {
    id: "media-cache",
    label: "Extracted media cache",
    description: "Photos, videos and thumbnails pulled out of return archives for preview.",
    warning: "Media stops displaying until Zarvo reads it from the original return files again.",
  },
  {
    id: "checkpoints",
    label: "Interrupted parse checkpoints",
    description: "Partial work saved so an interrupted parse can resume.",
    warning: "Deleting these means an interrupted parse must start over from the beginning.",
  },
  {
    id: "scratch",
    label: "Temporary scratch files",
    description: "Playable copies of videos, preview images of photos, and leftover parser temp files. Always safe to delete.",
  },
  {
    id: "installer-files",
    label: "Older installation files",
    description: "Installers downloaded for earlier updates, and files left behind by older versions of Zarvo. An update not yet installed is kept.",
  },
];

export interface ScopeGroup {
  id: "records" | "temporary" | "updates";
  title: string;
  description: string;
  scopes: Scope[];
}

export const GROUPS: readonly ScopeGroup[] = [
  {
    id: "records",
    title: "Parsed records",
    description:
      "What Zarvo reads until a case is saved. A parse builds these databases from a return - messages, IP activity, relationships, media - and saving moves them into the case, so a saved case leaves nothing here.",
    scopes: ["message-stores"],
  },
  {
    id: "temporary",
    title: "Temporary files",
    description: "Not part of any saved case. Zarvo makes these as it works, and makes them again when it needs them.",
    scopes: ["media-cache", "checkpoints", "scratch"],
  },
  {
    id: "updates",
    title: "Zarvo updates",
    description: "Left behind by installing and updating Zarvo. Nothing in a case uses them.",
    scopes: ["installer-files"],
  },
];

export const TEMPORARY_SCOPES: readonly Scope[] = GROUPS.find((g) => g.id === "temporary")!.scopes;

export type Usage = Record<Scope, number>;

/** Bytes per scope from the program's answer; a kind it leaves out has none. */
export function readUsage(answer: unknown): Usage {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) throw "Zarvo's answer about its working files could not be read.";
  const usage = Object.fromEntries(SCOPES.map((s) => [s.id, 0])) as Usage;
  for (const scope of SCOPES) {
    const bytes = (answer as Record<string, unknown>)[scope.id];
    if (typeof bytes === "number" && Number.isFinite(bytes) && bytes > 0) usage[scope.id] = bytes;
  }
  return usage;
}

export const usageOf = (usage: Usage, scopes: readonly Scope[]) => scopes.reduce((sum, s) => sum + usage[s], 0);
export const totalUsage = (usage: Usage) =>
  usageOf(
    usage,
    SCOPES.map((s) => s.id),
  );

const MEASURING = "Measuring and deleting working files";
export const MEASURING_NOT_BUILT = notInThisVersion(MEASURING);

/** The total once measured, else what stands in for it. */
export function usageNote(reading: Reading<Usage>): string {
  if (reading.state === "read") return `Zarvo is using ${formatFreed(totalUsage(reading.value))} in working files.`;
  return missingText(reading, { reading: "Measuring working files...", feature: MEASURING });
}

export function useWorkingFiles() {
  const [reading, setReading] = useState<Reading<Usage>>(READING);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const latestRead = useRef(0);

  const refresh = useCallback(async () => {
    const read = ++latestRead.current;
    const next = await readingOf(invokeJson("get_working_files_usage").then(readUsage));
    // An older read that answers late does not overwrite a newer one.
    if (read === latestRead.current) setReading(next);
  }, []);

  const clear = useCallback(
    async (scopes: readonly Scope[]) => {
      setBusy(true);
      setStatus("");
      try {
        const freed = await invokeCommand("clear_working_files", { scopes: [...scopes] });
        setStatus(typeof freed === "number" && Number.isFinite(freed) && freed >= 0 ? `Freed ${formatFreed(freed)}.` : "The files were deleted.");
        await refresh();
      } catch (error) {
        setStatus(failureText(error, "Deleting working files"));
      } finally {
        setBusy(false);
      }
    },
    [refresh],
  );

  const usage = reading.state === "read" ? reading.value : null;
  return { reading, usage, busy, status, refresh, clear, setStatus };
}

export type WorkingFiles = ReturnType<typeof useWorkingFiles>;
