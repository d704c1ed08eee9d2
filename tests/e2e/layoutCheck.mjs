// One look over a screen as it stands, for the browser tests: every control a
// person should reach lies inside the window and on top where it is drawn, and
// every table column is at least as wide as its header's first word.
//
// A control (a visible button, input, select or text area of at least 2 x 2 px)
// that a scrolling container has scrolled out of sight is reachable and is not
// checked. Any other is wrong when its centre lies outside the viewport, or
// outside a container that clips it without scrolling that way, or when the
// element drawn at its centre (elementFromPoint) is neither the control, nor
// inside it, nor inside one of its labels. A control that a window open over
// it covers (the element hit is, or lies in, a dialog or a layer holding one
// that does not hold the control) is not checked.
// A column header (th with text) that a scrolling container has partly
// scrolled out of sight across is not checked. Any other is wrong when the
// part of it inside the viewport and its clipping containers is narrower than
// its first word in its own font.
// `ignore` holds CSS selectors of parts left out: a control or header inside
// any of them is not checked. Throws one Error naming every fault.

/** Throws an Error listing what is wrong with the layout of `page` now; `name` says which screen it is. */
export async function checkLayout(page, { name, ignore = [] }) {
  const faults = await page.evaluate((ignored) => {
    const faults = [];
    const WINDOWS = "[role=dialog], [role=alertdialog], dialog";
    const skipped = (el) => ignored.some((selector) => el.closest(selector));
    const describe = (el) => {
      const label = el.getAttribute("aria-label") || el.getAttribute("title") || el.labels?.[0]?.textContent || el.textContent || el.getAttribute("placeholder") || el.name || "";
      const type = el.tagName === "INPUT" ? `[type=${el.type}]` : "";
      const where = el.className && typeof el.className === "string" ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
      return `${el.tagName.toLowerCase()}${type}${where} "${label.trim().replace(/\s+/g, " ").slice(0, 60)}"`;
    };
    const shown = (el) => {
      const box = el.getBoundingClientRect();
      if (box.width < 2 || box.height < 2) return false;
      const style = getComputedStyle(el);
      return style.visibility !== "hidden" && style.visibility !== "collapse" && Number(style.opacity) > 0;
    };
    // The ancestors that clip their content, with the axes each scrolls.
    const clippers = (el) => {
      const found = [];
      for (let up = el.parentElement; up && up !== document.documentElement; up = up.parentElement) {
        const style = getComputedStyle(up);
        const clipsX = style.overflowX !== "visible";
        const clipsY = style.overflowY !== "visible";
        if (!clipsX && !clipsY) continue;
        const scrolls = (value) => value === "auto" || value === "scroll";
        found.push({ box: up.getBoundingClientRect(), clipsX, clipsY, scrollsX: scrolls(style.overflowX), scrollsY: scrolls(style.overflowY), el: up });
      }
      return found;
    };
    const width = innerWidth;
    const height = innerHeight;

    for (const control of document.querySelectorAll("button, input:not([type=hidden]), select, textarea")) {
      if (skipped(control) || !shown(control)) continue;
      const box = control.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      let scrolledAway = false;
      let cut = null;
      for (const clip of clippers(control)) {
        const outX = clip.clipsX && (x < clip.box.left || x > clip.box.right);
        const outY = clip.clipsY && (y < clip.box.top || y > clip.box.bottom);
        if ((outX && clip.scrollsX) || (outY && clip.scrollsY)) scrolledAway = true;
        else if (outX || outY) cut = cut ?? clip.el;
      }
      if (scrolledAway) continue;
      if (x < 0 || y < 0 || x >= width || y >= height) {
        faults.push(`${describe(control)} lies outside the window (centre at ${Math.round(x)}, ${Math.round(y)})`);
        continue;
      }
      if (cut) {
        faults.push(`${describe(control)} is cut off by its container ${describe(cut)}`);
        continue;
      }
      const hit = document.elementFromPoint(x, y);
      // A window open over the page (a dialog, or the layer holding one) covers what lies behind it by design.
      let covered = false;
      for (let up = hit; up && !up.contains(control); up = up.parentElement)
        if (up.matches(WINDOWS) || up.querySelector(WINDOWS)) covered = true;
      if (covered) continue;
      const reached = hit && (control === hit || control.contains(hit) || [...(control.labels ?? [])].some((label) => label.contains(hit)));
      if (!reached) faults.push(`${describe(control)} lies under ${hit ? describe(hit) : "nothing drawn"} at ${Math.round(x)}, ${Math.round(y)}`);
    }

    const measure = document.createElement("canvas").getContext("2d");
    for (const header of document.querySelectorAll("th")) {
      if (skipped(header) || !shown(header)) continue;
      const word = (header.textContent ?? "").trim().split(/\s+/)[0];
      if (!word) continue;
      const style = getComputedStyle(header);
      measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const needed = measure.measureText(word).width;
      const box = header.getBoundingClientRect();
      // A header that its table's box scrolls partly out of sight is reached by scrolling.
      const clips = clippers(header).filter((clip) => clip.clipsX);
      if (clips.some((clip) => clip.scrollsX && (box.left < clip.box.left - 0.5 || box.right > clip.box.right + 0.5))) continue;
      let left = Math.max(0, box.left);
      let right = Math.min(width, box.right);
      for (const clip of clips) {
        left = Math.max(left, clip.box.left);
        right = Math.min(right, clip.box.right);
      }
      const inSight = Math.max(0, right - left);
      if (inSight + 0.5 < needed)
        faults.push(`column "${header.textContent.trim().replace(/\s+/g, " ").slice(0, 40)}" shows ${Math.round(inSight)} px across, less than its first word "${word}" (${Math.ceil(needed)} px)`);
    }
    return faults;
  }, ignore);
  if (faults.length > 0) throw new Error(`${name}: ${faults.length} layout fault${faults.length === 1 ? "" : "s"}\n  ${faults.join("\n  ")}`);
}
