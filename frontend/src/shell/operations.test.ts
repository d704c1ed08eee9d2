// @vitest-environment node
import { flush } from "../test/flush";
import { installMockShell, type MockShell } from "./mock";
import { appVersion, exitApp, fileUrl, listenFileDrops, messageBox, openDialog, revealPath, saveDialog, withFilterExtension } from "./operations";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

test("dialogs, the message box, the version and reveal reach the shell with their arguments", async () => {
  shell.handleShell("dialog_open", () => ["/cases/a.zip", "/cases/b.zip"]);
  shell.handleShell("dialog_save", () => null);
  shell.handleShell("message_box", () => true);
  shell.handleShell("app_version", () => "0.2.1-beta.51");
  const filters = [{ name: "Returns", extensions: ["zip", "pdf"] }];
  expect(await openDialog({ title: "Add returns", multiple: true, filters })).toEqual(["/cases/a.zip", "/cases/b.zip"]);
  expect(await saveDialog({ defaultPath: "/tmp/report.html" })).toBeNull();
  expect(await messageBox({ title: "Zarvo", message: "Sure?", kind: "warning" })).toBe(true);
  expect(await appVersion()).toBe("0.2.1-beta.51");
  shell.handleShell("reveal_path", () => null);
  await revealPath("/tmp/support.zip");
  expect(shell.shellCalls).toEqual([
    { operation: "dialog_open", args: { title: "Add returns", multiple: true, filters } },
    { operation: "dialog_save", args: { defaultPath: "/tmp/report.html" } },
    { operation: "message_box", args: { title: "Zarvo", message: "Sure?", kind: "warning" } },
    { operation: "app_version", args: {} },
    { operation: "reveal_path", args: { path: "/tmp/support.zip" } },
  ]);
});

const CSV = [{ name: "CSV files", extensions: ["csv"] }];

test.each<[string, string, { name: string; extensions: string[] }[] | undefined, string]>([
  ["a name without an extension gets the filter's", "/out/ips", CSV, "/out/ips.csv"],
  ["another format's extension is kept and the right one added", "/out/ips.xlsx", CSV, "/out/ips.xlsx.csv"],
  ["the right extension in any case stays", "/out/IPS.CSV", CSV, "/out/IPS.CSV"],
  ["a dot inside the name is not an extension", "/out/case 24.03", CSV, "/out/case 24.03.csv"],
  ["trailing dots are not doubled", "/out/report.", [{ name: "PDF", extensions: ["pdf"] }], "/out/report.pdf"],
  ["a folder's dot does not count", "/out.csv/ips", CSV, "/out.csv/ips.csv"],
  ["any of several extensions stays", "/out/a.htm", [{ name: "Web page", extensions: ["html", "htm"] }], "/out/a.htm"],
  ["a filter for any file keeps the name", "/out/ips", [{ name: "All", extensions: ["*"] }], "/out/ips"],
  ["no filter keeps the name", "/out/ips", undefined, "/out/ips"],
])("the saved name: %s", (_, chosen, filters, want) => {
  expect(withFilterExtension(chosen, filters)).toBe(want);
});

test("a completed name that is taken is asked about before it is replaced", async () => {
  const exists = new Set(["/out/ips.csv"]);
  shell.handle("path_exists", (args) => exists.has((args as { path: string }).path));
  const answers = [false, true];
  shell.handleShell("message_box", () => answers.shift());
  shell.handleShell("dialog_save", () => "/out/ips");
  expect(await saveDialog({ filters: CSV })).toBeNull();
  expect(await saveDialog({ filters: CSV })).toBe("/out/ips.csv");
  expect(shell.callsOf("path_exists")).toEqual([{ path: "/out/ips.csv" }, { path: "/out/ips.csv" }]);
  const asked = shell.shellCalls.filter((call) => call.operation === "message_box");
  expect(asked[0].args).toMatchObject({ message: 'A file named "ips.csv" already exists. Replace it?', okLabel: "Replace" });

  // A free completed name, or one the user typed in full (the dialog asked then), is not asked about again.
  exists.clear();
  expect(await saveDialog({ filters: CSV })).toBe("/out/ips.csv");
  shell.handleShell("dialog_save", () => "/out/kept.csv");
  expect(await saveDialog({ filters: CSV })).toBe("/out/kept.csv");
  expect(shell.shellCalls.filter((call) => call.operation === "message_box")).toHaveLength(2);
});

test.each<[string, unknown, boolean]>([
  ["true", true, true],
  ["false", false, false],
  ["a label text", "Ok", false],
])("a message box answering %s means OK: %s", async (_, answer, ok) => {
  shell.handleShell("message_box", () => answer);
  expect(await messageBox({ title: "t", message: "m" })).toBe(ok);
});

test("a shell operation's failure goes to the caller and is never logged", async () => {
  shell.handleShell("dialog_open", () => {
    throw "Native dialogs are not available in automation mode.";
  });
  await expect(openDialog()).rejects.toBe("Native dialogs are not available in automation mode.");
  await flush();
  expect(shell.callsOf("append_error_log")).toEqual([]);
});

test("exitApp asks the program to end and expects no answer", async () => {
  shell.handle("exit_app", () => new Promise(() => {}));
  exitApp();
  shell.handle("exit_app", () => {
    throw new TypeError("Failed to fetch");
  });
  exitApp();
  await flush();
  expect(shell.callsOf("exit_app")).toHaveLength(2);
  expect(shell.callsOf("append_error_log")).toEqual([]);
});

test.each([
  ["/home/ana/Cases/video.mp4", "file:///home/ana/Cases/video.mp4"],
  ["/data/Noto Sans/a#b?c.png", "file:///data/Noto%20Sans/a%23b%3Fc.png"],
  ["/data/100%/x.jpg", "file:///data/100%25/x.jpg"],
  ["/data/Zoë.mov", "file:///data/Zo%C3%AB.mov"],
])("fileUrl(%j) is %s", (path, url) => {
  expect(fileUrl(path)).toBe(url);
});

test("file drags reach their handlers until stopped", async () => {
  const seen: string[] = [];
  const stop = await listenFileDrops({
    enter: ({ paths }) => seen.push(`enter ${paths.join(",")}`),
    over: ({ position }) => seen.push(`over ${position.x},${position.y}`),
    drop: ({ paths, position }) => seen.push(`drop ${paths.join(",")} at ${position.x}`),
    leave: () => seen.push("leave"),
  });
  shell.emit("shell:drag-enter", { paths: ["/a.zip"], position: { x: 1, y: 2 } });
  shell.emit("shell:drag-over", { position: { x: 3, y: 4 } });
  shell.emit("shell:drag-leave", {});
  shell.emit("shell:drag-drop", { paths: ["/a.zip", "/b.zip"], position: { x: 5, y: 6 } });
  stop();
  shell.emit("shell:drag-enter", { paths: ["/c.zip"], position: { x: 0, y: 0 } });
  expect(seen).toEqual(["enter /a.zip", "over 3,4", "leave", "drop /a.zip,/b.zip at 5"]);
});

test("a drop target may listen to some drag events only", async () => {
  const drop = vi.fn();
  await listenFileDrops({ drop });
  expect(() => shell.emit("shell:drag-enter", { paths: [], position: { x: 0, y: 0 } })).not.toThrow();
  shell.emit("shell:drag-drop", { paths: ["/x"], position: { x: 0, y: 0 } });
  expect(drop).toHaveBeenCalledTimes(1);
});
