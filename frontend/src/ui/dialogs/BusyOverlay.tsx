// Shown while a workspace is restored, a saved case opened or cases merged:
// long work the user must not mistake for a hang.
import { useCallback, useId, useMemo, useState } from "react";
import { useElapsedSeconds } from "./elapsed";
import { formatSize } from "./formats";
import { Modal } from "./Modal";

export type BusyKind = "restore" | "open" | "merge";

export interface BusyState {
  kind: BusyKind;
  phase: string;
  detail: string;
  startedAt: number;
  /** A restore from a parse checkpoint names what it reads. */
  source?: { path: string; sizeBytes?: number };
}

const TITLES: Record<BusyKind, string> = {
  restore: "Restoring Your Workspace",
  open: "Opening Saved Case",
  merge: "Merging Cases",
};

export const DEFAULT_PHASE = "Restoring workspace";
export const DEFAULT_DETAIL = "Zarvo is reconnecting the saved workspace.";

export function useBusyOverlay() {
  const [state, setState] = useState<BusyState | null>(null);
  const begin = useCallback((kind: BusyKind, source?: BusyState["source"]) => setState({ kind, phase: DEFAULT_PHASE, detail: DEFAULT_DETAIL, startedAt: Date.now(), source }), []);
  /** A new phase starts the clock again. */
  const startPhase = useCallback((phase: string, detail: string) => setState((s) => (s ? { ...s, phase, detail, startedAt: Date.now() } : s)), []);
  const setPhase = useCallback((phase: string) => setState((s) => (s ? { ...s, phase } : s)), []);
  const setDetail = useCallback((detail: string) => setState((s) => (s ? { ...s, detail } : s)), []);
  const end = useCallback(() => setState(null), []);
  return useMemo(() => ({ state, begin, startPhase, setPhase, setDetail, end }), [state, begin, startPhase, setPhase, setDetail, end]);
}

export function BusyOverlay({ state }: { state: BusyState }) {
  const titleId = useId();
  const elapsed = useElapsedSeconds(state.startedAt);
  return (
    <Modal labelledBy={titleId} className="busy-overlay" onEscape="stays open">
      <div className="spinner" aria-hidden="true" />
      <h2 id={titleId}>{TITLES[state.kind]}</h2>
      <p className="busy-phase">{state.phase}</p>
      <p>{state.detail}</p>
      <div role="progressbar" aria-label={state.phase} className="progress-bar indeterminate">
        <div className="progress-fill" />
      </div>
      <p className="busy-counts">
        <span>Zarvo is still working</span> <span>{`Elapsed ${elapsed}s`}</span>
      </p>
      {state.source && (
        <>
          <p>{`Source: ${state.source.path}`}</p>
          <p>{`Source size: ${formatSize(state.source.sizeBytes)}`}</p>
        </>
      )}
      <p className="dialog-note">Very large workspaces can take several minutes to rebuild. You do not need to click or restart Zarvo.</p>
    </Modal>
  );
}
