import { JSDOM } from "jsdom";
import { EXHIBIT_POLICY, renderExhibit, type ExhibitRenderInput } from "./exhibitRenderer";
import type { ExhibitAsset, ExhibitMedia, ExhibitRow } from "./types";

function row(over: Partial<ExhibitRow> = {}): ExhibitRow {
  return {
    direction: "incoming",
    author: "ana",
    thread: "t1",
    sent: "January 5, 2024, 1:00:00 AM UTC",
    sentRaw: "2024-01-05T01:00:00Z",
    sentMs: Date.UTC(2024, 0, 5, 1),
    parties: "ana, bo",
    body: "hi",
    share: "",
    shareText: "",
    evidenceNote: "",
    flags: [],
    contentMissing: false,
    media: [],
    ...over,
  };
}

const media = (over: Partial<ExhibitMedia>): ExhibitMedia => ({
  label: "pic.jpg",
  kind: "image",
  statusClass: "local",
  statusLabel: "Local Match",
  src: "",
  originalSrc: "",
  remoteUrl: "",
  ...over,
});

function input(rows: ExhibitRow[], over: Partial<ExhibitRenderInput> = {}): ExhibitRenderInput {
  return {
    header: {
      title: "Case <7>",
      subtitle: "Meta | Key | Generated now",
      providerLabel: "Meta",
      profileId: "100",
      profileLabel: "Ana & Bo",
      fromDateTimeLabel: "a",
      toDateTimeLabel: "b",
      firstMessageTimeLabel: "a",
      lastMessageTimeLabel: "b",
      timeZoneValue: "America/New_York",
      timeZoneLabel: "Eastern",
      messageCount: 1234,
    },
    countLabel: "Evidence Items",
    theme: "light",
    remoteContent: false,
    hideRecipients: false,
    rows,
    assets: new Map<string, ExhibitAsset>(),
    ...over,
  };
}

const dom = (html: string) => new DOMParser().parseFromString(html, "text/html");

test("a body holding a script tag shows escaped, its line break as <br>", () => {
  const html = renderExhibit(input([row({ body: "<script>alert(1)</script>\nnext 'line' & \"more\"" })]));
  expect(html).toContain('<div class="chat-text">&lt;script&gt;alert(1)&lt;/script&gt;<br>next &#39;line&#39; &amp; &quot;more&quot;</div>');
  expect(html).toContain("<title>Case &lt;7&gt;</title>");
  expect(html).toContain('<span class="summary-value">Ana &amp; Bo (100)</span>');
  expect(html).toContain('<span class="summary-value">1,234</span>');
});

test("an asset name holding a closing script tag cannot end the data block early", () => {
  const assets = new Map([["#zarvo-asset-1", { data: "data:image/jpeg;base64,AAAA", name: "x</script>.jpg" }]]);
  const html = renderExhibit(input([row()], { assets }));
  expect(html).toContain('"name":"x\\u003c/script>.jpg"');
  const block = dom(html).getElementById("embedded-media-assets")!;
  expect(JSON.parse(block.textContent!)["#zarvo-asset-1"].name).toBe("x</script>.jpg");
  expect(html.indexOf('id="embedded-media-assets"')).toBeGreaterThan(html.lastIndexOf("<script>var ZONES"));
});

test("the content policy is written only while linked media stays off", () => {
  const policy = (html: string) => dom(html).querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content");
  expect(policy(renderExhibit(input([row()])))).toBe(EXHIBIT_POLICY);
  expect(policy(renderExhibit(input([row()], { remoteContent: true })))).toBeUndefined();
});

test("markup: classes, ids, controls and the viewer", () => {
  const doc = dom(renderExhibit(input([row({ sentMs: Number.NaN, sentRaw: "" })], { theme: "dark" })));
  expect(doc.documentElement.getAttribute("data-theme")).toBe("dark");
  for (const id of [
    "first-message-time",
    "last-message-time",
    "timezone-label",
    "sort-label",
    "export-timezone",
    "export-sort-toggle",
    "media-viewer",
    "media-viewer-name",
    "media-viewer-close",
    "media-viewer-stage",
  ])
    expect(doc.getElementById(id)).not.toBeNull();
  expect(doc.getElementById("sort-label")!.textContent).toBe("Oldest to newest");
  expect(doc.getElementById("export-sort-toggle")!.textContent).toBe("Sort: Oldest First");
  const themes = [...doc.querySelectorAll("[data-export-theme]")].map((b) => [b.textContent, b.getAttribute("aria-pressed")]);
  expect(themes).toEqual([
    ["Light", "false"],
    ["Dark", "true"],
  ]);
  const article = doc.querySelector("article")!;
  expect(article.getAttribute("data-sent-ms")).toBe("");
  expect(article.getAttribute("data-sent-raw")).toBe("January 5, 2024, 1:00:00 AM UTC");
  const scripts = [...doc.querySelectorAll("script")].map((s) => s.getAttribute("type") ?? s.textContent!.slice(0, 40));
  expect(scripts).toHaveLength(6);
  expect(scripts[4]).toBe("application/json");
});

test("same-sender classes give one tail to a run of the same author, thread and direction", () => {
  const rows = [row({ body: "1" }), row({ body: "2" }), row({ body: "3", direction: "outgoing" }), row({ body: "4", thread: "t2", direction: "outgoing" })];
  const classes = [...dom(renderExhibit(input(rows))).querySelectorAll("article")].map((a) => a.className);
  expect(classes).toEqual(["chat-row incoming same-sender-after", "chat-row incoming same-sender-before", "chat-row outgoing", "chat-row outgoing"]);
});

test("flags, source details, hidden recipients and the empty-row texts", () => {
  const rows = [
    row({
      body: "",
      flags: [
        { label: "Deleted", tone: "deleted", title: "gone", detail: "not in the final production; a.pdf page 3" },
        { label: "Also found in X", tone: "corroborated" },
        { label: "Label", tone: "neutral" },
      ],
      evidenceNote: "Source record 1:\n<b>x</b>",
    }),
    row({ body: "", contentMissing: true }),
    row({ body: "" }),
  ];
  const doc = dom(renderExhibit(input(rows, { hideRecipients: true })));
  const pills = [...doc.querySelectorAll(".message-flag")].map((p) => [p.className, p.getAttribute("title"), p.textContent]);
  expect(pills).toEqual([
    ["media-status-pill message-flag media-status-missing", "gone", "Deleted (not in the final production; a.pdf page 3)"],
    ["media-status-pill message-flag media-status-external", null, "Also found in X"],
    ["media-status-pill message-flag message-flag-neutral", null, "Label"],
  ]);
  expect(doc.querySelector("details summary")!.textContent).toBe("Source details");
  expect(doc.querySelector(".chat-source-details")!.textContent).toBe("Source record 1:\n<b>x</b>");
  expect([...doc.querySelectorAll("article")].map((a) => a.querySelector(".chat-content > .chat-share:not(details)")?.textContent ?? null)).toEqual([
    "Attachment / media message",
    "No content retained",
    "Attachment / media message",
  ]);
  expect(doc.querySelector(".chat-footer-participants")).toBeNull();
});

test("media: embedded sources wait for the asset script; hostile sources and links are never written", () => {
  const rows = [
    row({
      media: [
        media({ src: "#zarvo-asset-1", originalSrc: "#zarvo-asset-1" }),
        media({ kind: "video", label: "clip.mov", src: "#zarvo-asset-3", originalSrc: "#zarvo-asset-2" }),
        media({ kind: "audio", src: "data:audio/mpeg;base64,AA" }),
        media({ kind: "link", label: "page", src: "javascript:alert(1)" }),
        media({ kind: "image", label: "evil", src: "data:text/html,<script>alert(1)</script>", statusClass: "missing", statusLabel: "Missing Reference" }),
        media({ kind: "unknown", label: "far", src: "", statusClass: "external", statusLabel: "Linked only - not loaded", remoteUrl: "https://x.example/a.jpg" }),
        media({ kind: "image", label: "web", src: "https://x.example/b.jpg", statusClass: "external", statusLabel: "External URL" }),
      ],
    }),
  ];
  const html = renderExhibit(input(rows));
  expect(html).not.toContain("javascript:");
  expect(html).not.toContain("data:text/html");
  expect(html).not.toContain('src="https://x.example/b.jpg"');
  const doc = dom(html);
  const items = [...doc.querySelectorAll(".chat-media-item")];
  const image = items[0].querySelector("button.message-media-image-link")!;
  expect(image.getAttribute("data-media-open")).toBe("#zarvo-asset-1");
  expect(image.getAttribute("title")).toBe("Open pic.jpg");
  const img = image.querySelector("img")!;
  expect([img.getAttribute("src"), img.getAttribute("data-embedded-src"), img.getAttribute("loading")]).toEqual([null, "#zarvo-asset-1", "lazy"]);
  expect(items[0].querySelector(".message-media-original")!.getAttribute("href")).toBe("#zarvo-asset-1");
  expect(items[1].querySelector("video")!.getAttribute("data-embedded-src")).toBe("#zarvo-asset-3");
  expect(items[1].querySelector(".message-media-original")!.getAttribute("href")).toBe("#zarvo-asset-2");
  expect(items[2].querySelector("audio")!.getAttribute("src")).toBe("data:audio/mpeg;base64,AA");
  expect(items[3].textContent).toBe("Media reference: page");
  expect(items[4].textContent).toBe("Missing ReferenceMedia reference: evil");
  expect(items[5].querySelector(".media-status-external")!.textContent).toBe("Linked only - not loaded");
  expect(items[5].querySelector(".message-media-remote-url")!.textContent).toBe("https://x.example/a.jpg");
  // With linked media allowed, a web picture is shown.
  const allowed = dom(renderExhibit(input(rows, { remoteContent: true })));
  expect(allowed.querySelectorAll(".chat-media-item")[6].querySelector("img")!.getAttribute("src")).toBe("https://x.example/b.jpg");
});

test("the page's own script sorts, rewrites times in the chosen zone and counts undated rows as last", () => {
  const rows = [
    row({ body: "later", sentMs: Date.UTC(2024, 6, 1, 16, 0, 5) }),
    row({ body: "undated", sentMs: Number.NaN, sentRaw: "sometime" }),
    row({ body: "earlier", sentMs: Date.UTC(2024, 0, 5, 1) }),
  ];
  const page = new JSDOM(renderExhibit(input(rows)), { runScripts: "dangerously" });
  const doc = page.window.document;
  const order = () => [...doc.querySelectorAll(".chat-text")].map((t) => t.textContent);
  const times = () => [...doc.querySelectorAll(".chat-sent-time")].map((t) => t.textContent);
  expect(order()).toEqual(["earlier", "later", "undated"]);
  expect(times()).toEqual(["January 4, 2024, 8:00:00 PM EST", "July 1, 2024, 12:00:05 PM EDT", "sometime"]);
  expect(doc.getElementById("timezone-label")!.textContent).toBe("Eastern");
  (doc.getElementById("export-sort-toggle") as HTMLButtonElement).click();
  expect(order()).toEqual(["undated", "later", "earlier"]);
  expect(doc.getElementById("sort-label")!.textContent).toBe("Newest to oldest");
  expect(doc.getElementById("export-sort-toggle")!.textContent).toBe("Sort: Newest First");
  const select = doc.getElementById("export-timezone") as HTMLSelectElement;
  select.value = "UTC";
  select.dispatchEvent(new page.window.Event("change"));
  expect(times()).toEqual(["sometime", "July 1, 2024, 4:00:05 PM UTC", "January 5, 2024, 1:00:00 AM UTC"]);
  expect(doc.getElementById("first-message-time")!.textContent).toBe("July 1, 2024, 4:00:05 PM UTC (UTC)");
  expect(doc.getElementById("last-message-time")!.textContent).toBe("January 5, 2024, 1:00:00 AM UTC (UTC)");
  page.window.close();
});
