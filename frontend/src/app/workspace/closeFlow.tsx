// Closing the case or the window. Work that closing would lose is asked about
// first: save it, close without saving, or keep working. The window's close
// button never closes by itself; the page ends the program once it may.
import { useCallback, useId, useRef, useState, type ReactNode } from "react";
import { hasCaseWork } from "./caseWork";
import type { CaseFile } from "../../model/types";
import { exitApp, shellEvents, useShellEvent } from "../../shell";
import { Modal, Paragraphs } from "../../ui/dialogs/Modal";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { parseRunningNotice } from "./AddReturnsFlow";
import type { CaseSaveModel } from "./CaseSaveFlow";
import { parseRunning } from "./parseStatus";
import { forgetRecovery } from "./session";

export const CLOSE_QUESTION = "Save this work before closing?";

type Answer = "save" | "discard" | "keep";

interface Ask {
  status: string;
  error: string | null;
  discardLabel: string;
  answer: (choice: Answer) => void;
}

/** What the question says about the work's save. */
export function closeStatus(openName: string | null): string {
  if (openName !== null) return `“${openName}” has changes that are not saved yet.`;
  return "This work is not in a named case. It is kept only as the Unsaved Workspace, which closing without saving discards.";
}

/**
 * Whether closing now needs asking. A workspace without profiles, and a named
 * case with nothing changed, close at once; unnamed work with profiles always
 * asks, since what keeps it is the Unsaved Workspace that closing deletes.
 */
export function closeNeedsAsking(caseFile: CaseFile, openName: string | null, changed: boolean): boolean {
  if (!hasCaseWork(caseFile)) return false;
  return openName === null || changed;
}

interface CloseOptions {
  saver: CaseSaveModel;
  current: () => CaseFile;
  notify: (notice: Notice) => void;
  /** Empties the workspace: the empty case, the dashboard, no case state. */
  clearWorkspace: () => void;
}

export function useCaseClose({ saver, current, notify, clearWorkspace }: CloseOptions) {
  const [ask, setAsk] = useState<Ask | null>(null);
  const latest = useRef({ saver, current, notify, clearWorkspace });
  latest.current = { saver, current, notify, clearWorkspace };
  const closing = useRef(false);

  /** True when the work may go: saved first, or let go by the user. */
  const settle = useCallback(async (discardLabel: string): Promise<boolean> => {
    const { saver: s, current: live } = latest.current;
    const open = s.openSavedNow();
    if (!closeNeedsAsking(live(), open?.name ?? null, s.changedNow())) return true;
    for (;;) {
      const choice = await new Promise<Answer>((resolve) =>
        setAsk({
          status: closeStatus(s.openSavedNow()?.name ?? null),
          error: s.lastError,
          discardLabel,
          answer: (answer) => {
            setAsk(null);
            resolve(answer);
          },
        }),
      );
      if (choice === "keep") return false;
      if (choice === "discard") return true;
      if (await s.saveCase("closing")) return true;
      // A failed or refused save was shown; the question comes again.
    }
  }, []);

  const runClose = useCallback(
    async (discardLabel: string, finish: () => void | Promise<void>): Promise<boolean> => {
      if (closing.current) return false;
      closing.current = true;
      try {
        if (!(await settle(discardLabel))) return false;
        await latest.current.saver.closeSaved(true);
        await finish();
        return true;
      } finally {
        closing.current = false;
      }
    },
    [settle],
  );

  useShellEvent(shellEvents.closeRequested, () => {
    // A second click on the close button while the first is being handled is ignored.
    void runClose("Close Without Saving", async () => {
      closing.current = true;
      // Closing on purpose leaves nothing to restore at the next start.
      await forgetRecovery();
      exitApp();
    });
  });

  /** "Clear Files": the same question, then an empty workspace. */
  const clearFiles = () => {
    if (parseRunning()) {
      latest.current.notify(parseRunningNotice("Closing the case"));
      return;
    }
    void runClose("Clear Without Saving", async () => {
      await forgetRecovery();
      latest.current.clearWorkspace();
    });
  };

  const ui: ReactNode = ask && <CloseQuestion ask={ask} />;
  /** The close question before other work replaces the workspace; true when it may. */
  const mayReplace = (discardLabel: string) => settle(discardLabel);

  /** Closes the case as Clear Files does, without the parse check; true once it is closed. */
  const closeCase = (discardLabel: string) => runClose(discardLabel, () => latest.current.clearWorkspace());

  return { clearFiles, mayReplace, closeCase, ui };
}

function CloseQuestion({ ask }: { ask: Ask }) {
  const titleId = useId();
  const textId = useId();
  return (
    <Modal role="alertdialog" labelledBy={titleId} describedBy={textId} className="confirm-dialog" onEscape={() => ask.answer("keep")}>
      <div>
        <h2 id={titleId}>{CLOSE_QUESTION}</h2>
        <div id={textId}>
          <Paragraphs text={ask.status} />
          {ask.error && (
            <p className="dialog-error" role="alert">
              The last save did not finish: {ask.error}
            </p>
          )}
        </div>
        <div className="dialog-buttons">
          <button type="button" autoFocus onClick={() => ask.answer("keep")}>
            Keep Working
          </button>
          <button type="button" className="danger" onClick={() => ask.answer("discard")}>
            {ask.discardLabel}
          </button>
          <button type="button" className="primary" onClick={() => ask.answer("save")}>
            Save Case
          </button>
        </div>
      </div>
    </Modal>
  );
}
