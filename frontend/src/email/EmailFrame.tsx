// The frame a sanitised e-mail is shown in. Blocked, its sandbox allows
// nothing at all; allowed, only same-origin access, so that the program can
// hand a clicked link to the external link guard. Scripts never run in it.
import { useEffect, useRef } from "react";
import { openExternalLink } from "../ui/linkGuard";

export interface EmailFrameProps {
  /** The sanitised document. */
  html: string;
  subject: string;
  allowRemote: boolean;
}

const READY_CHECK_MS = 250;

function attachLinkHandler(doc: Document): void {
  const open = (event: MouseEvent) => {
    if (event.type === "auxclick" && event.button !== 1) return;
    // The frame's nodes belong to its own window, so `instanceof Element` of this one never holds for them.
    const node = event.target as Node | null;
    const target = node && node.nodeType === Node.ELEMENT_NODE ? (node as Element).closest("[data-email-href]") : null;
    if (!target) return;
    event.preventDefault();
    void openExternalLink(target.getAttribute("data-email-href") ?? "");
  };
  doc.addEventListener("click", open);
  doc.addEventListener("auxclick", open);
}

export function EmailFrame({ html, subject, allowRemote }: EmailFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  useEffect(() => {
    if (!allowRemote) return;
    const attached = new WeakSet<Document>();
    // Checked until the document is parsed (its pictures may still load); each new document gets its handler once.
    const timer = window.setInterval(() => {
      const doc = frame.current?.contentDocument;
      if (!doc || doc.readyState === "loading" || attached.has(doc) || doc.URL !== "about:srcdoc") return;
      attached.add(doc);
      attachLinkHandler(doc);
    }, READY_CHECK_MS);
    return () => window.clearInterval(timer);
  }, [html, allowRemote]);
  return (
    <iframe
      ref={frame}
      // A new frame for each change of mode, so the sandbox in force is always the one shown.
      key={allowRemote ? "allowed" : "blocked"}
      className="email-frame"
      title={`Email: ${subject.trim() || "no subject"}`}
      srcDoc={html}
      sandbox={allowRemote ? "allow-same-origin" : ""}
      referrerPolicy="no-referrer"
    />
  );
}
