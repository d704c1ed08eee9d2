// The notice a running database job stands behind: what it does, the last
// stage it reported, and a way to stop it.
import { useId } from "react";
import { formatFreed, formatSize } from "../../ui/dialogs/formats";
import { Modal } from "../../ui/dialogs/Modal";
import type { StageProgress } from "./cellSiteDatabase";

export interface CellSiteWorkNoticeProps {
  title: string;
  text: string;
  progress: StageProgress | null;
  /** Stops the job; without it the job cannot be stopped here. */
  onStop?: () => void;
  stopping?: boolean;
}

const counted = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** The lines of a stage report that say something: the stage, the list, the file, and the counts so far. */
export function progressLines(progress: StageProgress | null): string[] {
  if (!progress) return [];
  const lines = [progress.stage, progress.list, progress.file].filter((line) => line !== "");
  const counts: string[] = [];
  if (progress.rows > 0) counts.push(counted(progress.rows, "row", "rows"));
  if (progress.cells > 0) counts.push(counted(progress.cells, "cell", "cells"));
  // Bytes are counted file by file: until the first file is done only the whole is known.
  if (progress.bytes_total > 0)
    counts.push(progress.bytes_done > 0 ? `${formatFreed(progress.bytes_done)} of ${formatSize(progress.bytes_total)}` : `${formatSize(progress.bytes_total)} in all`);
  if (counts.length) lines.push(counts.join(" · "));
  return lines;
}

export default function CellSiteWorkNotice({ title, text, progress, onStop, stopping = false }: CellSiteWorkNoticeProps) {
  const titleId = useId();
  return (
    <Modal labelledBy={titleId} className="cell-site-work" role="alertdialog" onEscape="stays open">
      <h2 id={titleId}>{title}</h2>
      <p>{text}</p>
      <div className="preparing-detail" role="status">
        <span className="spinner small" aria-hidden="true" />
        <span className="cell-site-progress">
          {progressLines(progress).map((line, i) => (
            <span key={i}>{line}</span>
          ))}
        </span>
      </div>
      {onStop && (
        <div className="dialog-buttons">
          <button type="button" onClick={onStop} disabled={stopping}>
            {stopping ? "Stopping…" : "Stop"}
          </button>
        </div>
      )}
    </Modal>
  );
}
