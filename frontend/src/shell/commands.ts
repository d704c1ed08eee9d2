// How every screen calls the program's commands.
import { isCommandNotBuilt, notBuiltOr, reportFailure, unreportedCommands } from "./failures";
import { invokeRaw } from "./transport";

const notBuiltNoted = new Set<string>();

/**
 * Calls a command; a rejection is logged and handed on unchanged, except a
 * command the program does not have, which rejects with CommandNotBuilt and
 * leaves one line in the diagnostics log instead.
 */
export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeRaw<T>(command, args).catch((error: unknown) => {
    const failure = notBuiltOr(command, error);
    if (isCommandNotBuilt(failure)) noteNotBuilt(command);
    else reportFailure("command", command, failure);
    throw failure;
  });
}

// Once per command and page: a name the page calls and the program lacks
// stays findable (a misspelt one too) without filling the log.
function noteNotBuilt(command: string): void {
  if (unreportedCommands.has(command) || notBuiltNoted.has(command)) return;
  notBuiltNoted.add(command);
  sendDiagnostic({ phase: "commandNotBuilt", command });
}

// An empty array is the value [], not an empty text: no JSON text is empty.
function isByteList(value: unknown): value is number[] {
  return Array.isArray(value) && value.length > 0 && value.every((n) => Number.isInteger(n) && n >= 0 && n <= 255);
}

/**
 * Reads a JSON reply: a text, or its UTF-8 bytes as a byte array or an array
 * of numbers (the large replies). Anything else is already a value.
 */
export function readJsonReply(reply: unknown): unknown {
  if (typeof reply === "string") return JSON.parse(reply);
  // Tag tests rather than instanceof: the bytes may come from another realm.
  if (ArrayBuffer.isView(reply) || Object.prototype.toString.call(reply) === "[object ArrayBuffer]")
    return JSON.parse(new TextDecoder().decode(reply as ArrayBufferView | ArrayBuffer));
  if (isByteList(reply)) return JSON.parse(new TextDecoder().decode(Uint8Array.from(reply)));
  return reply;
}

/** A reporting call whose JSON reply comes back parsed; an unreadable reply fails like the command. */
export async function invokeJson<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const reply = await invokeCommand(command, args);
  try {
    return readJsonReply(reply) as T;
  } catch (error) {
    reportFailure("command", command, error);
    throw error;
  }
}

/**
 * Gives up waiting after `limitMs`; the call itself goes on and its own outcome
 * is still handled (and reported by a reporting call).
 */
export function withTimeLimit<T>(call: Promise<T>, limitMs: number, work: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(`Zarvo did not answer while ${work} (waited ${Math.round(limitMs / 1000)} s).`), limitMs);
    call.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/** Writes one line to the program's diagnostics log; never awaited, never throws. */
export function sendDiagnostic(fields: Record<string, unknown>): void {
  try {
    const line = JSON.stringify({ at: new Date().toISOString(), ...fields });
    invokeCommand("append_frontend_diagnostic", { line }).catch(() => {});
  } catch {
    // Fields that cannot be written as JSON are dropped with the line.
  }
}
