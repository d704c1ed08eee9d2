// Settings in Chromium against `zarvo --serve` where some of the commands its
// screens call are not in this version: each says so, and none of them leaves
// an error record.
import assert from "node:assert/strict";
import { test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, programAndBrowser } from "./harness.mjs";

let zarvo;
let browser;
programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

const dashboard = (page) => page.getByRole("region", { name: "Dashboard" });

async function freshPage(page, url) {
  // Through a blank page: the same address again would not load anew.
  await page.goto("about:blank");
  await page.goto(url);
}

test("a start and the settings leave no error record for a command this version lacks", async () => {
  const { page } = browser;
  const notedLines = (command) =>
    zarvo
      .log("diagnostics.log")
      .split("\n")
      .filter((line) => line.includes(`"phase":"commandNotBuilt","command":"${command}"`)).length;
  const commands = ["instagram_session_status", "get_saved_projects_location", "get_working_files_usage"];
  const notedBefore = Object.fromEntries(commands.map((command) => [command, notedLines(command)]));
  await freshPage(page, zarvo.pageUrl());
  await dashboard(page).waitFor();
  await dismissBetaNotice(page);
  await page.evaluate(() => localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true"));
  await page.getByRole("button", { name: "Settings" }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("button", { name: /^Online Access/ }).click();
  const instagram = settings.getByRole("region", { name: "Instagram Lookup" });
  await instagram.getByText("Reading the Instagram sign-in...").waitFor({ state: "detached" });
  assert.equal(await instagram.getByText(/not found/).count(), 0);
  const lacking = [];
  if (await instagram.getByText("Signing in to Instagram is not available in this version of Zarvo yet.").count()) {
    assert.equal(await instagram.getByRole("button", { name: "Sign In" }).isDisabled(), true);
    lacking.push("instagram_session_status");
  } else {
    // The automation transport has no display, so the sign-in window cannot
    // open; the page says why and stays ready for another try.
    const lookupSwitch = instagram.getByRole("switch", { name: "Instagram Lookup" });
    if ((await lookupSwitch.getAttribute("aria-checked")) !== "true") await lookupSwitch.click();
    await instagram.getByRole("button", { name: "Sign In" }).click();
    await instagram.getByText(/^Zarvo could not open Instagram's sign-in window: /).waitFor();
    await keepScreenshot(page, "settings-instagram-no-display.png");
    assert.equal(await instagram.getByRole("button", { name: "Sign In" }).isDisabled(), false);
  }
  await settings.getByRole("button", { name: "‹ Back" }).click();
  await settings.getByRole("button", { name: /^Storage/ }).click();
  await page.waitForFunction(() => !/Reading the saved cases folder|Measuring working files/.test(document.body.innerText));
  if (await settings.getByText("Choosing where cases are saved is not available in this version of Zarvo yet.").count())
    lacking.push("get_saved_projects_location");
  if (await settings.getByText(/^Measuring and deleting working files is not available/).count())
    lacking.push("get_working_files_usage");

  // This page's load left a diagnostic line for each lacking command where
  // its error record would have been written; once those are in, the error
  // log holds whatever the page would have written.
  await eventually(
    () => lacking.every((command) => notedLines(command) > notedBefore[command]),
    `diagnostic lines for ${lacking.join(", ")}`,
  );
  const notFound = zarvo
    .log("errors.log")
    .split("\n")
    .filter((line) => /not found/.test(line));
  assert.deepEqual(notFound, []);
});
