// One layout check for every screen and window the browser tests show:
//
//   await checkLayout(page, { name: "tower-dump window", ignore: [".maplibregl-canvas"] });
//
// It looks at the page as it stands (call it once the screen has settled) and
// throws one Error that lists every fault it finds, prefixed with `name`;
// it returns nothing when there is none. The faults:
// - a control (button, input, select, text area, or role=button) that lies
//   outside the window, or is cut off by a box around it that does not scroll
//   (a control that the box around it scrolls to is reachable, and fine);
// - a control in view whose centre is not the control itself but something
//   drawn over it (document.elementFromPoint at its centre): it cannot be
//   clicked there;
// - a table column (a th, or role=columnheader) narrower than the first word
//   of its header.
// While a modal dialog is open only the topmost one is checked: the page
// beneath it is meant to be covered. `ignore` holds CSS selectors: controls and
// tables inside an element that matches one are not checked, and such an
// element drawn over a control is no fault (a map's own canvas, a menu the
// test opened on purpose).

/** The faults of the page as it stands, each a line of text. */
function layoutFaults(ignore) {
  const TOLERANCE = 2;
  const ignored = (element) => ignore.some((selector) => element.closest(selector));
  const CONTROLS = 'button, input:not([type="hidden"]), select, textarea, [role="button"]';
  const describe = (element) => {
    const tag = element.tagName.toLowerCase();
    const type = tag === "input" ? `[${element.type}]` : "";
    // A control by what it says; any other box by its name or class.
    const name = element.matches(CONTROLS)
      ? element.getAttribute("aria-label") ||
        (element.labels && element.labels[0] && element.labels[0].textContent) ||
        element.textContent ||
        element.getAttribute("title") ||
        element.getAttribute("placeholder") ||
        element.value ||
        ""
      : element.getAttribute("aria-label") || (typeof element.className === "string" ? `.${element.className.split(/\s+/).join(".")}` : "");
    return `${tag}${type} "${String(name).replace(/\s+/g, " ").trim().slice(0, 60)}"`;
  };
  const box = (r) => `at ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
  const shown = (element) =>
    element.checkVisibility({ opacityProperty: true, visibilityProperty: true }) &&
    element.getBoundingClientRect().width > TOLERANCE &&
    element.getBoundingClientRect().height > TOLERANCE;

  // With a modal dialog open, the topmost one is the screen.
  const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter(shown);
  const scope = modals.length > 0 ? modals[modals.length - 1] : document.body;
  const faults = [];

  /** Where a control stands: cut off (with the reason), reachable by scrolling a box, or wholly in view. */
  const placement = (control) => {
    const r = control.getBoundingClientRect();
    for (let around = control.parentElement; around && around !== document.documentElement; around = around.parentElement) {
      const style = getComputedStyle(around);
      const clipsX = style.overflowX !== "visible";
      const clipsY = style.overflowY !== "visible";
      if (!clipsX && !clipsY) continue;
      const b = around.getBoundingClientRect();
      const outX = clipsX && (r.left < b.left - TOLERANCE || r.right > b.right + TOLERANCE);
      const outY = clipsY && (r.top < b.top - TOLERANCE || r.bottom > b.bottom + TOLERANCE);
      if (!outX && !outY) continue;
      const scrolls = (overflow, scroll, client) => (overflow === "auto" || overflow === "scroll") && scroll > client;
      const reachX = !outX || scrolls(style.overflowX, around.scrollWidth, around.clientWidth);
      const reachY = !outY || scrolls(style.overflowY, around.scrollHeight, around.clientHeight);
      if (reachX && reachY) return { state: "scrolled" };
      return { state: "cut", why: `cut off by ${describe(around)} ${box(b)}` };
    }
    const page = document.scrollingElement;
    const outX = r.left < -TOLERANCE || r.right > innerWidth + TOLERANCE;
    const outY = r.top < -TOLERANCE || r.bottom > innerHeight + TOLERANCE;
    if (outY && !outX && page.scrollHeight > page.clientHeight) return { state: "scrolled" };
    if (outX || outY) return { state: "cut", why: `outside the ${innerWidth}x${innerHeight} window` };
    return { state: "in view" };
  };

  const controls = [...scope.querySelectorAll(CONTROLS)].filter(
    (control) => shown(control) && !ignored(control),
  );
  for (const control of controls) {
    const r = control.getBoundingClientRect();
    const where = placement(control);
    if (where.state === "cut") {
      faults.push(`${describe(control)} ${box(r)} is ${where.why}`);
      continue;
    }
    if (where.state !== "in view") continue;
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    if (!hit || hit === control || control.contains(hit) || hit.contains(control) || ignored(hit)) continue;
    // A label that stands for its control takes the click for it.
    const label = hit.closest("label");
    if (label && (label.control === control || label.contains(control))) continue;
    faults.push(`${describe(control)} ${box(r)} lies under ${describe(hit)}`);
  }

  // A header's first word, in the font of the element that draws it (a sort
  // button in a header may not use the header's own).
  const canvas = document.createElement("canvas").getContext("2d");
  const firstWord = (cell) => {
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const word = node.textContent.trim().split(/\s+/)[0];
      if (word) return { word, drawnBy: node.parentElement };
    }
    return null;
  };
  const wordWidth = ({ word, drawnBy }) => {
    const style = getComputedStyle(drawnBy);
    canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const shownWord = style.textTransform === "uppercase" ? word.toUpperCase() : word;
    const spacing = parseFloat(style.letterSpacing) || 0;
    return canvas.measureText(shownWord).width + spacing * shownWord.length;
  };
  const headers = [...scope.querySelectorAll('th, [role="columnheader"]')].filter((cell) => shown(cell) && !ignored(cell));
  for (const cell of headers) {
    const first = firstWord(cell);
    if (!first) continue;
    const style = getComputedStyle(cell);
    const room = cell.getBoundingClientRect().width - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
    const needed = wordWidth(first);
    if (room + 1 < needed) {
      const table = cell.closest('table, [role="table"], [role="grid"]');
      const within = table ? ` of ${describe(table)}` : "";
      faults.push(`column "${(cell.textContent || "").trim().slice(0, 40)}"${within} is ${Math.round(room)}px wide, narrower than its first word "${first.word}" (${Math.round(needed)}px)`);
    }
  }
  return faults;
}

/**
 * Checks the page's layout as it stands; throws an Error naming `name` and
 * listing every fault, one a line. `ignore`: CSS selectors of what is left out
 * of the check (see the head of this file).
 */
export async function checkLayout(page, { name, ignore = [] }) {
  const faults = await page.evaluate(layoutFaults, ignore);
  if (faults.length > 0) throw new Error(`The layout of ${name} has ${faults.length} fault(s):\n${faults.map((f) => `- ${f}`).join("\n")}`);
}
