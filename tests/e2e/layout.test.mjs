// The layout check over the main screens and windows at 1280 x 800, in
// Chromium against `zarvo --serve` with the Meta test return parsed by the
// real back end: the dashboard, a profile, its reader and media gallery, the
// content search, the location map, every export form and the Apple download
// window. Each is kept as a screenshot; every fault of every screen is
// reported together.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { chooseFromMenu, keepScreenshot, openFromSection, openParsedProfile, programAndBrowser, showReaderFilters } from "./harness.mjs";
import { checkLayout } from "./layoutCheck.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-layout-"));
const [metaZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, "unused"], { encoding: "utf8" })
  .trim()
  .split("\n");
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE = "alice.example · Alice Example";
const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });

describe("the layout of the main screens", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [metaZip] } }, (started) => ({ zarvo, browser } = started));

  test("no control outside the window or under another, no column narrower than its header's first word", async () => {
    const { page } = browser;
    const faults = [];
    const check = async (name, file, options = {}) => {
      await page.waitForTimeout(300);
      await keepScreenshot(page, `layout-${file}.png`);
      await checkLayout(page, { name, ...options }).catch((error) => faults.push(error.message));
    };

    await openParsedProfile(page, zarvo, ALICE, { width: 1280, height: 800 });
    // The strip of the parse that brought the return in stands over every screen until dismissed.
    await page.getByRole("region", { name: "Parse outcome" }).getByRole("button", { name: "Dismiss" }).click();
    await page.locator(".profile-hero").waitFor();
    await check("the profile page", "profile");
    await page.locator('[data-section-key="locations"]').scrollIntoViewIfNeeded();
    await check("the profile page at its sections", "profile-sections");

    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await page.locator(".message-reader [data-chat-row]").first().waitFor();
    await check("the reader", "reader");
    // A message selected and one bookmarked, for the export forms that take them.
    const rows = page.locator(".message-reader [data-chat-row]");
    await rows.nth(0).getByRole("checkbox", { name: "Select message" }).check();
    await chooseFromMenu(rows.nth(1).getByRole("button", { name: "Bookmark" }), rows.nth(1).getByRole("menuitem", { name: "Important" }));
    // The reader's selection is offered while the reader is open.
    await page.locator(".top-bar").getByRole("button", { name: "Export", exact: true }).click();
    await page.getByRole("dialog", { name: "Export" }).getByRole("button", { name: /^Export Selected/ }).click();
    await page.getByRole("dialog", { name: "Export Selected" }).waitFor();
    await check("the Export Selected form", "export-selected");
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await showReaderFilters(page, true);
    await check("the reader with its filters", "reader-filters");
    await page.getByRole("button", { name: /^Close / }).first().click();

    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
    await page.getByRole("region", { name: "Media" }).locator(".media-card").first().waitFor();
    await check("the media gallery", "gallery");
    await page.getByRole("button", { name: "Close Media" }).click();

    const location = page.locator('[data-section-key="locations"]');
    await location.getByRole("button", { name: "Map It" }).first().click();
    const map = page.getByRole("dialog", { name: "Location Map" });
    await map.waitFor();
    await check("the location map", "location-map", { ignore: [".maplibregl-canvas-container"] });
    await map.getByRole("button", { name: "Close" }).first().click();
    await map.waitFor({ state: "detached" });

    const field = sidebar(page).getByRole("searchbox", { name: "Search" });
    await field.fill("hello");
    await field.press("Enter");
    const results = page.getByRole("region", { name: "Content Search" });
    await results.waitFor();
    await results.locator(".hit-row, li").first().waitFor({ timeout: 60_000 });
    await check("the content search", "search");

    await page.getByRole("button", { name: "Return to Dashboard" }).click();
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    await dashboard.waitFor();
    await check("the dashboard", "dashboard");

    await page.getByRole("button", { name: "Export", exact: true }).first().click();
    const exportWindow = page.getByRole("dialog", { name: "Export" });
    await exportWindow.waitFor();
    await check("the export window", "export");
    const forms = [];
    for (const form of ["Export Bookmarked Evidence", "Export Profiles", "Export IPs", "Export Media Hash Values"]) {
      const opener = exportWindow.getByRole("button", { name: new RegExp(`^${form}`) });
      if ((await opener.count()) === 0 || (await opener.isDisabled())) continue;
      forms.push(form);
      await opener.click();
      await page.getByRole("dialog", { name: form }).waitFor();
      await check(`the ${form} form`, `export-${form.toLowerCase().replace(/\s+/g, "-")}`);
      await page.getByRole("button", { name: "Back" }).click();
    }
    assert.ok(forms.length >= 3, `the export forms checked: ${forms}`);
    await page.getByRole("button", { name: "Cancel" }).click();

    await dashboard.getByRole("region", { name: "Tools" }).locator(".tool-card", { hasText: "Apple Warrant Download" }).getByRole("button", { name: "Open" }).click();
    await page.getByRole("dialog", { name: "Apple Warrant Download" }).waitFor();
    await check("the Apple download window", "apple-download");

    assert.deepEqual(faults, []);
  });
});
