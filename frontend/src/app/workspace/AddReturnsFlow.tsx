// Adding returns to the case: a return file, a return folder, or paths
// dropped on the window. Whichever way they come, the paths are sorted first
// (tower dumps and cell-site lists are taken out), so that a return reads the
// same however it arrived. One parse runs at a time through parse_workbook; a
// return with protected files asks for its password in the page; each result
// then joins the case. A page loaded again while a parse runs takes that
// parse up.
import { useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import { needsPassword, passwordNoticeLines } from "../../model/case/buildCase";
import type { CaseFile, RawData } from "../../model/types";
import { invokeCommand, invokeJson, isCancellation, openDialog } from "../../shell";
import { isRecord } from "../../model/values";
import { Modal } from "../../ui/dialogs/Modal";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { readFlag, settingKeys } from "../../storage/settings";
import { addParsedReturn } from "./addReturn";
import { addedProfiles, outcomeSummary } from "./parseOutcome";
import { announceParseProgress, awaitAnswer, parseMode, parseRunning, parseStopwatch, setParseRunning } from "./parseStatus";

export type AddReturnsRequest =
  | { kind: "file" }
  | { kind: "folder" }
  /** `returns`: the paths are returns already (a reparse, a resumed parse, folders given their provider), not sorted again. */
  | { kind: "paths"; paths: string[]; providers?: Record<string, string>; returns?: boolean };

/** One return parsed: its result, or why there is none (a skipped return, a cancelled or failed parse). */
export type ParsedReturn = { kind: "parsed"; result: RawData; seconds: number } | { kind: "skipped" } | { kind: "cancelled" } | { kind: "failed"; error: string };

export interface ParseRequest {
  /** Parse as this provider, whatever the files look like. */
  provider?: string;
  /** Parse from the beginning, not from an earlier run's work. */
  fromBeginning?: boolean;
}

export const PARSE_RUNNING_TITLE = "A parse is still running";

export function parseRunningNotice(action: string): Notice {
  return {
    title: PARSE_RUNNING_TITLE,
    message: `${action} is available when it finishes. You can go on working in the case meanwhile, or cancel the parse from the strip at the top.`,
  };
}

interface PasswordAsk {
  lines: string[];
  error: string;
  answer: (choice: { password: string } | { skip: true } | null) => void;
}

interface FlowOptions {
  /** The case as it is now. */
  current: () => CaseFile;
  setCaseFile: (caseFile: CaseFile) => void;
  version: () => string;
  onAdded: (newKeys: Set<string>) => void;
  notify: (notice: Notice) => void;
  /** Asked before any return is chosen; false stops the flow. */
  mayAdd: () => Promise<boolean>;
  /** A run of parses starts, a result comes back, the run ends with its summary (none when nothing was added). */
  onRunStart?: () => void;
  onResult?: (result: RawData) => void;
  onRunEnd?: (summary: string | null) => void;
  /** Takes what is not a return out of the added paths (tower dumps, cell-site lists) and answers the paths left to parse. */
  separate?: (paths: string[]) => Promise<string[]>;
}

interface ParseOptions {
  zipPassword?: string;
  skipEncrypted?: boolean;
}

async function chosenPaths(request: AddReturnsRequest): Promise<string[]> {
  if (request.kind === "paths") return request.paths;
  const picked = await openDialog({
    title: request.kind === "file" ? "Open Return File" : "Open Return Folder",
    directory: request.kind === "folder",
    multiple: false,
  });
  if (picked === null) return [];
  return (Array.isArray(picked) ? picked : [picked]).filter((path) => typeof path === "string" && path !== "");
}

export function useAddReturns(options: FlowOptions) {
  const [preparing, setPreparing] = useState<string | null>(null);
  const [passwordAsk, setPasswordAsk] = useState<PasswordAsk | null>(null);
  const busy = useRef(false);
  const latest = useRef(options);
  latest.current = options;

  const askPassword = (result: RawData, error: string) =>
    new Promise<{ password: string } | { skip: true } | null>((resolve) =>
      setPasswordAsk({
        lines: passwordNoticeLines(result),
        error,
        answer: (choice) => {
          setPasswordAsk(null);
          resolve(choice);
        },
      }),
    );

  /** Parses one return, asking for the password of protected files; the caller clears the running mark. */
  const parseReturn = async (path: string, request: ParseRequest = {}): Promise<ParsedReturn> => {
    const options: ParseOptions = {};
    // Every attempt counts, the one that found the protected files too; the wait for the password does not.
    const elapsed = parseStopwatch();
    for (;;) {
      setPreparing(null);
      setParseRunning(true);
      let result: RawData;
      try {
        result = await invokeJson<RawData>("parse_workbook", {
          path,
          ...options,
          ...(request.provider ? { provider: request.provider } : {}),
          ...(request.fromBeginning ? { forceReparse: true } : {}),
          metaMediaScope: readFlag(settingKeys.messageMediaOnly) ? "messages" : "all",
        });
      } catch (failure) {
        const text = errorText(failure);
        return isCancellation(text) ? { kind: "cancelled" } : { kind: "failed", error: text };
      }
      if (needsPassword(result) && result.ok === false && !options.skipEncrypted) {
        setParseRunning(false);
        const choice = await awaitAnswer(askPassword(result, typeof result.error === "string" ? result.error : ""));
        if (!choice) return { kind: "skipped" };
        if ("skip" in choice) {
          delete options.zipPassword;
          options.skipEncrypted = true;
        } else options.zipPassword = choice.password;
        continue;
      }
      latest.current.onResult?.(result);
      return { kind: "parsed", result, seconds: elapsed() };
    }
  };

  const parseOne = async (path: string, provider?: string): Promise<void> => addParsed(path, await parseReturn(path, { provider }));

  /** A return's parse joins the case, or says why it did not; the caller clears the running mark. */
  const addParsed = async (path: string, parsed: ParsedReturn): Promise<void> => {
    const flow = latest.current;
    if (parsed.kind !== "parsed") {
      setParseRunning(false);
      if (parsed.kind === "failed") flow.notify({ title: "Unable to Parse the Return", message: parsed.error });
      return;
    }
    const added = await addParsedReturn(flow.current, parsed.result, path, flow.version(), parsed.seconds);
    setParseRunning(false);
    if (!added.ok) {
      flow.notify({ title: "Unable to Add the Return", message: added.error });
      return;
    }
    flow.setCaseFile(added.caseFile);
    flow.onAdded(added.newKeys);
  };

  const start = async (request: AddReturnsRequest): Promise<void> => {
    if (busy.current || parseRunning()) {
      latest.current.notify(parseRunningNotice("Adding more returns"));
      return;
    }
    busy.current = true;
    let ran = false;
    const before = latest.current.current();
    // The run is timed from its first parse: the questions before it and the open dialog are no parsing.
    let elapsed = () => 0;
    try {
      if (!(await latest.current.mayAdd())) return;
      const chosen = await chosenPaths(request);
      const separate = request.kind === "paths" && request.returns ? undefined : latest.current.separate;
      if (separate && chosen.length > 0) setPreparing("Detecting file types…");
      const paths = separate ? await separate(chosen) : chosen;
      elapsed = parseStopwatch();
      if (paths.length > 0) {
        ran = true;
        latest.current.onRunStart?.();
      }
      // Every path left is a return, parsed one after another; the progress strip names it.
      const mode = parseMode(paths);
      for (const [i, path] of paths.entries()) {
        setPreparing("Starting the parse…");
        announceParseProgress({ mode, stage: "Parsing", current: i, total: paths.length, currentPath: path });
        await parseOne(path, request.kind === "paths" ? request.providers?.[path] : undefined);
      }
    } catch (failure) {
      latest.current.notify({ title: "Unable to Add Returns", message: errorText(failure) });
    } finally {
      setPreparing(null);
      setParseRunning(false);
      busy.current = false;
      if (ran) {
        const after = latest.current.current();
        latest.current.onRunEnd?.(after === before ? null : outcomeSummary(0, addedProfiles(before, after), elapsed()));
      }
    }
  };

  /** Holds other runs back while `work` drives parses of its own (a reparse). */
  const exclusive = async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    if (busy.current || parseRunning()) {
      latest.current.notify(parseRunningNotice("Adding more returns"));
      return undefined;
    }
    busy.current = true;
    try {
      return await work();
    } finally {
      setPreparing(null);
      setParseRunning(false);
      busy.current = false;
    }
  };

  /** The program's parse under way as the page was loaded again: the strip shows it, and its result joins the case. */
  const rejoin = async (): Promise<void> => {
    if (busy.current || parseRunning()) return;
    busy.current = true;
    const flow = latest.current;
    const before = flow.current();
    const elapsed = parseStopwatch();
    let ran = false;
    let earlier = 0;
    try {
      const running = await invokeCommand<unknown>("running_parse");
      if (!isRecord(running) || typeof running.path !== "string") return;
      const path = running.path;
      earlier = typeof running.seconds === "number" && running.seconds > 0 ? running.seconds : 0;
      ran = true;
      flow.onRunStart?.();
      announceParseProgress({ mode: parseMode([path]), stage: "Parsing", current: 0, total: 1, currentPath: path, progress: running.progress });
      setParseRunning(true);
      let parsed: ParsedReturn;
      try {
        const result = await invokeJson<RawData>("join_parse");
        latest.current.onResult?.(result);
        parsed = { kind: "parsed", result, seconds: earlier + elapsed() };
      } catch (failure) {
        const text = errorText(failure);
        parsed = isCancellation(text) ? { kind: "cancelled" } : { kind: "failed", error: text };
      }
      await addParsed(path, parsed);
    } catch (failure) {
      flow.notify({ title: "Unable to Show the Parse Under Way", message: errorText(failure) });
    } finally {
      setParseRunning(false);
      busy.current = false;
      if (ran) {
        const after = latest.current.current();
        latest.current.onRunEnd?.(after === before ? null : outcomeSummary(0, addedProfiles(before, after), earlier + elapsed()));
      }
    }
  };

  const ui: ReactNode = (
    <>
      {preparing !== null && (
        <div className="drop-cue preparing" role="status">
          <span className="spinner small" aria-hidden="true" />
          <div>
            <strong>Preparing your files</strong>
            <div className="preparing-detail">{preparing}</div>
          </div>
        </div>
      )}
      {passwordAsk && <PasswordDialog ask={passwordAsk} />}
    </>
  );

  return { start, rejoin, parseReturn, exclusive, ui, busy: () => busy.current || parseRunning() };
}

function PasswordDialog({ ask }: { ask: PasswordAsk }) {
  const titleId = useId();
  const [password, setPassword] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (password.trim()) ask.answer({ password });
  };
  return (
    <Modal labelledBy={titleId} className="password-dialog" onEscape={() => ask.answer(null)}>
      <form onSubmit={submit}>
        <h2 id={titleId}>Password Required</h2>
        {ask.error && <p>{ask.error}</p>}
        <ul className="password-lines">
          {ask.lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
        <input type="password" aria-label="Password" autoFocus autoComplete="off" value={password} onChange={(event) => setPassword(event.target.value)} />
        <div className="dialog-buttons">
          <button type="button" onClick={() => ask.answer(null)}>
            Cancel
          </button>
          <button type="button" onClick={() => ask.answer({ skip: true })}>
            Skip Encrypted Files
          </button>
          <button type="submit" className="primary" disabled={password.trim() === ""}>
            Parse
          </button>
        </div>
      </form>
    </Modal>
  );
}
