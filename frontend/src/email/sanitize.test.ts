import DOMPurify from "dompurify";
import { zlibSync } from "fflate";
import { ALLOWED_POLICY, BLOCKED_POLICY, cleanPlainText, decodeStoredBody, sanitize } from "./sanitize";

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");
const bodyOf = (result: { html: string }) => parse(result.html).body.innerHTML;

function stored(html: string): string {
  const bytes = zlibSync(new TextEncoder().encode(html));
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

describe("decodeStoredBody", () => {
  test("reads base64 of a zlib stream as UTF-8", async () => {
    expect(await decodeStoredBody(stored("<p>Grüße — 你好</p>"))).toBe("<p>Grüße — 你好</p>");
  });

  test.each([
    ["no body", null],
    ["an empty body", ""],
    ["text that is not base64", "%%% not base64 %%%"],
    ["base64 that is not a zlib stream", btoa("plain words, never compressed")],
    ["a cut-off stream", stored("<p>" + "x".repeat(5000) + "</p>").slice(0, 40)],
  ])("%s is shown as plain text", async (_, text) => {
    expect(await decodeStoredBody(text)).toBeNull();
  });

  test("a body that inflates past the limit is shown as plain text", async () => {
    const body = stored("<p>" + "a".repeat(200_000) + "</p>");
    expect(await decodeStoredBody(body, 100_000)).toBeNull();
    expect(await decodeStoredBody(body, 300_000)).toHaveLength(200_007);
  });

  test("without DecompressionStream the fallback inflater reads the same and keeps the same limit", async () => {
    const saved = globalThis.DecompressionStream;
    // @ts-expect-error -- removed to take the fallback path
    delete globalThis.DecompressionStream;
    try {
      expect(await decodeStoredBody(stored("<b>fallback</b>"))).toBe("<b>fallback</b>");
      expect(await decodeStoredBody(stored("z".repeat(300_000)), 100_000)).toBeNull();
      expect(await decodeStoredBody(btoa("not zlib"))).toBeNull();
    } finally {
      globalThis.DecompressionStream = saved;
    }
  });
});

describe("sanitize, remote content blocked", () => {
  // The body each hostile input leaves behind.
  test.each([
    ["a remote image", '<img src="https://track.example/p.gif?u=1" width="1">', '<img width="1" data-blocked-image="" alt="Remote image">', 1],
    ["a remote image keeps its own alt text", '<img src="http://x.example/a.png" alt="Logo">', '<img alt="Logo" data-blocked-image="">', 1],
    ["an inline image stays", '<img src="data:image/png;base64,AAAA">', '<img src="data:image/png;base64,AAAA">', 0],
    ["a script link", '<a href="javascript:alert(1)">win</a>', '<a data-email-link="" title="Link: javascript:alert(1)">win</a>', 0],
    ["a web link", '<a href="https://example.org/x" target="_blank" ping="https://t.example/">x</a>', '<a data-email-link="" title="Link: https://example.org/x">x</a>', 0],
    ["a link to a place in the mail", '<a href="#top">Top</a>', '<a href="#top" data-email-link="">Top</a>', 0],
    ["a link without a target", "<a name=x>anchor</a>", '<a name="x" data-email-link="">anchor</a>', 0],
    ["a form with its fields", '<form action="https://x.example/"><input name="q"><button>Go</button></form><p>after</p>', "<p>after</p>", 0],
    ["scripts and frames", '<script>alert(1)</script><iframe src="https://x.example"></iframe><object data="x"></object><embed src="x"><p>ok</p>', "<p>ok</p>", 0],
    ["event handlers", '<div onclick="x()" OnMouseOver="y()" title="t">d</div>', '<div title="t">d</div>', 0],
    ["a CSS background", '<td style="color: red; background: url(&quot;https://x.example/b.png&quot;) no-repeat">c</td>', "", 0],
    ["a CSS background on a div", '<div style="color: red; background-image: url(https://x.example/b.png)">c</div>', '<div style="color: red; background-image: none">c</div>', 0],
    [
      "a style sheet with imports and urls",
      "<p>s</p><style>@import url(https://x.example/a.css); @import 'b.css';\np { background: url('https://x.example/c.png') }</style>",
      "<p>s</p><style> \np { background: none }</style>",
      0,
    ],
    [
      "srcset and background attributes",
      '<table background="https://x.example/t.png"><tbody><tr><td>t</td></tr></tbody></table><img src="data:image/gif;base64,R0" srcset="https://x.example/2x.png 2x">',
      '<table><tbody><tr><td>t</td></tr></tbody></table><img src="data:image/gif;base64,R0">',
      0,
    ],
    [
      "a picture source",
      '<picture><source src="https://x.example/a.webp"><img src="data:image/png;base64,AA"></picture>',
      '<picture><source><img src="data:image/png;base64,AA"></picture>',
      0,
    ],
    ["a template", "<template><script>alert(1)</script></template><p>t</p>", "<p>t</p>", 0],
    [
      "SVG images and uses of another file; a use of a place in the mail stays",
      '<svg><image href="https://x.example/i.png" width="9"></image><image xlink:href="http://x.example/j.png"></image>' +
        '<use href="#shape"></use><use xlink:href="https://x.example/s.svg#a"></use></svg>',
      '<svg><image width="9"></image><image></image><use href="#shape"></use><use></use></svg>',
      2,
    ],
    [
      "a video with its poster, sources and track, and an audio",
      '<video src="https://x.example/v.mp4" poster="https://x.example/p.jpg" controls=""><source src="https://x.example/v.webm">' +
        '<track src="https://x.example/t.vtt"></video><audio src="https://x.example/a.mp3"></audio>',
      '<video controls=""><source><track></video><audio></audio>',
      1,
    ],
    ["an inline poster stays", '<video poster="data:image/png;base64,AA"></video>', '<video poster="data:image/png;base64,AA"></video>', 0],
  ])("%s", (_, html, body, blocked) => {
    const result = sanitize(html, false);
    if (body !== "") expect(bodyOf(result)).toBe(body);
    expect(result.blockedImages).toBe(blocked);
    expect(result.html).not.toMatch(/https?:\/\/x\.example|track\.example/);
  });

  test("the body's onload goes, and the head gets the style and then the policy, first", () => {
    const result = sanitize(
      '<html><head><meta http-equiv="refresh" content="0;url=https://x.example"><link rel="stylesheet" href="https://x.example/s.css"><title>T</title></head><body onload="alert(1)">b</body></html>',
      false,
    );
    expect(result.html.startsWith("<!doctype html><html>")).toBe(true);
    const doc = parse(result.html);
    expect(doc.body.getAttributeNames()).toEqual([]);
    const head = [...doc.head.children];
    expect(head.map((e) => e.localName)).toEqual(["style", "meta", "title"]);
    expect(head[1].getAttribute("http-equiv")).toBe("Content-Security-Policy");
    expect(head[1].getAttribute("content")).toBe(BLOCKED_POLICY);
    expect(head[0].textContent).toContain("cursor:default");
    expect(head[0].textContent).toContain("1px dashed #cbd5e1");
  });
});

describe("sanitize, remote content allowed", () => {
  test("remote images, srcset and CSS urls stay; web links carry their target for the guard", () => {
    const html =
      '<img src="https://x.example/a.png" srcset="https://x.example/b.png 2x"><div style="background:url(https://x.example/c.png)">d</div>' +
      '<a href="https://example.org/a">w</a><a href="mailto:ana@example.org">m</a><a href="javascript:alert(1)">j</a><a href="file:///etc/passwd">f</a>';
    const result = sanitize(html, true);
    expect(result.blockedImages).toBe(0);
    const doc = parse(result.html);
    expect(doc.querySelector("img")!.getAttribute("src")).toBe("https://x.example/a.png");
    expect(doc.querySelector("img")!.getAttribute("srcset")).toBe("https://x.example/b.png 2x");
    expect(doc.querySelector("div")!.getAttribute("style")).toBe("background:url(https://x.example/c.png)");
    const media = parse(sanitize('<video poster="https://x.example/p.jpg"></video><svg><image href="https://x.example/i.png"></image></svg>', true).html);
    expect(media.querySelector("video")!.getAttribute("poster")).toBe("https://x.example/p.jpg");
    expect(media.querySelector("image")!.getAttribute("href")).toBe("https://x.example/i.png");
    const links = [...doc.querySelectorAll("a")].map((a) => [a.getAttribute("href"), a.getAttribute("data-email-href"), a.getAttribute("title")]);
    expect(links).toEqual([
      [null, "https://example.org/a", "https://example.org/a\nClick to open - Zarvo asks first"],
      [null, "mailto:ana@example.org", "mailto:ana@example.org\nClick to open - Zarvo asks first"],
      [null, null, "Link: javascript:alert(1)"],
      [null, null, "Link: file:///etc/passwd"],
    ]);
    expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')!.getAttribute("content")).toBe(ALLOWED_POLICY);
    expect(doc.head.querySelector("style")!.textContent).toContain("a[data-email-href]{cursor:pointer}");
  });
});

// Hostile mail from many corners; DOMPurify, used only here, says whether
// anything active came through.
const HOSTILE = [
  '<img src=x onerror="alert(1)"><svg onload="alert(2)"><a xlink:href="javascript:alert(3)"><text>t</text></a></svg>',
  '<img src="java&#9;script:alert(18)"><a href=" JaVaScRiPt:alert(4)">x</a><area href="javascript:alert(5)"><button formaction="javascript:alert(6)">b</button>',
  '<iframe srcdoc="<script>alert(7)</script>"></iframe><object data="data:text/html,<script>alert(8)</script>"></object>',
  '<math><mi xlink:href="javascript:alert(9)">m</mi></math><details open ontoggle="alert(10)">d</details>',
  '<body onload=alert(11)><div style="width:expression(alert(12))">e</div><p onpointerenter="alert(13)">p</p>',
  '<form><input onfocus="alert(14)" autofocus></form><base href="https://x.example/"><meta http-equiv="refresh" content="0;url=javascript:alert(15)">',
  "<table><td><script>alert(16)</script></td></table><p>broken <b>markup<i>here",
  '<video src="https://x.example/v.mp4" onloadstart="alert(17)"></video><link rel="import" href="https://x.example/i.html">',
];

describe("nothing active survives", () => {
  test.each(HOSTILE.flatMap((html) => [[html, false] as const, [html, true] as const]))("%s (remote allowed: %s)", (html, allow) => {
    const out = sanitize(html, allow).html;
    const doc = parse(out);
    const policy = doc.querySelector('meta[http-equiv="Content-Security-Policy"]')!;
    policy.remove();
    DOMPurify.sanitize(doc.documentElement.outerHTML, { WHOLE_DOCUMENT: true, ADD_TAGS: ["style"] });
    expect(DOMPurify.removed).toEqual([]);
    // What is left of an attack is text: a title naming it, an inert style value.
    for (const element of doc.querySelectorAll("*"))
      for (const attribute of element.attributes) {
        expect(attribute.name).not.toMatch(/^on|formaction|href$|^action$/i);
        if (attribute.name !== "title") expect(attribute.value).not.toMatch(/javascript:/i);
      }
  });
});

describe("cleanPlainText", () => {
  test.each([
    ["plain words are left alone", "Hi Ana,\n\n\n\nsee you at 5 {maybe}.", "Hi Ana,\n\n\n\nsee you at 5 {maybe}.", false],
    [
      "media and font rules, class rules and leftover braces go",
      "@media screen and (max-width: 600px) { .a { color: red } }\n@font-face { font-family: X; src: url(x.woff) }\n.hdr { color: blue }\n#main{margin:0}\n}\n\n\n\nHello Ana,\nthe meeting is at 5.",
      "Hello Ana,\nthe meeting is at 5.",
      true,
    ],
    [
      "an important rule marks styling; imports and viewport statements go",
      "@import url(a.css);\n@viewport { width: device-width }\ntd { padding: 0 !important }\nBody text stays.",
      "Body text stays.",
      true,
    ],
  ])("%s", (_, text, cleaned, styled) => {
    expect(cleanPlainText(text)).toEqual({ text: cleaned, hadStyling: styled });
  });

  test("styling beyond the first 40,000 characters is not looked for", () => {
    const text = "w".repeat(40_001) + "\n@media print { a { b: c } }";
    expect(cleanPlainText(text).hadStyling).toBe(false);
  });
});
