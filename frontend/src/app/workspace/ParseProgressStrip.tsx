// The strip at the top of the work area while a return is parsed. The
// program's "parse-progress" events fill it in; a field an event leaves empty
// keeps what the last one said.
import { useEffect, useState } from "react";
import { providerInfo } from "../../model/providers";
import { useShellEvent } from "../../shell";
import { announcedParseProgress, onParseProgressAnnounced, type AnnouncedProgress, type ParseMode } from "./parseStatus";

export interface ParseProgress {
  currentPath?: string;
  stage?: string;
  provider?: string;
  artifact?: string;
  current?: number;
  total?: number;
  fraction?: number;
}

interface ParseProgressEvent {
  current_path?: unknown;
  stage?: unknown;
  provider?: unknown;
  artifact?: unknown;
  current?: unknown;
  total?: unknown;
  fraction?: unknown;
}

/** A return's own progress as the run's announcement starts it: its path and stage, and the program's last word on it if any. */
const fromAnnounced = (announced: AnnouncedProgress | null): ParseProgress =>
  announced ? nextParseProgress({ currentPath: announced.currentPath, stage: announced.stage }, announced.progress) : {};

const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value : undefined);
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

/**
 * The progress after one event; the same progress when the event says nothing
 * about where the parse is. An event that names no provider is about no one
 * provider: the last one named is not kept for it.
 */
export function nextParseProgress(last: ParseProgress, payload: unknown): ParseProgress {
  const p = (payload ?? {}) as ParseProgressEvent;
  if (text(p.current_path) === undefined && text(p.stage) === undefined && number(p.total) === undefined) return last;
  return {
    currentPath: text(p.current_path) ?? last.currentPath,
    stage: text(p.stage) ?? last.stage,
    provider: "provider" in p ? text(p.provider) : last.provider,
    artifact: text(p.artifact) ?? last.artifact,
    current: number(p.current) ?? last.current,
    total: number(p.total) ?? last.total,
    fraction: number(p.fraction) ?? last.fraction,
  };
}

function share(progress: ParseProgress): number | undefined {
  if (progress.fraction !== undefined) return Math.min(1, Math.max(0, progress.fraction));
  if (progress.current !== undefined && progress.total) return Math.min(1, Math.max(0, progress.current / progress.total));
  return undefined;
}

/** How far the whole run is: in a batch, the returns parsed and the share of the one under way. */
export function runShare(run: AnnouncedProgress | null, progress: ParseProgress): number | undefined {
  const within = share(progress);
  if (run?.mode !== "batch" || run.total <= 0) return within;
  return Math.min(1, Math.max(0, (run.current + (within ?? 0)) / run.total));
}

/** The run's own path says what it is; a path the program's events name is one of the files read. */
const PATH_LABEL: Record<ParseMode, string> = { batch: "Return", file: "File", folder: "Folder" };

/** A provider as the sidebar names it; one of no provider group (a Meta platform) by its own word. */
export function providerWord(provider: string): string {
  return providerInfo(provider)?.displayName ?? provider.charAt(0).toUpperCase() + provider.slice(1);
}

/** The line under the bar, and its path: the file being read when it is one of the run's, else what the run parses. */
function pathLine(run: AnnouncedProgress | null, currentPath: string | undefined): { text: string; path: string } | undefined {
  if (!run?.currentPath) return currentPath === undefined ? undefined : { text: currentPath, path: currentPath };
  if (currentPath && currentPath !== run.currentPath && currentPath.startsWith(run.currentPath)) return { text: currentPath, path: currentPath };
  return { text: `${PATH_LABEL[run.mode]}: ${run.currentPath}`, path: run.currentPath };
}

export function ParseProgressStrip() {
  const [run, setRun] = useState<AnnouncedProgress | null>(announcedParseProgress);
  const [progress, setProgress] = useState<ParseProgress>(() => fromAnnounced(announcedParseProgress()));
  useEffect(
    () =>
      onParseProgressAnnounced((announced) => {
        // The next return's parse starts with nothing of the last one's events.
        setRun(announced);
        setProgress(fromAnnounced(announced));
      }),
    [],
  );
  useShellEvent("parse-progress", (payload) => setProgress((last) => nextParseProgress(last, payload)));
  const done = runShare(run, progress);
  const heading = [progress.provider && providerWord(progress.provider), progress.stage].filter(Boolean).join(": ") || "Parsing";
  const path = pathLine(run, progress.currentPath);
  return (
    <section className="parse-strip" aria-label="Parse progress">
      <div className="parse-strip-line">
        <strong>{heading}</strong>
        {run?.mode === "batch" && <span className="parse-strip-run">{`${run.current} of ${run.total} returns parsed`}</span>}
        {progress.artifact && <span>{progress.artifact}</span>}
        {progress.total !== undefined && progress.total > 0 && <span>{`${(progress.current ?? 0).toLocaleString("en-US")} of ${progress.total.toLocaleString("en-US")}`}</span>}
      </div>
      <div
        role="progressbar"
        aria-label="Parse progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={done === undefined ? undefined : Math.round(done * 100)}
        className={done === undefined ? "progress-bar indeterminate" : "progress-bar"}
      >
        <div className="progress-fill" style={done === undefined ? undefined : { width: `${done * 100}%` }} />
      </div>
      {path && (
        <div className="parse-strip-path" title={path.path}>
          {path.text}
        </div>
      )}
    </section>
  );
}
