// A parse the back end was doing when the program went down: offered at
// start to resume (the same source parsed again), to put off, or to discard.
import { useId } from "react";
import { formatMoment } from "../../ui/dialogs/formats";
import { Modal } from "../../ui/dialogs/Modal";
import { readSetting, writeSetting } from "../../storage/settings";
import { replyObject } from "./session";

export const DISMISSED_RESUME_KEY = "zarvodesk.dismissed-resume.v1";

export interface InterruptedParse {
  provider: string;
  sourcePath: string;
  checkpointPath: string;
  /** Seconds since 1970. */
  createdAt: number | null;
  pending: number;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

/** The interrupted parse a reply reports, unless it names no source or was put off before. */
export function interruptedParseOf(reply: unknown): InterruptedParse | null {
  const v = replyObject(reply);
  if (!v) return null;
  const sourcePath = text(v.sourcePath) || text(v.source_path);
  if (!sourcePath) return null;
  const checkpointPath = text(v.checkpointPath) || text(v.checkpoint_path);
  if (checkpointPath && readSetting(DISMISSED_RESUME_KEY) === checkpointPath) return null;
  const created = v.createdAt ?? v.created_at;
  return {
    provider: text(v.provider),
    sourcePath,
    checkpointPath,
    createdAt: typeof created === "number" && Number.isFinite(created) ? created : null,
    pending: typeof v.pending === "number" && Number.isFinite(v.pending) ? v.pending : 1,
  };
}

export const putOff = (parse: InterruptedParse) => writeSetting(DISMISSED_RESUME_KEY, parse.checkpointPath || null);

export function InterruptedParseDialog({ parse, onResume, onLater, onDiscard }: { parse: InterruptedParse; onResume: () => void; onLater: () => void; onDiscard: () => void }) {
  const titleId = useId();
  return (
    <Modal labelledBy={titleId} className="notice-dialog" onEscape={onLater}>
      <h2 id={titleId}>Resume the Interrupted Parse?</h2>
      <p>{`A parse${parse.provider ? ` of ${parse.provider}` : ""} was cut short before it finished. Zarvo kept the work it had done and can go on from there.`}</p>
      <dl className="checkpoint-facts">
        <dt>Source</dt>
        <dd>{parse.sourcePath}</dd>
        <dt>Started</dt>
        <dd>{parse.createdAt === null ? "Unknown" : formatMoment(parse.createdAt * 1000)}</dd>
      </dl>
      {parse.pending > 1 && <p className="dialog-note">{`${parse.pending} interrupted parses are kept in all.`}</p>}
      <div className="dialog-buttons">
        <button type="button" className="danger" onClick={onDiscard}>
          Discard
        </button>
        <button type="button" onClick={onLater}>
          Not Now
        </button>
        <button type="button" className="primary" onClick={onResume}>
          Resume
        </button>
      </div>
    </Modal>
  );
}
