import { installMockShell, type MockShell } from "../shell/mock";
import { replaceTransport } from "../shell/transport";
import { confirm, registerConfirmHost, type ConfirmRequest } from "./confirm";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

test.each<[string, Parameters<typeof confirm>[1], Record<string, unknown>]>([
  ["standard buttons", { title: "Remove case?" }, { title: "Remove case?", message: "m", kind: "warning" }],
  ["no title", {}, { title: "Zarvo", message: "m", kind: "warning" }],
  ["custom labels", { okLabel: "Open in browser", cancelLabel: "Stay" }, { title: "Zarvo", message: "m", kind: "warning", okLabel: "Open in browser", cancelLabel: "Stay" }],
  ["one custom label", { okLabel: "Delete" }, { title: "Zarvo", message: "m", kind: "warning", okLabel: "Delete", cancelLabel: "Cancel" }],
  ["only a cancel label", { cancelLabel: "Keep" }, { title: "Zarvo", message: "m", kind: "warning", okLabel: "Ok", cancelLabel: "Keep" }],
])("inside the shell it asks the message box with %s", async (_, options, args) => {
  shell.handleShell("message_box", () => true);
  expect(await confirm("m", options)).toBe(true);
  expect(shell.shellCalls).toEqual([{ operation: "message_box", args }]);
});

test.each<[string, () => unknown]>([
  ["Cancel", () => false],
  [
    "a failing box",
    () => {
      throw "Native dialogs are not available in automation mode.";
    },
  ],
])("%s answers false", async (_, box) => {
  shell.handleShell("message_box", box);
  expect(await confirm("m")).toBe(false);
});

describe("outside the shell", () => {
  beforeEach(() => {
    replaceTransport({
      kind: "none",
      invoke: () => Promise.reject("x"),
      shell: () => Promise.reject("x"),
      listen: () => Promise.resolve(() => {}),
    });
  });

  test("the browser's own box asks", async () => {
    const box = vi.spyOn(window, "confirm").mockReturnValue(true);
    expect(await confirm("Delete it?")).toBe(true);
    expect(box).toHaveBeenCalledWith("Delete it?");
    box.mockRestore();
  });

  test("a box that throws answers false", async () => {
    const box = vi.spyOn(window, "confirm").mockImplementation(() => {
      throw new Error("blocked");
    });
    expect(await confirm("Delete it?")).toBe(false);
    box.mockRestore();
  });
});

describe("with an in-page host", () => {
  test("the host is asked instead of the shell, and only OK is true", async () => {
    const seen: string[] = [];
    const stop = registerConfirmHost((request) => {
      seen.push(request.message);
      request.answer(request.message === "yes?");
    });
    try {
      expect(await confirm("yes?", { okLabel: "Delete" })).toBe(true);
      expect(await confirm("no?")).toBe(false);
      expect(seen).toEqual(["yes?", "no?"]);
      expect(shell.shellCalls).toEqual([]);
    } finally {
      stop();
    }
  });

  test("the last host registered is asked; unregistering a replaced host leaves the newer one", async () => {
    const asked: string[] = [];
    const stopFirst = registerConfirmHost((r) => (asked.push("first"), r.answer(true)));
    const stopSecond = registerConfirmHost((r) => (asked.push("second"), r.answer(true)));
    stopFirst();
    await confirm("m");
    stopSecond();
    shell.handleShell("message_box", () => true);
    await confirm("m");
    expect(asked).toEqual(["second"]);
    expect(shell.shellCalls).toHaveLength(1);
  });

  test.each<[string, (r: ConfirmRequest) => void]>([
    [
      "a host that throws",
      () => {
        throw new Error("host broke");
      },
    ],
    ["an answer that is not true", (r) => r.answer("yes" as unknown as boolean)],
  ])("%s answers false", async (_, host) => {
    const stop = registerConfirmHost(host);
    try {
      expect(await confirm("m")).toBe(false);
    } finally {
      stop();
    }
  });

  test("only the first answer counts", async () => {
    const stop = registerConfirmHost((r) => {
      r.answer(false);
      r.answer(true);
    });
    try {
      expect(await confirm("m")).toBe(false);
    } finally {
      stop();
    }
  });
});
