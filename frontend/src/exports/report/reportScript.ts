// The script a profile report carries, so that it works opened from disk in
// any browser with no network: navigation, collapsing, paging, sorting, CSV
// downloads, appearance and the time display. It stands alone (no imports);
// the offered zones and the case zone are put in front of it as ZONES and
// REPORT_ZONE.
import { FILL_ZONES_FUNCTION, IN_ZONE_FUNCTION } from "../exhibit/exhibitScripts";

export const REPORT_SCRIPT = String.raw`(function () {
  var body = document.body;
  var shell = document.querySelector(".export-shell");
  function all(selector, root) { return Array.prototype.slice.call((root || document).querySelectorAll(selector)); }
  function byId(id) { return id ? document.getElementById(id) : null; }

  // Navigation: the profile of a link or index button becomes the active one;
  // the address takes its anchor without a new history entry.
  function activate(anchor) {
    var card = byId(anchor);
    if (!card || !card.classList.contains("profile-card")) return false;
    all(".profile-card").forEach(function (other) { other.classList.toggle("active", other === card); });
    all(".profile-nav-entry").forEach(function (entry) {
      entry.classList.toggle("active", entry.getAttribute("data-profile-id") === anchor);
    });
    try { history.replaceState(null, "", "#" + anchor); } catch (error) { /* a file address may refuse */ }
    return true;
  }
  document.addEventListener("click", function (event) {
    var target = event.target && event.target.closest ? event.target : null;
    if (!target) return;
    var link = target.closest("a.profile-nav-link");
    if (link) {
      event.preventDefault();
      var anchor = link.getAttribute("data-profile-target") || "";
      if (activate(anchor)) byId(anchor).scrollIntoView({ behavior: "smooth", block: "start" });
      return;
    }
    var indexButton = target.closest("[data-section-target]");
    if (indexButton) {
      activate(indexButton.getAttribute("data-profile-target") || "");
      var section = byId(indexButton.getAttribute("data-section-target"));
      if (section) section.scrollIntoView({ behavior: "smooth", block: "start" });
      return;
    }
    var collapse = target.closest("[data-collapse-toggle]");
    if (collapse) {
      var owner = collapse.closest(".profile-section");
      var box = owner ? owner.querySelector(".profile-section-body") : null;
      if (!box) return;
      box.hidden = !box.hidden;
      collapse.textContent = box.hidden ? "Expand" : "Collapse";
      collapse.setAttribute("aria-expanded", String(!box.hidden));
      return;
    }
    var more = target.closest("[data-more-target]");
    if (more) { toggleMore(more); return; }
    var sort = target.closest("[data-sort-target]");
    if (sort) { sortByTime(sort, "data-sort-target", "data-sort-time"); return; }
    var lastSeen = target.closest("[data-sort-last-seen]");
    if (lastSeen) { sortByTime(lastSeen, "data-sort-last-seen", "data-last-seen-ts"); return; }
    var csv = target.closest("[data-csv-target]");
    if (csv) { downloadTable(csv); return; }
    if (target.closest("#export-all-ips")) { downloadAllIps(); return; }
    var theme = target.closest("[data-report-theme]");
    if (theme) { setTheme(theme.getAttribute("data-report-theme")); return; }
    var mode = target.closest("[data-time-display]");
    if (mode) { setMode(mode.getAttribute("data-time-display")); }
  });

  // More and Less: rows from the limit on are hidden again in their current order.
  function bodyRows(table) { return all("tr[data-table-row]", table); }
  function applyLimit(table, expanded) {
    var limit = Number(table.getAttribute("data-row-limit")) || 0;
    bodyRows(table).forEach(function (row, index) { row.hidden = !expanded && limit > 0 && index >= limit; });
  }
  function toggleMore(button) {
    var table = byId(button.getAttribute("data-more-target"));
    if (!table) return;
    var expanded = table.getAttribute("data-expanded") !== "true";
    table.setAttribute("data-expanded", String(expanded));
    applyLimit(table, expanded);
    var hidden = bodyRows(table).filter(function (row) { return row.hidden; }).length;
    button.textContent = expanded ? "Less" : "More (" + hidden + ")";
  }

  // Sorting flips the order by a time attribute; a missing time counts as the earliest.
  function sortByTime(button, targetAttribute, timeAttribute) {
    var target = byId(button.getAttribute(targetAttribute));
    if (!target) return;
    var container = target.tBodies && target.tBodies[0] ? target.tBodies[0] : target;
    var items = all("[" + timeAttribute + "]", container).filter(function (item) { return item.parentNode === container; });
    if (items.length === 0) return;
    var ascending = button.getAttribute("data-sort-direction") !== "asc";
    button.setAttribute("data-sort-direction", ascending ? "asc" : "desc");
    function time(item) {
      var n = Number(item.getAttribute(timeAttribute));
      return item.getAttribute(timeAttribute) === "" || !isFinite(n) ? -Infinity : n;
    }
    items.sort(function (a, b) {
      var x = time(a), y = time(b);
      if (x === y) return 0;
      return ascending ? (x < y ? -1 : 1) : (x < y ? 1 : -1);
    });
    items.forEach(function (item) { container.appendChild(item); });
    if (target.hasAttribute("data-row-limit")) applyLimit(target, target.getAttribute("data-expanded") === "true");
    var base = button.getAttribute("data-sort-base");
    if (base === null) {
      base = (button.textContent || "").replace(/\s*[\u2191\u2193^v]\s*$/, "");
      button.setAttribute("data-sort-base", base);
    }
    button.textContent = base + (ascending ? " ^" : " v");
  }

  // CSV downloads: every cell quoted, rows joined by line feeds.
  function csvText(rows) {
    return rows.map(function (row) {
      return row.map(function (cell) { return '"' + String(cell === null || cell === undefined ? "" : cell).replace(/"/g, '""') + '"'; }).join(",");
    }).join("\n");
  }
  function download(name, rows) {
    var blob = new Blob([csvText(rows)], { type: "text/csv;charset=utf-8;" });
    var url = URL.createObjectURL(blob);
    var link = document.createElement("a");
    link.href = url;
    link.download = name;
    body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
  }
  function downloadTable(button) {
    var table = byId(button.getAttribute("data-csv-target"));
    if (!table) return;
    var rows = bodyRows(table);
    if (rows.length === 0) return;
    var head = all("thead th", table).map(function (cell) { return (cell.textContent || "").trim(); });
    download(button.getAttribute("data-csv-name") || "table.csv", [head].concat(rows.map(function (row) {
      return all("td", row).map(function (cell) { return (cell.textContent || "").trim(); });
    })));
  }
  function downloadAllIps() {
    var block = byId("profile-ip-export-data");
    if (!block) return;
    var data;
    try { data = JSON.parse(block.textContent || "{}"); } catch (error) { return; }
    if (!data || !Array.isArray(data.headers) || !Array.isArray(data.rows) || data.rows.length === 0) return;
    download("all-profiles-ip-activity.csv", [data.headers].concat(data.rows));
  }

  function setTheme(theme) {
    if (theme !== "light" && theme !== "dark") return;
    body.classList.remove("export-theme-light", "export-theme-dark");
    body.classList.add("export-theme-" + theme);
    body.classList.toggle("evidence-theme-light", theme === "light");
    body.classList.toggle("theme-light", theme === "light");
    if (shell) {
      shell.classList.toggle("theme-light", theme === "light");
      shell.classList.toggle("theme-dark", theme === "dark");
    }
    all("[data-report-theme]").forEach(function (button) {
      button.setAttribute("aria-pressed", String(button.getAttribute("data-report-theme") === theme));
    });
  }

  // Time display: normalised times in the chosen zone, or the texts the return wrote.
  var select = byId("report-timezone");
  var mode = "normalized";
  ${FILL_ZONES_FUNCTION}
  if (select) {
    fillZones(select, REPORT_ZONE);
    select.addEventListener("change", showTimes);
  }
  ${IN_ZONE_FUNCTION}
  function showTimes() {
    var zone = select ? select.value : "UTC";
    all(".time-value-export").forEach(function (element) {
      var raw = element.getAttribute("data-time-raw") || "";
      var normalized = element.getAttribute("data-time-normalized") || raw;
      var ms = Number(element.getAttribute("data-time-epoch"));
      if (mode === "raw") {
        element.textContent = raw;
        if (raw !== normalized) element.title = normalized; else element.removeAttribute("title");
        return;
      }
      var shown = normalized;
      // A bare date names a calendar day, not an instant: it is not moved to another zone.
      if (element.getAttribute("data-time-date-only") !== "true" && isFinite(ms)) {
        try { shown = inZone(ms, zone); } catch (error) { shown = normalized; }
      }
      element.textContent = shown;
      element.title = raw;
    });
    if (select) select.disabled = mode === "raw";
    body.setAttribute("data-time-mode", mode);
    body.setAttribute("data-time-zone", zone);
  }
  function setMode(next) {
    if (next !== "normalized" && next !== "raw") return;
    mode = next;
    all("[data-time-display]").forEach(function (button) {
      var on = button.getAttribute("data-time-display") === mode;
      button.classList.toggle("active", on);
      button.setAttribute("aria-pressed", String(on));
    });
    showTimes();
  }

  var start = decodeURIComponent((location.hash || "").slice(1));
  var first = document.querySelector(".profile-card");
  if (!(start && activate(start)) && first) activate(first.id);
  setMode("normalized");
})();`;
