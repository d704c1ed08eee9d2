// The map window opened through the test probe on fixture points, with maps
// reaching only the stand-in services: shared by the map tests.
import { answerMapAccessYourself, dismissBetaNotice, eventually } from "./harness.mjs";

/**
 * A function that loads a fresh page of `zarvo` in `browser` and opens the
 * map window on a fixture spec; `open` names the probe's opener ("openMap" or
 * "openCaseMap"), `storage` adds machine-wide local-storage entries first and
 * `caseEntries` opens a case with those case-scoped entries; without `reload`
 * the window opens again on the page as it is.
 */
export function mapOpener({ browser, zarvo, tiles }) {
  return async (spec, { style, viewport = { width: 1280, height: 720 }, open = "openMap", storage = {}, caseEntries, reload = true } = {}) => {
    const { page } = browser();
    await page.setViewportSize(viewport);
    if (reload) {
      await page.goto("about:blank");
      await page.goto(zarvo().pageUrl("?test-probe"));
      await page.waitForFunction(() => window.zarvoTestProbe !== undefined);
      await dismissBetaNotice(page);
    }
    await page.evaluate(
      ({ services, style, spec, open, storage, caseEntries }) => {
        localStorage.setItem("zarvo.map-services.v1", JSON.stringify(services));
        if (style) localStorage.setItem("zarvo.map-style.v1", style);
        else localStorage.removeItem("zarvo.map-style.v1");
        localStorage.removeItem("zarvodesk.map-picture-shape.v1");
        for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
        if (caseEntries) window.zarvoTestProbe.openCase(caseEntries);
        window.zarvoTestMapView = undefined;
        window.zarvoTestProbe.openMap(null);
        window.zarvoTestProbe.openCaseMap(null);
        window.zarvoTestProbe[open](spec);
      },
      { services: tiles().services, style, spec, open, storage, caseEntries },
    );
    await page.locator(".map-area .leaflet-container").waitFor();
    return page;
  };
}

export const mapView = (page) => page.evaluate(() => window.zarvoTestMapView);

export async function settledView(page, zoom) {
  return eventually(async () => {
    const v = await mapView(page);
    return v && v.zoom === zoom ? v : null;
  }, `the map at zoom ${zoom}`);
}

export async function allowMapsForTheSession(page) {
  await answerMapAccessYourself(page);
  await page.getByRole("button", { name: "Allow maps…" }).first().click();
  const prompt = page.getByRole("dialog", { name: "Allow maps?" });
  await prompt.getByRole("button", { name: "Allow for This Session" }).click();
  await prompt.waitFor({ state: "detached" });
  await page.locator(".map-access-note").waitFor({ state: "detached" });
}
