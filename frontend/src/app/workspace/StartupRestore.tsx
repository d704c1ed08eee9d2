// Bringing the workspace back at start: the session snapshot, else the last
// parse's checkpoint, each behind its progress screen; a checkpoint that
// cannot be read back is offered to discard or to parse again.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { startCaseTemplate } from "../../model/caseFile";
import { normaliseCaseFile } from "../../model/case/normaliseCase";
import type { CaseFile, RawData } from "../../model/types";
import { invokeCommand, invokeJson } from "../../shell";
import { BusyOverlay, useBusyOverlay } from "../../ui/dialogs/BusyOverlay";
import { formatMoment, formatSize } from "../../ui/dialogs/formats";
import { Modal } from "../../ui/dialogs/Modal";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { forgetPendingParse } from "../../storage/pendingParse";
import { addParsedReturn } from "./addReturn";
import { interruptedParseOf, InterruptedParseDialog, putOff, type InterruptedParse } from "./InterruptedParse";
import { checkpointSource, checkpointWins, clearSession, SESSION_COPY_KEY, snapshotCase, type CheckpointSource } from "./session";

interface RestoreOptions {
  setCaseFile: (caseFile: CaseFile) => void;
  version: () => string;
  notify: (notice: Notice) => void;
  /** Parses the checkpoint's source again. */
  reparseSource: (path: string) => void;
  /** Goes on with an interrupted parse of a source. */
  resume: (path: string) => void;
  /** Start-up has decided whether a workspace came back (the interrupted parse may still be asked about). */
  onDecided: (restored: boolean) => void;
}

async function readSnapshot(): Promise<{ caseFile: CaseFile; length: number } | null> {
  let text: unknown = null;
  try {
    text = await invokeCommand<unknown>("read_session_snapshot");
  } catch {
    // No snapshot file, or one that cannot be read: the copy in local storage may still hold it.
  }
  const fromFile = snapshotCase(text);
  if (fromFile) return { caseFile: fromFile, length: (text as string).length };
  let copy: string | null = null;
  try {
    copy = localStorage.getItem(SESSION_COPY_KEY);
  } catch {
    copy = null;
  }
  const fromCopy = snapshotCase(copy);
  return fromCopy ? { caseFile: fromCopy, length: copy!.length } : null;
}

async function readCheckpointSource(): Promise<CheckpointSource | null> {
  try {
    return checkpointSource(await invokeCommand<unknown>("read_parse_checkpoint_metadata"));
  } catch {
    return null;
  }
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export function useStartupRestore(options: RestoreOptions) {
  const busy = useBusyOverlay();
  const [failed, setFailed] = useState<{ reason: string; source: CheckpointSource } | null>(null);
  const [interrupted, setInterrupted] = useState<InterruptedParse | null>(null);
  const [interruptedRead, setInterruptedRead] = useState(false);
  const latest = useRef(options);
  latest.current = options;

  const restoreCheckpoint = async (source: CheckpointSource): Promise<boolean> => {
    const flow = latest.current;
    busy.begin("restore", { path: source.sourcePath, sizeBytes: source.sizeBytes });
    try {
      const result = await invokeJson<RawData>("read_parse_checkpoint");
      if (!result || typeof result !== "object") throw "The parse checkpoint holds no parse result.";
      if (result.ok === false) throw typeof result.error === "string" && result.error ? result.error : "The checkpointed parse did not succeed.";
      const added = await addParsedReturn(startCaseTemplate, result, source.sourcePath, flow.version(), 0);
      if (!added.ok) throw added.error;
      flow.setCaseFile(added.caseFile);
      return true;
    } catch (failure) {
      setFailed({ reason: errorText(failure), source });
      return false;
    } finally {
      busy.end();
    }
  };

  useEffect(() => {
    let live = true;
    void (async () => {
      const snapshot = await readSnapshot();
      const checkpoint = await readCheckpointSource();
      let restored = false;
      if (snapshot && !(checkpoint && checkpointWins(checkpoint, snapshot.caseFile, snapshot.length))) {
        busy.begin("restore");
        try {
          // The overlay is drawn before the long rebuild holds the page.
          await nextFrame();
          latest.current.setCaseFile(normaliseCaseFile(snapshot.caseFile));
          restored = true;
        } catch (failure) {
          latest.current.notify({ title: "Unable to Restore Workspace", message: errorText(failure) });
        } finally {
          busy.end();
        }
      } else {
        if (snapshot) await clearSession().catch(() => {});
        if (checkpoint) restored = await restoreCheckpoint(checkpoint);
      }
      if (!live) return;
      latest.current.onDecided(restored);
      let offered: InterruptedParse | null = null;
      try {
        offered = interruptedParseOf(await invokeCommand<unknown>("read_interrupted_parse"));
      } catch {
        // None was cut short.
      }
      if (!live) return;
      // A reparse cut short goes on only from the offer to resume it.
      if (!offered) forgetPendingParse();
      setInterrupted(offered);
      setInterruptedRead(true);
    })();
    return () => {
      live = false;
    };
    // Once per page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const answer = async (reparse: boolean) => {
    const shown = failed;
    setFailed(null);
    if (!shown) return;
    try {
      await invokeCommand("clear_parse_checkpoint");
    } catch (failure) {
      latest.current.notify({ title: "Unable to Discard the Parsed Return", message: errorText(failure) });
      return;
    }
    if (reparse) latest.current.reparseSource(shown.source.sourcePath);
  };

  const discardInterrupted = async (parse: InterruptedParse) => {
    try {
      await invokeCommand("discard_all_interrupted_parses");
    } catch {
      try {
        await invokeCommand("discard_interrupted_parse", { checkpointPath: parse.checkpointPath });
      } catch (failure) {
        latest.current.notify({ title: "Unable to Discard the Interrupted Parse", message: errorText(failure) });
      }
    }
  };

  const ui: ReactNode = (
    <>
      {interrupted && (
        <InterruptedParseDialog
          parse={interrupted}
          onResume={() => {
            setInterrupted(null);
            latest.current.resume(interrupted.sourcePath);
          }}
          onLater={() => {
            setInterrupted(null);
            forgetPendingParse();
            putOff(interrupted);
          }}
          onDiscard={() => {
            setInterrupted(null);
            forgetPendingParse();
            void discardInterrupted(interrupted);
          }}
        />
      )}
      {busy.state && <BusyOverlay state={busy.state} />}
      {failed && <CheckpointFailedDialog reason={failed.reason} source={failed.source} onAnswer={(reparse) => void answer(reparse)} />}
    </>
  );
  /** Nothing of start-up is still read or asked about: the snapshot, the checkpoint and the interrupted parse. */
  const settled = interruptedRead && !busy.state && !failed && !interrupted;
  return { ui, settled };
}

function CheckpointFailedDialog({ reason, source, onAnswer }: { reason: string; source: CheckpointSource; onAnswer: (reparse: boolean) => void }) {
  const titleId = useId();
  return (
    <Modal labelledBy={titleId} className="notice-dialog" onEscape="stays open">
      <h2 id={titleId}>Could Not Restore Parsed Return</h2>
      <p>{`Zarvo kept the last parsed return to bring it back after an unexpected stop, but could not read it back: ${reason}`}</p>
      <dl className="checkpoint-facts">
        <dt>Parsed</dt>
        <dd>{formatMoment(source.createdAt * 1000)}</dd>
        <dt>Size</dt>
        <dd>{formatSize(source.sizeBytes)}</dd>
        <dt>Source</dt>
        <dd>{source.sourcePath}</dd>
      </dl>
      <div className="dialog-buttons">
        <button type="button" onClick={() => onAnswer(false)}>
          Discard
        </button>
        <button type="button" className="primary" onClick={() => onAnswer(true)}>
          Reparse Source
        </button>
      </div>
    </Modal>
  );
}
