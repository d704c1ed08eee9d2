// Inside the native window, for datefields_test.sh. First load: the Meta return
// the dialog script names first is opened from the dashboard, Alice's reader
// shown, and each date field of the reader, and of the sidebar's Start and
// End, opened on its calendar and closed many times; what each calendar
// showed is noted, with pictures of two open. Then
// the page asks to be ended from outside ("crash") and the program reloads
// it. Second load: what the page came back to is noted, with a picture; then
// the carrier's return the script names next is opened, and the date fields
// of its cellular map (the Records' Start and End, the heat map's period)
// opened many times and noted the same way.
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
  // What an open calendar shows: its month, the days it offers, and whether it is inside the window.
  const readCalendar = (calendar) => {
    const enabled = [...calendar.querySelectorAll("button[data-day]")].filter((b) => !b.disabled).map((b) => b.dataset.day);
    const box = calendar.getBoundingClientRect();
    return {
      month: calendar.querySelector("h3").textContent,
      enabled: enabled.length,
      first: enabled[0],
      last: enabled[enabled.length - 1],
      shownDays: calendar.querySelectorAll("button[data-day]").length,
      inside: box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
    };
  };
  // Opens a field's calendar `rounds` times, closed by turns on Cancel and on a press outside.
  const openMany = async (opener, rounds) => {
    const months = new Set();
    let shown = null;
    for (let round = 0; round < rounds; round++) {
      opener().click();
      const calendar = await until(() => document.querySelector(".date-calendar"), 10_000);
      await frames(2);
      shown = readCalendar(calendar);
      months.add(shown.month);
      if (round % 2 === 0) button(calendar, "Cancel").click();
      else document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      await until(() => !document.querySelector(".date-calendar"), 10_000);
    }
    const { month, ...days } = shown;
    return { months: [...months], ...days };
  };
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

      // A carrier's return on the cellular map: the Records' Start and End, and the heat map's period.
      button(document, "Return to Dashboard").click();
      button(await until(() => document.querySelector('section[aria-label="Dashboard"]')), "Open Folder").click();
      (await until(() => button(document.querySelector(".case-sidebar") ?? document, "Start Mapping"))).click();
      const understood = await until(() => {
        const notice = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.includes("Cellular analysis is in development"));
        return notice && button(notice, "I Understand");
      });
      understood.click();
      const map = await until(() => document.querySelector(".map-window"));
      const records = await until(() => map.querySelector('[aria-label="Records"] [title="Choose Start on a calendar"]') && map.querySelector('[aria-label="Records"]'));
      const cellular = {};
      for (const word of ["Start", "End"]) cellular[word] = await openMany(() => records.querySelector(`[title="Choose ${word} on a calendar"]`), 10);
      button(map, "Heat map").click();
      const heat = await until(() => map.querySelector('[role="dialog"][aria-label="Heat map"]'));
      [...heat.querySelectorAll("label")].find((l) => l.textContent.trim() === "A period").querySelector("input").click();
      await until(() => heat.querySelector('[title="Choose From on a calendar"]'));
      for (const word of ["From", "To"]) cellular[`Heat ${word}`] = await openMany(() => heat.querySelector(`[title="Choose ${word} on a calendar"]`), 10);
      heat.querySelector('[title="Choose From on a calendar"]').click();
      await until(() => document.querySelector(".date-calendar"));
      cellular.picture = await picture("heat-calendar");
      await note({ step: "cellular", fields: cellular });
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
        const { month, ...shown } = readCalendar(calendar);
        seen.add(month);
        days = shown;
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
    // The sidebar's Start and End: each popover's date field opens its calendar on the case's span.
    const range = document.querySelector('[role="group"][aria-label="Date range"]');
    for (const [word, title] of [["Start", "Start date and time"], ["End", "End date and time"]]) {
      range.querySelector(`button[aria-label^="${word}: "]`).click();
      const popover = await until(() => document.querySelector(".date-popover"), 10_000);
      const opener = () => popover.querySelector(`[title="Choose ${title}: date on a calendar"]`);
      if (word === "Start") {
        opener().click();
        await until(() => document.querySelector(".date-calendar"));
        fields.sidebarPicture = await picture("sidebar-calendar");
        button(document.querySelector(".date-calendar"), "Cancel").click();
      }
      fields[word] = await openMany(opener, 10);
      button(popover, "Cancel").click();
      await until(() => !document.querySelector(".date-popover"), 10_000);
    }

    // A day picked on the calendar filters the list.
    reader().querySelector('[title="Choose From date on a calendar"]').click();
    const calendar = await until(() => document.querySelector(".date-calendar"));
    const day = [...calendar.querySelectorAll("button[data-day]")].find((b) => !b.disabled);
    const picked = day.dataset.day;
    day.click();
    // A slow machine may take longer than a few frames to show it.
    const fromValue = () => reader().querySelector('input[aria-label="From date"]').value;
    const shown = await until(fromValue, 10_000).catch(fromValue);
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
