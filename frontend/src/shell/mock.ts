// A shell for vitest: commands and shell operations answered by handlers the
// test sets, events emitted by the test, every call recorded.
import { EventHub } from "./hub";
import { replaceTransport } from "./transport";

type Handler = (args: Record<string, unknown>) => unknown;

export interface MockShell {
  readonly calls: Array<{ command: string; args: Record<string, unknown> }>;
  readonly shellCalls: Array<{ operation: string; args: Record<string, unknown> }>;
  /** Answers a command; a handler that throws makes the call reject with the thrown value. */
  handle(command: string, handler: Handler): void;
  handleShell(operation: string, handler: Handler): void;
  emit(event: string, payload?: unknown): void;
  /** The calls of one command, in order. */
  callsOf(command: string): Array<Record<string, unknown>>;
}

export function installMockShell(): MockShell {
  const commands = new Map<string, Handler>([
    ["append_error_log", () => null],
    ["append_frontend_diagnostic", () => null],
    // No parse is under way as a page starts.
    ["running_parse", () => null],
  ]);
  const operations = new Map<string, Handler>();
  const hub = new EventHub(() => Promise.resolve());
  const calls: MockShell["calls"] = [];
  const shellCalls: MockShell["shellCalls"] = [];

  const answer = async (handler: Handler | undefined, args: Record<string, unknown>, missing: string) => {
    if (!handler) throw missing;
    return (await handler(args)) ?? null;
  };

  replaceTransport({
    kind: "mock",
    invoke: (command, args) => {
      calls.push({ command, args });
      return answer(commands.get(command), args, `Command ${command} not found`);
    },
    shell: (operation, args) => {
      shellCalls.push({ operation, args });
      return answer(operations.get(operation), args, `Shell operation ${operation} not found`);
    },
    listen: (event, handler) => hub.listen(event, handler),
  });

  return {
    calls,
    shellCalls,
    handle: (command, handler) => void commands.set(command, handler),
    handleShell: (operation, handler) => void operations.set(operation, handler),
    emit: (event, payload = {}) => hub.deliver(event, payload),
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
  };
}
