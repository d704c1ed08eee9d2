// What the message reader holds while a long list scrolls by: the most rows
// its list draws and the page's live heap, for the browser test and the
// reader's benchmark alike.

/** The page's live heap after a full collection, in bytes. */
export async function heapAfterCollection(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize;
}

/**
 * Scrolls the reader down a view's height a frame (every row passes through
 * the view) until the first row drawn is `until` or later; answers the most
 * rows the list held.
 */
export const scrollThrough = (page, until) =>
  page.evaluate(async (wanted) => {
    const view = document.querySelector(".reader-view");
    const list = view.querySelector(".reader-list");
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    let most = 0;
    let first = 0;
    for (let step = 0; step < 100_000 && first < wanted; step++) {
      view.scrollTop += view.clientHeight;
      await frame();
      const drawn = list.children.length;
      most = Math.max(most, drawn);
      first = Number(list.querySelector("[data-chat-row], .chat-loading")?.dataset.index ?? first);
      const rows = [...list.querySelectorAll("[data-chat-row]")].map((row) => Number(row.dataset.index));
      if (rows.length) first = Math.min(...rows);
    }
    return { most, first };
  }, until);
