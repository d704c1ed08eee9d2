// Escape on the dialogs the screens open, in Chromium against `zarvo --serve`:
// over the message reader, the profile page, the gallery and the location map
// of the Meta test return parsed by the real back end, at start, over the
// cellular map window of a carriers' parse checkpoint, over the dashboard's
// network of shared evidence, on tower dumps dropped on the window, on the
// update notice, on a saved case being opened and one whose return moved, and
// over the cell site database window. A dialog is the top-most thing while it is open,
// so Escape closes it (as its Cancel or Close would) or, for a task that runs
// or a question that must be answered, leaves it as it is; what lies beneath
// (the reader, the page, the window, the dialog it was opened over) stays open
// either way.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { carrierProfile, mapWindow, notice as developmentNotice, placeCarrierReturns, records, startMapping, TOWER } from "./cellularCase.mjs";
import {
  answerMapAccessYourself,
  chooseFromMenu,
  dismissBetaNotice,
  dropFeed,
  eventually,
  keepScreenshot,
  mapAccessPrompt,
  metaParseResult,
  openFromSection,
  openParsedProfile,
  openReturnFromDashboard,
  placeCheckpoint,
  programAndBrowser,
  request,
  startBrowser,
  startFakeService,
  startZarvo,
} from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-escape-"));
// The returns with a profile photo that decodes, so the page shows it and it can be expanded.
const [metaZip, lockedZip] = execFileSync(
  "/usr/bin/python3",
  [
    "-c",
    `import io, runpy, sys, meta_return
from PIL import Image
picture = io.BytesIO()
Image.new("RGB", (24, 24), (200, 40, 40)).save(picture, "JPEG")
meta_return.JPEG = picture.getvalue()
sys.argv = ["sidebar_returns.py", *sys.argv[1:]]
runpy.run_path("sidebar_returns.py", run_name="__main__")`,
    work,
    "unused",
  ],
  { cwd: path.join(here, "../fixtures"), encoding: "utf8" },
)
  .trim()
  .split("\n");
after(() => rmSync(work, { recursive: true, force: true }));

const GIB = 1024 ** 3;
const ALICE = "alice.example · Alice Example";
const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const reader = (page) => page.locator(".message-reader");
const profilePage = (page) => page.locator(".profile-page");
const settings = (page) => page.getByRole("dialog", { name: "Settings" });
const json = (route, value) => route.fulfill({ status: 200, headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) });
/** Two frames: whatever a key press changes has been drawn. */
const settled = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const closeReader = async (page) => {
  if (await reader(page).isVisible()) await page.getByRole("button", { name: "Close Messages" }).click();
  await reader(page).waitFor({ state: "detached" });
};
const fromProfileMenu = (page, item) =>
  chooseFromMenu(sidebar(page).locator(".profile-button", { hasText: ALICE }), page.getByRole("menuitem", { name: item }), { button: "right" });
const fromSettings = async (page, category, button) => {
  await sidebar(page).getByRole("button", { name: "Settings" }).click();
  await settings(page).getByRole("button", { name: category }).click();
  await button(settings(page)).click();
};

/**
 * Presses Escape on the dialog `open` shows and checks the outcome its kind
 * gives: "closes", or "stays" (then `leave` closes it the way it offers).
 * Everything in `beneath` is still shown afterwards.
 */
async function escapeOn(page, { open, outcome, leave, beneath }) {
  const dialog = await open(page);
  await dialog.waitFor();
  for (const under of beneath) assert.equal(await under.isVisible(), true, "shown before Escape");
  await page.keyboard.press("Escape");
  await settled(page);
  if (outcome === "closes") await dialog.waitFor({ state: "detached" });
  else {
    assert.equal(await dialog.isVisible(), true, "the dialog stays open on Escape");
    await leave(dialog);
    await dialog.waitFor({ state: "detached" });
  }
  for (const under of beneath) assert.equal(await under.isVisible(), true, "still shown after Escape");
}

// How each dialog over the message reader is opened (given the page and the program), and what Escape does to it.
// `over` names the dialogs it is opened over, top first, which stay with the reader.
const OVER_THE_READER = [
  {
    name: "Reparse, from the profile's menu",
    open: async (page) => {
      await fromProfileMenu(page, "Reparse…");
      return page.getByRole("dialog", { name: /^Reparse / });
    },
    outcome: "closes",
  },
  {
    name: "the notice that there is not room to parse again",
    open: async (page) => {
      // Two bytes short of the room needed.
      await page.route(/\/ipc\/parse_space$/, (route) => json(route, { free: 2 * GIB - 2, needed: GIB }));
      await fromProfileMenu(page, "Reparse…");
      await page.getByRole("dialog", { name: /^Reparse / }).getByRole("button", { name: /^Reparse/ }).click();
      const notice = page.getByRole("dialog", { name: "Not enough room to parse again" });
      await notice.getByText(/That needs about 2\.0 GB free on the drive Zarvo keeps its data on, and 1\.9 GB is free\./).waitFor();
      await page.unroute(/\/ipc\/parse_space$/);
      await keepScreenshot(page, "room-notice-over-reader.png");
      return notice;
    },
    outcome: "closes",
  },
  { name: "Add Name, from the profile's menu", open: async (page) => (await fromProfileMenu(page, "Add Name…"), page.getByRole("dialog", { name: /^Name / })), outcome: "closes" },
  { name: "the question before Remove Profile", open: async (page) => (await fromProfileMenu(page, "Remove Profile"), page.getByRole("alertdialog")), outcome: "closes" },
  {
    name: "Edit Case Details",
    open: async (page) => (await sidebar(page).getByRole("button", { name: "Edit Case Details" }).click(), page.getByRole("dialog", { name: "Edit Case Details" })),
    outcome: "closes",
  },
  { name: "Help", open: async (page) => (await sidebar(page).getByRole("button", { name: "Help" }).click(), page.getByRole("dialog", { name: "Help" })), outcome: "closes" },
  { name: "About", open: async (page) => (await sidebar(page).getByRole("button", { name: "About" }).click(), page.locator(".about-box")), outcome: "closes" },
  { name: "Settings", open: async (page) => (await sidebar(page).getByRole("button", { name: "Settings" }).click(), settings(page)), outcome: "closes" },
  {
    name: "Reclaim Disk Space, over Settings",
    open: async (page) => {
      await fromSettings(page, /^Storage/, (s) => s.getByRole("region", { name: "Disk Space" }).getByRole("button", { name: "Reclaim" }));
      return page.getByRole("dialog", { name: "Reclaim Disk Space" });
    },
    outcome: "closes",
    over: settings,
  },
  {
    name: "the question before a Delete in Reclaim Disk Space, over Reclaim Disk Space and Settings",
    open: async (page) => {
      await fromSettings(page, /^Storage/, (s) => s.getByRole("region", { name: "Disk Space" }).getByRole("button", { name: "Reclaim" }));
      const reclaim = page.getByRole("dialog", { name: "Reclaim Disk Space" });
      await reclaim.getByRole("button", { name: "Delete", exact: true, disabled: false }).first().click();
      return page.getByRole("dialog", { name: "Delete these files?" });
    },
    outcome: "closes",
    over: (page) => [page.getByRole("dialog", { name: "Reclaim Disk Space" }), settings(page)],
  },
  {
    name: "Save Support Log, over Settings",
    open: async (page) => {
      await fromSettings(page, /^Troubleshooting/, (s) => s.getByRole("region", { name: "Support Log" }).getByRole("button", { name: "Save Log" }));
      return page.getByRole("dialog", { name: "Save Support Log" });
    },
    outcome: "closes",
    over: settings,
  },
  {
    name: "Bookmark Shortcut, over Settings",
    open: async (page) => {
      await fromSettings(page, /^Bookmarks/, (s) => s.getByRole("button", { name: /^Shortcut: / }).first());
      return page.getByRole("dialog", { name: "Bookmark Shortcut" });
    },
    outcome: "closes",
    over: settings,
  },
  {
    name: "Files Not Read, from the parse outcome",
    open: async (page) => (await page.getByRole("region", { name: "Parse outcome" }).getByRole("button", { name: /^Review \d+ Unread Files?$/ }).click(), page.getByRole("dialog", { name: "Files Not Read" })),
    outcome: "closes",
  },
  { name: "Save Case", open: async (page) => (await page.getByRole("button", { name: "Save Case" }).click(), page.getByRole("dialog", { name: "Save Case" })), outcome: "closes" },
  { name: "Export", open: async (page) => (await page.getByRole("button", { name: "Export", exact: true }).click(), page.getByRole("dialog", { name: "Export" })), outcome: "closes" },
  {
    name: "a message's context",
    open: async (page) => (await reader(page).locator("[data-chat-row]").first().getByRole("button", { name: "Context" }).click(), page.getByRole("dialog", { name: "Message context" })),
    outcome: "closes",
  },
  {
    name: "the reader's Smart Analysis",
    open: async (page) => (await reader(page).getByRole("button", { name: "Smart Analysis" }).click(), page.getByRole("dialog", { name: /^Smart Analysis/ })),
    outcome: "closes",
  },
  {
    name: "the question on closing the window with unsaved work",
    open: async (page, zarvo) => {
      await request(zarvo, { path: "/shell/window_close", headers: { "Content-Type": "application/json", "X-Zarvo-Token": zarvo.token }, body: "{}" });
      return page.getByRole("alertdialog", { name: "Save this work before closing?" });
    },
    outcome: "closes",
  },
  {
    name: "the sidebar's start date picker",
    open: async (page) => (await sidebar(page).getByRole("button", { name: "Start: not set" }).click(), page.getByRole("dialog", { name: "Start date and time" })),
    outcome: "closes",
  },
];

describe("Escape on a dialog over the message reader", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [metaZip] } }, (started) => ({ zarvo, browser } = started));

  before(async () => {
    await openParsedProfile(browser.page, zarvo, ALICE, { width: 1280, height: 800 });
  });

  for (const row of OVER_THE_READER)
    test(row.name, async () => {
      const { page } = browser;
      if (!(await reader(page).isVisible())) await openFromSection(profilePage(page).getByRole("button", { name: "Open Messages" }));
      const over = [row.over?.(page) ?? []].flat();
      await escapeOn(page, { ...row, open: (p) => row.open(p, zarvo), beneath: [reader(page), ...over] });
      // The dialog beneath is the top one now, and Escape closes it in turn.
      for (const dialog of over) {
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        assert.equal(await reader(page).isVisible(), true);
      }
    });

  test("a message's context closed before its messages come stays closed when they come", async () => {
    const { page } = browser;
    let reading;
    await page.route(/\/ipc\/read_message_store_context_by_id$/, (route) => (reading = route));
    try {
      await escapeOn(page, {
        open: async () => (await reader(page).locator("[data-chat-row]").first().getByRole("button", { name: "Context" }).click(), page.getByRole("dialog", { name: "Message context" })),
        outcome: "closes",
        beneath: [reader(page)],
      });
      await eventually(() => reading, "the context request");
      const answered = page.waitForResponse(/\/ipc\/read_message_store_context_by_id$/);
      await reading.continue();
      await answered;
      // The answer has come and been drawn: the dialog is not open again.
      await settled(page);
      assert.equal(await page.getByRole("dialog", { name: "Message context" }).count(), 0);
      assert.equal(await reader(page).isVisible(), true);
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
  });

  test("a running export's card stays on Escape; the notice of its end closes", async () => {
    const { page } = browser;
    let hashing;
    await page.route(/\/ipc\/hash_media_store$/, (route) => (hashing = route));
    try {
      await escapeOn(page, {
        open: async () => {
          await page.getByRole("button", { name: "Export", exact: true }).click();
          await page.getByRole("dialog", { name: "Export" }).getByRole("button", { name: /^Media Hash Values/ }).click();
          const form = page.getByRole("dialog", { name: "Export Media Hash Values" });
          await form.getByRole("radio", { name: /^Project VIC/ }).check();
          await form.getByRole("button", { name: "Export Hash Values" }).click();
          return page.getByRole("dialog", { name: "Exporting Media Hash Values" });
        },
        outcome: "stays",
        leave: async (card) => {
          await card.getByRole("button", { name: "Cancel" }).click();
          await eventually(() => hashing, "the hashing request");
          await json(hashing, { total: 1, hashed: 0, already_hashed: 0, not_in_return: 0, unreadable: 0, cancelled: true });
        },
        beneath: [reader(page)],
      });
      await escapeOn(page, { open: async () => page.getByRole("dialog", { name: "Export Failed" }), outcome: "closes", beneath: [reader(page)] });
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
  });

  test("over the profile page: Data Guide, IP Smart Analysis, the expanded photo and a value's source close, the page stays", async () => {
    const { page } = browser;
    await closeReader(page);
    const hero = page.locator(".profile-hero");
    const rows = [
      { open: async () => (await hero.locator("button.hero-photo").click(), page.getByRole("dialog", { name: "Expanded profile photo" })) },
      { open: async () => (await hero.locator("button.source-link").first().click(), page.getByRole("dialog", { name: / Source$/ })) },
      { open: async () => (await page.locator(".profile-hero").getByRole("button", { name: "Data Guide" }).click(), page.getByRole("dialog", { name: /Data Guide$/ })) },
      {
        open: async () => {
          await profilePage(page).getByRole("button", { name: "Smart Analysis" }).first().click();
          return page.getByRole("dialog", { name: "IP Smart Analysis" });
        },
      },
    ];
    for (const row of rows) await escapeOn(page, { ...row, outcome: "closes", beneath: [profilePage(page)] });
  });

  test("over the location map: Edit Header, Allow maps?, Add a place and a line's editor close, the map stays; then the map closes, the profile page stays", async () => {
    const { page } = browser;
    await closeReader(page);
    const map = page.getByRole("dialog", { name: "Location Map" });
    await page.locator('[data-section-key="locations"]').getByRole("button", { name: "Map It" }).first().click();
    await map.waitFor();
    await answerMapAccessYourself(page);
    await escapeOn(page, {
      open: async () => (await map.getByRole("button", { name: "Allow maps…" }).click(), mapAccessPrompt(page)),
      outcome: "closes",
      beneath: [map],
    });
    assert.equal(await map.getByRole("button", { name: "Allow maps…" }).isVisible(), true, "the imagery is still off");
    await escapeOn(page, {
      open: async () => (await map.getByRole("button", { name: "Edit Header" }).click(), page.getByRole("dialog", { name: "Edit Header" })),
      outcome: "closes",
      beneath: [map],
    });
    await escapeOn(page, {
      open: async () => {
        const area = await map.locator(".leaflet-container").boundingBox();
        await page.mouse.click(area.x + area.width / 2, area.y + area.height / 2, { button: "right" });
        await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Add a place" }).click();
        return page.getByRole("dialog", { name: "Add a place" });
      },
      outcome: "closes",
      beneath: [map],
    });
    await escapeOn(page, {
      open: async () => {
        // A line across the map's upper part, away from where the place was asked for, and its editor from the shape's menu.
        const area = await map.locator(".leaflet-container").boundingBox();
        const y = area.y + area.height * 0.2;
        await map.getByRole("button", { name: "Draw", exact: true }).click();
        await page.getByRole("dialog", { name: "Draw" }).getByRole("button", { name: "Line", exact: true }).click();
        await map.locator(".map-draw-layer").waitFor();
        await page.mouse.click(area.x + area.width * 0.25, y);
        await page.mouse.click(area.x + area.width * 0.6, y);
        await map.locator(".map-draw-layer").waitFor({ state: "detached" });
        await page.mouse.click(area.x + area.width * 0.425, y, { button: "right" });
        await page.getByRole("menu", { name: "Shape menu" }).getByRole("menuitem", { name: "Edit Shape…" }).click();
        return page.getByRole("dialog", { name: "Edit line" });
      },
      outcome: "closes",
      beneath: [map],
    });
    // The line is still chosen: the next Escape lets it go, and the map stays.
    await page.keyboard.press("Escape");
    await settled(page);
    assert.equal(await map.isVisible(), true);
    await escapeOn(page, { open: async () => map, outcome: "closes", beneath: [profilePage(page)] });
  });

  test("over the media gallery: Hash media closes, the gallery stays", async () => {
    const { page } = browser;
    const gallery = page.getByRole("region", { name: "Media" });
    await closeReader(page);
    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
    await escapeOn(page, {
      open: async () => {
        await chooseFromMenu(gallery.getByRole("button", { name: "Hashing" }), gallery.getByRole("menuitem", { name: "Hash media…" }));
        return page.getByRole("dialog", { name: "Hash media" });
      },
      outcome: "closes",
      beneath: [gallery],
    });
  });
});

describe("Escape on a dialog at start", () => {
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-escape-start-"));
  let zarvo;
  let browser;
  before(async () => {
    placeCheckpoint(dataRoot, "/cases/google-return", "{ this is not a parse result");
    zarvo = await startZarvo({ dataRoot, dialogScript: { dialog_open: [lockedZip, metaZip, lockedZip] } });
    browser = await startBrowser({ unsavedWorkTip: true });
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(dataRoot, { recursive: true, force: true });
  });

  test("the damaged checkpoint's question stays until it is answered; the beta notice then closes", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    await escapeOn(page, {
      open: async () => page.getByRole("dialog", { name: "Could Not Restore Parsed Return" }),
      outcome: "stays",
      leave: (question) => question.getByRole("button", { name: "Discard" }).click(),
      beneath: [],
    });
    await escapeOn(page, { open: async () => page.getByRole("dialog", { name: "Beta Notice" }), outcome: "closes", beneath: [dashboard] });
  });

  test("the dashboard's tools: Apple Warrant Download and the Cell Site Database close, the dashboard stays", async () => {
    const { page } = browser;
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    const tools = dashboard.getByRole("region", { name: "Tools" });
    await escapeOn(page, {
      open: async () => (await tools.locator(".tool-card", { hasText: "Apple Warrant Download" }).getByRole("button", { name: "Open" }).click(), page.getByRole("dialog", { name: "Apple Warrant Download" })),
      outcome: "closes",
      beneath: [dashboard],
    });
    await escapeOn(page, {
      open: async () => (await tools.getByRole("heading", { name: "Cell Site Database" }).locator("..").getByRole("button").click(), page.getByRole("dialog", { name: "Cell Site Database" })),
      outcome: "closes",
      beneath: [dashboard],
    });
  });

  test("the password question of an encrypted return and the tip after the first parse close, the dashboard stays", async () => {
    const { page } = browser;
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    const openFile = () => dashboard.getByRole("button", { name: "Open File" }).click();
    await escapeOn(page, { open: async () => (await openFile(), page.getByRole("dialog", { name: "Password Required" })), outcome: "closes", beneath: [dashboard] });
    await escapeOn(page, { open: async () => (await openFile(), page.getByRole("dialog", { name: "Tip: save this work as a case" })), outcome: "closes", beneath: [dashboard] });
    await sidebar(page).getByRole("region", { name: "META" }).waitFor();
  });

  test("the note that a filter hides the new profiles closes as Keep Filter does", async () => {
    const { page } = browser;
    const search = sidebar(page).getByRole("searchbox", { name: "Search" });
    await search.fill("nobody at all");
    await escapeOn(page, {
      open: async () => {
        const back = page.getByRole("button", { name: "Return to Dashboard" });
        if (await back.isVisible()) await back.click();
        await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
        const ask = page.getByRole("dialog", { name: "Password Required" });
        await ask.getByLabel("Password").fill("unused");
        await ask.getByRole("button", { name: "Parse" }).click();
        return page.getByRole("dialog", { name: "New Profiles Hidden by Filter" });
      },
      outcome: "closes",
      beneath: [sidebar(page)],
    });
    assert.equal(await search.inputValue(), "nobody at all", "the filter is kept");
  });
});

describe("Escape on the question about an interrupted parse at start", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("it closes as Not Now does, and the parse is put off", async () => {
    const { page } = browser;
    // The program keeps its temporary files in a private folder of the temporary folder.
    const checkpoint = path.join(zarvo.dataRoot, "tmp", `zarvo-${process.getuid()}`, "zarvodesk-parse-0123abcd");
    mkdirSync(checkpoint, { recursive: true });
    writeFileSync(`${checkpoint}.json`, JSON.stringify({ provider: "google", source_path: zarvo.dataRoot, checkpoint_path: checkpoint, created_at: 1_790_000_000 }));
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await escapeOn(page, { open: async () => page.getByRole("dialog", { name: "Resume the Interrupted Parse?" }), outcome: "closes", beneath: [] });
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvodesk.dismissed-resume.v1")), checkpoint);
  });
});

describe("Escape on a dialog over the cellular map window", () => {
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-escape-cellular-"));
  const cell = { cell: "C1", latitude: TOWER.latitude, longitude: TOWER.longitude, azimuth: 90, beamwidth: 120 };
  const event = (id, start, other) => ({ id, kind: "voice", direction: "outgoing", start, other, duration: 60, cells: [{ cell: "C1" }] });
  placeCarrierReturns(dataRoot, [
    carrierProfile(
      "15550101111",
      [
        event("a1", "2024-03-01T10:00:00Z", "15550109876"),
        event("a2", "2024-03-01T11:00:00Z", "15550102222"),
        // A timing advance of 0, which brings its notice when it is mapped.
        { id: "a3", kind: "ta", start: "2024-03-01T12:00:00Z", ta: 0, ta_metres: 0, ta_zero: true, network: "4G", cells: [{ cell: "C1" }] },
      ],
      [cell],
    ),
    // A people-search file whose one associate's address comes placed, so nothing is looked up.
    {
      provider: "batch_search",
      profile_id: "vendor-results",
      key: "batch_search:vendor-results",
      display_name: "Acme People Data",
      identifiers: [],
      names: [],
      usernames: [],
      emails: [],
      phones: [],
      sources: [{ provider: "batch_search", file_name: "vendor-results.csv" }],
      batch_search: {
        vendor_name: "Acme People Data",
        file: "vendor-results.csv",
        associates: [
          { label: "+15550109876", names: ["Avery Stone"], addresses: [{ text: "12 Birch Rd, Springfield, IL 62704", street_level: true, latitude: TOWER.latitude + 0.01, longitude: TOWER.longitude }], emails: [], details: [] },
        ],
      },
    },
  ]);
  let zarvo;
  let browser;
  programAndBrowser({ dataRoot }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const analytics = (page) => mapWindow(page).getByRole("region", { name: "Analytics" });
  const tool = (page, name) => async () => (await analytics(page).getByRole("button", { name }).click(), page.getByRole("dialog", { name }));
  const other = (page, name) => async () => (await mapWindow(page).getByRole("region", { name: "Other" }).getByRole("button", { name }).click(), page.getByRole("dialog", { name }));
  const OVER_THE_MAP = [
    { name: "Manage Names", open: (page) => other(page, "Manage Names") },
    { name: "Cell Site Review", open: (page) => other(page, "Cell Site Review") },
    { name: "Prep for Peer Review", open: (page) => other(page, "Prep for Peer Review") },
    {
      name: "Associate Proximity",
      open: (page) => async () => (await mapWindow(page).getByRole("region", { name: "Associates" }).getByRole("button", { name: "Associate Proximity" }).click(), page.getByRole("dialog", { name: "Associate Proximity" })),
    },
    { name: "Contact Frequency", open: (page) => tool(page, "Contact Frequency") },
    { name: "Communication Summary", open: (page) => tool(page, "Communication Summary") },
    { name: "Tower Frequency", open: (page) => tool(page, "Tower Frequency") },
    { name: "Export Records", open: (page) => async () => (await records(page).getByRole("button", { name: "Export…" }).click(), page.getByRole("dialog", { name: "Export Records" })) },
    {
      name: "the records table's filter",
      open: (page) => async () => (await records(page).getByRole("button", { name: "Filter Other Party" }).click(), page.getByRole("dialog", { name: "Filter Other Party" })),
    },
  ];

  test("the development notice closes as I Understand does; the map window stays", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await escapeOn(page, { open: async () => (await startMapping(page), developmentNotice(page)), outcome: "closes", beneath: [mapWindow(page)] });
  });

  for (const row of OVER_THE_MAP)
    test(`${row.name} closes; the map window stays`, async () => {
      const { page } = browser;
      await escapeOn(page, { open: row.open(page), outcome: "closes", beneath: [mapWindow(page)] });
    });

  test("the timing advance 0 notice, Modify Sector and the Callout Explanation close; the map window stays", async () => {
    const { page } = browser;
    await escapeOn(page, {
      open: async () => (await records(page).getByRole("button", { name: "Map All in Table" }).click(), page.getByRole("dialog", { name: "Timing advance 0 may be unreliable" })),
      outcome: "closes",
      beneath: [mapWindow(page)],
    });
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("zarvodesk.cellular-map.v1") ?? "{}"));
    assert.notEqual((await stored()).ta0Acknowledged, true, "Escape is Remind Me Next Time");

    await escapeOn(page, {
      open: async () => {
        // A point of the sector's shading that nothing lies over, taken again while the map still moves to the records.
        const shading = mapWindow(page).locator(".leaflet-cellular-sectors-pane path[stroke='none']").first();
        const menu = mapWindow(page).getByRole("menu", { name: "Sector C1" });
        await eventually(async () => {
          const at = await shading.evaluate((shape) => {
            const r = shape.getBoundingClientRect();
            for (let y = r.top + 2; y < r.bottom; y += 4)
              for (let x = r.left + 2; x < r.right; x += 4) if (document.elementFromPoint(x, y) === shape) return { x, y };
            return null;
          });
          if (at) await page.mouse.click(at.x, at.y, { button: "right" });
          return menu.isVisible();
        }, "the sector's menu");
        await menu.getByRole("menuitem", { name: "Modify Sector…" }).click();
        return page.getByRole("dialog", { name: "Modify Sector C1" });
      },
      outcome: "closes",
      beneath: [mapWindow(page)],
    });
    assert.equal((await stored()).overrides?.C1, undefined, "the sector is left as it was");

    await escapeOn(page, {
      open: async () => {
        await mapWindow(page).locator(".cellular-site-number").first().click();
        await mapWindow(page).locator(".site-callout .site-callout-title").first().click({ button: "right" });
        await page.getByRole("menu", { name: "Callout menu" }).getByRole("menuitem", { name: "Callout Explanation…" }).click();
        return page.getByRole("dialog", { name: "Callout Explanation" });
      },
      outcome: "closes",
      beneath: [mapWindow(page)],
    });
  });

  test("the lane graphic over Contact Frequency closes alone; then the map window closes and the sidebar stays", async () => {
    const { page } = browser;
    const contacts = page.getByRole("dialog", { name: "Contact Frequency" });
    await (await tool(page, "Contact Frequency")()).waitFor();
    await contacts.getByRole("checkbox", { name: "Tick every row shown" }).check();
    await escapeOn(page, {
      open: async () => (await contacts.getByRole("button", { name: "Create Graphic" }).click(), page.getByRole("dialog", { name: "Communication Summary" })),
      outcome: "closes",
      beneath: [contacts, mapWindow(page)],
    });
    await escapeOn(page, { open: async () => contacts, outcome: "closes", beneath: [mapWindow(page)] });
    await escapeOn(page, { open: async () => mapWindow(page), outcome: "closes", beneath: [sidebar(page)] });
  });
});

describe("Escape on the network of shared evidence over the dashboard", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("a chosen identifier's details go first, then the network closes and the dashboard stays", async () => {
    const { page } = browser;
    // Every profile of the fixture case has the same phone number.
    const result = metaParseResult();
    for (const profile of result.profiles) {
      profile.phones = ["+1 555 010 0199"];
      delete profile.meta_message_store;
    }
    placeCheckpoint(zarvo.dataRoot, "/cases/meta-return", JSON.stringify(result));
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    const network = page.getByRole("dialog", { name: "Shared Evidence Network" });
    await dashboard.getByRole("region", { name: "Shared Evidence Connections" }).getByRole("button", { name: "Visualize Network" }).click();
    await network.waitFor();
    await escapeOn(page, {
      open: async () => (await network.locator(".network-pill").first().click(), network.getByRole("dialog", { name: /^Details of / })),
      outcome: "closes",
      beneath: [network, dashboard],
    });
    await escapeOn(page, { open: async () => network, outcome: "closes", beneath: [dashboard] });
  });
});

describe("Escape on the tower dumps dropped on the dashboard", () => {
  const folder = path.join(work, "dumps");
  execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/tower_dumps.py"), folder]);
  const dumps = ["att-dump.csv", "tmobile-dump.xlsx"].map((name) => path.join(folder, name));
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("Tower Dumps Found closes as Cancel does; the notice of their reading stays until the reading ends", async () => {
    const { page } = browser;
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    const choice = page.getByRole("dialog", { name: "Tower Dumps Found" });
    const feed = await dropFeed(page);
    // The reading is held until the notice has had its Escape.
    let reading;
    await page.route(/\/ipc\/tower_dump$/, (route) => (/"action":"read"/.test(route.request().postData() ?? "") ? (reading = route) : route.continue()));
    try {
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.goto(zarvo.pageUrl());
      await dismissBetaNotice(page, { forGood: true });
      await escapeOn(page, { open: async () => (feed.drop(dumps), choice), outcome: "closes", beneath: [dashboard] });

      // The page listens again after a reload, and the same files are dropped once more.
      feed.arm();
      await page.reload();
      await dashboard.waitFor();
      await escapeOn(page, {
        open: async () => {
          feed.drop(dumps);
          await choice.getByRole("button", { name: "Read into a New Tower Dump" }).click();
          return page.getByRole("alertdialog", { name: "Reading tower dumps into Tower Dump & Area Search" });
        },
        outcome: "stays",
        leave: async () => (await eventually(() => reading, "the reading asked for")).continue(),
        beneath: [dashboard],
      });
      await sidebar(page).getByRole("region", { name: "Tower Dump & Area Search" }).locator(".tower-dump-card").waitFor();
    } finally {
      await feed.stop();
    }
  });
});

describe("Escape on the update notice", () => {
  let releases;
  let zarvo;
  let browser;
  before(async () => {
    // Down at the first start, then offering a newer version.
    const offer = { version: "0.3.0", notes: "## What is new\n- Faster maps", pub_date: "2025-03-04T15:00:00Z", zarvo: { stable_url: "", size: 1024, sha256: "0".repeat(64) } };
    releases = await startFakeService({ "/latest.json": [{ status: 500, body: "down" }, { json: offer }] });
    zarvo = await startZarvo({ env: { ZARVO_UPDATE_MANIFEST_URL: `${releases.baseUrl}/latest.json`, no_proxy: "127.0.0.1", NO_PROXY: "127.0.0.1" } });
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    await releases?.stop();
  });

  test("Update Available closes; the dashboard stays", async () => {
    const { page } = browser;
    const checks = () => releases.requests().filter((r) => r.path === "/latest.json").length;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page, { forGood: true });
    await eventually(() => checks() === 1, "the first check");
    await page.goto("about:blank");
    await page.goto(zarvo.pageUrl());
    await escapeOn(page, { open: async () => page.getByRole("dialog", { name: "Update Available" }), outcome: "closes", beneath: [page.getByRole("region", { name: "Dashboard" })] });
  });
});

describe("Escape on the overlay of a saved case being opened", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("it stays while the case is read; the notice that it could not be opened then closes", async () => {
    const { page } = browser;
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    // A case listed that is not on disk, and its reading held until the overlay has had its Escape.
    const listed = { id: "Harbour", name: "Harbour", createdAt: "2025-01-02T03:04:05Z", updatedAt: "2025-01-02T03:04:05Z", sourcePaths: [], providerCount: 1, profileCount: 2 };
    await page.route(/\/ipc\/list_saved_projects$/, (route) => json(route, [listed]));
    let reading;
    await page.route(/\/ipc\/read_saved_project$/, (route) => (reading = route));
    try {
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.goto(zarvo.pageUrl());
      await dismissBetaNotice(page);
      await escapeOn(page, {
        open: async () => {
          await dashboard.getByRole("region", { name: "Cases" }).getByRole("listitem", { name: "Harbour", exact: true }).getByRole("button", { name: "Open" }).click();
          return page.getByRole("dialog", { name: "Opening Saved Case" });
        },
        outcome: "stays",
        leave: async () => (await eventually(() => reading, "the case's reading")).continue(),
        beneath: [dashboard],
      });
      await escapeOn(page, { open: async () => page.getByRole("dialog", { name: "Unable to Open Saved Case" }), outcome: "closes", beneath: [dashboard] });
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
  });
});

describe("Escape on the question about returns that moved since the case was saved", () => {
  const folder = path.join(work, "moving");
  const returnZip = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/meta_return.py"), folder], { encoding: "utf8" }).trim();
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [returnZip] } }, (started) => ({ zarvo, browser } = started));

  test("Some Returns Have Moved stays until it is answered; the case then opens without them", async () => {
    const { page } = browser;
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    const profiles = () => sidebar(page).locator(".profile-button").count();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await openReturnFromDashboard(page);
    await dashboard.getByRole("button", { name: "Save Case" }).click();
    const naming = page.getByRole("dialog", { name: "Save Case" });
    await naming.getByRole("textbox", { name: "Case Name" }).fill("Moved");
    await naming.getByRole("button", { name: "Save" }).click();
    await naming.waitFor({ state: "detached" });
    renameSync(returnZip, `${returnZip}.elsewhere`);
    await dashboard.getByRole("button", { name: "Clear Files" }).click();
    await eventually(async () => (await profiles()) === 0, "the empty workspace");

    await escapeOn(page, {
      open: async () => {
        await dashboard.getByRole("region", { name: "Cases" }).getByRole("listitem", { name: "Moved", exact: true }).getByRole("button", { name: "Open" }).click();
        return page.getByRole("dialog", { name: "Some Returns Have Moved" });
      },
      outcome: "stays",
      leave: (question) => question.getByRole("button", { name: "Go On Without Them" }).click(),
      beneath: [sidebar(page)],
    });
    await eventually(async () => (await profiles()) > 0, "the case open");
  });
});

describe("Escape over the cell site database window", () => {
  const folder = path.join(work, "Cell Sites");
  const list = path.join(work, "sites.csv");
  writeFileSync(list, "Latitude,Longitude,CellID,ECGI,As Of\n40.1000,-75.1000,5100,310410-00013EC,3/15/2024\n40.1010,-75.1010,5101,310410-00013ED,3/15/2024\n");
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [[list]] } }, (started) => ({ zarvo, browser } = started));

  test("Add Lists from an Archive closes, and the notice of a list being added stays until it is added; the window stays", async () => {
    const { page } = browser;
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    const win = page.getByRole("dialog", { name: "Cell Site Database" });
    // The import is held until its notice has had its Escape.
    let adding;
    await page.route(/\/ipc\/cell_site_db$/, (route) => (/"action":"import"/.test(route.request().postData() ?? "") ? (adding = route) : route.continue()));
    try {
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.goto(zarvo.pageUrl());
      await dismissBetaNotice(page);
      // The database folder as Settings would set it.
      await page.evaluate((f) => {
        localStorage.setItem("zarvo.cell-site-db.v1", JSON.stringify({ folder: f, maintain: true, archive: "" }));
        window.dispatchEvent(new Event("zarvo-cell-site-db-changed"));
      }, folder);
      await dashboard.getByRole("region", { name: "Tools" }).getByRole("heading", { name: "Cell Site Database" }).locator("..").getByRole("button").click();
      await win.getByText("The database holds no lists yet.").waitFor();

      await escapeOn(page, {
        open: async () => (await win.getByRole("button", { name: "Add from an Archive…" }).click(), page.getByRole("dialog", { name: "Add Lists from an Archive" })),
        outcome: "closes",
        beneath: [win, dashboard],
      });
      await escapeOn(page, {
        open: async () => {
          await win.getByRole("button", { name: "Import a Cell Site List" }).click();
          await win.getByRole("form", { name: "What is this list?" }).getByRole("button", { name: "Add", exact: true }).click();
          return page.getByRole("alertdialog", { name: "Adding the list" });
        },
        outcome: "stays",
        leave: async () => (await eventually(() => adding, "the list's import")).continue(),
        beneath: [win, dashboard],
      });
      await win.getByText(/^Added sites: 2 cells/).waitFor();
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
  });
});
