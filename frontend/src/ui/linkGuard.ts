// Links to the outside world never navigate the app's own view: the user is
// asked first, and the system's browser opens what they agree to.
import { invokeCommand } from "../shell";
import { confirm as confirmHelper, type ConfirmOptions } from "./confirm";

const QUESTION = "Navigate to an external URL?";
const WARNING = "This opens your browser and connects this computer to that site. Only continue if you trust the destination and your investigation allows it.";

type Confirm = (message: string, options: ConfirmOptions) => Promise<boolean>;

function linkOnPath(event: MouseEvent): string | null {
  for (const target of event.composedPath()) {
    if (!(target instanceof Element)) continue;
    if (target.localName !== "a" && target.localName !== "area") continue;
    const href = target.getAttribute("href");
    if (href !== null && !href.startsWith("#")) return href;
  }
  return null;
}

/**
 * Offers one address to the system's browser, after the user agrees. Only an
 * http or https address without spaces, or a mailto address, is acted on.
 */
export async function openExternalLink(link: string, win: Window = window, confirm: Confirm = confirmHelper): Promise<void> {
  const text = link.trim();
  if (/\s/.test(text)) return;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:" && parsed.protocol !== "mailto:") return;
  const url = parsed.href;
  const agreed = await confirm(`${QUESTION}\n\n${url}\n\n${WARNING}`, {
    title: QUESTION,
    okLabel: "Open in browser",
    cancelLabel: "Cancel",
    url,
  });
  if (!agreed) return;
  try {
    await invokeCommand("open_with_system", { target: url });
  } catch {
    win.open(url, "_blank", "noopener");
  }
}

export function installExternalLinkGuard(win: Window = window, confirm: Confirm = confirmHelper): void {
  const guard = (event: MouseEvent) => {
    if (event.type === "auxclick" && event.button !== 1) return;
    const href = linkOnPath(event)?.trim() ?? null;
    if (href === null) return;
    let url: URL;
    try {
      url = new URL(href, win.document.baseURI);
    } catch {
      return;
    }
    const web = url.protocol === "http:" || url.protocol === "https:";
    if (!web && url.protocol !== "mailto:" && url.protocol !== "tel:") return;
    if (web && url.origin === win.location.origin) return;
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (url.protocol === "tel:") return;
    // The written target, not the resolved one: a target holding spaces is stopped and dropped.
    void openExternalLink(/\s/.test(href) ? href : url.href, win, confirm);
  };
  win.addEventListener("click", guard);
  win.addEventListener("auxclick", guard);
}
