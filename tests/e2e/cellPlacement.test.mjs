// Records placed on cells inside the page the program serves, from month lists
// that the real add_return_cells makes out of returns' cells: the list chosen
// for a record's time, a return's own place against lists far from it, a
// record naming only its tower, long ids with a network prefix, the lookups
// of 50,000 cells in requests of 5,000, and one refused request, after which
// only the returns place cells.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { bundleForPage, keepFailureArtefacts, openTestProbe, recordCalls, startBrowser, startZarvo } from "./harness.mjs";

const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cell-placement-"));
const folder = path.join(work, "cell sites");
const MANY = 50_000;

const bundle = () =>
  bundleForPage(
    {
      "CELL_SITE_DB_SETTING, contributeReturnCells, loadPlacementLists, placeLabel, readCellSiteDbSettings, withPlaceLookups":
        "cellular/model/cellPlacement.ts",
    },
    `const page = globalThis as any;
    const person = (key: string, carrier: string, events: any[], places: any[] = [], productionDate = "") => ({
      key, label: key, carrier, network: carrier, color: "#000", number: "", productionDate,
      events: events.map(([id, start, cells]) => ({ id, kind: "voice", direction: "outgoing", start, cells: cells.map((cell: string) => ({ cell })) })),
      places: new Map(places.map((p: any) => [p.cell, p])),
    });
    page.__zarvoCells = {
      setFolder: (folder: string) => localStorage.setItem(CELL_SITE_DB_SETTING, JSON.stringify({ folder })),
      contribute: (contributions: any[]) =>
        contributeReturnCells(contributions.map((c) => ({ raw: { cell_site_contribution: c } })), readCellSiteDbSettings()),
      // Each case: [carrier, cell, record time, the return's own place, its production date]; the lookup's label, or
      // null for a cell nothing places, with the place.
      place: async (cases: any[][]) => {
        const people = cases.map(([carrier, cell, time, own, production], i) =>
          person("p" + i, carrier, [["r" + i, time, [cell]]], own ? [{ cell, ...own }] : [], production));
        const loaded = await loadPlacementLists(people, readCellSiteDbSettings().folder);
        if (loaded.error) return { error: loaded.error };
        return withPlaceLookups(people, loaded.byNetwork).map((p: any, i) => {
          const [, cell, time] = cases[i];
          const place = p.lookup ? p.lookup(cell, time) : p.places.get(cell);
          return place ? { label: placeLabel(place), place } : null;
        });
      },
      // One record for each of many cells of one carrier: how many lists are loaded, or why none.
      loadMany: async (carrier: string, count: number) => {
        const cells = Array.from({ length: count }, (_, i) => "7-" + (i + 1));
        const own = { cell: "7-1", latitude: 10, longitude: 20 };
        const people = [person("many", carrier, cells.map((cell, i) => ["m" + i, "2024-03-05T10:00:00Z", [cell]]), [own])];
        const loaded = await loadPlacementLists(people, readCellSiteDbSettings().folder);
        const [placed] = withPlaceLookups(people, loaded.byNetwork);
        const lookup = placed.lookup ?? ((cell: string) => placed.places.get(cell));
        const first = lookup("7-1", "2024-03-05T10:00:00Z") as any;
        const last = lookup("7-" + count, "2024-03-05T10:00:00Z") as any;
        return {
          error: loaded.error,
          lists: loaded.lists.length,
          networks: [...loaded.byNetwork.keys()],
          first: first && placeLabel(first),
          last: last && placeLabel(last),
        };
      },
    };`,
  );

let zarvo;
let browser;
keepFailureArtefacts(() => ({ zarvo, browser }));
let page;
before(async () => {
  const script = bundle();
  zarvo = await startZarvo();
  browser = await startBrowser();
  page = browser.page;
  await openTestProbe(page, zarvo, script);
  await page.evaluate((f) => globalThis.__zarvoCells.setFolder(f), folder);
});
after(async () => {
  await browser?.stop();
  await zarvo?.stop();
  rmSync(work, { recursive: true, force: true });
});

const at = (cell, latitude, longitude, extra = {}) => ({ cell, latitude, longitude, ...extra });
const month = (name, cells) => ({ month: name, records: cells.length, cells });
const contribute = (contributions) => page.evaluate((c) => globalThis.__zarvoCells.contribute(c), contributions);

describe("placement over month lists of the returns' cells", () => {
  before(async () => {
    // A tower whose 256 cells stand together, three sectors round it.
    const towerCells = Array.from({ length: 256 }, (_, i) => at(String(1106176 + i), 40.5, -75.5, { azimuth: (i % 3) * 120, beamwidth: 65 }));
    const outcome = await contribute([
      {
        carrier: "tmobile",
        label: "Return A",
        files: [],
        months: [
          month("2024-01", [at("100", 40.01, -75)]),
          month("2024-03", [...towerCells, at("12345678901234", 41, -76)]),
          month("2024-04", [at("100", 40.04, -75)]),
          month("2024-05", [at("100", 40.05, -75)]),
        ],
      },
      // Made as months, then dated to the day below: the returns give months only.
      { carrier: "att", label: "Return B", files: [], months: [month("2023-11", [at("200", 33.01, -84)]), month("2023-12", [at("200", 33.2, -84)])] },
      { carrier: "verizon", label: "Return C", files: [], months: [month("2023-02", [at("300", 35.02, -80)]), month("2023-03", [at("300", 35.03, -80)])] },
    ]);
    assert.deepEqual(outcome, { lists: 8, created: 8, newPlaces: 264 });
    // The same returns again add nothing.
    assert.deepEqual(
      await contribute([{ carrier: "verizon", label: "Return C", files: [], months: [month("2023-03", [at("300", 35.03, -80)])] }]),
      { lists: 1, created: 0, newPlaces: 0 },
    );
    const db = path.join(folder, "cell-sites.sqlite");
    execFileSync("sqlite3", [db, `UPDATE lists SET as_of = '2024-03-01', precision = 'day' WHERE carrier = 'att' AND as_of = '2023-11';
      UPDATE lists SET as_of = '2024-03-20', precision = 'day' WHERE carrier = 'att' AND as_of = '2023-12'`]);
  });

  test("the list of each record's time, the return's own place, the tower, long ids", async () => {
    const cases = [
      ["tmobile", "100", "2024-03-15T12:00:00Z", null, ""],
      ["att", "200", "2024-03-10T00:00:00Z", null, ""],
      ["att", "200", "2024-03-25T00:00:00Z", null, ""],
      ["verizon", "300", "2024-03-15T00:00:00Z", { latitude: 36, longitude: -81 }, "2024-04-14"],
      ["verizon", "300", "2024-03-15T00:00:00Z", { latitude: 36, longitude: -81 }, "2024-06-13"],
      ["tmobile", "enb:4321", "2024-03-05T10:00:00Z", null, ""],
      ["tmobile", "31041012345678901234", "2024-03-05T10:00:00Z", null, ""],
      ["tmobile", "31099912345678901234", "2024-03-05T10:00:00Z", null, ""],
    ];
    const placed = await page.evaluate((c) => globalThis.__zarvoCells.place(c), cases);
    assert.deepEqual(
      placed.map((p) => p && [p.label, p.place.latitude, p.place.after]),
      [
        ["January 2024", 40.01, false],
        ["March 1, 2024", 33.01, false],
        ["March 20, 2024", 33.2, false],
        ["Records", 36, false],
        ["March 2023 (far)", 35.03, false],
        ["March 2024 (tower only)", 40.5, false],
        ["March 2024", 41, false],
        null,
      ],
    );
    const tower = placed[5].place;
    assert.deepEqual([tower.beamwidth, tower.azimuth, tower.tower, tower.longitude], [360, undefined, true, -75.5]);
    // A record of 10 March with only the list of 20 March uses it, dated after.
    execFileSync("sqlite3", [path.join(folder, "cell-sites.sqlite"), "UPDATE lists SET as_of = '2024-02-01' WHERE carrier = 'att' AND as_of = '2024-03-01'"]);
    const [, later] = await page.evaluate((c) => globalThis.__zarvoCells.place(c), [cases[0], ["att", "200", "2024-03-10T00:00:00Z", null, ""]]);
    assert.deepEqual([later.label, later.place.after], ["March 20, 2024", true]);
  });
});

describe("many cells", () => {
  before(async () => {
    const cells = Array.from({ length: MANY }, (_, i) => at(`7-${i + 1}`, 30 + i / 1e6, -90));
    assert.deepEqual(await contribute([{ carrier: "dish", label: "Return D", files: [], months: [month("2024-03", cells)] }]), {
      lists: 1,
      created: 1,
      newPlaces: MANY,
    });
  });

  test("50,000 cells are looked up in 10 requests", async () => {
    const calls = recordCalls(page, "cell_site_db");
    const loaded = await page.evaluate((n) => globalThis.__zarvoCells.loadMany("dish", n), MANY);
    assert.deepEqual(loaded, { error: undefined, lists: 9, networks: ["dish"], first: "March 2024", last: "March 2024" });
    const lookups = calls.filter((call) => call.action === "lookup");
    assert.deepEqual(lookups.map((call) => [call.args.carrier, call.args.cells.length]), Array(10).fill(["dish", 5000]));
  });

  test("one refused request: the database's message, no lists, the returns alone place the cells", async () => {
    // The second lookup reaches the program without its folder, which it refuses.
    let lookups = 0;
    await page.route("**/ipc/cell_site_db", (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.action !== "lookup" || ++lookups !== 2) return route.continue();
      return route.continue({ postData: JSON.stringify({ ...body, args: { ...body.args, folder: " " } }) });
    });
    try {
      const loaded = await page.evaluate((n) => globalThis.__zarvoCells.loadMany("dish", n), MANY);
      assert.deepEqual(loaded, {
        error: "The cell site database could not be read: No cell site database folder is set. Choose one in Settings, under Storage.",
        lists: 0,
        networks: [],
        first: "Records",
        last: undefined,
      });
      assert.equal(lookups, 2);
    } finally {
      await page.unroute("**/ipc/cell_site_db");
    }
  });
});
