// The page's own questions in Chromium against `zarvo --serve`: questions
// asked together wait their turn, and a link to the outside is asked about in
// the page itself.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { dismissBetaNotice, programAndBrowser } from "./harness.mjs";

let zarvo;
let browser;
programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

async function openProbe(page) {
  // Through a blank page: the same address again would not load anew.
  await page.goto("about:blank");
  await page.goto(zarvo.pageUrl("?test-probe"));
  await page.waitForFunction(() => window.zarvoTestProbe !== undefined);
  await dismissBetaNotice(page);
}

test("two questions asked together are shown one after the other", async () => {
  const { page } = browser;
  await openProbe(page);
  await page.evaluate(() => {
    window.answers = [];
    const { confirm } = window.zarvoTestProbe;
    confirm("Delete the saved map?", { title: "Delete map", okLabel: "Delete", tone: "danger" }).then((a) =>
      window.answers.push(["map", a]),
    );
    confirm("Remove this profile from the case?", { title: "Remove profile" }).then((a) =>
      window.answers.push(["profile", a]),
    );
  });
  const dialog = page.getByRole("alertdialog");
  await dialog.getByRole("heading", { name: "Delete map" }).waitFor();
  assert.equal(await dialog.count(), 1);
  assert.equal(await page.evaluate(() => window.answers.length), 0);
  // The cancel button has the focus, so a stray Enter never deletes.
  assert.equal(await dialog.getByRole("button", { name: "Cancel" }).evaluate((b) => b === document.activeElement), true);
  await dialog.getByRole("button", { name: "Delete" }).click();

  await dialog.getByRole("heading", { name: "Remove profile" }).waitFor();
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => window.answers.length === 2);
  assert.deepEqual(await page.evaluate(() => window.answers), [
    ["map", true],
    ["profile", false],
  ]);
  assert.equal(await dialog.count(), 0);
});

test("an external link is asked about in the page, with its site shown apart, and Cancel stays", async () => {
  const { page } = browser;
  await openProbe(page);
  const before = page.url();
  await page.evaluate(() => {
    const a = document.createElement("a");
    a.href = "https://records.example.org/warrant?id=7";
    a.textContent = "outside";
    document.body.append(a);
  });
  await page.getByText("outside").click({ button: "middle" });
  const dialog = page.getByRole("alertdialog", { name: "Navigate to an external URL?" });
  await dialog.waitFor();
  assert.equal(await dialog.getByText("records.example.org", { exact: true }).count(), 1);
  assert.equal(await dialog.getByTitle("The whole address").textContent(), "https://records.example.org/warrant?id=7");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  assert.equal(await dialog.count(), 0);
  assert.equal(page.url(), before);
  assert.equal(browser.context.pages().length, 1);
});
