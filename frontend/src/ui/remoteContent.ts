// When remote content in e-mails, and media a return only links to, may be
// fetched: the machine-wide setting, the all-e-mails switch of this session,
// or one e-mail at a time, each after a warning.
import { confirm } from "./confirm";
import { REMOTE_EMAIL_SESSION_CHANGED, allowRemoteEmailThisSession, remoteEmailAllowedThisSession } from "../storage/sessionAccess";
import { MEDIA_URL_FETCH_CHANGED, readFlag, settingKeys } from "../storage/settings";

export type RemoteContentMode = "settings" | "section" | "off";

export const remoteContentSettingAllowed = () => readFlag(settingKeys.mediaUrlFetch);

export function remoteContentMode(): RemoteContentMode {
  if (remoteContentSettingAllowed()) return "settings";
  return remoteEmailAllowedThisSession() ? "section" : "off";
}

/** Calls back on every change of the setting (in this window or another) and of the session switch. */
export function onRemoteContentChange(notify: () => void): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || event.key === settingKeys.mediaUrlFetch) notify();
  };
  window.addEventListener(MEDIA_URL_FETCH_CHANGED, notify);
  window.addEventListener(REMOTE_EMAIL_SESSION_CHANGED, notify);
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener(MEDIA_URL_FETCH_CHANGED, notify);
    window.removeEventListener(REMOTE_EMAIL_SESSION_CHANGED, notify);
    window.removeEventListener("storage", onStorage);
  };
}

/** An address of the program's own streaming server: "http://127.0.0.1:{port}/media/{id}/{name}". */
const isStreamingAddress = (url: URL) => url.protocol === "http:" && url.hostname === "127.0.0.1" && url.port !== "" && url.pathname.startsWith("/media/");

/**
 * Whether media a return only links to may be fetched. data: and blob: hold
 * their own bytes and the streaming server is the program's own; any other
 * web address, another service on this computer included, waits for the
 * setting, and every other scheme (file:, smb:, ftp:, …) is never fetched.
 */
export function mediaFetchAllowed(link: string): boolean {
  let url: URL;
  try {
    url = new URL(link.trim());
  } catch {
    return false;
  }
  if (url.protocol === "data:" || url.protocol === "blob:" || isStreamingAddress(url)) return true;
  if (url.protocol !== "http:" && url.protocol !== "https:") return false;
  return remoteContentSettingAllowed();
}

export const LINKED_ONLY_LABEL = "Linked only - not loaded";

const WARNING =
  "Loading an email's remote images can tell its sender that the email was opened, when, and from what internet address - this computer's, or your agency's network. Links will open in your browser and contact the site directly.";
const ONLY_IF = "Only continue if your investigation allows it.";
const FOR_ONE = "This applies to this email only.";
const FOR_ALL =
  "This applies to every email until you turn it off, and only while Zarvo stays open. It is off again after Zarvo restarts, a case is opened, or the workspace is cleared. To keep it on, allow Media / Remote Content Access in Settings.";

/** Asks before one e-mail, or every e-mail, shows its remote content. */
export function confirmRemoteContent(scope: "one" | "all"): Promise<boolean> {
  const one = scope === "one";
  return confirm(`${WARNING}\n\n${ONLY_IF} ${one ? FOR_ONE : FOR_ALL}`, {
    title: one ? "Show remote content?" : "Show remote content in every email?",
    okLabel: one ? "I understand - show remote content" : "I understand - show it in every email",
    cancelLabel: "Cancel",
  });
}

/** The all-e-mails switch: turning it on asks first, turning it off does not. */
export async function setRemoteContentForEveryEmail(on: boolean): Promise<void> {
  if (on && !(await confirmRemoteContent("all"))) return;
  allowRemoteEmailThisSession(on);
}

export function remoteSwitchText(mode: RemoteContentMode): { label: string; title: string; disabled: boolean } {
  if (mode === "settings")
    return {
      label: "Remote content: On (Settings)",
      title: "On for every email: Media / Remote Content Access is Allowed in Settings",
      disabled: true,
    };
  if (mode === "section")
    return {
      label: "Remote content: On",
      title: "Remote images and links are showing in every email until Zarvo closes. Click to turn off.",
      disabled: false,
    };
  return { label: "Remote content: Off", title: "Show remote images and links in every email - after a warning", disabled: false };
}

/** The reader's line about remote content; null when there is nothing to say. */
export function remoteContentStatus(mode: RemoteContentMode, shownForThisEmail: boolean, blockedImages: number): string | null {
  if (mode === "settings") return "Remote content is on for every email: Media / Remote Content Access is Allowed in Settings.";
  if (mode === "section") return "Remote content is on for every email until Zarvo closes.";
  if (shownForThisEmail) return "Remote content is showing for this email.";
  if (blockedImages > 0) return `${blockedImages} remote ${blockedImages === 1 ? "image" : "images"} not loaded, so the sender cannot tell the email was opened.`;
  return null;
}

/** Why an e-mail without a stored body has no remote content to show. */
export const noBodyReason = (storeKeepsBodies: boolean) =>
  storeKeepsBodies
    ? "This email was sent as plain text, so it has no remote content."
    : "This return was read before Zarvo kept emails as sent, so there are no images or links to load. Load the return again to read emails as sent and show their remote content.";

const LINKED_MEDIA_TEXT =
  "This contacts the server that hosts it, and what comes back is that server's copy today, not what the provider produced. Only continue if this is appropriate for your investigative workflow.";

/** Asks before media that a return only links to is previewed or opened from its server. */
export function confirmLinkedMedia(action: "preview" | "open", link: string): Promise<boolean> {
  const preview = action === "preview";
  return confirm(LINKED_MEDIA_TEXT, {
    title: preview ? "Preview media from an external URL?" : "Open media from an external URL?",
    okLabel: preview ? "Preview" : "Open",
    cancelLabel: "Cancel",
    url: link,
  });
}
