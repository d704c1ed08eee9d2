// What the cellular map's browser tests share: the window's parts, opening it, and the carriers'
// returns a test case is made of, left as the parse checkpoint the program restores at start.
import path from "node:path";
import { dismissBetaNotice, placeCheckpoint } from "./harness.mjs";

export const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
export const notice = (page) => page.getByRole("dialog", { name: "Cellular analysis is in development" });
export const mapWindow = (page) => page.locator(".map-window");
export const records = (page) => mapWindow(page).getByRole("region", { name: "Records" });
// The Sources column's on-and-off buttons of numbers and sources, not their colour buttons.
export const numberToggles = (page) => mapWindow(page).getByRole("region", { name: "Sources" }).locator("li > button[aria-pressed]");

export async function openFolder(page, group) {
  await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open Folder" }).click();
  await sidebar(page).getByRole("region", { name: group }).waitFor({ timeout: 120_000 });
  await page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"), undefined, {
    timeout: 120_000,
  });
}

export async function startMapping(page) {
  await sidebar(page).getByRole("button", { name: "Start Mapping" }).click();
  await mapWindow(page).waitFor();
}

// Opens the map from Start Mapping once the case's carrier returns are listed, the development notice put away
// for good; `stored` are this computer's settings (local storage keys and values) to have before, `search` the page
// address's query (such as "?test-probe").
export async function openCellularMap(page, zarvo, { group = "AT&T", stored = {}, search = "" } = {}) {
  await page.goto(zarvo.pageUrl(search));
  await dismissBetaNotice(page);
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
  }, stored);
  await sidebar(page).getByRole("region", { name: group }).waitFor();
  await startMapping(page);
  await notice(page).getByRole("checkbox", { name: "Don't show this again" }).check();
  await notice(page).getByRole("button", { name: "I Understand" }).click();
}

export const TOWER = { latitude: 41.88, longitude: -87.63 };
export const carrierProfile = (number, events, cells, extra = {}, provider = "att") => ({
  provider,
  profile_id: number,
  key: `${provider}:${number}`,
  display_name: number,
  phone_label: `(${number.slice(1, 4)}) ${number.slice(4, 7)}-${number.slice(7)}`,
  phone_number: number,
  identifiers: [],
  names: [],
  usernames: [],
  emails: [],
  phones: [`+${number}`],
  location_records: [],
  sources: [{ provider: "att", file_name: "usage.csv" }],
  cell_network: provider,
  cell_events: events,
  cell_index: cells,
  ...extra,
});
// A parse of carriers' returns left as the checkpoint the program restores at start.
export const placeCarrierReturns = (dataRoot, profiles) =>
  placeCheckpoint(dataRoot, path.join(dataRoot, "carrier-returns"), JSON.stringify({
    ok: true,
    input: "carrier-returns",
    generated_at: "2024-05-01T00:00:00Z",
    detected_provider: "att",
    warnings: [],
    email_evidence_groups: [],
    profiles,
  }));
export const voice = (id, start, cell) => ({ id, kind: "voice", direction: "outgoing", start, other: "15550109876", cells: [{ cell }] });
