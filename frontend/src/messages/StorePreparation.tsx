// Stands before the message reader of a store from an older case: the store
// is prepared for reading once, with its progress and a Cancel, and the
// reader opens when it is done. A prepared store goes straight to the reader.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorText } from "../util/errorText";
import { useShellEvent } from "../shell";
import {
  PREPARATION_CANCELED_TEXT,
  PREPARATION_EVENT,
  cancelStorePreparation,
  knownPrepared,
  newPreparationJob,
  prepareStore,
  preparationText,
  readPreparationProgress,
  storeNeedsPreparation,
  type PreparationProgress,
} from "./storePreparation";

type Phase =
  { phase: "checking" } | { phase: "ready" } | { phase: "running"; job: string; progress?: PreparationProgress } | { phase: "canceled" } | { phase: "failed"; error: string };

export interface StorePreparationProps {
  /** The message store the reader reads; none for messages held in the page. */
  path: string | undefined;
  children: ReactNode;
}

export function StorePreparation({ path, children }: StorePreparationProps) {
  const [state, setState] = useState<Phase>({ phase: !path || knownPrepared(path) ? "ready" : "checking" });
  const jobRef = useRef("");

  const start = (storePath: string) => {
    const job = newPreparationJob();
    jobRef.current = job;
    setState({ phase: "running", job });
    prepareStore(storePath, job).then(
      () => {
        if (jobRef.current !== job) return;
        // Ended: nothing is left for a closed reader to cancel.
        jobRef.current = "";
        setState({ phase: "ready" });
      },
      (error: unknown) => {
        if (jobRef.current !== job) return;
        jobRef.current = "";
        const text = errorText(error);
        setState(text.trim() === PREPARATION_CANCELED_TEXT ? { phase: "canceled" } : { phase: "failed", error: text });
      },
    );
  };

  useEffect(() => {
    if (!path || knownPrepared(path)) {
      setState({ phase: "ready" });
      return;
    }
    let live = true;
    // An open reader stays open, with whatever it shows, while the store's new
    // place is checked: saving the case moves its stores, prepared already.
    setState((now) => (now.phase === "ready" ? now : { phase: "checking" }));
    // A store that cannot be checked is left to the reader, which says what is wrong with it.
    storeNeedsPreparation(path).then(
      (needed) => live && (needed ? start(path) : setState({ phase: "ready" })),
      () => live && setState({ phase: "ready" }),
    );
    // A closed reader stops its preparation; what it finished is kept.
    return () => {
      live = false;
      const job = jobRef.current;
      jobRef.current = "";
      if (job) void cancelStorePreparation(job).catch(() => {});
    };
  }, [path]);

  useShellEvent<unknown>(PREPARATION_EVENT, (payload) => {
    const progress = readPreparationProgress(payload);
    if (!progress || progress.job !== jobRef.current) return;
    setState((now) => (now.phase === "running" && now.job === progress.job ? { ...now, progress } : now));
  });

  if (state.phase === "ready") return <>{children}</>;
  if (state.phase === "checking") return <div className="store-preparation" aria-busy="true" />;
  const cancel = () => {
    if (state.phase !== "running") return;
    void cancelStorePreparation(state.job).catch((error: unknown) => setState({ phase: "failed", error: errorText(error) }));
  };
  const progress = state.phase === "running" ? state.progress : undefined;
  return (
    <section className="store-preparation" aria-label="Message preparation">
      <h3>Preparing Messages for Reading</h3>
      <p>This case's messages were stored by an earlier version of Zarvo. They are prepared once, before the first page.</p>
      {state.phase === "running" && (
        <div className="store-preparation-progress" role="status">
          <span>{preparationText(progress)}</span>
          {progress && progress.total > 0 && <progress max={progress.total} value={progress.done} />}
          <button type="button" onClick={cancel}>
            Cancel
          </button>
        </div>
      )}
      {state.phase === "canceled" && (
        <div className="store-preparation-progress" role="status">
          <span>Preparing the messages was canceled. They can be read once the preparation has run to its end.</span>
          <button type="button" onClick={() => path && start(path)}>
            Prepare Messages
          </button>
        </div>
      )}
      {state.phase === "failed" && (
        <div className="store-preparation-progress" role="alert">
          <span>{state.error}</span>
          <button type="button" onClick={() => path && start(path)}>
            Try Again
          </button>
        </div>
      )}
    </section>
  );
}
