// Deleting working files by kind, each kind asked about first.
import { useId, useState } from "react";
import { formatFreed } from "../../ui/dialogs/formats";
import { Modal } from "../../ui/dialogs/Modal";
import { GROUPS, SCOPES, TEMPORARY_SCOPES, usageNote, usageOf, type Scope, type Usage, type WorkingFiles } from "./workingFiles";

/** What the open workspace stands to lose when its parsed records go. */
export interface OpenCaseState {
  hasProfiles: boolean;
  /** The open saved case's name when it holds everything the workspace has. */
  savedAndUnchanged: string | null;
}

const sizeOrNone = (bytes: number) => (bytes > 0 ? formatFreed(bytes) : "No files");

function recordsState({ hasProfiles, savedAndUnchanged }: OpenCaseState): { text: string; atStake: boolean } {
  if (!hasProfiles) return { text: "No case is open, so nothing is reading these.", atStake: false };
  if (savedAndUnchanged !== null)
    return {
      text: `“${savedAndUnchanged}” is open and saved, and reads its own copy of its records. Nothing here is needed by it.`,
      atStake: false,
    };
  return {
    text: "The open workspace is reading these and has changes that are not saved. Deleting them means parsing its returns again. Save the case first to keep its records.",
    atStake: true,
  };
}

type Pending = { kind: "scope"; scope: Scope } | { kind: "temporary" };

function DeleteQuestion({ pending, usage, files, onDone }: { pending: Pending; usage: Usage; files: WorkingFiles; onDone: () => void }) {
  const titleId = useId();
  const scope = pending.kind === "scope" ? SCOPES.find((s) => s.id === pending.scope)! : null;
  const run = async () => {
    await files.clear(scope ? [scope.id] : TEMPORARY_SCOPES);
    onDone();
  };
  return (
    <Modal labelledBy={titleId} className="delete-question" onEscape={files.busy ? "stays open" : onDone}>
      {scope ? (
        <>
          <h2 id={titleId}>Delete these files?</h2>
          <p>
            <strong>{`${scope.label} · ${sizeOrNone(usage[scope.id])}`}</strong>
          </p>
          <p>{scope.description}</p>
          {scope.warning && <p className="dialog-error">{scope.warning}</p>}
          <p>Saved cases are not affected.</p>
        </>
      ) : (
        <>
          <h2 id={titleId}>Delete all temporary files?</h2>
          <p>{`This frees ${sizeOrNone(usageOf(usage, TEMPORARY_SCOPES))}.`}</p>
          <p>
            Deletes extracted media, interrupted parse checkpoints and scratch files. Media stops displaying until Zarvo reads it from the original return files again, and an
            interrupted parse starts over.
          </p>
          <p>The parsed records are kept, and saved cases are not affected.</p>
        </>
      )}
      <div className="dialog-buttons">
        <button type="button" autoFocus disabled={files.busy} onClick={onDone}>
          Cancel
        </button>
        <button type="button" className="danger" disabled={files.busy} onClick={() => void run()}>
          {files.busy ? "Deleting..." : scope ? "Delete" : "Delete All"}
        </button>
      </div>
    </Modal>
  );
}

interface ReclaimProps {
  files: WorkingFiles;
  openCase: OpenCaseState;
  onClose: () => void;
}

export function ReclaimDiskSpace({ files, openCase, onClose }: ReclaimProps) {
  const titleId = useId();
  const [pending, setPending] = useState<Pending | null>(null);
  const { usage, busy } = files;
  const records = recordsState(openCase);
  return (
    <>
      <Modal labelledBy={titleId} className="reclaim-dialog" onEscape={onClose}>
        <h2 id={titleId}>Reclaim Disk Space</h2>
        <p className={files.reading.state === "failed" ? "dialog-error" : undefined}>{usageNote(files.reading)}</p>
        <p>Saved cases are not affected. Each keeps its own copy of everything it needs, so nothing here can damage one. To delete a case, use Cases.</p>
        <p className="dialog-note">Zarvo clears these automatically after seven days. Use this when you need the space sooner.</p>
        {GROUPS.map((group) => {
          // Sizes only once measured; until then nothing can be deleted either.
          const groupBytes = usage ? usageOf(usage, group.scopes) : 0;
          return (
            <section key={group.id} className="reclaim-group" aria-label={group.title}>
              <h3>
                {group.title} {usage && <span className="size">{sizeOrNone(groupBytes)}</span>}
              </h3>
              <p className="dialog-note">{group.description}</p>
              {group.id === "records" && <p className={records.atStake ? "dialog-error" : "dialog-note"}>{records.text}</p>}
              {group.scopes.map((id) => {
                const scope = SCOPES.find((s) => s.id === id)!;
                return (
                  <div key={id} className="reclaim-scope" role="group" aria-label={scope.label}>
                    <div>
                      <strong>{scope.label}</strong>
                      <p className="dialog-note">{scope.description}</p>
                      {scope.warning && <p className="dialog-note">{scope.warning}</p>}
                    </div>
                    {usage && <span className="size">{sizeOrNone(usage[id])}</span>}
                    <button type="button" className="danger" disabled={busy || !usage || usage[id] === 0} onClick={() => setPending({ kind: "scope", scope: id })}>
                      Delete
                    </button>
                  </div>
                );
              })}
              {group.id === "temporary" && (
                <button type="button" className="danger" disabled={busy || groupBytes === 0} onClick={() => setPending({ kind: "temporary" })}>
                  Delete All Temporary Files
                </button>
              )}
            </section>
          );
        })}
        {files.status && (
          <p className="status-text" role="status">
            {files.status}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" disabled={busy} onClick={() => void files.refresh()}>
            Refresh
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </Modal>
      {pending && usage && <DeleteQuestion pending={pending} usage={usage} files={files} onDone={() => setPending(null)} />}
    </>
  );
}
