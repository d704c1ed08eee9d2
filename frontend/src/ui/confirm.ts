// Yes-or-no questions. The workspace draws an in-page host that shows them as
// its own dialogs; without one (before the workspace is up) the question goes
// to the shell's message box, or to the browser's box outside Zarvo.
import { insideShell, messageBox } from "../shell";

export interface ConfirmOptions {
  title?: string;
  okLabel?: string;
  cancelLabel?: string;
  tone?: "danger";
  /** A web address the question is about, shown apart from the text. */
  url?: string;
}

export interface ConfirmRequest {
  message: string;
  options: ConfirmOptions;
  /** Only the first answer counts. */
  answer: (ok: boolean) => void;
}

export type ConfirmHost = (request: ConfirmRequest) => void;

let host: ConfirmHost | null = null;

/** The last host registered is the one asked; the returned function unregisters it, if it still is. */
export function registerConfirmHost(handler: ConfirmHost): () => void {
  host = handler;
  return () => {
    if (host === handler) host = null;
  };
}

function askHost(handler: ConfirmHost, message: string, options: ConfirmOptions): Promise<boolean> {
  return new Promise<boolean>((resolve) => handler({ message, options, answer: (ok) => resolve(ok === true) }));
}

/** True only for OK; anything that goes wrong answers false. */
export async function confirm(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  try {
    if (host) return await askHost(host, message, options);
    if (!insideShell()) return window.confirm(message);
    const labelled = options.okLabel !== undefined || options.cancelLabel !== undefined;
    return await messageBox({
      title: options.title ?? "Zarvo",
      message,
      kind: "warning",
      ...(labelled ? { okLabel: options.okLabel ?? "Ok", cancelLabel: options.cancelLabel ?? "Cancel" } : {}),
    });
  } catch {
    return false;
  }
}
