import { flush } from "../test/flush";
import { invokeCommand, invokeJson, readJsonReply, sendDiagnostic, withTimeLimit } from "./commands";
import { CommandNotBuilt } from "./failures";
import { createHttpTransport } from "./http";
import { installMockShell, type MockShell } from "./mock";
import { createNativeTransport } from "./native";
import { replaceTransport, type Transport } from "./transport";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

const failWith = (value: unknown) => () => {
  throw value;
};

describe("invokeCommand", () => {
  test("resolves with the reply and reports nothing", async () => {
    shell.handle("path_exists", ({ path }) => path === "/here");
    await expect(invokeCommand("path_exists", { path: "/here" })).resolves.toBe(true);
    await flush();
    expect(shell.callsOf("append_error_log")).toEqual([]);
  });

  test("hands the very same error value on and logs it under the command's name", async () => {
    const error = { code: 7 };
    shell.handle("read_text_file", failWith(error));
    const rejection = await invokeCommand("read_text_file", { path: "/x" }).catch((e: unknown) => e);
    expect(rejection).toBe(error);
    await flush();
    expect(shell.callsOf("append_error_log")).toEqual([{ source: "command", context: "read_text_file", message: '{"code":7}' }]);
  });

  test("a failing error log does not surface anywhere", async () => {
    shell.handle("write_text_file", failWith("Failed to write export file: disk full"));
    shell.handle("append_error_log", failWith("log is broken"));
    const unhandled = vi.fn();
    window.addEventListener("unhandledrejection", unhandled);
    await expect(invokeCommand("write_text_file")).rejects.toBe("Failed to write export file: disk full");
    await flush();
    window.removeEventListener("unhandledrejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(shell.callsOf("append_error_log")).toHaveLength(1);
  });

  // Which failures reach the error log.
  test.each<[string, unknown, boolean]>([
    ["append_error_log", "log failed", false],
    ["append_frontend_diagnostic", "Failed to write frontend diagnostic log: denied", false],
    ["open_with_system", "Operation Canceled.", false],
    ["open_with_system", "  operation cancelled ", false],
    ["open_with_system", new Error("Operation canceled"), true],
    ["open_with_system", "Operation canceled by the program because the disk is full", true],
    ["open_with_system", "", false],
    ["open_with_system", "   \n ", false],
    ["open_with_system", undefined, true],
    ["read_interrupted_parse", "No interrupted parse checkpoint is available", false],
    ["read_interrupted_parse", " No interrupted parse checkpoint is available. ", false],
    ["read_interrupted_parse", "No interrupted parse checkpoint is available!", true],
    ["read_parse_checkpoint_metadata", "No parse recovery checkpoint is available.", false],
    ["read_parse_checkpoint_metadata", "No interrupted parse checkpoint is available", true],
    ["read_session_snapshot", "Failed to read session snapshot: No such file or directory (os error 2)", false],
    ["read_session_snapshot", "Failed to read session snapshot: Permission denied (os error 13)", true],
    ["read_case_store", "No interrupted parse checkpoint is available", true],
    // The program's answer for a name it lacks is no failure; the same text about another command is.
    ["open_with_system", "Command open_with_system not found", false],
    ["open_with_system", "Command read_case_store not found", true],
    ["open_with_system", "Command open_with_system not found: the helper is missing", true],
    ["open_with_system", new Error("Command open_with_system not found"), true],
  ])("%s failing with %j is reported: %s", async (command, error, reported) => {
    shell.handle(command, failWith(error));
    await invokeCommand(command).catch(() => {});
    await flush();
    const reports = shell.callsOf("append_error_log").filter((args) => args.context === command);
    expect(reports).toHaveLength(reported ? 1 : 0);
  });

  test("a command the program lacks rejects as not built, with no error record and one diagnostic line", async () => {
    const failures = await Promise.all([invokeCommand("measure_moon_dust").catch((e: unknown) => e), invokeJson("measure_moon_dust", { again: true }).catch((e: unknown) => e)]);
    for (const failure of failures) {
      expect(failure).toBeInstanceOf(CommandNotBuilt);
      expect(failure).toMatchObject({ command: "measure_moon_dust", message: "This is not available in this version of Zarvo yet." });
    }
    await flush();
    expect(shell.callsOf("append_error_log")).toEqual([]);
    const lines = shell.callsOf("append_frontend_diagnostic").map((args) => JSON.parse(args.line as string));
    expect(lines).toEqual([expect.objectContaining({ phase: "commandNotBuilt", command: "measure_moon_dust" })]);
  });

  // Each transport hands the program's text on as it came, so the one check sees it.
  test.each<[string, (posted: string[]) => Transport]>([
    [
      "the window's bridge",
      (posted) =>
        createNativeTransport(
          {
            postMessage: async (message) => {
              const { command } = message as { command: string };
              posted.push(command);
              return command === "sample_lacking" ? { ok: false, error: "Command sample_lacking not found" } : { ok: true, value: null };
            },
          },
          window,
        ),
    ],
    [
      "the automation transport",
      (posted) =>
        createHttpTransport({
          token: "t",
          origin: "http://127.0.0.1:9",
          fetch: async (url) => {
            const command = decodeURIComponent(String(url).split("/ipc/")[1]);
            posted.push(command);
            return command === "sample_lacking"
              ? new Response("Command sample_lacking not found", { status: 400 })
              : new Response("null", { headers: { "Content-Type": "application/json" } });
          },
        }),
    ],
  ])("through %s, a command the program lacks is not built and not reported", async (_, transport) => {
    const posted: string[] = [];
    replaceTransport(transport(posted));
    await expect(invokeCommand("sample_lacking")).rejects.toBeInstanceOf(CommandNotBuilt);
    await flush();
    expect(posted).not.toContain("append_error_log");
  });

  test("a thrown undefined value is logged as the text undefined", async () => {
    shell.handle("open_with_system", failWith(undefined));
    await invokeCommand("open_with_system").catch(() => {});
    await flush();
    expect(shell.callsOf("append_error_log")[0]).toMatchObject({ message: "undefined" });
  });
});

describe("invokeJson", () => {
  const value = { name: "Zoë ☕", rows: [1, 2] };
  const text = JSON.stringify(value);
  const bytes = new TextEncoder().encode(text);

  test.each<[string, unknown]>([
    ["a JSON text", text],
    ["UTF-8 bytes", bytes],
    ["an ArrayBuffer", bytes.slice().buffer],
    ["an array of byte numbers", Array.from(bytes)],
    ["a value that is already parsed", value],
  ])("reads %s the same", async (_, reply) => {
    shell.handle("read_saved_case", () => reply);
    await expect(invokeJson("read_saved_case")).resolves.toEqual(value);
  });

  test("an unreadable reply fails like the command, under its name", async () => {
    shell.handle("read_saved_case", () => new TextEncoder().encode("{truncated"));
    await expect(invokeJson("read_saved_case")).rejects.toBeInstanceOf(SyntaxError);
    await flush();
    expect(shell.callsOf("append_error_log")).toEqual([expect.objectContaining({ source: "command", context: "read_saved_case" })]);
  });

  test.each([
    ["numbers that cannot be bytes", [1, 300]],
    ["an empty list (a lookup that found nothing)", []],
  ])("%s are a JSON array, not a text", (_, reply) => {
    expect(readJsonReply(reply)).toEqual(reply);
  });
});

describe("withTimeLimit", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test.each([
    [45_000, "reading the saved case", "Zarvo did not answer while reading the saved case (waited 45 s)."],
    [2_600, "opening the store", "Zarvo did not answer while opening the store (waited 3 s)."],
    [1_400, "hashing", "Zarvo did not answer while hashing (waited 1 s)."],
  ])("after %i ms says what it waited for", async (limit, work, text) => {
    vi.useFakeTimers();
    const guarded = withTimeLimit(new Promise(() => {}), limit, work);
    const outcome = guarded.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(limit - 1);
    let settled = false;
    void guarded.catch(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe(text);
  });

  test("the call goes on after the limit, and its own failure is still reported", async () => {
    vi.useFakeTimers();
    let fail!: (error: string) => void;
    shell.handle("index_case", () => new Promise((_, reject) => (fail = reject)));
    const guarded = withTimeLimit(invokeCommand("index_case"), 1000, "indexing").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(1000);
    await expect(guarded).resolves.toMatch(/indexing/);
    fail("Index failed: corrupt store");
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.callsOf("append_error_log")).toEqual([expect.objectContaining({ context: "index_case", message: "Index failed: corrupt store" })]);
  });

  test("an answer inside the limit passes through", async () => {
    await expect(withTimeLimit(Promise.resolve(5), 1000, "x")).resolves.toBe(5);
    await expect(withTimeLimit(Promise.reject("no"), 1000, "x")).rejects.toBe("no");
  });
});

describe("sendDiagnostic", () => {
  const sentLines = () => shell.callsOf("append_frontend_diagnostic").map((args) => args.line as string);

  test("writes `at` first, then the caller's members in order", () => {
    vi.useFakeTimers({ now: new Date("2025-03-04T05:06:07.089Z"), toFake: ["Date"] });
    sendDiagnostic({ phase: "longTask", count: 3 });
    vi.useRealTimers();
    expect(sentLines()).toEqual(['{"at":"2025-03-04T05:06:07.089Z","phase":"longTask","count":3}']);
  });

  test("a caller's own `at` replaces the time and stays first", () => {
    sendDiagnostic({ phase: "p", at: "then" });
    expect(sentLines()).toEqual(['{"at":"then","phase":"p"}']);
  });

  test("never raises: unwritable fields and a failing log are swallowed and not reported", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => sendDiagnostic({ phase: "x", cyclic })).not.toThrow();
    shell.handle("append_frontend_diagnostic", failWith("Failed to write frontend diagnostic log: denied"));
    expect(() => sendDiagnostic({ phase: "y" })).not.toThrow();
    await flush();
    expect(shell.callsOf("append_error_log")).toEqual([]);
  });
});
