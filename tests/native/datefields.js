// Inside the native window, for datefields_test.sh. First load: the Meta return
// the dialog script names is opened from the dashboard, Alice's reader shown,
// and each date field of the reader opened on its calendar and closed many
// times; what each calendar showed is noted, with a picture of one open. Then
// the page asks to be ended from outside ("crash") and the program reloads
// it. Second load: what the page came back to is noted, with a picture.
// @PICTURE_PATH@ is replaced with the pictures' path, without ".png".
(async () => {
  const native = window.__zarvoNative;
  const call = (command, args) => native.postMessage({ kind: "invoke", command, args });
  const note = (fields) => call("append_frontend_diagnostic", { line: JSON.stringify({ phase: "dateFields", ...fields }) });
  const until = (find, ms = 120_000) =>
    new Promise((resolve, reject) => {
      const end = Date.now() + ms;
      const look = () => {
        const found = find();
        if (found) resolve(found);
        else if (Date.now() > end) reject(new Error(`not found: ${find}`));
        else setTimeout(look, 100);
      };
      look();
    });
  const frames = (n) => new Promise((resolve) => {
    const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve());
    step(n);
  });
  const picture = async (name) => {
    await frames(3);
    const taken = await call("capture_window_rect_png", {
      path: `@PICTURE_PATH@-${name}.png`, x: 0, y: 0, width: window.innerWidth, height: window.innerHeight, scaleFactor: window.devicePixelRatio,
    });
    return taken.ok === true;
  };
  const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
  const reader = () => document.querySelector(".message-reader");
  const sidebarHas = (text) => [...document.querySelectorAll(".profile-button")].find((b) => b.textContent.includes(text));

  try {
    if (localStorage.getItem("dateFieldsTest") === "crashed") {
      localStorage.removeItem("dateFieldsTest");
      // The reload: the case and the reader come back by themselves.
      const profile = await until(() => sidebarHas("Alice Example"), 60_000).catch(() => null);
      const list = await until(() => reader()?.querySelector("[data-chat-row]"), 60_000).catch(() => null);
      await note({
        step: "reloaded",
        profileListed: Boolean(profile),
        readerRows: list ? reader().querySelectorAll("[data-chat-row]").length : 0,
        profilePage: Boolean(document.querySelector(".profile-page")),
        filtersOpen: reader()?.querySelector(".reader-filters-toggle")?.getAttribute("aria-expanded") ?? null,
        picture: await picture("reloaded"),
      });
      call("exit_app", {});
      return;
    }

    await until(() => document.querySelector('section[aria-label="Dashboard"]'));
    const ok = await until(() => {
      const notice = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.startsWith("Beta Notice"));
      return notice && button(notice, "OK");
    });
    ok.click();
    await until(() => !document.querySelector(".modal-backdrop"));
    button(document.querySelector('section[aria-label="Dashboard"]'), "Open File").click();
    (await until(() => sidebarHas("Alice Example"))).click();
    await until(() => !document.querySelector(".parse-strip"));
    const section = await until(() => document.querySelector('[data-section-key="communications"]'));
    await until(() => {
      if (reader()) return true;
      [...section.querySelectorAll("button")].find((b) => /^Open /.test(b.textContent.trim()))?.click();
      return false;
    });
    await until(() => reader().querySelector("[data-chat-row]"));
    const outcome = document.querySelector('[aria-label="Parse outcome"]');
    if (outcome) button(outcome, "Dismiss")?.click();
    const toggle = reader().querySelector(".reader-filters-toggle");
    if (toggle.getAttribute("aria-expanded") !== "true") toggle.click();
    await until(() => reader().querySelector('[title="Choose From date on a calendar"]'));

    const fields = {};
    let pictured = false;
    for (const label of ["From date", "To date", "Time"]) {
      const opener = reader().querySelector(`[title="Choose ${label} on a calendar"]`);
      const input = reader().querySelector(`input[aria-label="${label}"]`);
      const seen = new Set();
      let days = null;
      for (let round = 0; round < 15; round++) {
        opener.click();
        const calendar = await until(() => document.querySelector(".date-calendar"), 10_000);
        await frames(2);
        seen.add(calendar.querySelector("h3").textContent);
        const enabled = [...calendar.querySelectorAll("button[data-day]")].filter((b) => !b.disabled).map((b) => b.dataset.day);
        days = { enabled: enabled.length, first: enabled[0], last: enabled[enabled.length - 1], shownDays: calendar.querySelectorAll("button[data-day]").length };
        const box = calendar.getBoundingClientRect();
        days.inside = box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight;
        if (round === 0 && label === "From date") pictured = await picture("calendar");
        // Closed by turns with its own button, a press outside and the opener again.
        if (round % 3 === 0) button(calendar, "Cancel").click();
        else if (round % 3 === 1) document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
        else opener.click();
        await until(() => !document.querySelector(".date-calendar"), 10_000);
      }
      fields[label] = { months: [...seen], type: input.type, ...days };
      if (label === "From date") fields[label].picture = pictured;
    }
    // A day picked on the calendar filters the list.
    reader().querySelector('[title="Choose From date on a calendar"]').click();
    const calendar = await until(() => document.querySelector(".date-calendar"));
    const day = [...calendar.querySelectorAll("button[data-day]")].find((b) => !b.disabled);
    const picked = day.dataset.day;
    day.click();
    await frames(3);
    const shown = reader().querySelector('input[aria-label="From date"]').value;
    button(reader(), "Clear Filters")?.click();
    await note({ step: "fields", fields, picked, shown });

    // Kept for the reload; the test ends the page's process from outside.
    localStorage.setItem("dateFieldsTest", "crashed");
    await frames(3);
    await note({ step: "crash" });
  } catch (error) {
    await note({ step: "error", error: String(error && error.stack || error) });
    call("exit_app", {});
  }
})();
