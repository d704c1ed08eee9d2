// The cellular map's analysis tools in Chromium against `zarvo --serve` with
// the real back end: two AT&T numbers of the test's own that called and
// texted each other and a third number, one of them named with markup.
// Contact Frequency lists every number each target was in contact with (its
// own number never), exports CSV and Excel through the real writes read back,
// and draws the lane graphic; Summarize Mapped beside the table opens the
// Communication Summary over the mapped records' period, both ends of the one
// call counted once, a box dragged and the layout reset, and the picture
// saved at 1920 x 1080 through the shell's save and read back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { eventually, keepScreenshot, programAndBrowser, recordShellCalls } from "./harness.mjs";
import { TOWER, carrierProfile, mapWindow, openCellularMap, placeCarrierReturns, records } from "./cellularCase.mjs";

const A = "15550101111";
const B = "15550102222";
const C = "15550109876";
const cell = { cell: "C1", latitude: TOWER.latitude, longitude: TOWER.longitude, azimuth: 90, beamwidth: 120 };
const record = (id, kind, direction, start, other, duration) => ({
  id,
  kind,
  direction,
  start,
  other,
  ...(duration === undefined ? {} : { duration }),
  cells: [{ cell: "C1" }],
});

describe("the cellular map's analytics", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-analytics-"));
  placeCarrierReturns(dataRoot, [
    carrierProfile(
      A,
      [
        // A's call to B, which B's return holds too (63 s there).
        record("a1", "voice", "outgoing", "2024-03-01T10:00:05Z", B, 61),
        record("a2", "sms", "outgoing", "2024-03-01T10:10:00Z", C),
        record("a3", "voice", "incoming", "2024-03-01T10:20:00Z", C, 90),
        // A call to its own voicemail: never a contact.
        record("a4", "voice", "outgoing", "2024-03-01T10:30:00Z", A, 12),
      ],
      [cell],
    ),
    carrierProfile(
      B,
      [
        record("b1", "voice", "incoming", "2024-03-01T10:00:20Z", A, 63),
        record("b2", "sms", "outgoing", "2024-03-01T10:40:00Z", A),
        // A T-Mobile call that ended abnormally with no duration: it may or may not have connected.
        { ...record("b3", "voice", "incoming", "2024-03-01T10:35:00Z", A), features: ["Abnormal call release"] },
      ],
      [cell],
      {},
      "tmobile",
    ),
  ]);
  const csvPath = path.join(dataRoot, "contacts.csv");
  const workbookPath = path.join(dataRoot, "contacts.xlsx");
  const lanePath = path.join(dataRoot, "lanes.png");
  const summaryPath = path.join(dataRoot, "summary.png");
  programAndBrowser({ dataRoot, dialogScript: { dialog_save: [csvPath, workbookPath, lanePath, summaryPath] } }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const analytics = (page) => mapWindow(page).getByRole("region", { name: "Analytics" });
  const pngSize = (file) => {
    const png = readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    return [png.readUInt32BE(16), png.readUInt32BE(20)];
  };
  let saves;

  test("Contact Frequency: each target's contacts, its own number left out, exported and drawn", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    saves = recordShellCalls(page, "dialog_save");
    await openCellularMap(page, zarvo);
    // A name written as markup: the pictures must still draw it as text.
    await mapWindow(page).getByRole("button", { name: "Manage Names" }).click();
    const names = page.getByRole("dialog", { name: "Manage Names" });
    await names.getByLabel("Name of (555) 010-1111").fill("Ann <b> & Co");
    await names.getByRole("button", { name: "Save" }).click();

    await analytics(page).getByRole("button", { name: "Contact Frequency" }).click();
    const dialog = page.getByRole("dialog", { name: "Contact Frequency" });
    const table = dialog.getByRole("table", { name: "Contact Frequency" });
    await table.waitFor();
    const rows = await table.locator("tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(1, 6).map((td) => td.textContent)));
    // Most contacted first, then by the associate's number.
    assert.deepEqual(rows, [
      ["(555) 010-2222 (T-Mobile)", "(555) 010-1111", "Ann <b> & Co", "3", "2"],
      ["Ann <b> & Co (555) 010-1111 (AT&T)", "(555) 010-9876", "", "2", "1"],
      ["Ann <b> & Co (555) 010-1111 (AT&T)", "(555) 010-2222", "", "1", "0"],
    ]);
    await dialog.getByText("3 associates").waitFor();
    await keepScreenshot(page, "cellular-contact-frequency.png");

    await dialog.getByRole("button", { name: "Export CSV" }).click();
    await dialog.getByText(`Saved ${csvPath}`).waitFor();
    const csv = readFileSync(csvPath, "utf8").split("\r\n");
    assert.equal(csv[0], "Target,Associate,Name,Total,Calls In,Calls Out,Talk Time,SMS In,SMS Out,MMS In,MMS Out,First Contact,Last Contact");
    assert.equal(csv.filter(Boolean).length, 4);
    assert.match(csv[1], /^\(555\) 010-2222 \(T-Mobile\),\(555\) 010-1111,Ann <b> & Co,3,2,0,1:03,0,1,0,0,/);

    // Only the ticked row goes to the workbook.
    await dialog.getByRole("checkbox", { name: "Tick (555) 010-9876" }).check();
    await dialog.getByText("3 associates, 1 ticked").waitFor();
    await dialog.getByRole("button", { name: "Export Excel" }).click();
    await dialog.getByText(`Saved ${workbookPath}`).waitFor();
    const read = JSON.parse(
      execFileSync("/usr/bin/python3", [
        "-c",
        [
          "import json, sys, openpyxl",
          "book = openpyxl.load_workbook(sys.argv[1])",
          "sheet = book['Contact Frequency']",
          "print(json.dumps({'sheets': book.sheetnames, 'rows': [[c.value for c in r] for r in sheet.iter_rows()]}))",
        ].join("\n"),
        workbookPath,
      ]).toString(),
    );
    assert.deepEqual(read.sheets, ["Contact Frequency"]);
    assert.deepEqual(read.rows[0], ["Target", "Associate", "Name", "Total", "Calls In", "Calls Out", "Talk Time", "SMS In", "SMS Out", "MMS In", "MMS Out", "First Contact", "Last Contact"]);
    assert.deepEqual(read.rows.slice(1).map((r) => r.slice(0, 11)), [["Ann <b> & Co (555) 010-1111 (AT&T)", "(555) 010-9876", null, 2, 1, 0, "1:30", 0, 1, 0, 0]]);

    await dialog.getByRole("checkbox", { name: "Tick every row shown" }).check();
    await dialog.getByRole("button", { name: "Create Graphic" }).click();
    const lanes = page.getByRole("dialog", { name: "Communication Summary" });
    await lanes.getByRole("img", { name: "The contacts as a graphic" }).waitFor();
    await keepScreenshot(page, "cellular-contact-lanes.png");
    await lanes.getByRole("button", { name: "Save Picture (16:9)" }).click();
    await lanes.getByText(`Saved: ${lanePath}`).waitFor();
    assert.deepEqual(pngSize(lanePath), [1920, 1080]);
    await lanes.getByRole("button", { name: "Close" }).click();
    await dialog.getByRole("button", { name: "Close" }).click();
    assert.deepEqual(saves.map((save) => save.defaultPath), ["Contact Frequency.csv", "Contact Frequency.xlsx", "Communication Summary 16x9.png"]);
  });

  test("Summarize Mapped: the mapped period's calls between the parties, one call in two returns counted once; a box dragged; the picture saved", async () => {
    const { page } = browser;
    const summarize = records(page).getByRole("button", { name: "Summarize Mapped" });
    assert.equal(await summarize.isDisabled(), true, "nothing mapped yet");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await summarize.click();
    const dialog = page.getByRole("dialog", { name: "Communication Summary" });
    await dialog.getByText("Start and End are the period the 6 mapped records span, and every call and message in it is counted, mapped or not.", { exact: false }).waitFor();
    const lines = dialog.getByRole("group", { name: "What passed between the parties" }).locator("p");
    // The abnormal call is not mapped (it is left for the user to tick) but lies in the period, so it counts.
    await eventually(async () => (await lines.count()) === 4, "two flows, the possible call's note and the call found twice");
    assert.deepEqual(await lines.allTextContents(), [
      "(555) 010-1111 (Ann <b> & Co) → (555) 010-2222: 2 calls* (1:03)",
      "(555) 010-2222 → (555) 010-1111 (Ann <b> & Co): 1 SMS",
      "* Includes 1 possible call: incoming, ended abnormally, with no duration (T-Mobile). It may or may not have connected.",
      "1 found in two returns (both ends of the same call or message) counted once.",
    ]);
    // The number both were in contact with, added as a third party.
    await dialog.getByRole("checkbox", { name: "(555) 010-9876 (2)" }).check();
    await eventually(async () => (await lines.count()) === 6, "the third party's flows");
    const picture = dialog.getByRole("img", { name: "The communication between the parties" });
    await keepScreenshot(page, "cellular-communication-summary.png");

    // Ann's box stands at the top of the ellipse: dragged down and left, then put back.
    const box = await picture.boundingBox();
    const scale = box.width / 1920;
    const from = { x: box.x + 960 * scale, y: box.y + 240 * scale };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x - 200 * scale, from.y + 250 * scale, { steps: 5 });
    await page.mouse.up();
    await dialog.getByRole("button", { name: "Reset Layout" }).waitFor();
    await keepScreenshot(page, "cellular-communication-summary-moved.png");

    await dialog.getByRole("button", { name: "Save Picture (16:9)" }).click();
    await dialog.getByText(`Saved: ${summaryPath}`).waitFor();
    assert.deepEqual(pngSize(summaryPath), [1920, 1080]);
    await dialog.getByRole("button", { name: "Reset Layout" }).click();
    await dialog.getByRole("button", { name: "Reset Layout" }).waitFor({ state: "detached" });
    await dialog.getByLabel("Picture shape").selectOption("4:3");
    await dialog.getByRole("button", { name: "Save Picture (4:3)" }).waitFor();
    await keepScreenshot(page, "cellular-communication-summary-4x3.png");
    await dialog.getByRole("button", { name: "Close" }).click();
    assert.equal(saves.at(-1).defaultPath, "Communication Summary 16x9.png");
  });
});
