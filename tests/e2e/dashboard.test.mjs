// The dashboard in Chromium against `zarvo --serve`: a return of three
// accounts sharing a phone number shows the case's counts, the measured size
// and the shared phone number in the connections table, with its filter.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, keepScreenshot, programAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-dashboard-"));
const returnZip = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/dashboard_return.py"), work], { encoding: "utf8" }).trim();
after(() => rmSync(work, { recursive: true, force: true }));

const dashboard = (page) => page.getByRole("region", { name: "Dashboard" });
const figure = (panel, label) => panel.locator(".dashboard-figure", { has: panel.page().getByText(label, { exact: true }) }).locator("strong");

describe("the dashboard of a case", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [returnZip] } }, (started) => ({ zarvo, browser } = started));

  test("an empty case shows neither summary and Export is disabled", async () => {
    const { page } = browser;
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await dashboard(page).waitFor();
    assert.equal(await dashboard(page).getByRole("region", { name: "Parse Job Summary" }).count(), 0);
    assert.equal(await dashboard(page).getByRole("region", { name: "Evidence Summary" }).count(), 0);
    assert.equal(await dashboard(page).getByRole("button", { name: "Export" }).isDisabled(), true);
  });

  test("three accounts sharing a number: the counts, the size and a Phone row", async () => {
    const { page } = browser;
    await dashboard(page).getByRole("button", { name: "Open File" }).click();
    const summary = dashboard(page).getByRole("region", { name: "Parse Job Summary" });
    await summary.waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => !document.querySelector(".parse-strip"), undefined, { timeout: 120_000 });
    assert.equal(await figure(summary, "Total Profiles").textContent(), "3");
    await page.waitForFunction(() => ![...document.querySelectorAll(".dashboard-figure strong")].some((e) => e.textContent === "Measuring..."));
    assert.match(await figure(summary, "Total File Size").textContent(), /^\d+(\.\d)? (B|KB)$/);
    assert.notEqual(await figure(summary, "Total File Size").textContent(), "0 B");

    const evidence = dashboard(page).getByRole("region", { name: "Evidence Summary" });
    assert.equal(await figure(evidence, "Names").textContent(), "3");
    assert.equal(await figure(evidence, "Phone Numbers").textContent(), "1", "one number, however it is written");

    const connections = dashboard(page).getByRole("region", { name: "Shared Evidence Connections" });
    const phoneRow = connections.getByRole("row").filter({ has: page.getByRole("cell", { name: "Phone", exact: true }) });
    await phoneRow.waitFor();
    for (const name of ["Hana Example", "Ivan Example", "Jo Example"]) assert.match(await phoneRow.textContent(), new RegExp(name));

    await connections.getByRole("searchbox", { name: "Search identifiers or profiles" }).fill("no such account");
    await connections.getByText("No shared evidence connections match these filters.").waitFor();
    await connections.getByRole("button", { name: "Clear search" }).click();
    await phoneRow.waitFor();
    await connections.getByRole("combobox", { name: "Filter by what was matched on" }).selectOption("Phone");
    await connections.getByText("1 of 1").waitFor();
    await connections.getByRole("button", { name: "Visualize Network" }).click();
    const note = page.getByRole("dialog", { name: "Shared Evidence Network" });
    await note.getByText("The network view is not available in this version of Zarvo yet.").waitFor();
    await note.getByRole("button", { name: "OK" }).click();
    await connections.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "dashboard-connections.png");
  });
});
