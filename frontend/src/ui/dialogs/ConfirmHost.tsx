// The page's own way of asking: requests queue up and are shown one at a
// time, and whatever is still waiting when the host goes is answered Cancel.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { registerConfirmHost, type ConfirmRequest } from "../confirm";
import { Modal, Paragraphs } from "./Modal";

/** The site a link leads to: the address of a mailto link, else the host name. */
export function siteOf(url: string): string | null {
  try {
    const parsed = new URL(url);
    if (parsed.protocol === "mailto:") return decodeURIComponent(parsed.pathname) || null;
    return parsed.hostname || null;
  } catch {
    return null;
  }
}

/** The question without the address, when the address is shown apart. */
function textBesideUrl(message: string, url: string | undefined): string {
  if (!url) return message;
  const at = message.indexOf(url);
  return at < 0 ? message : message.slice(at + url.length).trim();
}

function ConfirmDialog({ request, onAnswer }: { request: ConfirmRequest; onAnswer: (ok: boolean) => void }) {
  const titleId = useId();
  const textId = useId();
  const { message, options } = request;
  const site = options.url ? siteOf(options.url) : null;
  return (
    <Modal role="alertdialog" labelledBy={titleId} describedBy={textId} className="confirm-dialog" onEscape={() => onAnswer(false)}>
      <h2 id={titleId}>{options.title ?? "Are you sure?"}</h2>
      {options.url && (
        <div className="confirm-url">
          {site && (
            <p>
              <span className="confirm-url-label">Site</span> <strong>{site}</strong>
            </p>
          )}
          <p className="confirm-url-whole" title="The whole address">
            {options.url}
          </p>
        </div>
      )}
      <div id={textId}>
        <Paragraphs text={textBesideUrl(message, options.url)} />
      </div>
      <div className="dialog-buttons">
        <button type="button" autoFocus onClick={() => onAnswer(false)}>
          {options.cancelLabel ?? "Cancel"}
        </button>
        <button type="button" className={options.tone === "danger" ? "danger" : "primary"} onClick={() => onAnswer(true)}>
          {options.okLabel ?? "OK"}
        </button>
      </div>
    </Modal>
  );
}

interface Queued {
  id: number;
  request: ConfirmRequest;
}

export function ConfirmHost() {
  const [queue, setQueue] = useState<Queued[]>([]);
  const waiting = useRef<Queued[]>([]);
  const nextId = useRef(0);

  const update = (next: Queued[]) => {
    waiting.current = next;
    setQueue(next);
  };

  useEffect(() => {
    const unregister = registerConfirmHost((request) => update([...waiting.current, { id: nextId.current++, request }]));
    return () => {
      unregister();
      const left = waiting.current;
      waiting.current = [];
      for (const { request } of left) request.answer(false);
    };
  }, []);

  const answer = useCallback((id: number, ok: boolean) => {
    const entry = waiting.current.find((q) => q.id === id);
    if (!entry) return;
    update(waiting.current.filter((q) => q !== entry));
    entry.request.answer(ok);
  }, []);

  const shown = queue[0];
  if (!shown) return null;
  return <ConfirmDialog key={shown.id} request={shown.request} onAnswer={(ok) => answer(shown.id, ok)} />;
}
