// Starts `zarvo --serve` with its own data folder and a Chromium that stays off
// the network, for the browser tests beside this file.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, cpSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { after, afterEach, before } from "node:test";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
/** How long an action or a wait may take before the test fails as hung. */
const ACTION_TIMEOUT_MS = 120_000;
// playwright-core is a development dependency of the front end.
const require = createRequire(path.join(here, "../../frontend/package.json"));
const { chromium } = require("playwright-core");

const zarvoBin = process.env.ZARVO_BIN;
if (!zarvoBin) throw new Error("ZARVO_BIN must name the program to test (tests/e2e/run.sh sets it)");

const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// The programs and stand-in services this file started that still run.
const running = new Set();
function tracked(child) {
  running.add(child);
  child.on("exit", () => running.delete(child));
  return child;
}
process.on("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});
// The test runner ends a file that runs past its time limit with SIGTERM, and
// waits for it. Playwright's own handler of the signal only closes the
// browsers, so the file would go on with its programs; it ends here instead
// (the programs with it, above, and the browsers by Playwright as it exits).
process.once("SIGTERM", () => {
  process.stderr.write(`${path.basename(process.argv[1] ?? "browser test")}: ended by the test runner; its programs and browsers are stopped\n`);
  process.exit(1);
});

const URL_LINE = /^Zarvo automation: (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]{64})$/;

/**
 * One program in automation mode. `dialogScript` becomes its ZARVO_DIALOG_SCRIPT;
 * `env` adds to its environment (the outside services' stand-ins). A program
 * started again after a crash is given the `dataRoot` of the one before (kept
 * when it stops). `program` runs another copy of the program (one with
 * resources of its own beside it).
 * Resolves once it printed its address.
 */
export async function startZarvo({ dialogScript, env: extra = {}, dataRoot: kept, program = zarvoBin } = {}) {
  const dataRoot = kept ?? mkdtempSync(path.join(tmpdir(), "zarvo-e2e-data-"));
  // Saved cases go to the Documents folder of a home of the test's own.
  const home = path.join(dataRoot, "home");
  mkdirSync(home, { recursive: true });
  // A temporary folder of its own: interrupted parses that other runs left in
  // the system's would otherwise be offered to every page at start.
  const temporary = path.join(dataRoot, "tmp");
  mkdirSync(temporary, { recursive: true });
  const env = { ...process.env, HOME: home, TMPDIR: temporary, ...extra, ZARVO_TEST_DATA_ROOT: dataRoot };
  for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) if (!(name in extra)) delete env[name];
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  if (dialogScript) {
    const file = path.join(dataRoot, "dialog-script.json");
    writeFileSync(file, JSON.stringify(dialogScript));
    env.ZARVO_DIALOG_SCRIPT = file;
  }
  const child = tracked(spawn(program, ["--serve", "--port", "0"], { env, stdio: ["ignore", "pipe", "pipe"] }));
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));

  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no automation address within 20 s\n${stderr}`)), 20_000);
    const lines = readline.createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const match = URL_LINE.exec(line.trim());
      if (!match) return;
      clearTimeout(timer);
      resolve({ origin: match[1].replace(/\/$/, ""), port: Number(match[2]), token: match[3] });
    });
    exited.then(({ code, signal }) => reject(new Error(`zarvo ended (${code ?? signal}) before serving\n${stderr}`)));
  });

  return {
    ...address,
    pid: child.pid,
    dataRoot,
    home,
    /** The saved-cases folder while no other is chosen. */
    savedCasesDir: path.join(home, "Documents", "Zarvo", "saved-projects"),
    exited,
    stderr: () => stderr,
    /** The page's address; `search` goes before the fragment that carries the token. */
    pageUrl: (search = "") => `${address.origin}/${search}#token=${address.token}`,
    log: (name) => {
      try {
        return readFileSync(path.join(dataRoot, "logs", name), "utf8");
      } catch {
        return "";
      }
    },
    /** Ends the program the way a crash would, leaving its data folder. */
    async kill() {
      child.kill("SIGKILL");
      await exited;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
      if (!kept) rmSync(dataRoot, { recursive: true, force: true });
    },
  };
}

/**
 * A headless Chromium with a fresh profile of its own, optionally in another
 * time zone. The unsaved-work tip is ticked away unless `unsavedWorkTip` asks
 * for it: it would stand in front of every test that parses a return.
 */
export async function startBrowser({ timezoneId, unsavedWorkTip = false } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-chromium-"));
  // The headless shell: the same engine without the desktop browser's own
  // processes and pages, a quarter less processor time over the suite.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium-headless-shell",
    headless: true,
    args: CHROMIUM_FLAGS,
    ...(timezoneId ? { timezoneId } : {}),
  });
  // What the program's page refuses under its content policy: a screen that
  // needs something the policy keeps out shows it here, even where the screen
  // itself hides the loss (a blank tile, a missing picture).
  const policyViolations = [];
  await context.exposeBinding("__zarvoPolicyViolation", (_source, seen) => policyViolations.push(seen));
  await context.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      // Only the page's own policy: e-mail frames and exhibits have stricter ones of their own.
      if (!event.originalPolicy.startsWith("default-src 'self'")) return;
      // The page writes no event handler attribute of its own: one refused is
      // an e-mail's, met as the sanitiser reads the mail (a document it parses
      // has the page's policy), which is what the policy is there for.
      if (event.effectiveDirective === "script-src-attr") return;
      const seen = { page: location.href, directive: event.effectiveDirective, blocked: event.blockedURI, sample: event.sample };
      window.__zarvoPolicyViolation?.(seen);
    });
  });
  if (!unsavedWorkTip)
    await context.addInitScript(() => {
      try {
        localStorage.setItem("zarvodesk.unsaved-work-tip-dismissed.v1", "true");
      } catch {
        // A page without storage (about:blank) has no tip either.
      }
    });
  // Playwright's 30 s for an action is not long enough on two cores that the
  // other test stages keep busy, where a page can go that long without a turn.
  // The bound only stops a hang.
  context.setDefaultTimeout(ACTION_TIMEOUT_MS);
  const page = context.pages()[0] ?? (await context.newPage());
  await answerMapAccessNotNow(page);
  return {
    context,
    page,
    /** The refusals of the page's policy so far, which a test that causes them takes away. */
    takePolicyViolations: () => policyViolations.splice(0),
    async stop() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
      if (policyViolations.length)
        throw new Error(`the page's content policy refused: ${JSON.stringify(policyViolations, null, 1)}`);
    },
  };
}

/**
 * A raw request to the program, as a script would send it, with full control
 * over the headers the browser would never let a page set (Host and Origin
 * among them; a header given as undefined is left out).
 */
export function request(zarvo, { method = "POST", path: urlPath, headers = {}, body }) {
  const sent = Object.fromEntries(
    Object.entries({ Host: `127.0.0.1:${zarvo.port}`, Origin: zarvo.origin, ...headers }).filter(([, v]) => v !== undefined),
  );
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port: zarvo.port, method, path: urlPath, headers: sent },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (c) => (text += c));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
        // An event feed that was let in never ends by itself.
        if (res.headers["content-type"]?.startsWith("text/event-stream")) {
          resolve({ status: res.statusCode, headers: res.headers, body: "" });
          req.destroy();
        }
      },
    );
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/**
 * The program's events as a second listener beside the page hears them, each
 * as { event, payload }: what the program said, whether or not the page had
 * a turn to show it before the next one came. `stop` hangs up.
 */
export function programEvents(zarvo) {
  const events = [];
  const parser = { buffer: "" };
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: "127.0.0.1",
        port: zarvo.port,
        method: "POST",
        path: "/events",
        headers: { Host: `127.0.0.1:${zarvo.port}`, Origin: zarvo.origin, "X-Zarvo-Token": zarvo.token },
      },
      (res) => {
        if (res.statusCode !== 200) return reject(new Error(`the event feed answered ${res.statusCode}`));
        res.setEncoding("utf8");
        res.on("data", (chunk) => {
          const blocks = (parser.buffer + chunk).split("\n\n");
          parser.buffer = blocks.pop();
          for (const block of blocks) {
            const data = block.split("\n").filter((line) => line.startsWith("data:")).map((line) => line.slice(5).trim());
            if (data.length) events.push(JSON.parse(data.join("\n")));
          }
        });
        resolve({ events, stop: () => req.destroy() });
      },
    );
    req.on("error", (error) => (error.code === "ECONNRESET" ? undefined : reject(error)));
    req.end();
  });
}

/**
 * Keeps a picture of the page as `name` in the artefacts folder (run.sh names
 * it), for a person to look at; nothing checks it.
 */
// A profile page that shows places asks for map access on its own, once per
// start of the page. Tests that are not about that question answer "Not Now"
// whenever it stands in front of what they do; a test that answers it itself
// says so first with `answerMapAccessYourself`.
export const mapAccessPrompt = (page) => page.getByRole("dialog", { name: "Allow maps?" });
const answeredNotNow = new WeakSet();

async function answerMapAccessNotNow(page) {
  answeredNotNow.add(page);
  await page.addLocatorHandler(mapAccessPrompt(page), (prompt) => prompt.getByRole("button", { name: "Not Now" }).click());
}

export async function answerMapAccessYourself(page) {
  if (!answeredNotNow.delete(page)) return;
  await page.removeLocatorHandler(mapAccessPrompt(page));
}

export async function keepScreenshot(page, name) {
  const folder = process.env.ZARVO_E2E_ARTEFACTS;
  if (!folder) return;
  // A picture shows the screen under test, not the question standing in front of it.
  if (answeredNotNow.has(page) && (await mapAccessPrompt(page).isVisible()))
    await mapAccessPrompt(page).getByRole("button", { name: "Not Now" }).click();
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, name) });
}

/** Allows or blocks "Media / Remote Content Access" in Settings as a person does, answering its question with Allow. */
export async function setRemoteContentAccess(page, allowed) {
  await page.getByRole("complementary", { name: "Case sidebar" }).getByRole("button", { name: "Settings" }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("button", { name: /^Online Access/ }).click();
  const toggle = settings.getByRole("switch", { name: "Media / Remote Content Access" });
  if ((await toggle.getAttribute("aria-checked")) !== String(allowed)) {
    await toggle.click();
    if (allowed) await page.getByRole("alertdialog", { name: "Allow Media / Remote Content Access?" }).getByRole("button", { name: "Allow" }).click();
  }
  await eventually(async () => (await toggle.getAttribute("aria-checked")) === String(allowed), "the remote content setting");
  await settings.getByRole("button", { name: "Close" }).click();
}

/** The arguments of every call of `command` the page makes from now on, in order. */
export const recordCalls = (page, command) => recordRequests(page, `/ipc/${command}`);

/** What the page asks of the shell's `operation` (a save dialog's proposed name, say), as it asks. */
export const recordShellCalls = (page, operation) => recordRequests(page, `/shell/${operation}`);

function recordRequests(page, pathname) {
  const calls = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname === pathname) calls.push(JSON.parse(request.postData() ?? "{}"));
  });
  return calls;
}

/** The page of the program with the test probe loaded, at 1280 x 800, the beta notice dismissed. */
export async function freshProbePage(page, zarvo) {
  await page.setViewportSize({ width: 1280, height: 800 });
  // Through a blank page: the same address again would not load anew.
  await page.goto("about:blank");
  await page.goto(zarvo.pageUrl("?test-probe"));
  await page.waitForFunction(() => window.zarvoTestProbe !== undefined);
  await dismissBetaNotice(page);
}

/** A fresh copy of the Meta parse result of the front end's fixtures. */
export function metaParseResult() {
  return JSON.parse(readFileSync(path.join(here, "../../frontend/src/test-fixtures/parse-results/meta.json"), "utf8"));
}

/** Polls `read` until it returns something truthy. */
export async function eventually(read, what, timeoutMs = ACTION_TIMEOUT_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Presses a profile section's Open button until the section's reader or
 * gallery shows. A press can come to nothing when the page moves under the
 * pointer between press and release: a section above the button that reads
 * its rows from its store as the press scrolls it near grows by a line or a
 * table. The button is pressed again while the page still shows it.
 */
export async function openFromSection(button) {
  const opened = button.page().locator(".profile-page .reader-card");
  await eventually(async () => {
    if ((await opened.count()) > 0) return true;
    await button.click({ timeout: 2_000 }).catch(() => {});
    return opened.first().waitFor({ timeout: 3_000 }).then(
      () => true,
      () => false,
    );
  }, "the section's reader or gallery");
}

/**
 * Opens a menu by pressing `opener` (with the mouse `button`) and presses
 * `item` in it, again until the press lands: a menu closes when the page
 * scrolls or its row is drawn anew, as it may while a page settles or a save
 * moves the store under it.
 */
export async function chooseFromMenu(opener, item, { button = "left", timeoutMs = ACTION_TIMEOUT_MS } = {}) {
  await eventually(
    async () => {
      if (!(await item.isVisible())) await opener.click({ button, timeout: 2_000 }).catch(() => {});
      return item.click({ timeout: 2_000 }).then(
        () => true,
        () => false,
      );
    },
    "the menu's item",
    timeoutMs,
  );
}

/**
 * Closes the beta notice every fresh page shows; with `forGood` it is ticked
 * not to come back for this version.
 */
export async function dismissBetaNotice(page, { forGood = false } = {}) {
  const notice = page.getByRole("dialog", { name: "Beta Notice" });
  if (forGood) await notice.getByRole("checkbox", { name: "Don't show again" }).check();
  await notice.getByRole("button", { name: "OK" }).click();
  await notice.waitFor({ state: "detached" });
}

/** Opens the return the dialog script names from the dashboard, and waits until its parse is done and joined to the case. */
export async function openReturnFromDashboard(page, group = "META") {
  await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
  await page.getByRole("complementary", { name: "Case sidebar" }).getByRole("region", { name: group }).waitFor({ timeout: 120_000 });
  await page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"));
}

/** A fresh page with the dialog script's return parsed and the page of the profile named `profile` shown. */
export async function openParsedProfile(page, zarvo, profile, { width = 1280, height = 900 } = {}) {
  await page.setViewportSize({ width, height });
  await page.goto(zarvo.pageUrl());
  await dismissBetaNotice(page);
  await openReturnFromDashboard(page);
  await page.getByRole("complementary", { name: "Case sidebar" }).locator(".profile-button", { hasText: profile }).click();
}

/** The message reader's filter panel opened (or folded) by its toggle; it starts folded. */
export async function showReaderFilters(page, open) {
  const reader = page.locator(".message-reader");
  const toggle = reader.locator(".reader-filters-toggle");
  if ((await toggle.getAttribute("aria-expanded")) !== String(open)) await toggle.click();
  await reader.getByRole("group", { name: "Filters" }).waitFor({ state: open ? "visible" : "detached" });
}

/**
 * Has a test of the enclosing suite that fails leave the screen as it stood
 * and the program's logs in the artefacts folder, under the test's name.
 * `started` answers the suite's program and browser as they are then.
 */
export function keepFailureArtefacts(started) {
  afterEach(async (t) => {
    const folder = process.env.ZARVO_E2E_ARTEFACTS;
    const { zarvo, browser } = started();
    if (t.passed || !folder || !zarvo) return;
    const name = `failed-${t.name.replace(/\W+/g, "-").slice(0, 80)}`;
    mkdirSync(folder, { recursive: true });
    await browser?.page?.screenshot({ path: path.join(folder, `${name}.png`) }).catch(() => {});
    const logs = path.join(zarvo.dataRoot, "logs");
    if (existsSync(logs)) cpSync(logs, path.join(folder, `${name}-logs`), { recursive: true, force: true });
  });
}

/**
 * Opens the page with its test probe and runs `script` (a bundle of
 * bundleForPage) in it, once the probe is there.
 */
export async function openTestProbe(page, zarvo, script) {
  await page.goto(zarvo.pageUrl("?test-probe"));
  await eventually(() => page.evaluate(() => Boolean(window.zarvoTestProbe)), "the test probe");
  await page.evaluate(script);
}

/**
 * One program and one browser for the tests of the enclosing suite: started
 * before them (the program first, `options` as for startZarvo, then
 * `browserOptions` as for startBrowser), handed to `take`, and stopped after
 * them. A test that restarts either puts the new one in the object it was
 * handed, which is the one stopped.
 */
export function programAndBrowser(options, take, browserOptions) {
  const started = {};
  before(async () => {
    started.zarvo = await startZarvo(options);
    started.browser = await startBrowser(browserOptions);
    take(started);
  });
  keepFailureArtefacts(() => started);
  after(async () => {
    try {
      await started.browser?.stop();
    } finally {
      await started.zarvo?.stop();
    }
  });
}

/**
 * Holds every poll of the page's event feed, so that a test can play the
 * program's events into the page as the native window would send them (the
 * automation mode has no window to drag onto or press keys in). Install it
 * before the page loads; `play` answers the next poll with the events given
 * as [name, payload] pairs, and the page polls again by itself a moment later.
 */
export async function eventFeed(page) {
  const feeds = [];
  let arrived;
  await page.route(/\/events$/, (route) => {
    feeds.push(route);
    arrived?.();
  });
  const nextFeed = async () => {
    while (feeds.length === 0) await new Promise((resolve) => (arrived = resolve));
    return feeds.shift();
  };
  return {
    async play(...events) {
      const body = events.map(([event, payload]) => `data: ${JSON.stringify({ event, payload })}\n\n`).join("");
      await (await nextFeed()).fulfill({ status: 200, headers: { "Content-Type": "text/event-stream" }, body });
    },
    stop: () => page.unrouteAll({ behavior: "ignoreErrors" }),
  };
}

/**
 * The page's event feed, to play file drops into it as the native window
 * would send them: a poll is answered by the test while it has an
 * answer waiting, and reaches the program otherwise, whose events (the
 * reading's progress among them) then come as they are sent. At first the
 * page's first poll waits for the test's drop; `arm` lets a reloaded page's
 * first poll go with nothing (the page waits for that one as it starts) and
 * holds its second until the next drop.
 */
export async function dropFeed(page) {
  const waiting = [];
  let release;
  const hold = () => waiting.push(new Promise((resolve) => (release = resolve)));
  hold();
  let passed = 0;
  await page.route(/\/events$/, async (route) => {
    const answer = waiting.shift();
    if (!answer) {
      passed += 1;
      return route.continue();
    }
    return route.fulfill({ status: 200, headers: { "Content-Type": "text/event-stream" }, body: await answer });
  });
  return {
    drop(paths) {
      const at = { paths, position: { x: 400, y: 300 } };
      release(
        [["shell:drag-enter", at], ["shell:drag-drop", at]]
          .map(([event, payload]) => `data: ${JSON.stringify({ event, payload })}\n\n`)
          .join(""),
      );
    },
    arm() {
      waiting.push(Promise.resolve(""));
      hold();
    },
    /** Resolves once the page listens to the program itself again. */
    live: (since) => eventually(() => passed > since, "the page's own event feed"),
    passed: () => passed,
    stop: () => page.unrouteAll({ behavior: "ignoreErrors" }),
  };
}

export { bundleForPage } from "./pageBundle.mjs";

/**
 * tests/fixtures/fake_service.py on loopback with these routes (a path to its
 * replies, used in turn, the last repeating). Resolves once it wrote its port;
 * `requests()` reads the requests it logged. With `ca` it speaks HTTPS under
 * an authority of its own (fake_service.py --ca).
 */
export async function startFakeService(routes, { ca = false } = {}) {
  const folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-service-"));
  const portFile = path.join(folder, "port");
  const log = path.join(folder, "requests.jsonl");
  const routesFile = path.join(folder, "routes.json");
  const caFile = path.join(folder, "ca.pem");
  writeFileSync(routesFile, JSON.stringify(routes));
  const args = ["--port-file", portFile, "--log", log, "--routes", routesFile, ...(ca ? ["--ca", caFile] : [])];
  const child = tracked(
    spawn("/usr/bin/python3", [path.join(here, "../fixtures/fake_service.py"), ...args], {
      stdio: ["ignore", "ignore", "inherit"],
    }),
  );
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const port = await eventually(() => {
    try {
      return Number(readFileSync(portFile, "utf8")) || null;
    } catch {
      return null;
    }
  }, "the stand-in service's port");
  return {
    // With its own authority it answers HTTPS on localhost; `caFile` holds what a client is told to trust.
    baseUrl: ca ? `https://localhost:${port}` : `http://127.0.0.1:${port}`,
    ...(ca ? { caFile } : {}),
    /** Routes added to the ones it answers (the service reads its routes file again when it changes). */
    addRoutes(more) {
      const current = JSON.parse(readFileSync(routesFile, "utf8"));
      writeFileSync(`${routesFile}.part`, JSON.stringify({ ...current, ...more }));
      renameSync(`${routesFile}.part`, routesFile);
    },
    requests: () => {
      try {
        return readFileSync(log, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
      } catch {
        return [];
      }
    },
    async stop() {
      child.kill("SIGTERM");
      await exited;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** A file of tests/fixtures, read as JSON. */
export const fixtureJson = (name) => JSON.parse(readFileSync(path.join(here, "../fixtures", name), "utf8"));

/** A profile of the checkpoint's result as a parse gives it, with nothing in it but `extra`. */
export const checkpointProfile = (provider, id, extra) => ({
  provider,
  profile_id: id,
  key: `${provider}:${id}`,
  identifiers: [],
  names: [],
  usernames: [],
  emails: [],
  phones: [],
  sources: [{ provider, file_name: "return" }],
  ...extra,
});

/** A parse checkpoint of the given result text in a program's data folder, as the parse command leaves one. */
export function placeCheckpoint(dataRoot, sourcePath, text) {
  const folder = path.join(dataRoot, "parse-checkpoint");
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "last-parse.json"), text);
  const meta = { sourcePath, createdAt: 1_790_000_000, sizeBytes: Buffer.byteLength(text), processingTimeSeconds: 3 };
  writeFileSync(path.join(folder, "last-parse-metadata.json"), JSON.stringify(meta));
}

/**
 * A copy of the program in `folder` with the build's resources and an ASN
 * database of the test's own networks ({network, asn, organization}) in its
 * geoip folder, so that attribute_ip_addresses names their operators.
 */
export function programWithAsnDatabase(folder, networks) {
  return programWithResources(folder, "geoip", (geoip) => {
    copyFileSync(path.join(here, "../../resources/geoip/carrier_ranges.json"), path.join(geoip, "carrier_ranges.json"));
    const spec = path.join(folder, "asn.json");
    writeFileSync(spec, JSON.stringify({ networks }));
    execFileSync("perl", [path.join(here, "../fixtures/asn_database.pl"), spec, path.join(geoip, "dbip-asn-lite.mmdb")]);
  });
}

/** A copy of the program in `folder` whose handset table ("tac/tac.tsv" of its resources) holds `text`. */
export function programWithTacTable(folder, text) {
  return programWithResources(folder, "tac", (tac) => writeFileSync(path.join(tac, "tac.tsv"), text));
}

/**
 * A copy of the program in `folder` with the build's resources, but for the
 * resource folder `own`, which `fill` writes.
 */
function programWithResources(folder, own, fill) {
  const built = process.env.ZARVO_BIN;
  const app = path.join(folder, "app");
  const resources = path.join(app, "resources");
  mkdirSync(path.join(resources, own), { recursive: true });
  const builtResources = path.join(path.dirname(built), "resources");
  // Copied, not linked: the program does not follow links to folders when it looks for its scripts.
  for (const entry of readdirSync(builtResources)) if (entry !== own) cpSync(path.join(builtResources, entry), path.join(resources, entry), { recursive: true, verbatimSymlinks: true });
  fill(path.join(resources, own));
  const program = path.join(app, "zarvo");
  try {
    linkSync(built, program);
  } catch {
    copyFileSync(built, program);
  }
  return program;
}
