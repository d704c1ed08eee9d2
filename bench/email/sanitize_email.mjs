// Sanitising a 5 MB newsletter-like e-mail (tables, inline styles with
// remote backgrounds, tracking pictures, links, handlers) with remote content
// blocked, in Debian's Chromium, against DOMPurify's sanitising of the same
// text as a whole document:
//   node bench/email/sanitize_email.mjs [megabytes]
// (after npm ci in frontend/). Prints the median time of each and the ratio.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const megabytes = Number(process.argv[2] ?? 5);
const script = bundleForPage(
  { sanitize: "email/sanitize.ts", "default as DOMPurify": "../node_modules/dompurify/dist/purify.es.mjs" },
  `
function email(target: number): string {
  const parts = ["<html><head><style>@import url(https://x.example/a.css); td{background:url(https://x.example/b.png)}</style></head><body onload=\\"t()\\">"];
  let size = parts[0].length;
  for (let i = 0; size < target; i += 1) {
    const block =
      '<table width="600" background="https://x.example/bg' + i + '.png"><tr><td style="padding:8px;background-image:url(https://x.example/c' + i + '.png)">' +
      '<img src="https://track.example/p.gif?u=' + i + '" width="1" height="1"><h2>Story ' + i + '</h2><p onclick="go(' + i + ')">Lorem ipsum dolor sit amet, ' +
      'consectetur adipiscing elit ' + i + '. <a href="https://news.example/story/' + i + '" target="_blank">Read more</a> &middot; <a href="#top">Top</a></p>' +
      '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="dot"></td></tr></table>\\n';
    parts.push(block);
    size += block.length;
  }
  parts.push("</body></html>");
  return parts.join("");
}

function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(run: () => void, rounds: number) {
  run();
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return median(times);
}

(globalThis as any).__sanitizeBench = (megabytes: number) => {
  const html = email(megabytes * 1024 * 1024);
  const zarvo = time(() => void sanitize(html, false), 5);
  const purify = time(() => void DOMPurify.sanitize(html, { WHOLE_DOCUMENT: true }), 5);
  return { zarvo, purify, size: html.length };
};
`,
);

await withBundlePage(script, async (page) => {
  const { zarvo, purify, size } = await page.evaluate((mb) => globalThis.__sanitizeBench(mb), megabytes);
  console.log(`sanitising a ${(size / 1024 / 1024).toFixed(1)} MB e-mail: Zarvo ${zarvo.toFixed(1)} ms, DOMPurify ${purify.toFixed(1)} ms`);
  console.log(`ratio Zarvo / DOMPurify: ${(zarvo / purify).toFixed(2)}`);
});
