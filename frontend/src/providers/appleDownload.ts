// The Apple warrant return download as the window shows it: the progress the
// program sends while a run goes on, folded into a heading and one row per
// file, and the run's result. The state lives as long as the workspace, so the
// window can be closed during a run and opened again on its progress.
import { useCallback, useRef, useState } from "react";
import { invokeCommand, useShellEvent } from "../shell";
import { errorText } from "../util/errorText";
import { formatSize } from "../ui/dialogs/formats";

export const APPLE_PROGRESS_EVENT = "apple-warrant-download-progress";

export interface AppleFileRow {
  name: string;
  dataType: string;
  stage: string;
  received: number;
  size: number | null;
  error: string;
}

export interface AppleDownloadResult {
  root: string;
  filesTotal: number;
  succeeded: number;
  failed: number;
  cancelled: boolean;
  failures: { fileName: string; dataType: string; error: string }[];
  notes: string[];
}

export interface AppleProgress {
  /** The step the run is at, as the program words it. */
  heading: string;
  /** The files in the order the program first told of them. */
  files: AppleFileRow[];
}

export const NO_PROGRESS: AppleProgress = { heading: "", files: [] };

const text = (value: unknown) => (typeof value === "string" ? value : "");
const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0);

/** The progress after one event; a payload of neither form leaves it as it was. */
export function foldProgress(progress: AppleProgress, payload: unknown): AppleProgress {
  if (typeof payload !== "object" || payload === null) return progress;
  const record = payload as Record<string, unknown>;
  if (record.kind === "stage") {
    // "done" carries no message: the result says how the run ended.
    const heading = text(record.message) || (record.stage === "done" ? "Finished" : progress.heading);
    return { ...progress, heading };
  }
  if (record.kind !== "file" || !text(record.name)) return progress;
  const row: AppleFileRow = {
    name: text(record.name),
    dataType: text(record.data_type),
    stage: text(record.stage),
    received: count(record.received),
    size: typeof record.size === "number" && Number.isFinite(record.size) ? record.size : null,
    error: text(record.error),
  };
  const at = progress.files.findIndex((file) => file.name === row.name);
  const files = at < 0 ? [...progress.files, row] : progress.files.map((file, i) => (i === at ? row : file));
  return { ...progress, files };
}

/** The command's reply read into a result; a reply without its folder is no result. */
export function readAppleResult(reply: unknown): AppleDownloadResult | null {
  if (typeof reply !== "object" || reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (!text(r.root)) return null;
  return {
    root: text(r.root),
    filesTotal: count(r.files_total),
    succeeded: count(r.succeeded),
    failed: count(r.failed),
    cancelled: r.cancelled === true,
    failures: (Array.isArray(r.failures) ? r.failures : []).map((f) => {
      const failure = (typeof f === "object" && f !== null ? f : {}) as Record<string, unknown>;
      return { fileName: text(failure.file_name), dataType: text(failure.data_type), error: text(failure.error) };
    }),
    notes: (Array.isArray(r.notes) ? r.notes : []).filter((note): note is string => typeof note === "string"),
  };
}

export function resultLine(result: AppleDownloadResult): string {
  const files = `${result.succeeded} of ${result.filesTotal} file${result.filesTotal === 1 ? "" : "s"} complete, ${result.failed} failed.`;
  return result.cancelled ? `Cancelled: ${files}` : files;
}

const bytes = (n: number) => (n > 0 ? formatSize(n) : "0 bytes");

/**
 * What a row's two numbers mean depends on its stage: bytes on disk while it
 * downloads (of the size when known) or decrypts, members unpacked of all
 * while it unpacks, files unpacked once done; the other stages carry none.
 */
export function progressText(file: AppleFileRow): string {
  switch (file.stage) {
    case "downloading":
      return file.size !== null ? `${bytes(file.received)} of ${bytes(file.size)}` : bytes(file.received);
    case "decrypting":
      return bytes(file.received);
    case "extracting":
      return file.size !== null ? `${file.received} of ${file.size} files` : `${file.received} files`;
    case "done":
      return file.received > 0 ? `${file.received} file${file.received === 1 ? "" : "s"} unpacked` : "";
    default:
      return "";
  }
}

export interface AppleRequest {
  link: string;
  passphrase: string;
  destination: string;
}

type RunState = { state: "idle" } | { state: "running" } | { state: "finished"; result: AppleDownloadResult } | { state: "refused"; error: string };

/** The run: its progress, how it ended, and the window's link and folder (never the passphrase). */
export function useAppleDownload() {
  const [progress, setProgress] = useState<AppleProgress>(NO_PROGRESS);
  const [run, setRun] = useState<RunState>({ state: "idle" });
  const [windowOpen, setWindowOpen] = useState(false);
  const [link, setLink] = useState("");
  const [destination, setDestination] = useState("");
  const [cancelProblem, setCancelProblem] = useState("");
  const running = useRef(false);

  // Only one run at a time, and its last records may come after its reply: every record is the shown run's.
  useShellEvent(APPLE_PROGRESS_EVENT, (payload) => setProgress((shown) => foldProgress(shown, payload)));

  const start = useCallback(async (request: AppleRequest) => {
    if (running.current) return;
    running.current = true;
    setProgress(NO_PROGRESS);
    setCancelProblem("");
    setRun({ state: "running" });
    try {
      const reply = await invokeCommand("download_apple_warrant_return", { request });
      const result = readAppleResult(reply);
      setRun(result ? { state: "finished", result } : { state: "refused", error: "Zarvo's answer about the download could not be read." });
    } catch (error) {
      setRun({ state: "refused", error: errorText(error) });
    } finally {
      running.current = false;
    }
  }, []);

  const cancel = useCallback(async () => {
    try {
      await invokeCommand("cancel_apple_warrant_download");
    } catch (error) {
      setCancelProblem(errorText(error));
    }
  }, []);

  return {
    progress,
    run,
    cancelProblem,
    windowOpen,
    openWindow: () => setWindowOpen(true),
    closeWindow: () => setWindowOpen(false),
    link,
    setLink,
    destination,
    setDestination,
    start,
    cancel,
  };
}

export type AppleDownload = ReturnType<typeof useAppleDownload>;
