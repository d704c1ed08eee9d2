// One message of a reader: who, when, where, the text and what it shares,
// every value a text node; links open only through the link guard.
import { useState } from "react";
import { openExternalLink } from "../ui/linkGuard";
import { useBookmarkTarget } from "../bookmarks/pointerTarget";
import type { BookmarkCategory } from "../bookmarks/categories";
import { parseDateText } from "../model/dateText";
import { formatInstantInZone } from "../model/zones";
import { toMediaItem, type MediaItem } from "../media/mediaItem";
import type { StoredMessage } from "./readerQuery";
import { messageThreadName } from "../model/threadNames";

const text = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

export const messageId = (m: StoredMessage) => text(m.id) || text(m.message_id);

/** The message's time in the display zone; its own text when it does not read. */
export function sentText(m: StoredMessage, zone: string): string {
  const raw = text(m.sent).trim();
  if (!raw) return "Undated";
  const ms = parseDateText(raw);
  return Number.isNaN(ms) ? raw : formatInstantInZone(ms, zone);
}

/** Entries other than what people wrote: calls, likes, reactions and the like. */
export function isNoise(m: StoredMessage): boolean {
  const type = text(m.artifact_type).toLowerCase();
  return type !== "" && type !== "message" && type !== "disappearing_message" && type !== "reported_message";
}

const LINK = /\bhttps?:\/\/[^\s<>"']+/gi;

/** The first of the fields of a record that holds a text, its name matched whatever its case. */
function fieldText(record: Record<string, unknown>, names: readonly string[]): string {
  for (const name of names) for (const [key, value] of Object.entries(record)) if (key.toLowerCase() === name && text(value).trim()) return text(value).trim();
  return "";
}

/**
 * What a message shares: the back end's `share_text` and `share_url`, else
 * the share's own fields, which keep the return's labels ("Url", "Text").
 */
export function sharedPost(m: StoredMessage): { text: string; url: string } {
  const share = m.share && typeof m.share === "object" && !Array.isArray(m.share) ? (m.share as Record<string, unknown>) : {};
  return {
    text: text(m.share_text).trim() || fieldText(share, ["text", "caption", "title"]),
    url: text(m.share_url).trim() || fieldText(share, ["url", "link", "uri"]),
  };
}

/** The addresses a message names: in its share, its links and its text, each once. */
export function messageLinks(m: StoredMessage): string[] {
  const found = new Set<string>();
  for (const value of [sharedPost(m).url, m.link, m.url]) if (text(value).trim()) found.add(text(value).trim());
  if (Array.isArray(m.links)) for (const value of m.links) if (text(value).trim()) found.add(text(value).trim());
  for (const match of text(m.body).matchAll(LINK)) found.add(match[0]);
  return [...found].filter((link) => /^https?:\/\//i.test(link));
}

interface Attachment {
  name: string;
  /** Where its file is, when the message says. */
  media: MediaItem | null;
}

function attachments(m: StoredMessage): Attachment[] {
  const found: Attachment[] = [];
  for (const key of ["media", "attachments"]) {
    const list = m[key];
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      if (typeof item === "string") found.push({ name: item, media: null });
      else if (item && typeof item === "object") {
        const entry = item as Record<string, unknown>;
        const name = text(entry.name) || text(entry.file_name) || text(entry.archive_member) || text(entry.uri) || text(entry.path);
        const media = toMediaItem(entry);
        const openable = media.localPath !== "" || media.archiveMember !== "" || media.url !== "";
        found.push({ name: text(entry.source_name) || name.split("/").pop() || "attachment", media: openable ? media : null });
      }
    }
  }
  return found;
}

export interface RowProps {
  message: StoredMessage;
  index: number;
  top: number;
  zone: string;
  noiseReduced: boolean;
  outgoing: boolean;
  selected: boolean;
  current: boolean;
  bookmarkedIn: readonly BookmarkCategory[];
  categories: readonly BookmarkCategory[];
  onSelect: (on: boolean) => void;
  onBookmark: (categoryId: string) => void;
  onUnbookmark: () => void;
  onContext?: () => void;
  /** Opens an attachment in the system's viewer or player. */
  onOpenMedia?: (media: MediaItem) => void;
  /** The thread's name in the reader's Thread list; else the message's own people name it. */
  threadName?: string;
}

export function MessageRow(props: RowProps) {
  const { message: m, index, top, zone, noiseReduced, outgoing, selected, current, bookmarkedIn, categories } = props;
  const [menu, setMenu] = useState(false);
  const target = useBookmarkTarget(props.onBookmark);
  const id = messageId(m);
  const body = text(m.body);
  const sent = text(m.sent);
  const ms = parseDateText(sent);
  const noise = noiseReduced && isNoise(m);
  const shareText = sharedPost(m).text;
  const files = attachments(m);
  const links = messageLinks(m);
  // A message that only shares, links or attaches something is not one without text.
  const shown = !noise && (shareText !== "" || files.length > 0 || links.length > 0);
  const where = [text(m.app) || text(m.platform), props.threadName ?? messageThreadName(m)].filter(Boolean).join(" · ");
  const className = ["chat-row", outgoing ? "outgoing" : "incoming", noise ? "noise" : "", current ? "current" : "", selected ? "selected" : ""].filter(Boolean).join(" ");
  return (
    <article
      className={className}
      style={{ top }}
      data-chat-row=""
      data-index={index}
      data-message-id={id}
      data-sent-raw={sent}
      data-sent-ms={Number.isNaN(ms) ? "" : String(ms)}
      data-thread-id={text(m.thread_id)}
      data-author={text(m.author)}
      data-body={body.slice(0, 200)}
      aria-current={current ? "true" : undefined}
      {...target}
    >
      <div className="chat-bubble">
        <header className="chat-meta">
          <input type="checkbox" aria-label="Select message" checked={selected} onChange={(e) => props.onSelect(e.target.checked)} />
          <strong className="chat-author">{text(m.author) || "Unknown author"}</strong>
          <time className="chat-time">{sentText(m, zone)}</time>
          {!noise && where && (
            <span className="chat-where" title={text(m.thread_id) ? `Thread ${text(m.thread_id)}` : undefined}>
              {where}
            </span>
          )}
          {text(m.source_section) && <span className="chat-section">{text(m.source_section)}</span>}
          {m.content_missing === true && <span className="chat-missing">Content missing</span>}
          {bookmarkedIn.map((c) => (
            <span key={c.id} className="chat-bookmark" style={{ borderColor: c.color }}>
              {c.label}
            </span>
          ))}
        </header>
        {body ? (
          <p className="chat-body">{body}</p>
        ) : m.content_missing === true ? (
          <p className="chat-body">(No content in the return)</p>
        ) : (
          !shown && <p className="chat-body">(No message text)</p>
        )}
        {!noise && shareText && <p className="chat-share">{shareText}</p>}
        {!noise && files.length > 0 && (
          <p className="chat-files">
            {"Attachments: "}
            {files.map((file, i) => {
              const media = file.media;
              return (
                <span key={i}>
                  {i > 0 && ", "}
                  {media && props.onOpenMedia ? (
                    <button type="button" className="link-button" title={`Open ${file.name} with the system`} onClick={() => props.onOpenMedia?.(media)}>
                      {file.name}
                    </button>
                  ) : (
                    file.name
                  )}
                </span>
              );
            })}
          </p>
        )}
        {!noise && links.length > 0 && (
          <p className="chat-links">
            {links.map((link) => (
              <button key={link} type="button" className="link-button" title={link} onClick={() => void openExternalLink(link)}>
                {link}
              </button>
            ))}
          </p>
        )}
        <div className="chat-actions">
          {props.onContext && (
            <button type="button" onClick={props.onContext}>
              Context
            </button>
          )}
          {bookmarkedIn.length > 0 ? (
            <button type="button" onClick={props.onUnbookmark}>
              Remove Bookmark
            </button>
          ) : (
            <button type="button" aria-expanded={menu} onClick={() => setMenu(!menu)}>
              Bookmark
            </button>
          )}
          {menu && (
            <span role="menu" aria-label="Bookmark into" className="chat-bookmark-menu">
              {categories.map((c) => (
                <button
                  key={c.id}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenu(false);
                    props.onBookmark(c.id);
                  }}
                >
                  {c.label}
                </button>
              ))}
            </span>
          )}
          <small className="chat-id">{id}</small>
        </div>
      </div>
    </article>
  );
}
