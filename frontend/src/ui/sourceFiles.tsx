// Opening the file in the return that a value was read from, and what the
// investigator is told about the copy that was opened.
import { invokeCommand } from "../shell";

export interface OpenedSource {
  path: string;
  /** Set when the copy may not hold what the return holds (an archive member whose checksum does not match). */
  warning?: string;
}

/**
 * The reply of `open_provenance_source`: the bare path for a sound file, or
 * `{path, warning}` for an archive member whose checksum does not match.
 */
export function readOpenedSource(reply: unknown): OpenedSource {
  if (typeof reply === "string") return { path: reply };
  if (reply && typeof reply === "object" && typeof (reply as { path?: unknown }).path === "string") {
    const { path, warning } = reply as { path: string; warning?: unknown };
    return typeof warning === "string" && warning.trim() !== "" ? { path, warning } : { path };
  }
  throw `Zarvo's answer to opening the source file could not be read: ${JSON.stringify(reply)}`;
}

/** Sent when a screen could not read a file of the case's returns: the workspace then checks whether a return has moved. */
export const SOURCE_MISSING = "zarvo:source-missing";

export function reportSourceMissing(): void {
  window.dispatchEvent(new Event(SOURCE_MISSING));
}

/** Opens a value's source file with the system; a failure rejects with the program's text. */
export async function openProvenanceSource(fileName: string, sourcePaths: string[]): Promise<OpenedSource> {
  try {
    return readOpenedSource(await invokeCommand("open_provenance_source", { fileName, sourcePaths }));
  } catch (failure) {
    reportSourceMissing();
    throw failure;
  }
}

/** Shown where a source file was opened: its warning and the file it is about; nothing for a sound file. */
export function OpenedSourceNotice({ opened }: { opened: OpenedSource | null | undefined }) {
  if (!opened?.warning) return null;
  return (
    <p role="alert" className="dialog-error opened-source-warning">
      {opened.warning} <span className="dialog-note">{opened.path}</span>
    </p>
  );
}
