// Yes-or-no questions. Until the page has its own dialog host, the question
// goes to the shell's message box (or the browser's box outside Zarvo).
import { insideShell, messageBox } from "../shell";

export interface ConfirmOptions {
  title?: string;
  okLabel?: string;
  cancelLabel?: string;
  tone?: "danger";
  /** A web address the question is about, shown apart from the text. */
  url?: string;
}

/** True only for OK; anything that goes wrong answers false. */
export async function confirm(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  try {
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
