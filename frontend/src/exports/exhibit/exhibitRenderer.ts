// The HTML form of an exhibit: one self-contained file that a reviewer opens
// in any browser with no network and no program. Every text from a return is
// escaped; every link and media source is checked for its kind before it is
// written, so nothing from a return becomes something that runs.
import { FULL_ZONE_LIST } from "../../model/zones";
import { ASSET_SCRIPT, LINK_GUARD_SCRIPT, THEME_SCRIPT, TIME_AND_SORT_SCRIPT, VIEWER_SCRIPT } from "./exhibitScripts";
import { flagText } from "./exhibitRows";
import { EXHIBIT_STYLE } from "./exhibitStyle";
import { ASSET_ID_PREFIX, type ExhibitAsset, type ExhibitHeader, type ExhibitMedia, type ExhibitRow } from "./types";

export const EXHIBIT_POLICY = "default-src 'none'; img-src data: blob: file:; media-src data: blob: file:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; font-src data:";

export interface ExhibitRenderInput {
  header: ExhibitHeader;
  countLabel: string;
  theme: "light" | "dark";
  /** True when the user allows linked media to be fetched. */
  remoteContent: boolean;
  hideRecipients: boolean;
  rows: readonly ExhibitRow[];
  assets: ReadonlyMap<string, ExhibitAsset>;
}

export function escapeHtml(value: unknown): string {
  if (value === null || value === undefined) return "";
  return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

const isAssetId = (text: string) => text.startsWith(ASSET_ID_PREFIX);
/** A web address (http or https), the only kind of address from a return that may become a link. */
export const isWebAddress = (text: string) => /^https?:\/\//i.test(text.trim());

/** A media source the page may load: inline media, a blob, an embedded asset, or a web address when linked media is allowed. */
export function safeMediaSource(src: string, remoteContent: boolean): string {
  const text = src.trim();
  if (isAssetId(text) || /^data:(image|video|audio)\//i.test(text) || /^blob:/i.test(text)) return text;
  return remoteContent && isWebAddress(text) ? text : "";
}

/** A link target the page may offer: a web address (asked about first) or an embedded asset. */
export function safeLinkTarget(href: string): string {
  const text = href.trim();
  return isAssetId(text) || isWebAddress(text) ? text : "";
}

const sourceAttribute = (src: string) => (isAssetId(src) ? `data-embedded-src="${escapeHtml(src)}"` : `src="${escapeHtml(src)}"`);

function sameSender(a: ExhibitRow | undefined, b: ExhibitRow | undefined): boolean {
  return !!a && !!b && a.thread === b.thread && a.author === b.author && a.direction === b.direction;
}

const lines = (text: string) => escapeHtml(text).replace(/\r\n|\r|\n/g, "<br>");

function flagMarkup(flags: ExhibitRow["flags"]): string {
  if (flags.length === 0) return "";
  const pills = flags.map((flag) => {
    const tone = flag.tone === "deleted" ? "media-status-missing" : flag.tone === "corroborated" ? "media-status-external" : "message-flag-neutral";
    const title = flag.title ? ` title="${escapeHtml(flag.title)}"` : "";
    return `<span class="media-status-pill message-flag ${tone}"${title}>${escapeHtml(flagText(flag))}</span>`;
  });
  return `<div class="message-flags">${pills.join("")}</div>`;
}

function mediaMarkup(media: ExhibitMedia, remoteContent: boolean): string {
  const parts: string[] = [];
  if (media.statusClass !== "local") {
    const tone = media.statusClass === "external" ? "media-status-external" : "media-status-missing";
    parts.push(`<span class="media-status-pill ${tone}">${escapeHtml(media.statusLabel)}</span>`);
  }
  const src = safeMediaSource(media.src, remoteContent);
  const label = escapeHtml(media.label);
  if (src && media.kind === "image") {
    parts.push(
      `<button type="button" class="message-media-image-link" data-media-open="${escapeHtml(src)}" data-media-kind="image" data-media-label="${label}" title="Open ${label}">` +
        `<img class="message-media-image" ${sourceAttribute(src)} alt="${label}" loading="lazy"></button>`,
    );
  } else if (src && media.kind === "video") {
    parts.push(`<video class="message-media-video" ${sourceAttribute(src)} controls preload="metadata"></video>`);
  } else if (src && media.kind === "audio") {
    parts.push(`<audio class="message-media-audio" ${sourceAttribute(src)} controls preload="metadata"></audio>`);
  } else if (src && safeLinkTarget(src)) {
    parts.push(`<a class="message-media-link" href="${escapeHtml(src)}" target="_blank" rel="noopener noreferrer">Open media: ${label}</a>`);
  } else {
    parts.push(`<span class="message-media-reference">Media reference: ${label}</span>`);
    if (media.remoteUrl)
      parts.push(`<span class="message-media-remote">Linked in the return, not loaded: <span class="message-media-remote-url">${escapeHtml(media.remoteUrl)}</span></span>`);
  }
  // The original behind every embedded medium, a preview's or one whose preview failed alike.
  if (isAssetId(media.originalSrc)) parts.push(`<a class="message-media-original" href="${escapeHtml(media.originalSrc)}">Open original</a>`);
  return `<div class="chat-media-item">${parts.join("")}</div>`;
}

function rowMarkup(row: ExhibitRow, before: boolean, after: boolean, input: ExhibitRenderInput): string {
  const classes = ["chat-row", row.direction, before ? "same-sender-before" : "", after ? "same-sender-after" : ""].filter(Boolean);
  const content: string[] = [flagMarkup(row.flags)];
  if (row.body) content.push(`<div class="chat-text">${lines(row.body)}</div>`);
  if (row.share) content.push(`<div class="chat-share">Shared: ${lines(row.share)}</div>`);
  if (row.shareText) content.push(`<div class="chat-share">Share: ${lines(row.shareText)}</div>`);
  if (row.evidenceNote)
    content.push(`<details class="chat-share"><summary>Source details</summary><div class="chat-source-details">${escapeHtml(row.evidenceNote)}</div></details>`);
  const empty = !row.body && !row.share && !row.shareText && row.media.length === 0;
  if (empty && !(row.contentMissing && row.flags.length > 0))
    content.push(`<div class="chat-share">${row.contentMissing ? "No content retained" : "Attachment / media message"}</div>`);
  const media = row.media.length > 0 ? `<div class="chat-media-list">${row.media.map((m) => mediaMarkup(m, input.remoteContent)).join("")}</div>` : "";
  const parties = input.hideRecipients ? "" : `<span class="participants-value chat-footer-participants">${escapeHtml(row.parties || "Unknown")}</span>`;
  const ms = Number.isFinite(row.sentMs) ? String(row.sentMs) : "";
  return (
    `<article class="${classes.join(" ")}" data-sent-ms="${ms}" data-sent-raw="${escapeHtml(row.sentRaw || row.sent)}">` +
    `<div class="chat-meta"><span class="chat-author">${escapeHtml(row.author || "Unknown")}</span>` +
    `<span class="chat-thread-name">${escapeHtml(row.thread || "Unthreaded")}</span></div>` +
    `<div class="chat-bubble"><div class="chat-content">${content.join("")}</div>${media}` +
    `<div class="chat-footer"><span class="chat-sent-time chat-footer-time">${escapeHtml(row.sent || "Unknown time")}</span>${parties}</div></div>` +
    `</article>`
  );
}

function summaryRow(label: string, value: string, id?: string): string {
  const idAttribute = id ? ` id="${id}"` : "";
  return `<div class="summary-row"><span class="summary-label">${escapeHtml(label)}</span><span class="summary-value"${idAttribute}>${escapeHtml(value)}</span></div>`;
}

/** The embedded originals as a data block that no text inside can end early. */
export function assetBlock(assets: ReadonlyMap<string, ExhibitAsset>): string {
  const json = JSON.stringify(Object.fromEntries(assets)).replace(/</g, "\\u003c");
  return `<script type="application/json" id="embedded-media-assets">${json}</script><script>${ASSET_SCRIPT}</script>`;
}

export function renderExhibit(input: ExhibitRenderInput): string {
  const { header, theme, rows } = input;
  const profile = header.profileId ? `${header.profileLabel} (${header.profileId})` : header.profileLabel;
  const zones = JSON.stringify(FULL_ZONE_LIST.map(({ value, label }) => ({ value, label }))).replace(/</g, "\\u003c");
  const zone = JSON.stringify(header.timeZoneValue).replace(/</g, "\\u003c");
  const pressed = (value: string) => String(theme === value);
  return [
    "<!doctype html>",
    `<html lang="en" data-theme="${theme === "dark" ? "dark" : "light"}">`,
    "<head>",
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    input.remoteContent ? "" : `<meta http-equiv="Content-Security-Policy" content="${escapeHtml(EXHIBIT_POLICY)}">`,
    `<title>${escapeHtml(header.title)}</title>`,
    `<style>${EXHIBIT_STYLE}</style>`,
    "</head>",
    "<body>",
    '<main class="export-page">',
    '<section class="export-header">',
    `<h1>${escapeHtml(header.title)}</h1>`,
    `<p class="export-subtitle">${escapeHtml(header.subtitle)}</p>`,
    summaryRow("Profile:", profile),
    summaryRow("Start Time:", `${header.firstMessageTimeLabel} (${header.timeZoneLabel})`, "first-message-time"),
    summaryRow("End Time:", `${header.lastMessageTimeLabel} (${header.timeZoneLabel})`, "last-message-time"),
    summaryRow("Timezone:", header.timeZoneLabel, "timezone-label"),
    summaryRow("Sort:", "Oldest to newest", "sort-label"),
    summaryRow(`${input.countLabel}:`, header.messageCount.toLocaleString("en-US")),
    "</section>",
    '<section class="export-controls" aria-label="Export controls">',
    '<label class="export-control">Timezone <select id="export-timezone"></select></label>',
    '<button type="button" id="export-sort-toggle">Sort: Oldest First</button>',
    '<div class="export-theme-toggle" role="group" aria-label="Appearance">',
    `<button type="button" data-export-theme="light" aria-pressed="${pressed("light")}">Light</button>`,
    `<button type="button" data-export-theme="dark" aria-pressed="${pressed("dark")}">Dark</button>`,
    "</div>",
    "</section>",
    '<section class="chat-thread">',
    ...rows.map((row, i) => rowMarkup(row, sameSender(rows[i - 1], row), sameSender(row, rows[i + 1]), input)),
    "</section>",
    "</main>",
    '<dialog id="media-viewer" class="media-viewer" aria-modal="true" aria-label="Media viewer" hidden>',
    '<div class="media-viewer-bar"><span id="media-viewer-name"></span><button type="button" id="media-viewer-close">Close</button></div>',
    '<div id="media-viewer-stage" class="media-viewer-stage"></div>',
    "</dialog>",
    `<script>${LINK_GUARD_SCRIPT}</script>`,
    `<script>${VIEWER_SCRIPT}</script>`,
    `<script>var ZONES = ${zones}; var EXHIBIT_ZONE = ${zone};\n${TIME_AND_SORT_SCRIPT}</script>`,
    `<script>${THEME_SCRIPT}</script>`,
    assetBlock(input.assets),
    "</body>",
    "</html>",
  ]
    .filter((part) => part !== "")
    .join("\n");
}
