// Everything the page sees fail ends up in the program's error log: rejected
// command calls, uncaught script errors, unhandled rejections and screens that
// fail to draw. Reporting is silent and can never throw into its caller.
import { invokeRaw } from "./transport";

export type FailureSource = "command" | "window";

/**
 * A command this version of the program does not have: the feature behind it
 * is not built yet. Screens say so in words of their own; it is never an error
 * record, since nothing failed.
 */
export class CommandNotBuilt extends Error {
  constructor(readonly command: string) {
    super("This is not available in this version of Zarvo yet.");
    this.name = "CommandNotBuilt";
  }
}

export function isCommandNotBuilt(value: unknown): value is CommandNotBuilt {
  return value instanceof CommandNotBuilt;
}

/**
 * The program's answer for a command name it does not know, for the very
 * command called; any other failure is handed on as it came.
 */
export function notBuiltOr(command: string, failure: unknown): unknown {
  return failure === `Command ${command} not found` ? new CommandNotBuilt(command) : failure;
}

/** The log commands themselves: a failing one must not try to log itself. */
export const unreportedCommands: ReadonlySet<string> = new Set(["append_frontend_diagnostic", "append_error_log"]);

const exactly = (expected: string) => (text: string) => text === expected || text === `${expected}.`;

/** Failures that are ordinary answers of their command. Tested on the trimmed text. */
export const expectedCommandFailures: ReadonlyArray<{ command: string; matches: (text: string) => boolean }> = [
  { command: "read_interrupted_parse", matches: exactly("No interrupted parse checkpoint is available") },
  { command: "read_parse_checkpoint_metadata", matches: exactly("No parse recovery checkpoint is available") },
  // The IMEI checker hands on what was typed; too few digits are the command's to say.
  { command: "lookup_imei_tac", matches: exactly("A TAC is the first eight digits of an IMEI") },
  // The user's Cancel of a message store's preparation.
  { command: "prepare_message_store", matches: exactly("Message preparation was canceled") },
  // A database job the user stopped.
  { command: "cell_site_db", matches: exactly("Canceled") },
  {
    // The snapshot file is simply missing.
    command: "read_session_snapshot",
    matches: (text) => text.startsWith("Failed to read session snapshot: ") && text.endsWith("(os error 2)"),
  },
];

/** A user's cancellation, from the program or thrown by the page itself. */
export function isCancellation(text: string): boolean {
  return /^operation cancell?ed\.?$/i.test(text.trim());
}

function stackFrames(error: Error): string[] {
  const stack = typeof error.stack === "string" ? error.stack : "";
  // Chromium's stack opens with the name and message again (possibly over
  // several lines); WebKit's starts straight with the first frame.
  const head = error.message ? `${error.name}: ${error.message}` : error.name;
  const frames = stack.startsWith(head) ? stack.slice(head.length) : stack;
  return frames
    .split("\n")
    .map((line) => line.trimEnd())
    .filter((line) => line.trim() !== "");
}

/** The text of any thrown value. */
export function describeFailure(value: unknown): string {
  try {
    if (value instanceof Error) {
      const frames = stackFrames(value).slice(0, 8);
      const text = `${value.name}: ${value.message}`;
      return frames.length ? `${text}\n${frames.join("\n")}` : text;
    }
    if (typeof value === "string") return value;
    const json = JSON.stringify(value);
    if (typeof json === "string") return json;
  } catch {
    // Cyclic or otherwise unserialisable: the plain conversion below.
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

export function reportFailure(source: FailureSource, context: string, error: unknown): void {
  try {
    if (isCommandNotBuilt(error)) return;
    if (source === "command" && unreportedCommands.has(context)) return;
    const message = describeFailure(error);
    const trimmed = message.trim();
    if (trimmed === "" || isCancellation(trimmed)) return;
    if (source === "command" && expectedCommandFailures.some((row) => row.command === context && row.matches(trimmed))) return;
    invokeRaw("append_error_log", { source, context, message }).catch(() => {});
  } catch {
    // A failure to log is dropped.
  }
}

export function installFailureListeners(target: Window = window): void {
  target.addEventListener("error", (event: ErrorEvent) => {
    const context = event.filename ? `${event.filename}:${event.lineno}:${event.colno}` : "window";
    reportFailure("window", context, event.error ?? event.message);
  });
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    reportFailure("window", "unhandled promise", event.reason);
  });
}
