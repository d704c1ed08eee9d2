// What an export shows while it runs and when it ends. Screens report through
// the workspace's export reporter; the program's "export-progress" events move
// the overlay on.
import { useCallback, useEffect, useId, useMemo, useState } from "react";
import { invokeCommand, useShellEvent } from "../../shell";
import { errorText } from "../../util/errorText";
import { useElapsedSeconds } from "./elapsed";
import { Modal } from "./Modal";

export interface ExportProgress {
  title: string;
  detail: string;
  startedAt: number;
  current?: number;
  total?: number;
  currentPath?: string;
  canCancel: boolean;
}

export interface ExportResult {
  title: "Export Complete" | "Export Failed" | "Unable to Open File";
  message: string;
  path?: string;
  isError: boolean;
}

export interface ExportStartOptions {
  current?: number;
  total?: number;
  currentPath?: string;
  canCancel?: boolean;
}

export interface ExportReporter {
  start(title: string, detail: string, options?: ExportStartOptions): void;
  finish(): void;
  success(message: string, path?: string): void;
  failure(message: string, path?: string): void;
}

export interface ExportState {
  progress: ExportProgress | null;
  cancelling: boolean;
  result: ExportResult | null;
}

export function useExportReporter() {
  const [state, setState] = useState<ExportState>({ progress: null, cancelling: false, result: null });
  const reporter = useMemo<ExportReporter>(
    () => ({
      start: (title, detail, options = {}) =>
        setState((s) => ({
          ...s,
          cancelling: false,
          progress: {
            title,
            detail,
            startedAt: Date.now(),
            current: options.current,
            total: options.total,
            currentPath: options.currentPath,
            canCancel: options.canCancel ?? false,
          },
        })),
      finish: () => setState((s) => ({ ...s, progress: null, cancelling: false })),
      success: (message, path) => setState((s) => ({ ...s, result: { title: "Export Complete", message, path, isError: false } })),
      failure: (message, path) => setState((s) => ({ ...s, result: { title: "Export Failed", message, path, isError: true } })),
    }),
    [],
  );
  const update = useCallback((change: (progress: ExportProgress) => ExportProgress) => setState((s) => (s.progress ? { ...s, progress: change(s.progress) } : s)), []);
  const cancel = useCallback(() => {
    setState((s) => ({ ...s, cancelling: true }));
    // The export ends by itself once the program stops it; a failed request changes nothing.
    invokeCommand("cancel_export").catch(() => {});
  }, []);
  const setResult = useCallback((result: ExportResult | null) => setState((s) => ({ ...s, result })), []);
  return { state, reporter, update, cancel, setResult };
}

export type ExportStatusModel = ReturnType<typeof useExportReporter>;

interface ProgressEvent {
  current?: unknown;
  total?: unknown;
  current_path?: unknown;
  phase?: unknown;
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

/** The bar's filled share in per cent: at least 8 once a count is known, else a fixed 38. */
export function exportPercent(current: number | undefined, total: number | undefined): number {
  if (current === undefined || total === undefined || total <= 0) return 38;
  return Math.min(100, Math.max(8, Math.round((current / total) * 100)));
}

const shownPath = (path: string) => path.replaceAll("/", "\\");

function ExportProgressOverlay({ model }: { model: ExportStatusModel }) {
  const { progress, cancelling } = model.state;
  const titleId = useId();
  const elapsed = useElapsedSeconds(progress?.startedAt);
  useShellEvent<ProgressEvent>("export-progress", (payload) =>
    model.update((p) => ({
      ...p,
      current: count(payload?.current) ?? p.current,
      total: count(payload?.total) ?? p.total,
      currentPath: typeof payload?.current_path === "string" && payload.current_path ? payload.current_path : p.currentPath,
      detail: payload?.phase === "packaging" ? "Packaging ZIP archive..." : p.detail,
    })),
  );
  if (!progress) return null;
  const { current, total } = progress;
  const several = total !== undefined && total > 1;
  return (
    <Modal labelledBy={titleId} className="export-progress" onEscape="stays open">
      <div className="spinner" aria-hidden="true" />
      <h2 id={titleId}>{progress.title}</h2>
      <p>{progress.detail}</p>
      <p className="export-counts">
        <span>{several ? `Item ${Math.max(1, current ?? 0)} of ${total}` : "Preparing export files"}</span> <span>{`Elapsed ${elapsed}s`}</span>
      </p>
      <div
        role="progressbar"
        aria-label="Export in progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={several ? exportPercent(current, total) : undefined}
        className={several ? "progress-bar" : "progress-bar indeterminate"}
      >
        <div className="progress-fill" style={{ width: `${exportPercent(current, total)}%` }} />
      </div>
      {progress.currentPath && (
        <p className="export-current">
          Current: <span title={progress.currentPath}>{shownPath(progress.currentPath)}</span>
        </p>
      )}
      {progress.canCancel && (
        <div className="dialog-buttons">
          <button type="button" disabled={cancelling} onClick={model.cancel}>
            {cancelling ? "Canceling..." : "Cancel"}
          </button>
        </div>
      )}
    </Modal>
  );
}

const COPIED_MS = 1600;

interface ExportResultDialogProps {
  result: ExportResult;
  onChange: (r: ExportResult | null) => void;
  /** The title when the written file will not open. */
  openFailureTitle?: ExportResult["title"];
}

/** How an export ended, with "Open File" after a success. */
export function ExportResultDialog({ result, onChange, openFailureTitle = "Export Failed" }: ExportResultDialogProps) {
  const titleId = useId();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    if (!result.message) return;
    navigator.clipboard?.writeText(result.message).then(
      () => setCopied(true),
      () => {},
    );
  };
  const open = async () => {
    try {
      await invokeCommand("open_with_system", { target: result.path });
      onChange(null);
    } catch (error) {
      onChange({ title: openFailureTitle, message: errorText(error), path: result.path, isError: true });
    }
  };

  return (
    <Modal labelledBy={titleId} className="export-result" onEscape={() => onChange(null)}>
      <h2 id={titleId}>{result.title}</h2>
      {result.isError ? <p className="export-error">{result.message}</p> : <p>{result.message}</p>}
      {result.path && <p className="export-path">{result.path}</p>}
      <div className="dialog-buttons">
        {result.isError && (
          <button type="button" onClick={copy}>
            {copied ? "Copied" : "Copy Error"}
          </button>
        )}
        <button type="button" className={result.isError || !result.path ? "primary" : undefined} onClick={() => onChange(null)}>
          OK
        </button>
        {!result.isError && result.path && (
          <button type="button" className="primary" onClick={open}>
            Open File
          </button>
        )}
      </div>
    </Modal>
  );
}

/** The overlay while an export runs, and the dialog that reports how it ended. */
export function ExportStatus({ model }: { model: ExportStatusModel }) {
  const { progress, result } = model.state;
  return (
    <>
      {progress && <ExportProgressOverlay model={model} />}
      {result && <ExportResultDialog key={`${result.title}:${result.message}`} result={result} onChange={model.setResult} />}
    </>
  );
}
