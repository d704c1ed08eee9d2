// The scripts an HTML exhibit carries, so that it works opened from disk in any
// browser with no network: the link guard, the media viewer, time zone and
// sort, the theme switch, and the reading of embedded originals on demand.
// They are written for the page itself, so they stand alone: no imports.

export const LINK_GUARD_SCRIPT = String.raw`(function () {
  document.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    var href = link.getAttribute("href") || "";
    if (!/^https?:/i.test(href.trim())) return;
    var question = "Navigate to an external URL?\n\n" + href + "\n\nThis opens the site and connects this computer to it. Only continue if you trust the destination.";
    if (!window.confirm(question)) {
      event.preventDefault();
      event.stopPropagation();
    }
  }, true);
})();`;

export const VIEWER_SCRIPT = String.raw`(function () {
  var viewer = document.getElementById("media-viewer");
  var stage = document.getElementById("media-viewer-stage");
  var name = document.getElementById("media-viewer-name");
  var closeButton = document.getElementById("media-viewer-close");
  if (!viewer || !stage || !name || !closeButton) return;
  var zoom = 1, panX = 0, panY = 0, dragging = null;
  function picture() { return stage.firstElementChild; }
  function apply() {
    var shown = picture();
    if (shown) shown.style.transform = "translate(" + panX + "px, " + panY + "px) scale(" + zoom + ")";
    stage.classList.toggle("zoomed", zoom > 1);
  }
  function close() {
    if (viewer.open && viewer.close) viewer.close();
    viewer.hidden = true;
    stage.textContent = "";
    zoom = 1; panX = 0; panY = 0; dragging = null;
    stage.classList.remove("zoomed");
  }
  document.addEventListener("click", function (event) {
    var opener = event.target && event.target.closest ? event.target.closest("[data-media-open]") : null;
    if (!opener) return;
    event.preventDefault();
    var source = opener.getAttribute("data-media-open") || "";
    var label = opener.getAttribute("data-media-label") || "";
    var shown;
    if (opener.getAttribute("data-media-kind") === "video") {
      shown = document.createElement("video");
      shown.controls = true;
      shown.autoplay = true;
    } else {
      shown = document.createElement("img");
      shown.alt = label;
      shown.draggable = false;
    }
    stage.textContent = "";
    stage.appendChild(shown);
    if (source.indexOf("#zarvo-asset-") === 0) {
      shown.setAttribute("data-embedded-src", source);
      document.dispatchEvent(new CustomEvent("zarvo-hydrate-media", { detail: shown }));
    } else {
      shown.src = source;
    }
    name.textContent = label;
    zoom = 1; panX = 0; panY = 0;
    apply();
    viewer.hidden = false;
    if (viewer.showModal && !viewer.open) viewer.showModal();
  });
  stage.addEventListener("wheel", function (event) {
    event.preventDefault();
    zoom = Math.min(4, Math.max(1, zoom + (event.deltaY < 0 ? 0.18 : -0.18)));
    if (zoom === 1) { panX = 0; panY = 0; }
    apply();
  }, { passive: false });
  stage.addEventListener("pointerdown", function (event) {
    if (zoom <= 1) return;
    dragging = { x: event.clientX - panX, y: event.clientY - panY };
    if (stage.setPointerCapture) stage.setPointerCapture(event.pointerId);
  });
  stage.addEventListener("pointermove", function (event) {
    if (!dragging) return;
    panX = event.clientX - dragging.x;
    panY = event.clientY - dragging.y;
    apply();
  });
  stage.addEventListener("pointerup", function () { dragging = null; });
  closeButton.addEventListener("click", close);
  viewer.addEventListener("click", function (event) { if (event.target === viewer) close(); });
  viewer.addEventListener("cancel", function (event) { event.preventDefault(); close(); });
  document.addEventListener("keydown", function (event) { if (event.key === "Escape" && !viewer.hidden) close(); });
})();`;

/**
 * The page scripts' writing of an instant in a zone, "March 1, 2024, 9:05:00
 * AM EST", the way the program writes it; it throws for a zone the browser
 * does not know.
 */
export const IN_ZONE_FUNCTION = String.raw`function inZone(ms, zone) {
    // One formatter per zone: making one costs far more than using it, and a page writes thousands of times.
    var formats = inZone.formats || (inZone.formats = {});
    var format = formats[zone] || (formats[zone] = new Intl.DateTimeFormat("en-US", {
      timeZone: zone, year: "numeric", month: "long", day: "numeric",
      hour: "numeric", minute: "2-digit", second: "2-digit", hour12: true, timeZoneName: "short"
    }));
    var parts = format.formatToParts(new Date(ms));
    var p = {};
    parts.forEach(function (part) { p[part.type] = part.value; });
    return p.month + " " + p.day + ", " + p.year + ", " + p.hour + ":" + p.minute + ":" + p.second + " " +
      String(p.dayPeriod || "").toUpperCase() + " " + p.timeZoneName;
  }`;

/** Fills a zone select with the offered ZONES and picks the wanted one, UTC when it is not offered. */
export const FILL_ZONES_FUNCTION = String.raw`function fillZones(select, wanted) {
    ZONES.forEach(function (zone) {
      var option = document.createElement("option");
      option.value = zone.value;
      option.textContent = zone.label;
      select.appendChild(option);
    });
    select.value = ZONES.some(function (zone) { return zone.value === wanted; }) ? wanted : "UTC";
  }`;

/** The zone list and the exhibit's zone are put in front of this script as ZONES and EXHIBIT_ZONE. */
export const TIME_AND_SORT_SCRIPT = String.raw`(function () {
  var select = document.getElementById("export-timezone");
  var toggle = document.getElementById("export-sort-toggle");
  var thread = document.querySelector(".chat-thread");
  if (!select || !toggle || !thread) return;
  ${FILL_ZONES_FUNCTION}
  fillZones(select, EXHIBIT_ZONE);
  var descending = false;
  var rows = Array.prototype.slice.call(thread.querySelectorAll(".chat-row"));
  rows.forEach(function (row, index) { row.__order = index; });
  function millis(row) {
    var text = row.getAttribute("data-sent-ms");
    var n = text === null || text === "" ? NaN : Number(text);
    return isFinite(n) ? n : Infinity;
  }
  ${IN_ZONE_FUNCTION}
  function written(ms, zone) {
    try {
      return inZone(ms, zone);
    } catch (error) {
      return new Date(ms).toUTCString();
    }
  }
  function textOf(row, selector) {
    var found = row.querySelector(selector);
    return found ? found.textContent : "";
  }
  function sameSender(a, b) {
    return !!a && !!b && textOf(a, ".chat-author") === textOf(b, ".chat-author") &&
      a.classList.contains("incoming") === b.classList.contains("incoming") &&
      textOf(a, ".chat-thread-name") === textOf(b, ".chat-thread-name");
  }
  function setText(id, text) {
    var element = document.getElementById(id);
    if (element) element.textContent = text;
  }
  function render() {
    var zone = select.value;
    var label = select.options[select.selectedIndex] ? select.options[select.selectedIndex].textContent : zone;
    rows.sort(function (a, b) {
      var x = millis(a), y = millis(b);
      if (x !== y) return descending ? (x < y ? 1 : -1) : (x < y ? -1 : 1);
      return a.__order - b.__order;
    });
    rows.forEach(function (row) {
      var ms = millis(row);
      var time = row.querySelector(".chat-sent-time");
      if (time) time.textContent = ms === Infinity ? (row.getAttribute("data-sent-raw") || "Unknown time") : written(ms, zone);
      thread.appendChild(row);
    });
    rows.forEach(function (row, i) {
      row.classList.toggle("same-sender-before", sameSender(rows[i - 1], row));
      row.classList.toggle("same-sender-after", sameSender(row, rows[i + 1]));
    });
    // The span runs over dated rows only; an undated one is no end of it.
    var dated = rows.filter(function (row) { return millis(row) !== Infinity; });
    var first = dated.length ? textOf(dated[0], ".chat-sent-time") : "Unavailable";
    var last = dated.length ? textOf(dated[dated.length - 1], ".chat-sent-time") : "Unavailable";
    setText("first-message-time", first + " (" + label + ")");
    setText("last-message-time", last + " (" + label + ")");
    setText("timezone-label", label);
    setText("sort-label", descending ? "Newest to oldest" : "Oldest to newest");
    toggle.textContent = descending ? "Sort: Newest First" : "Sort: Oldest First";
  }
  select.addEventListener("change", render);
  toggle.addEventListener("click", function () { descending = !descending; render(); });
  render();
})();`;

export const THEME_SCRIPT = String.raw`(function () {
  var buttons = Array.prototype.slice.call(document.querySelectorAll("[data-export-theme]"));
  buttons.forEach(function (button) {
    button.addEventListener("click", function () {
      document.documentElement.setAttribute("data-theme", button.getAttribute("data-export-theme"));
      buttons.forEach(function (other) { other.setAttribute("aria-pressed", String(other === button)); });
    });
  });
})();`;

export const ASSET_SCRIPT = String.raw`(function () {
  var block = document.getElementById("embedded-media-assets");
  var assets = {};
  if (block) {
    try { assets = JSON.parse(block.textContent || "{}"); } catch (error) { assets = {}; }
    block.parentNode.removeChild(block);
  }
  var addresses = {};
  var SLICE = 32768;
  function address(id) {
    if (addresses[id]) return addresses[id];
    var asset = assets[id];
    if (!asset || typeof asset.data !== "string") throw new Error("missing asset");
    var data = asset.data;
    var comma = data.indexOf(",");
    if (data.indexOf("data:") !== 0 || comma < 0) throw new Error("unreadable asset");
    var type = data.slice(5, data.indexOf(";") > 0 && data.indexOf(";") < comma ? data.indexOf(";") : comma);
    var text = data.slice(comma + 1);
    var pieces = [];
    for (var at = 0; at < text.length; at += SLICE) {
      var binary = atob(text.slice(at, at + SLICE));
      var bytes = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      pieces.push(bytes);
    }
    addresses[id] = URL.createObjectURL(new Blob(pieces, { type: type }));
    addresses[id + "#type"] = type;
    asset.data = null;
    return addresses[id];
  }
  function fill(element) {
    var id = element.getAttribute("data-embedded-src");
    if (!id) return;
    element.removeAttribute("data-embedded-src");
    try {
      element.src = address(id);
    } catch (error) {
      var note = document.createElement("span");
      note.className = "message-media-unavailable";
      note.textContent = "Preview unavailable. Use Open original.";
      element.parentNode.insertBefore(note, element.nextSibling);
    }
  }
  var waiting = Array.prototype.slice.call(document.querySelectorAll("[data-embedded-src]"));
  if ("IntersectionObserver" in window) {
    var watcher = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (!entry.isIntersecting) return;
        watcher.unobserve(entry.target);
        fill(entry.target);
      });
    }, { rootMargin: "400px 0px" });
    waiting.forEach(function (element) { watcher.observe(element); });
  } else {
    waiting.forEach(fill);
  }
  document.addEventListener("zarvo-hydrate-media", function (event) { if (event.detail) fill(event.detail); });
  // Raster pictures, video, audio and PDF open in a window; anything else
  // (SVG, HTML, HEIC, QuickTime...) is saved under its name, never shown live.
  var SHOWN = /^(image\/(png|jpeg|gif|webp|bmp|avif)|video\/(mp4|webm|ogg)|audio\/[a-z0-9.+-]+|application\/pdf)$/i;
  var SAVED = /\.(heic|heif|tif|tiff|mov|avi|mkv)$/i;
  document.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    var id = link.getAttribute("href") || "";
    if (id.indexOf("#zarvo-asset-") !== 0) return;
    event.preventDefault();
    try {
      var name = (assets[id] && assets[id].name) || "original";
      var url = address(id);
      if (SHOWN.test(addresses[id + "#type"] || "") && !SAVED.test(name)) {
        window.open(url, "_blank", "noopener");
      } else {
        var save = document.createElement("a");
        save.href = url;
        save.download = name;
        document.body.appendChild(save);
        save.click();
        save.remove();
      }
    } catch (error) {
      window.alert("Unable to open embedded original.");
    }
  });
})();`;
