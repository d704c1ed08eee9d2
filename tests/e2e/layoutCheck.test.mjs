// The layout check itself, on a small page of its own in the same Chromium
// at 1280 x 800: each kind of fault is named, and what is only scrolled away,
// a label over its box, the page under a dialog and what a test leaves out
// are not.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startBrowser } from "./harness.mjs";
import { checkLayout } from "./layoutCheck.mjs";

const PAGE = `<!doctype html><html><body style="margin:0;font:14px sans-serif">
  <button id="fine">Fine</button>
  <label><input type="checkbox"> Ticked by its label</label>
  <button style="position:fixed;left:1250px;top:10px;width:80px">Past the edge</button>
  <button style="position:fixed;left:10px;top:100px">Covered</button>
  <div style="position:fixed;left:0;top:90px;width:200px;height:40px;background:#333" class="slider-panel"></div>
  <div style="overflow:hidden;height:30px;width:300px"><div style="height:40px"></div><button>Cut off</button></div>
  <div style="overflow:auto;height:60px;width:300px"><div style="height:200px"></div><button>Scrolled to</button></div>
  <table style="table-layout:fixed;width:300px"><thead><tr><th style="width:20px">Longitude</th><th>Name</th></tr></thead></table>
  <div class="map"><button style="position:fixed;left:1250px;top:300px;width:80px">Left out</button></div>
</body></html>`;

describe("the layout check", () => {
  let browser;
  before(async () => {
    browser = await startBrowser();
    await browser.page.setViewportSize({ width: 1280, height: 800 });
  });
  after(() => browser?.stop());

  const faultsOf = (options) =>
    checkLayout(browser.page, { name: "the test page", ...options }).then(
      () => [],
      (error) => error.message.split("\n"),
    );

  test("names every fault once, in one error, and nothing that is fine", async () => {
    await browser.page.setContent(PAGE);
    const lines = await faultsOf({ ignore: [".map"] });
    assert.equal(lines[0], "The layout of the test page has 4 fault(s):");
    const faults = lines.slice(1).join("\n");
    assert.match(faults, /button "Past the edge" .* is outside the 1280x800 window/);
    assert.match(faults, /button "Covered" .* lies under div "\.slider-panel"/);
    assert.match(faults, /button "Cut off" .* is cut off by div/);
    assert.match(faults, /column "Longitude" .* narrower than its first word "Longitude"/);
    for (const fine of ["Fine", "Ticked by its label", "Scrolled to", "Name", "Left out"]) assert.doesNotMatch(faults, new RegExp(`"${fine}"`));
  });

  test("what is left out is neither checked nor a fault over another control; under a dialog only the dialog counts", async () => {
    await browser.page.setContent(PAGE);
    assert.equal((await faultsOf({ ignore: [".map", ".slider-panel", "button", "table"] })).length, 0);
    await browser.page.evaluate(() => {
      const dialog = document.createElement("div");
      dialog.setAttribute("aria-modal", "true");
      dialog.style.cssText = "position:fixed;left:400px;top:300px;padding:20px;background:#222";
      dialog.innerHTML = '<button>OK</button><button style="position:relative;left:900px">Off the dialog</button>';
      document.body.append(dialog);
    });
    const lines = await faultsOf();
    assert.equal(lines.length, 2, lines.join("\n"));
    assert.match(lines[1], /button "Off the dialog" .* outside the 1280x800 window/);
  });
});
