import { flush } from "../test/flush";
import { CommandNotBuilt, describeFailure, installFailureListeners, isCancellation } from "./failures";
import { installMockShell, type MockShell } from "./mock";

function errorWithStack(name: string, message: string, stack: string): Error {
  const error = new Error(message);
  error.name = name;
  error.stack = stack;
  return error;
}

const frames = (n: number) => Array.from({ length: n }, (_, i) => `    at f${i + 1} (app.js:${i + 1}:1)`);

describe("describeFailure", () => {
  test.each<[string, unknown, string]>([
    [
      "a Chromium stack keeps at most eight frames after its heading",
      errorWithStack("TypeError", "x is undefined", ["TypeError: x is undefined", ...frames(10)].join("\n")),
      ["TypeError: x is undefined", ...frames(8)].join("\n"),
    ],
    [
      "a heading over several lines is not taken for frames",
      errorWithStack("Error", "first\nsecond", ["Error: first", "second", ...frames(2)].join("\n")),
      ["Error: first\nsecond", ...frames(2)].join("\n"),
    ],
    [
      "a WebKit stack has no heading, so its first line is a frame",
      errorWithStack("RangeError", "too deep", "draw@zarvo://app/assets/index.js:1:2\nrender@zarvo://app/assets/index.js:3:4"),
      "RangeError: too deep\ndraw@zarvo://app/assets/index.js:1:2\nrender@zarvo://app/assets/index.js:3:4",
    ],
    ["an error whose stack is only its heading", errorWithStack("Error", "bare", "Error: bare"), "Error: bare"],
    ["an error without a stack", errorWithStack("Error", "none", ""), "Error: none"],
    ["a text as it is", "Failed to open store: locked", "Failed to open store: locked"],
    ["an object as JSON", { code: 5, why: "x" }, '{"code":5,"why":"x"}'],
    ["a number", 42, "42"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["a big integer that JSON refuses", 12n, "12"],
  ])("%s", (_, value, text) => {
    expect(describeFailure(value)).toBe(text);
  });

  test("a cyclic object falls back to its plain conversion", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(describeFailure(cyclic)).toBe("[object Object]");
  });

  test("a value that refuses every conversion still gives a text", () => {
    expect(
      describeFailure(
        Object.create(null, {
          toJSON: {
            value: () => {
              throw 1;
            },
          },
        }),
      ),
    ).toBe("[object Object]");
  });
});

test.each<[string, boolean]>([
  ["Operation canceled", true],
  ["Operation canceled.", true],
  ["Operation Canceled.", true],
  ["operation cancelled", true],
  ["  OPERATION CANCELLED.  ", true],
  ["Operation  canceled", false],
  ["Operation canceled..", false],
  ["The operation canceled", false],
  ["Operation canceled: disk full", false],
])("isCancellation(%j) is %s", (text, expected) => {
  expect(isCancellation(text)).toBe(expected);
});

describe("the window listeners", () => {
  let shell: MockShell;
  let target: EventTarget;
  beforeEach(() => {
    shell = installMockShell();
    target = new EventTarget();
    installFailureListeners(target as Window);
  });

  const reports = async () => {
    await flush();
    return shell.callsOf("append_error_log");
  };

  test.each<[string, ErrorEventInit, { context: string; message: string }]>([
    [
      "names the script's place",
      { filename: "zarvo://app/assets/index-a1.js", lineno: 12, colno: 7, error: new TypeError("boom") },
      { context: "zarvo://app/assets/index-a1.js:12:7", message: "TypeError: boom" },
    ],
    ["is the window when no file is named", { message: "Script error.", error: "thrown text" }, { context: "window", message: "thrown text" }],
    ["falls back to the message without an error object", { message: "Uncaught ReferenceError: y" }, { context: "window", message: "Uncaught ReferenceError: y" }],
  ])("a script error %s", async (_, init, expected) => {
    const error = init.error instanceof Error ? init.error : undefined;
    if (error) error.stack = "";
    target.dispatchEvent(new ErrorEvent("error", init));
    expect(await reports()).toEqual([{ source: "window", ...expected }]);
  });

  test("an unhandled rejection is reported with its reason", async () => {
    const event = new Event("unhandledrejection") as Event & { reason?: unknown };
    event.reason = "Could not read the thread";
    target.dispatchEvent(event);
    expect(await reports()).toEqual([{ source: "window", context: "unhandled promise", message: "Could not read the thread" }]);
  });

  test.each<[string, unknown]>([
    ["a cancellation", "Operation canceled"],
    ["a command that is not built", new CommandNotBuilt("open_instagram_login")],
  ])("an unhandled rejection by %s stays quiet", async (_, reason) => {
    const event = new Event("unhandledrejection") as Event & { reason?: unknown };
    event.reason = reason;
    target.dispatchEvent(event);
    expect(await reports()).toEqual([]);
  });
});
