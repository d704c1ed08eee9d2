import { installMockShell, type MockShell } from "../shell/mock";
import { replaceTransport } from "../shell/transport";
import { confirm } from "./confirm";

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
  ["a failing box", () => {
    throw "Native dialogs are not available in automation mode.";
  }],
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
