// The strip at the top of the work area while a return is parsed. The
// program's "parse-progress" events fill it in; a field an event leaves empty
// keeps what the last one said.
import { useEffect, useState } from "react";
import { useShellEvent } from "../../shell";
import { announcedParseProgress, onParseProgressAnnounced } from "./parseStatus";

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

const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value : undefined);
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

/** The progress after one event; the same progress when the event says nothing about where the parse is. */
export function nextParseProgress(last: ParseProgress, payload: unknown): ParseProgress {
  const p = (payload ?? {}) as ParseProgressEvent;
  if (text(p.current_path) === undefined && text(p.stage) === undefined && number(p.total) === undefined) return last;
  return {
    currentPath: text(p.current_path) ?? last.currentPath,
    stage: text(p.stage) ?? last.stage,
    provider: text(p.provider) ?? last.provider,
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

export function ParseProgressStrip() {
  const [progress, setProgress] = useState<ParseProgress>(() => announcedParseProgress() ?? {});
  useEffect(() => onParseProgressAnnounced((announced) => setProgress((last) => ({ ...last, ...announced }))), []);
  useShellEvent("parse-progress", (payload) => setProgress((last) => nextParseProgress(last, payload)));
  const done = share(progress);
  const heading = [progress.provider, progress.stage].filter(Boolean).join(": ") || "Parsing";
  return (
    <section className="parse-strip" aria-label="Parse progress">
      <div className="parse-strip-line">
        <strong>{heading}</strong>
        {progress.artifact && <span>{progress.artifact}</span>}
        {progress.total !== undefined && progress.total > 0 && (
          <span>{`${progress.current ?? 0} of ${progress.total}`}</span>
        )}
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
      {progress.currentPath && (
        <div className="parse-strip-path" title={progress.currentPath}>
          {progress.currentPath}
        </div>
      )}
    </section>
  );
}
