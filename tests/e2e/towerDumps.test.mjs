// Tower dumps in Chromium against `zarvo --serve` with the real back end: the
// AT&T and T-Mobile sample dumps dropped with a Meta return (the drop played
// into the page's event feed, as the native window would send it), read into
// a new operation behind the reading notice while the return is parsed, shown
// as a sidebar card, saved with the case into its data folder, read again
// after the case reopens, and deleted; then the dashboard's IMEI checker with
// a handset table of the test's own, and without one.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import {
  dismissBetaNotice,
  dropFeed,
  eventually,
  keepScreenshot,
  programAndBrowser,
  programWithTacTable,
  recordCalls,
  startZarvo,
} from "./harness.mjs";
import { checkLayout } from "./layoutCheck.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-tower-dumps-"));
execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/tower_dumps.py"), path.join(work, "dumps")]);
const [metaZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, "unused"], { encoding: "utf8" })
  .trim()
  .split("\n");
const dumps = ["att-dump.csv", "tmobile-dump.xlsx"].map((name) => path.join(work, "dumps", name));
const program = programWithTacTable(path.join(work, "program"), "TAC\tBrand\tModel\n35328510\tAcme\tPhone X 128GB\t5G\n");
after(() => rmSync(work, { recursive: true, force: true }));

const ZONE = "America/New_York";

/** Every table of the window shows all its columns: none is reached only by scrolling sideways. */
async function assertWhole(win) {
  const cut = await win.locator("table").evaluateAll((tables) =>
    tables.flatMap((table) => {
      const box = table.getBoundingClientRect();
      let holder = table.parentElement;
      while (holder && getComputedStyle(holder).overflowX === "visible") holder = holder.parentElement;
      const room = holder ? Math.min(holder.getBoundingClientRect().right, innerWidth) : innerWidth;
      return box.width > 0 && box.right > room + 1 ? [`${table.getAttribute("aria-label")}: ${Math.round(box.right)} > ${Math.round(room)}`] : [];
    }),
  );
  assert.deepEqual(cut, []);
}
const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const section = (page) => sidebar(page).getByRole("region", { name: "Tower Dump & Area Search" });

/** 'MM/DD/YYYY h:mm AM ZONE' of a UTC time in the case zone, as the platform's own formatter gives it. */
function caseTime(utc) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", {
      timeZone: ZONE,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "numeric",
      minute: "2-digit",
      hour12: true,
      timeZoneName: "short",
    })
      .formatToParts(new Date(utc))
      .map((part) => [part.type, part.value]),
  );
  return `${parts.month}/${parts.day}/${parts.year} ${parts.hour}:${parts.minute} ${parts.dayPeriod} ${parts.timeZoneName}`;
}

const callZarvo = (zarvo, ...args) =>
  execFileSync(program, ["call", ...args], { encoding: "utf8", env: { ...process.env, HOME: zarvo.home, ZARVO_TEST_DATA_ROOT: zarvo.dataRoot } });

describe("tower dumps dropped on the window", () => {
  let started;
  programAndBrowser({ program }, (s) => (started = s), { timezoneId: ZONE });

  test("are read into a new operation while the return is parsed, saved with the case, read again after it reopens, and deleted", async () => {
    const { zarvo, browser } = started;
    const { page } = browser;
    const feed = await dropFeed(page);
    try {
      await page.goto(zarvo.pageUrl());
      await dismissBetaNotice(page);
      await sidebar(page).getByLabel("Date filter timezone").selectOption(ZONE);

      const passed = feed.passed();
      feed.drop([...dumps, metaZip]);
      const choice = page.getByRole("dialog", { name: "Tower Dumps Found" });
      await choice.waitFor({ timeout: 120_000 });
      const rows = await choice.getByRole("row").evaluateAll((found) => found.slice(1).map((row) => [...row.children].map((cell) => cell.textContent)));
      assert.deepEqual(rows, [
        ["att-dump.csv", "AT&T", "Tower dump", "csv"],
        ["tmobile-dump.xlsx", "T-Mobile", "Tower dump", "xlsx"],
      ]);
      assert.match(await choice.textContent(), /The other file is added as a return\./);
      await keepScreenshot(page, "tower-dump-choice.png");

      // Each stage the notice shows is kept, however quickly the reading goes.
      await feed.live(passed);
      await page.evaluate(() => {
        window.stages = [];
        new MutationObserver(() => {
          const stage = document.querySelector(".tower-dump-reading [role='status']")?.textContent?.trim();
          if (stage && window.stages.at(-1) !== stage) window.stages.push(stage);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await choice.getByRole("button", { name: "Read into a New Tower Dump" }).click();
      const notice = page.getByRole("alertdialog", { name: "Reading tower dumps into Tower Dump & Area Search" });
      if (await notice.isVisible()) await keepScreenshot(page, "tower-dump-reading.png");
      await sidebar(page).getByRole("region", { name: "META" }).waitFor({ timeout: 120_000 });
      await section(page).locator(".tower-dump-card").waitFor();
      await notice.waitFor({ state: "detached" });
      assert.deepEqual(await page.evaluate(() => window.stages), ["File 1 of 2: att-dump.csv", "File 2 of 2: tmobile-dump.xlsx"]);

      const entry = () => page.evaluate(() => JSON.parse(window.localStorage.getItem("zarvodesk.tower-dump.v1")));
      const { store } = await entry();
      const described = JSON.parse(callZarvo(zarvo, "tower_dump", JSON.stringify({ action: "describe", args: { store } })));
      const times = (key) => described.sections.map((s) => s[key]).sort();
      const card = async () => (await section(page).locator(".tower-dump-card").first().locator("> *").allTextContents());
      const expected = [
        "AT&T, T-Mobile",
        `From ${caseTime(times("from_utc")[0])}`,
        `To ${caseTime(times("to_utc").at(-1))}`,
        // The sites the dumps place their cells at, as the window gives them before anything else places a cell.
        `${described.files.length} files · ${described.totals.records} records · ${new Set(described.locations.map((l) => `${l.latitude},${l.longitude}`)).size} locations`,
      ];
      await eventually(async () => JSON.stringify(await card()) === JSON.stringify(expected), `the card ${JSON.stringify(expected)}`);
      await section(page).scrollIntoViewIfNeeded();
      await keepScreenshot(page, "tower-dump-sidebar-card.png");

      // Saving copies the store into the case's data folder, and the entry names the copy.
      await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Save Case" }).click();
      const naming = page.getByRole("dialog", { name: "Save Case" });
      await naming.getByRole("textbox", { name: "Case Name" }).fill("Dump Case");
      await naming.getByRole("button", { name: "Save" }).click();
      await naming.waitFor({ state: "detached" });
      const dataDir = path.join(zarvo.savedCasesDir, "Dump Case.data");
      const saved = () => JSON.parse(JSON.parse(readFileSync(path.join(zarvo.savedCasesDir, "Dump Case.json"), "utf8")).communicationBookmarks["zarvodesk.tower-dump.v1"]);
      await eventually(() => existsSync(path.join(zarvo.savedCasesDir, "Dump Case.json")) && saved().store.startsWith(dataDir), "the saved entry naming the copy");
      assert.ok(existsSync(saved().store), saved().store);
      await eventually(async () => (await entry()).store === saved().store, "the live entry naming the copy");

      // The page reloads and opens the case again: the card comes back, and the same dumps dropped again were read already.
      feed.arm();
      await page.reload();
      const reopened = page.getByRole("dialog", { name: "Zarvo Reopened Your Case" });
      await reopened.waitFor({ timeout: 120_000 });
      await reopened.getByRole("button", { name: "OK" }).click();
      await dismissBetaNotice(page);
      await section(page).locator(".tower-dump-card").waitFor({ timeout: 120_000 });
      await eventually(async () => JSON.stringify(await card()) === JSON.stringify(expected), "the card after reopening");
      feed.drop(dumps);
      const again = page.getByRole("dialog", { name: "Tower Dumps Found" });
      await again.waitFor({ timeout: 120_000 });
      await again.getByRole("button", { name: /^Add to AT&T, T-Mobile, from / }).click();
      const read = page.getByRole("dialog", { name: "Already Read" });
      await read.waitFor({ timeout: 120_000 });
      assert.match(await read.textContent(), /att-dump\.csv and tmobile-dump\.xlsx were already read into this tower dump, so they were not read again\./);
      await read.getByRole("button", { name: "OK" }).click();

      // The card opens the operation's window with its files.
      await section(page).locator(".tower-dump-card").click();
      const opened = page.getByRole("dialog", { name: "Tower Dump & Area Search" });
      await eventually(async () => (await opened.getByRole("region", { name: "Files" }).getByRole("listitem").allTextContents()).join("|") === "att-dump.csv · AT&T · 5 records|tmobile-dump.xlsx · T-Mobile · 3 records", "the files in the window");
      // The card counts the locations the window shows.
      const sites = opened.getByRole("region", { name: "Locations" }).getByRole("group", { name: /^Site \d+$/ });
      await sites.first().waitFor();
      assert.equal((await card())[3], expected[3]);
      assert.match(expected[3], new RegExp(` ${await sites.count()} locations?$`));
      await opened.getByRole("button", { name: "Close" }).first().click();
      await opened.waitFor({ state: "detached" });

      await section(page).locator(".tower-dump-card").click({ button: "right" });
      await page.getByRole("menuitem", { name: "Delete Tower Dump…" }).click();
      const question = page.getByRole("alertdialog", { name: "Delete Tower Dump?" });
      assert.equal(
        (await question.textContent()).includes(
          `Delete this tower dump (AT&T, T-Mobile, from ${expected[1].slice(5)} to ${expected[2].slice(3)}) from the case? Its locations, candidates and placemarkers go with it. Profiles already saved in Cellular Analysis from it stay, and the carriers' files are not touched.`,
        ),
        true,
        await question.textContent(),
      );
      await question.getByRole("button", { name: "Delete Tower Dump" }).click();
      await section(page).waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => window.localStorage.getItem("zarvodesk.tower-dump.v1")), null);
    } finally {
      await feed.stop();
    }
  });

  test("the IMEI checker names the handset of a TAC, tests the check digit, and says what the command says", async () => {
    const { page } = started.browser;
    const checker = page.locator(".imei-checker");
    const check = async (typed) => {
      await checker.getByRole("textbox", { name: "IMEI" }).fill(typed);
      await checker.getByRole("button", { name: "Check" }).click();
      await eventually(async () => !(await checker.getByRole("status").textContent()).includes("Looking up"), "the answer");
      return checker.getByRole("status").textContent();
    };
    // Programs of their own: the table is read once per program, and this one's case would reopen.
    for (const [withTable, answers] of [
      [
        true,
        [
          ["353285101234565", "The check digit is right.AcmePhone X 128GB\t5G"],
          ["353285101234567", "The check digit fails: for these first 14 digits it would be 5. The IMEI was mistyped or misread, or is not a real one.AcmePhone X 128GB\t5G"],
          ["1234567", "A TAC is the first eight digits of an IMEI."],
        ],
      ],
      [
        false,
        [
          [
            "353285101234565",
            "The check digit is right.No TAC table is installed with Zarvo, so the handset cannot be named. Put one at resources/tac/tac.tsv beside the program and start Zarvo again.",
          ],
        ],
      ],
    ]) {
      const zarvo = await startZarvo(withTable ? { program } : {});
      try {
        await page.goto(zarvo.pageUrl());
        await dismissBetaNotice(page);
        for (const [typed, answer] of answers) {
          assert.equal(await check(typed), answer, typed);
          if (withTable && typed === answers[0][0]) {
            await checker.scrollIntoViewIfNeeded();
            await keepScreenshot(page, "imei-checker.png");
          }
        }
      } finally {
        await zarvo.stop();
      }
    }
  });
});

describe("the Tower Dump & Area Search window", () => {
  const CHICAGO = "America/Chicago";
  const sites = path.join(work, "two-sites");
  execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/tower_dumps.py"), sites, "--two-sites"]);
  const files = ["site-a-att.csv", "site-a-nelos.csv", "site-b-tmobile.xlsx"].map((name) => path.join(sites, name));
  const exported = path.join(work, "exported");
  mkdirSync(exported);
  let started;
  programAndBrowser({ dialogScript: { dialog_open: [files, exported] } }, (s) => (started = s), { timezoneId: CHICAGO });

  test("finds the phone at both sites as the command does, lists its records, exports them, and keeps a window's last second", async () => {
    const { zarvo, browser } = started;
    const { page } = browser;
    // A laptop's screen: the results under the map leave it little room.
    await page.setViewportSize({ width: 1440, height: 900 });
    // Site B's T-Mobile cells are placed only by a list of the cell-site database, made by its own command.
    const db = path.join(work, "cell sites");
    const cell = (id, azimuth) => ({ cell: id, latitude: 33.8012, longitude: -84.4103, azimuth, beamwidth: 65 });
    callZarvo(
      zarvo,
      "cell_site_db",
      JSON.stringify({
        action: "add_return_cells",
        args: { folder: db, carrier: "tmobile", label: "Site B list", files: [], months: [{ month: "2024-03", records: 2, cells: [cell("000151000777", 0), cell("000151000778", 120)] }] },
      }),
    );
    const calls = recordCalls(page, "tower_dump");
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.evaluate((folder) => window.localStorage.setItem("zarvo.cell-site-db.v1", JSON.stringify({ folder })), db);
    await sidebar(page).getByLabel("Date filter timezone").selectOption(CHICAGO);

    await page.getByRole("region", { name: "Tools" }).locator(".tool-card", { hasText: "Tower Dump" }).getByRole("button", { name: "Open" }).click();
    const win = page.getByRole("dialog", { name: "Tower Dump & Area Search" });
    await win.waitFor();
    await win.getByRole("button", { name: "Add Files…" }).click();
    const fileList = win.getByRole("region", { name: "Files" }).getByRole("listitem");
    await eventually(async () => (await fileList.count()) === 3, "the three files listed");
    assert.deepEqual(await fileList.allTextContents(), ["site-a-att.csv · AT&T · 3 records", "site-a-nelos.csv · AT&T · 1 record", "site-b-tmobile.xlsx · T-Mobile · 4 records"]);

    // The two sites the dumps give, each with its cells, one from the dump and two from the list.
    const locations = win.getByRole("region", { name: "Locations" });
    await eventually(async () => (await locations.getByRole("group", { name: /^Site \d$/ }).count()) === 2, "the two sites");
    assert.equal(await win.locator("path.tower-dump-place-circle").count(), 2);
    assert.equal(await win.locator("path.tower-dump-cell").count(), 3);
    assert.match(await locations.getByRole("note", { name: "Cells without a position" }).textContent(), /att:021345999/);
    assert.match(await locations.textContent(), /Searched by no place: site-a-nelos\.csv/);
    await keepScreenshot(page, "tower-dump-window-places.png");

    // A location of the user's own, put where the map is right-clicked, and taken away again.
    const area = await win.locator(".map-area").boundingBox();
    await page.mouse.click(area.x + area.width / 2, area.y + area.height / 2, { button: "right" });
    await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Add a Search Location Here" }).click();
    const own = locations.getByRole("group", { name: "Place 3" });
    assert.ok(Number.isFinite(Number(await own.getByLabel("Latitude").inputValue())) && (await own.getByLabel("Latitude").inputValue()) !== "");
    await own.getByRole("button", { name: "Remove Place" }).click();
    await own.waitFor({ state: "detached" });

    const lastSearch = () => calls.filter((c) => c.action === "search").at(-1).args;
    const commandAnswer = (request) => JSON.parse(callZarvo(zarvo, "tower_dump", JSON.stringify({ action: "search", args: request })));
    const shownFigures = () =>
      win.getByRole("table", { name: "Locations searched" }).getByRole("row").evaluateAll((rows) => rows.slice(1).map((row) => [...row.children].slice(1).map((c) => Number(c.textContent))));
    const search = async () => {
      const before = calls.length;
      await win.getByRole("button", { name: "Search", exact: true }).click();
      await eventually(async () => calls.length > before && (await win.getByRole("status", { name: "Matched" }).count()) === 1 && !(await win.getByText("Searching…").count()), "the answer");
      const request = lastSearch();
      const answer = commandAnswer(request);
      assert.deepEqual(await shownFigures(), answer.locations.map((l) => [l.considered, l.hits, l.devices, l.unknown]));
      const devices = await win.getByRole("table", { name: "Devices" }).getByRole("row").evaluateAll((rows) => rows.slice(1).map((row) => row.children[0].textContent));
      assert.deepEqual(devices, answer.devices.map((d) => d.device));
      return { request, answer };
    };

    // Zoomed in on one place, the investigator searches: the view comes back to every place searched, drawn whole
    // inside what the results leave of the map.
    const placesInView = async () => {
      const area = await win.locator(".map-area").boundingBox();
      const circles = await win.locator("path.tower-dump-place-circle").evaluateAll((found) => found.map((c) => c.getBoundingClientRect().toJSON()));
      return circles.length > 0 && circles.every((c) => c.width > 0 && c.left >= area.x && c.top >= area.y && c.right <= area.x + area.width && c.bottom <= area.y + area.height);
    };
    for (let n = 0; n < 3; n++) await win.getByRole("button", { name: "Zoom in" }).click();
    await eventually(async () => (await win.locator(".leaflet-zoom-anim").count()) === 0 && !(await placesInView()), "a place out of view once zoomed in");
    const both = await search();
    await eventually(placesInView, "both places inside the map after the search");
    assert.deepEqual(both.answer.devices.map((d) => d.device), ["15550400001"]);
    assert.equal(await win.getByRole("status", { name: "Matched" }).textContent(), "1 device matched");
    assert.deepEqual(both.request.locations.map((l) => [l.from_utc, l.to_utc, l.sections]), [
      ["2024-03-01T15:00:00Z", "2024-03-01T15:40:00Z", [1]],
      ["2024-03-01T16:00:00Z", "2024-03-01T17:00:01Z", [3]],
    ]);
    await keepScreenshot(page, "tower-dump-window-results.png");
    // At 1280x800 the title stands on its line, the map's controls leave the scale bar in sight, and the tables
    // show every column without scrolling sideways.
    await page.setViewportSize({ width: 1280, height: 800 });
    await eventually(async () => (await win.getByRole("table", { name: "Devices" }).boundingBox())?.width < 1280, "the window at 1280x800");
    await keepScreenshot(page, "tower-dump-window-results-1280.png");
    await checkLayout(page, { name: "the tower-dump window after a search" });
    await assertWhole(win);

    // Facing only: the record on the unplaced cell counts no more at site A.
    await win.getByRole("checkbox", { name: "Facing only" }).check();
    const facing = await search();
    assert.equal(facing.request.facing_only, true);
    assert.deepEqual([both.answer.locations[0].hits, facing.answer.locations[0].hits, facing.answer.locations[0].unknown], [3, 2, 1]);

    // Site A searches the location report too; switching its precision off takes the estimate away.
    await locations.getByRole("group", { name: "Site 1" }).getByRole("checkbox", { name: /site-a-nelos\.csv/ }).check();
    const estimated = await search();
    assert.equal(estimated.answer.locations[0].hits, 3);
    await win.getByRole("group", { name: "AT&T precision" }).getByRole("checkbox", { name: "150 m (1)" }).uncheck();
    const switched = await search();
    assert.deepEqual(switched.request.precision_off, { att: ["150 m"] });
    assert.equal(switched.answer.locations[0].hits, 2);

    // The phone's records at the places, then every record it has.
    await win.getByRole("table", { name: "Devices" }).getByRole("button", { name: "Records" }).click();
    const records = win.getByRole("region", { name: "Device records" });
    const rows = () => records.getByRole("table", { name: "Records" }).getByRole("row").evaluateAll((found) => found.slice(1).map((row) => [...row.children].map((c) => c.textContent)));
    await eventually(async () => (await rows()).length === 2, "the records at the places");
    assert.deepEqual((await rows()).map((r) => [r[1], r[2]]), [["Site 1", "facing"], ["Site 2", "facing"]]);
    await keepScreenshot(page, "tower-dump-window-device.png");
    await checkLayout(page, { name: "the tower-dump window's device records" });
    await assertWhole(win);
    await records.getByRole("button", { name: "All Records" }).click();
    await eventually(async () => (await rows()).length === 3, "all its records");
    assert.deepEqual((await rows()).map((r) => r[2]), ["all", "all", "all"]);

    await records.getByRole("button", { name: "Export…" }).click();
    const written = records.getByRole("list", { name: "Files written" });
    await written.waitFor();
    const names = readdirSync(exported).sort();
    assert.ok(names.length >= 2, names.join(", "));
    for (const name of names) assert.match(await written.textContent(), new RegExp(name.replace(/[.+]/g, "\\$&")));
    await records.getByRole("button", { name: "Back to Results" }).click();

    // 10:00 to 11:00 in Chicago at site B: its record of 11:00:00 is in, the one a second later is not.
    const siteB = locations.getByRole("group", { name: "Site 2" });
    await siteB.getByLabel("From", { exact: true }).fill("2024-03-01T10:00:00");
    await siteB.getByLabel("To", { exact: true }).fill("2024-03-01T11:00:00");
    await win.getByRole("spinbutton", { name: "Seen at least at this many locations" }).fill("1");
    const edges = await search();
    assert.deepEqual([edges.request.locations[1].from_utc, edges.request.locations[1].to_utc], ["2024-03-01T16:00:00Z", "2024-03-01T17:00:00Z"]);
    const found = edges.answer.devices.map((d) => d.device);
    assert.ok(found.includes("15550400004"), found.join(", "));
    assert.ok(!found.includes("15550400005"), found.join(", "));

    // Saved into cellular analysis, the phone is a TD / AS RESULTS profile of its two locations, reviewed on the cellular map.
    await win.getByRole("table", { name: "Devices" }).getByRole("row", { name: /15550400001/ }).getByRole("button", { name: "Records" }).click();
    await records.getByRole("button", { name: "Save to Cellular Analysis" }).click();
    await sidebar(page).getByRole("region", { name: "TD / AS RESULTS" }).waitFor();
    await records.getByRole("button", { name: "Review on the Cellular Map" }).click();
    const cellularMap = page.getByRole("dialog", { name: "Cellular Map" });
    await cellularMap.waitFor();
    const inDevelopment = page.getByRole("dialog", { name: "Cellular analysis is in development" });
    if (await inDevelopment.isVisible()) await inDevelopment.getByRole("button").first().click();
    await eventually(async () => /5550400001/.test(await cellularMap.getByRole("region", { name: "Sources" }).locator("li > button[aria-pressed]").first().textContent()), "the phone first on the map");
    // Its records arrive mapped: the two with a placed cell draw their sites.
    const ticks = cellularMap.getByRole("checkbox", { name: /^Map record / });
    await eventually(async () => (await ticks.count()) === 3 && (await ticks.evaluateAll((boxes) => boxes.every((box) => box.checked))), "its three records ticked");
    await cellularMap.getByText("2 cell sites from 3 mapped records", { exact: true }).waitFor();
    // Each record is its own dump's carrier's: the T-Mobile dump's record is T-Mobile's, on no other network.
    const table = cellularMap.getByRole("region", { name: "Records" });
    const byCarrier = await table.locator("table").first().evaluate((t) => {
      const heads = [...t.querySelectorAll("thead th")].map((th) => th.textContent.trim());
      const at = (name) => heads.findIndex((h) => h.startsWith(name));
      return [...t.querySelectorAll("tbody tr[data-key]")].map((row) => [row.children[at("Cells")].textContent, row.children[at("Carrier")].textContent, row.children[at("Notes")].textContent]);
    });
    assert.deepEqual(byCarrier.map(([, carrier]) => carrier).sort(), ["AT&T", "AT&T", "T-Mobile"], JSON.stringify(byCarrier));
    assert.ok(byCarrier.every(([, , notes]) => !/network/.test(notes)), JSON.stringify(byCarrier));
    await keepScreenshot(page, "tower-dump-profile-on-cellular-map.png");
    await cellularMap.getByRole("button", { name: "Close" }).first().click();
    await cellularMap.waitFor({ state: "detached" });
    await sidebar(page).getByRole("region", { name: "TD / AS RESULTS" }).getByRole("button", { name: /5550400001/ }).first().click();
    const panel = page.locator("[data-section-key='cellular-records']");
    await panel.getByRole("group", { name: "Tower Dump & Area Search" }).waitFor({ timeout: 60_000 });
    const panelText = await panel.getByRole("group", { name: "Tower Dump & Area Search" }).textContent();
    assert.match(panelText, /Site 1/);
    assert.match(panelText, /Site 2/);
    await panel.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "tower-dump-profile-records.png");

    // The card counts the two sites the window shows, one of them placed only by the database.
    assert.equal(await section(page).locator(".tower-dump-card > *").nth(3).textContent(), "3 files · 8 records · 2 locations");
    // Opened again from its card, the window keeps its settings and last answer; its places go to the map places'
    // own folder, and a file's records come out after a confirm.
    await section(page).locator(".tower-dump-card").click();
    await win.getByRole("table", { name: "Devices" }).waitFor();
    assert.equal(await win.getByRole("spinbutton", { name: "Seen at least at this many locations" }).inputValue(), "1");
    await win.getByRole("button", { name: "Add to Map Places" }).click();
    const mapPlaces = await page.evaluate(() => ({
      places: JSON.parse(localStorage.getItem("zarvodesk.map-places.v1")).map((p) => [p.name, p.folder]),
      folders: JSON.parse(localStorage.getItem("zarvodesk.map-places.v1:folders")).map((f) => f.name),
    }));
    assert.deepEqual(mapPlaces, { places: [["Site 1", "folder-tdas-locations"], ["Site 2", "folder-tdas-locations"]], folders: ["TD/AS Locations"] });
    await win.getByRole("region", { name: "Files" }).getByRole("checkbox", { name: /site-a-nelos\.csv/ }).check();
    await win.getByRole("button", { name: "Remove Chosen" }).click();
    const removing = page.getByRole("alertdialog", { name: "Remove Files?" });
    await removing.getByRole("button", { name: "Remove" }).click();
    await win.getByRole("alert").filter({ hasText: "1 record removed." }).waitFor();
    assert.equal(await fileList.count(), 2);
  });
});

describe("a tower dump whose times name no zone", () => {
  // Two AT&T dumps of one operation: one whose time column names the zone by its name, one that names none.
  const folder = path.join(work, "zones");
  mkdirSync(folder);
  const dump = (name, timeHeader, rows) => {
    const lines = ["AT&T Tower Dump", `Item,Conn. Date,${timeHeader},Originating Number,Terminating Number,CT,First Cell`];
    for (let n = 1; n <= rows; n++) lines.push(`${n},03/01/2024,14:0${n}:00,555010000${n},5550109999,MO,1001`);
    writeFileSync(path.join(folder, name), lines.join("\n") + "\n");
    return path.join(folder, name);
  };
  const files = [dump("eastern-dump.csv", "Conn. Time (Eastern)", 2), dump("no-zone-dump.csv", "Conn. Time", 3)];
  let started;
  programAndBrowser({ dialogScript: { dialog_open: [files] } }, (s) => (started = s), { timezoneId: ZONE });

  test("is named in the window with how many of its records no search finds", async () => {
    const { browser } = started;
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(started.zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Tools" }).locator(".tool-card", { hasText: "Tower Dump" }).getByRole("button", { name: "Open" }).click();
    const win = page.getByRole("dialog", { name: "Tower Dump & Area Search" });
    await win.getByRole("button", { name: "Add Files…" }).click();
    const fileList = win.getByRole("region", { name: "Files" }).getByRole("listitem");
    await eventually(async () => (await fileList.count()) === 2, "the two files listed");
    const note = win.getByRole("region", { name: "Files" }).getByRole("note", { name: "Records without a time" });
    assert.deepEqual(await note.locator("p").allTextContents(), [
      "no-zone-dump.csv: all 3 of its records give a time in no time zone the reader knows, so no search finds them.",
    ]);
    const box = await note.boundingBox();
    assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= 1280 && box.y + box.height <= 800, JSON.stringify(box));
    await keepScreenshot(page, "tower-dump-window-untimed-file.png");
  });
});

describe("a folder of tower dumps added with Open Folder", () => {
  const folder = path.join(work, "dumps");
  let started;
  programAndBrowser({ dialogScript: { dialog_open: [folder] } }, (s) => (started = s), { timezoneId: ZONE });

  test("is sorted as a dropped folder is: the choice names its dumps, and they are read into a tower dump, not parsed as returns", async () => {
    const { zarvo, browser } = started;
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open Folder" }).click();
    const choice = page.getByRole("dialog", { name: "Tower Dumps Found" });
    await choice.waitFor({ timeout: 120_000 });
    const rows = await choice.getByRole("row").evaluateAll((found) => found.slice(1).map((row) => [row.children[0].textContent, row.children[2].textContent]));
    assert.deepEqual(rows.filter(([, kind]) => kind === "Tower dump").map(([name]) => name).sort(), ["att-dump.csv", "tmobile-dump.xlsx", "verizon-dump.txt"]);
    assert.doesNotMatch(await choice.textContent(), /added as a return/);
    await checkLayout(page, { name: "the tower-dump choice of a folder opened" });
    await keepScreenshot(page, "tower-dump-choice-open-folder.png");

    await choice.getByRole("button", { name: "Read into a New Tower Dump" }).click();
    await section(page).locator(".tower-dump-card").waitFor({ timeout: 120_000 });
    await page.getByRole("alertdialog", { name: "Reading tower dumps into Tower Dump & Area Search" }).waitFor({ state: "detached", timeout: 120_000 });
    // Nothing was parsed as a return: no provider's profiles in the sidebar, and no parse failed.
    assert.equal(await sidebar(page).locator(".profile-button").count(), 0);
    assert.equal(await page.getByRole("dialog", { name: "Unable to Add the Return" }).count(), 0);
  });
});
