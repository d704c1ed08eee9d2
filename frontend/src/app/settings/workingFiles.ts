// The program's working files on disk, by kind, and deleting them.
import { useCallback, useRef, useState } from "react";
import { invokeCommand, invokeJson } from "../../shell";
import { errorText } from "../errorText";
import { formatFreed } from "../dialogs/formats";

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
    description:
      "Databases holding the messages, connection logs, relationships, media index and other records pulled out of returns.",
    warning:
      "Messages, IP activity, media and other stored records in the open workspace will stop loading until you reopen a saved case or parse the return again.",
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
    description:
      "Playable copies of videos, preview images of photos, and leftover parser temp files. Always safe to delete.",
  },
  {
    id: "installer-files",
    label: "Older installation files",
    description:
      "Installers downloaded for earlier updates, and files left behind by older versions of Zarvo. An update not yet installed is kept.",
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

const EMPTY: Usage = Object.fromEntries(SCOPES.map((s) => [s.id, 0])) as Usage;

/** Bytes per scope from the program's answer; anything missing or unreadable counts 0. */
export function readUsage(answer: unknown): Usage {
  const usage = { ...EMPTY };
  if (typeof answer !== "object" || answer === null) return usage;
  for (const scope of SCOPES) {
    const bytes = (answer as Record<string, unknown>)[scope.id];
    if (typeof bytes === "number" && Number.isFinite(bytes) && bytes > 0) usage[scope.id] = bytes;
  }
  return usage;
}

export const usageOf = (usage: Usage, scopes: readonly Scope[]) => scopes.reduce((sum, s) => sum + usage[s], 0);
export const totalUsage = (usage: Usage) => usageOf(usage, SCOPES.map((s) => s.id));

export function useWorkingFiles() {
  const [usage, setUsage] = useState<Usage>(EMPTY);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const latestRead = useRef(0);

  const refresh = useCallback(async () => {
    const read = ++latestRead.current;
    let next: Usage;
    try {
      next = readUsage(await invokeJson("get_working_files_usage"));
    } catch {
      next = EMPTY;
    }
    // An older read that answers late does not overwrite a newer one.
    if (read === latestRead.current) setUsage(next);
  }, []);

  const clear = useCallback(
    async (scopes: readonly Scope[]) => {
      setBusy(true);
      setStatus("");
      try {
        const freed = Number(await invokeCommand("clear_working_files", { scopes: [...scopes] }));
        setStatus(`Freed ${formatFreed(Number.isFinite(freed) ? freed : 0)}.`);
        await refresh();
      } catch (error) {
        setStatus(errorText(error));
      } finally {
        setBusy(false);
      }
    },
    [refresh],
  );

  return { usage, busy, status, refresh, clear, setStatus };
}

export type WorkingFiles = ReturnType<typeof useWorkingFiles>;
