// Saving a support log from Settings in Chromium against `zarvo --serve`, with
// the save dialog answered by a script: a cancelled dialog calls nothing, a
// failure shows the program's text and lets the user try again, and the saved
// bundle is read back with its names hidden.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, programAndBrowser } from "./harness.mjs";

const out = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-support-"));
const bundlePath = path.join(out, "bundle.zip");
const missingFolderPath = path.join(out, "missing", "bundle.zip");
after(() => rmSync(out, { recursive: true, force: true }));

let zarvo;
let browser;
programAndBrowser(
  { dialogScript: { dialog_save: [null, missingFolderPath, bundlePath] } },
  (started) => ({ zarvo, browser } = started),
);

/** Every entry of a ZIP as its name and text, in the archive's order. */
function readZip(file) {
  const script =
    "import json, sys, zipfile\n" +
    "z = zipfile.ZipFile(sys.argv[1])\n" +
    "print(json.dumps([[i.filename, z.read(i).decode('utf-8'), i.compress_type] for i in z.infolist()]))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

test("Save Log writes a bundle with names hidden, after a cancel and a failure", async () => {
  const { page } = browser;
  // A record that names a case folder in a user's home, for the bundle to hide.
  mkdirSync(path.join(zarvo.dataRoot, "logs"), { recursive: true });
  const stamp = Math.floor(Date.now() / 1000);
  appendFileSync(
    path.join(zarvo.dataRoot, "logs", "diagnostics.log"),
    `[${stamp}] {"phase":"storeOpened","path":"/home/alice/Cases/Smith homicide/messages.sqlite"}\n`,
  );
  const supportCalls = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/ipc/save_support_log")) supportCalls.push(JSON.parse(request.postData() ?? "null"));
  });

  await page.goto(zarvo.pageUrl());
  await dismissBetaNotice(page);
  await page.getByRole("button", { name: "Settings" }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("button", { name: /^Troubleshooting/ }).click();
  await settings.getByRole("region", { name: "Support Log" }).getByRole("button", { name: "Save Log" }).click();

  const dialog = page.getByRole("dialog", { name: "Save Support Log" });
  await dialog.getByLabel("What happened?").fill("The map froze after I opened the Smith return.");
  await dialog.getByRole("checkbox", { name: "Hide file and folder names" }).check();
  await dialog.getByText("Folder, file, case and account names are replaced with placeholders.", { exact: false }).waitFor();
  await keepScreenshot(page, "support-log-dialog.png");

  const saveButton = dialog.getByRole("button", { name: "Save..." });
  // The save dialog is cancelled: nothing is called and nothing changes.
  await saveButton.click();
  await page.waitForTimeout(500);
  assert.equal(supportCalls.length, 0);
  assert.equal(await dialog.getByLabel("What happened?").inputValue(), "The map froze after I opened the Smith return.");

  // A folder that does not exist: the program's text, and Save... works again.
  await saveButton.click();
  const failure = dialog.getByText(/^Could not create the support log: /);
  await failure.waitFor();
  await keepScreenshot(page, "support-log-failed.png");
  assert.equal(await saveButton.isEnabled(), true);
  assert.equal(supportCalls.length, 1);

  await saveButton.click();
  await dialog.getByText(`Saved to ${bundlePath}. Email this file to support.`).waitFor();
  await keepScreenshot(page, "support-log-saved.png");
  assert.equal(supportCalls.length, 2);
  const sent = supportCalls[1];
  assert.equal(sent.destination, bundlePath);
  assert.equal(sent.hideNames, true);
  assert.deepEqual(sent.caseSummary, { open: false, caseName: null, caseId: null, saveState: "never saved", profiles: [] });
  assert.deepEqual(Object.keys(sent.settings).sort(), [
    "caseTimeZone",
    "dateOrder",
    "instagramLookup",
    "mapAccess",
    "messageMediaOnly",
    "remoteContent",
    "savedProjectsLocation",
    "textSizePercent",
  ]);

  const entries = readZip(bundlePath);
  assert.deepEqual(
    entries.map(([name]) => name),
    [
      "README.txt",
      "what-happened.txt",
      "system.json",
      "case-check.json",
      "settings.json",
      "data-folders.json",
      "logs/errors.log",
      "logs/diagnostics.log",
      "logs/media-stream.log",
    ],
  );
  assert.ok(entries.every(([, , method]) => method === 8));
  const text = Object.fromEntries(entries.map(([name, content]) => [name, content]));
  assert.equal(text["what-happened.txt"], "The map froze after I opened the Smith return.");
  assert.match(text["README.txt"], /\r\nNames are hidden: folder, file, case and account names are replaced/);
  assert.match(text["logs/diagnostics.log"], /"path":"\/home\/<user>\/<folder>\/<folder>\/<file>\.sqlite"/);
  // The failed save was reported to the error log, and that log is in the bundle.
  assert.match(text["logs/errors.log"], /"context":"save_support_log","message":"Could not create the support log: /);
  for (const [name, content] of entries) {
    if (name === "what-happened.txt") continue;
    assert.doesNotMatch(content, /alice|Smith homicide/, name);
  }
  const system = JSON.parse(text["system.json"]);
  assert.equal(system.zarvoVersion, "0.2.1-beta.51");
  assert.ok(Array.isArray(system.processes) || typeof system.processes === "object");

  // Open Folder goes to the shell's reveal operation with the saved file.
  const revealed = [];
  await page.route(/\/shell\/reveal_path$/, async (route) => {
    revealed.push(JSON.parse(route.request().postData() ?? "null"));
    await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
  });
  await dialog.getByRole("button", { name: "Open Folder" }).click();
  await eventually(() => revealed.length > 0, "the reveal operation");
  assert.deepEqual(revealed, [{ path: bundlePath }]);
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
});
