// The workspace's record of the last run of parses: its summary and the
// folders no parser read, reset when a run starts and shown when it ends.
import { useCallback, useMemo, useRef, useState } from "react";
import type { CaseFile, RawData } from "../../model/types";
import type { AddReturnsRequest } from "./AddReturnsFlow";
import type { ChosenFolder } from "./ParseOutcome";
import { leaveUnread, NO_UNREAD, withUnreadOf, withoutUnreadWarnings, type Unread, type UnreadGroup } from "./parseOutcome";

export function useParseOutcome(current: () => CaseFile, setCaseFile: (caseFile: CaseFile) => void) {
  const [summary, setSummaryState] = useState<string | null>(null);
  const [unread, setUnread] = useState<Unread>(NO_UNREAD);
  const [reviewing, setReviewing] = useState(false);
  // Results of a run are collected here and shown when it ends.
  const collecting = useRef<Unread>(NO_UNREAD);
  const latest = useRef({ current, setCaseFile });
  latest.current = { current, setCaseFile };

  /** Nothing of the last run is shown: a run starts, or the workspace it was about is gone. */
  const forget = useCallback(() => {
    collecting.current = NO_UNREAD;
    setUnread(NO_UNREAD);
    setSummaryState(null);
    setReviewing(false);
  }, []);
  const onResult = useCallback((result: RawData) => {
    collecting.current = withUnreadOf(collecting.current, result);
  }, []);
  const onRunEnd = useCallback((next: string | null) => {
    setSummaryState(next);
    setUnread(collecting.current);
  }, []);

  /** The groups left unread become case warnings, once per folder. */
  const keepUnread = useCallback((groups: readonly UnreadGroup[]) => {
    if (groups.length > 0) latest.current.setCaseFile(leaveUnread(latest.current.current(), groups));
  }, []);

  const dismiss = useCallback(() => {
    keepUnread(unread.groups);
    setUnread(NO_UNREAD);
    setSummaryState(null);
  }, [keepUnread, unread.groups]);

  /** Leaves the unchosen folders unread; the chosen ones are what to parse, each as its provider. */
  const decide = useCallback(
    (chosen: ChosenFolder[], left: UnreadGroup[], taken: UnreadGroup[] = []): AddReturnsRequest | null => {
      keepUnread(left);
      const handled = [...chosen.map((c) => c.group), ...taken];
      if (handled.length > 0) latest.current.setCaseFile(withoutUnreadWarnings(latest.current.current(), handled));
      setUnread(NO_UNREAD);
      setReviewing(false);
      if (chosen.length === 0) return null;
      return {
        kind: "paths",
        paths: chosen.map((c) => c.group.target),
        providers: Object.fromEntries(chosen.map((c) => [c.group.target, c.provider])),
        returns: true,
      };
    },
    [keepUnread],
  );

  return {
    summary,
    unread,
    shown: summary !== null || unread.groups.length > 0,
    reviewing,
    review: () => setReviewing(true),
    closeReview: () => setReviewing(false),
    dismiss,
    decide,
    forget,
    flowHooks: useMemo(() => ({ onRunStart: forget, onResult, onRunEnd }), [forget, onResult, onRunEnd]),
  };
}
