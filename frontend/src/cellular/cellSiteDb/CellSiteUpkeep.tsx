// The cell-site window's upkeep of the database file: its size, compacting
// it (the original is kept beside it until deleted), deleting that old copy,
// and how the last compaction ended when it ran before Zarvo was started.
import { useCallback, useEffect, useState } from "react";
import { confirm } from "../../ui/confirm";
import { formatFreed } from "../../ui/dialogs/formats";
import { errorText } from "../../util/errorText";
import { callCellSiteDb } from "./cellSiteDatabase";
import type { FolderStatus } from "./CellSiteDatabaseSettings";

export const OLD_COPY_NAME = "cell-sites.before-compact.sqlite";

interface CompactResult {
  cancelled?: boolean;
  before_bytes?: number;
  after_bytes?: number;
  seconds?: number;
}

export interface CompactRecord {
  state: "running" | "stopped" | "failed" | "canceled" | "done";
  started_at?: string;
  outcome?: CompactResult;
  error?: string;
}

const bytes = (n: unknown) => formatFreed(typeof n === "number" ? n : 0);
const seconds = (n: unknown) => `${(typeof n === "number" ? n : 0).toLocaleString("en-US", { maximumFractionDigits: 1 })} s`;

/** What a compaction's result tells the user. */
export function compactResultText(result: CompactResult | null | undefined): string {
  if (!result || result.cancelled) return "Canceled; the database was left as it was.";
  return `Compacted the database from ${bytes(result.before_bytes)} to ${bytes(result.after_bytes)} in ${seconds(result.seconds)}.`;
}

/** How the last compaction ended, as its record tells it; empty while one runs. */
export function compactRecordText(record: CompactRecord): string {
  const started = record.started_at && !Number.isNaN(Date.parse(record.started_at)) ? new Date(record.started_at).toLocaleString() : "";
  const last = started ? `The last compaction, started ${started},` : "The last compaction";
  switch (record.state) {
    case "done":
      return `${last} ended: the database went from ${bytes(record.outcome?.before_bytes)} to ${bytes(record.outcome?.after_bytes)} in ${seconds(record.outcome?.seconds)}.`;
    case "canceled":
      return `${last} was canceled; the database was left as it was.`;
    case "failed":
      return `${last} failed: ${record.error ?? ""}`;
    case "stopped":
      return `${last} did not finish: Zarvo was closed or stopped while it ran.`;
    default:
      return "";
  }
}

export interface CellSiteUpkeepProps {
  folder: string;
  /** Another job runs, or the window is busy. */
  busy: boolean;
  /** Changes whenever the lists were changed, so the size is read again. */
  revision: number;
  runWork: <T>(title: string, text: string, action: string, args: Record<string, unknown>) => Promise<T>;
  say: (text: string, error?: boolean) => void;
}

export default function CellSiteUpkeep({ folder, busy, revision, runWork, say }: CellSiteUpkeepProps) {
  const [status, setStatus] = useState<FolderStatus | null>(null);
  const [record, setRecord] = useState<CompactRecord | null>(null);
  const [reread, setReread] = useState(0);

  const readStatus = useCallback(async () => {
    try {
      setStatus(await callCellSiteDb<FolderStatus>("status", { folder }));
    } catch (failure) {
      setStatus(null);
      say(errorText(failure), true);
    }
  }, [folder, say]);

  useEffect(() => {
    void readStatus();
  }, [readStatus, revision, reread]);

  // The record is read once: it tells of a compaction that ended before this window was opened.
  useEffect(() => {
    callCellSiteDb<CompactRecord | null>("compact_record", {}).then(
      (r) => setRecord(r && typeof r === "object" && r.state !== "running" ? r : null),
      () => {},
    );
  }, []);

  const compact = async () => {
    if (!status) return;
    const ok = await confirm(
      `Compact the database (${formatFreed(status.size)})? Zarvo writes it again into a new, smaller file and checks it against the original before putting it in place. The original stays beside it as ${OLD_COPY_NAME} until you delete it, so the drive needs room for both.`,
      { title: "Compact the Database?", okLabel: "Compact" },
    );
    if (!ok) return;
    try {
      const result = await runWork<CompactResult>("Compacting the database", "Lists cannot be added or removed until it is done.", "compact", { folder });
      say(compactResultText(result));
    } catch (failure) {
      say(errorText(failure), true);
    }
    setReread((n) => n + 1);
  };

  const deleteOldCopy = async () => {
    try {
      const reply = await callCellSiteDb<{ deleted?: number }>("delete_old_copy", { folder });
      say(`Deleted the old copy: ${bytes(reply?.deleted)} freed.`);
    } catch (failure) {
      say(errorText(failure), true);
    }
    setReread((n) => n + 1);
  };

  const dismiss = async () => {
    await callCellSiteDb("compact_dismiss", {}).catch(() => {});
    setRecord(null);
  };

  const recordText = record ? compactRecordText(record) : "";
  return (
    <section className="cell-site-maintenance" aria-label="Database file">
      {status?.exists && (
        <p className="dialog-note">
          {`The database file takes ${formatFreed(status.size)}. `}
          <button type="button" onClick={() => void compact()} disabled={busy || status.compacting}>
            Compact Database…
          </button>
        </p>
      )}
      {status && status.old_copy > 0 && (
        <p className="dialog-note">
          {`The copy from before the last compaction (${OLD_COPY_NAME}, ${formatFreed(status.old_copy)}) is still beside the database. `}
          <button type="button" onClick={() => void deleteOldCopy()} disabled={busy || status.compacting}>
            Delete Old Copy
          </button>
        </p>
      )}
      {recordText && (
        <p className={record?.state === "failed" || record?.state === "stopped" ? "cell-site-warning" : "dialog-note"} role="status">
          {`${recordText} `}
          <button type="button" className="link-button" onClick={() => void dismiss()}>
            Dismiss
          </button>
        </p>
      )}
    </section>
  );
}
