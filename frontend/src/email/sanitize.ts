// Stored e-mails are kept as sent, HTML included. Before one is shown it is
// turned into a self-contained document that runs nothing, submits nothing and,
// unless the user allows remote content, loads nothing from the network: so the
// sender cannot learn that, when or from where it was read.
import { Unzlib } from "fflate";

export const BLOCKED_POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";
export const ALLOWED_POLICY = "default-src 'none'; style-src 'unsafe-inline' http: https:; img-src http: https: data:; font-src http: https: data:; media-src http: https: data:";

/** The most HTML one stored body may inflate to; a larger one is shown as its plain text. */
export const MAX_BODY_BYTES = 32 * 1024 * 1024;

export interface SanitizedEmail {
  html: string;
  blockedImages: number;
}

class BodyTooLarge extends Error {}

function base64Bytes(text: string): Uint8Array {
  const binary = atob(text.replace(/\s+/g, ""));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function joined(chunks: Uint8Array[], total: number): Uint8Array {
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

async function inflateInStream(bytes: Uint8Array, limit: number): Promise<Uint8Array> {
  const source = new ReadableStream<BufferSource>({
    start(controller) {
      controller.enqueue(bytes as Uint8Array<ArrayBuffer>);
      controller.close();
    },
  });
  const stream = source.pipeThrough(new DecompressionStream("deflate"));
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      await reader.cancel();
      throw new BodyTooLarge();
    }
    chunks.push(value);
  }
  return joined(chunks, total);
}

function inflateWithFflate(bytes: Uint8Array, limit: number): Uint8Array {
  const chunks: Uint8Array[] = [];
  let total = 0;
  let finished = false;
  const inflater = new Unzlib((chunk, final) => {
    total += chunk.length;
    if (total > limit) throw new BodyTooLarge();
    chunks.push(chunk);
    if (final) finished = true;
  });
  // Fed in pieces so that a bomb stops at the limit rather than after inflating whole.
  const piece = 64 * 1024;
  for (let at = 0; at < bytes.length; at += piece) {
    const end = Math.min(bytes.length, at + piece);
    inflater.push(bytes.subarray(at, end), end === bytes.length);
  }
  if (!finished) throw new Error("truncated deflate stream");
  return joined(chunks, total);
}

/**
 * The HTML of a stored body (base64 of a zlib stream), or null when the e-mail
 * is to be shown as its extracted plain text: no body, a body that cannot be
 * decoded or inflated, or one larger than MAX_BODY_BYTES.
 */
export async function decodeStoredBody(text: string | null | undefined, limit = MAX_BODY_BYTES): Promise<string | null> {
  if (typeof text !== "string" || text === "") return null;
  try {
    const bytes = base64Bytes(text);
    const html = typeof DecompressionStream === "function" ? await inflateInStream(bytes, limit) : inflateWithFflate(bytes, limit);
    return new TextDecoder("utf-8").decode(html);
  } catch {
    return null;
  }
}

// A template is never shown, and its inert content would otherwise pass unread.
const REMOVED_ELEMENTS = "script, iframe, frame, frameset, object, embed, form, base, link, meta, template";
// "javascript:" after leading blanks, in any case, with the tabs and line
// breaks a browser drops from an address allowed anywhere in it.
const SCRIPT_ADDRESS = /^[\x00-\x20]*j[\t\n\r]*a[\t\n\r]*v[\t\n\r]*a[\t\n\r]*s[\t\n\r]*c[\t\n\r]*r[\t\n\r]*i[\t\n\r]*p[\t\n\r]*t[\t\n\r]*:/i;
const WEB_OR_MAIL = /^(https?:|mailto:)/i;
// Attributes by which an element other than a link loads what they name
// (SVG's xlink:href by its local name): an image, a video and its poster, a
// track, a picture source, an SVG image or use. With remote content blocked
// only inline data stays, and in a reference to another element, the place.
const LOADING_ATTRIBUTES = new Set(["src", "poster", "href"]);
const INLINE = /^\s*data:/i;
const CSS_URL = /url\s*\([^)]*\)?/gi;
const CSS_IMPORT = /@import[^;]*;?/gi;

const BASE_STYLE = (allowRemote: boolean) =>
  [
    "html,body{margin:0}",
    "body{padding:12px;background:#ffffff;color:#1f2937;font:14px/1.5 'Segoe UI', Arial, sans-serif;overflow-wrap:anywhere;word-break:break-word}",
    "img[data-blocked-image]{display:inline-block;min-width:24px;min-height:16px;background:#f1f5f9;border:1px dashed #cbd5e1}",
    "a[data-email-link]{color:#1d4ed8;text-decoration:underline;cursor:default}",
    allowRemote ? "a[data-email-href]{cursor:pointer}" : "",
  ].join("\n");

function disarmLink(link: Element, href: string | null, allowRemote: boolean): void {
  link.setAttribute("data-email-link", "");
  if (href !== null && href.startsWith("#")) return;
  for (const name of ["href", "target", "ping"]) link.removeAttribute(name);
  if (href === null) return;
  const target = href.trim();
  if (allowRemote && WEB_OR_MAIL.test(target)) {
    link.setAttribute("title", `${target}\nClick to open - Zarvo asks first`);
    link.setAttribute("data-email-href", target);
  } else {
    link.setAttribute("title", `Link: ${target}`);
  }
}

/** The stored HTML as a document that is safe to show in the e-mail frame. */
export function sanitize(html: string, allowRemote: boolean): SanitizedEmail {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const element of [...doc.querySelectorAll(REMOVED_ELEMENTS)]) element.remove();

  // One walk over every element. A link's target is read before its
  // attributes are cleaned, so that even a script address can still be named
  // in the link's title.
  let blockedImages = 0;
  for (const element of doc.querySelectorAll("*")) {
    const name = element.localName;
    const isLink = name === "a" || name === "area";
    const href = isLink ? element.getAttribute("href") : null;
    let imageBlocked = false;
    for (const attribute of [...element.attributes]) {
      const key = attribute.name.toLowerCase();
      const local = attribute.localName.toLowerCase();
      const active = key.startsWith("on") || key === "formaction" || SCRIPT_ADDRESS.test(attribute.value);
      const loads = !isLink && LOADING_ATTRIBUTES.has(local) && !INLINE.test(attribute.value) && !(local === "href" && attribute.value.trim().startsWith("#"));
      const remote = !allowRemote && (key === "srcset" || key === "background" || loads);
      if (active || remote) {
        element.removeAttribute(attribute.name);
        // An image's own picture; a video's poster is the picture it shows first.
        const picture = name === "img" || name === "image" || (name === "video" && local === "poster");
        if (loads && picture && !active) imageBlocked = true;
      } else if (key === "style" && !allowRemote && attribute.value.includes("(")) {
        const cleaned = attribute.value.replace(CSS_URL, "none");
        if (cleaned !== attribute.value) element.setAttribute(attribute.name, cleaned);
      }
    }
    if (imageBlocked) blockedImages += 1;
    if (isLink) disarmLink(element, href, allowRemote);
    else if (imageBlocked && name === "img") {
      element.setAttribute("data-blocked-image", "");
      if (!element.getAttribute("alt")) element.setAttribute("alt", "Remote image");
    } else if (!allowRemote && name === "style") {
      element.textContent = (element.textContent ?? "").replace(CSS_IMPORT, "").replace(CSS_URL, "none");
    }
  }

  const policy = doc.createElement("meta");
  policy.setAttribute("http-equiv", "Content-Security-Policy");
  policy.setAttribute("content", allowRemote ? ALLOWED_POLICY : BLOCKED_POLICY);
  const style = doc.createElement("style");
  style.textContent = BASE_STYLE(allowRemote);
  doc.head.prepend(style, policy);
  return { html: `<!doctype html>${doc.documentElement.outerHTML}`, blockedImages };
}

const STYLED_WINDOW = 40_000;
const IMPORTANT_RULE = /\{[^{}]{0,300}!important[^{}]{0,300}\}?/i;
const SELECTOR_LINE = /^[ \t]*[.#][A-Za-z_-][^\n{]*\{/m;
const AT_RULES = /@(media|font-face|supports|import|-ms-viewport|viewport)\b/gi;

/** Removes at-rules from the text: a statement up to its semicolon, a block with its nested braces. */
function withoutAtRules(text: string): string {
  let out = "";
  let from = 0;
  AT_RULES.lastIndex = 0;
  for (let match = AT_RULES.exec(text); match; match = AT_RULES.exec(text)) {
    out += text.slice(from, match.index);
    let at = match.index + match[0].length;
    while (at < text.length && text[at] !== "{" && text[at] !== ";") at += 1;
    if (text[at] === "{") {
      let depth = 0;
      for (; at < text.length; at += 1) {
        if (text[at] === "{") depth += 1;
        else if (text[at] === "}" && --depth === 0) break;
      }
    }
    from = Math.min(text.length, at + 1);
    AT_RULES.lastIndex = from;
  }
  return out + text.slice(from);
}

/**
 * A text from an older reading may still hold the page's style rules; those
 * are hidden. hadStyling says whether anything was found to hide.
 */
export function cleanPlainText(text: string): { text: string; hadStyling: boolean } {
  const head = text.slice(0, STYLED_WINDOW);
  const styled = head.includes("@media") || IMPORTANT_RULE.test(head) || SELECTOR_LINE.test(head);
  if (!styled) return { text, hadStyling: false };
  const cleaned = withoutAtRules(text.replace(/\r\n?/g, "\n"))
    .replace(/[^{}\n]{0,300}\{[^{}]*\}/g, "")
    .replace(/^[ \t{}]+$/gm, "")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  return { text: cleaned, hadStyling: true };
}

export const STYLING_HIDDEN_NOTE = "The page styling the old reading left in this email's text has been hidden.";
export const NO_CONTENT_NOTE = "No readable message content was extracted from this record.";
