// Opening a media item in the system's own viewer or player, the one way
// every screen does it: a copy with a usable extension prepared from the
// return (out of its archive when it lies in one), else the item's own file,
// else its file taken out of the archive; for an item known only by a web
// address, a downloaded copy after the user agrees, else the address itself
// through the link guard.
import { errorText } from "../util/errorText";
import { reportSourceMissing } from "../ui/sourceFiles";
import { openExternalLink } from "../ui/linkGuard";
import { confirmLinkedMedia, remoteContentSettingAllowed } from "../ui/remoteContent";
import { invokeCommand } from "../shell";

export interface OpenableMedia {
  localPath: string;
  archiveSource: string;
  archiveMember: string;
  url: string;
  /** The file's name in the return. */
  name: string;
  extension: string;
}

export type OpenOutcome =
  | { state: "opened"; path: string; failures: string[] }
  /** A file that could run as a program: the opener showed its folder instead. */
  | { state: "revealed"; path: string; failures: string[] }
  | { state: "cancelled"; failures: string[] }
  /** Handed to the link guard, which asks before the system's browser opens it. */
  | { state: "browser"; failures: string[] }
  | { state: "failed"; failures: string[] };

export interface OpenRoads {
  /** Asks before media is fetched from the address a return links to. */
  askLinked: (url: string) => Promise<boolean>;
  /** Hands the address to the system's browser after its own question. */
  openLink: (url: string) => Promise<void>;
}

const defaultRoads: OpenRoads = {
  askLinked: (url) => (remoteContentSettingAllowed() ? Promise.resolve(true) : confirmLinkedMedia("open", url)),
  openLink: (url) => openExternalLink(url),
};

const isWebAddress = (url: string) => /^https?:\/\//i.test(url.trim());

const extensionOf = (item: OpenableMedia) => {
  if (item.extension) return item.extension.replace(/^\./, "");
  const name = item.name || item.archiveMember || item.localPath;
  const dot = name.lastIndexOf(".");
  return dot > 0 && !name.slice(dot).includes("/") ? name.slice(dot + 1) : "";
};

const fileArgs = (item: OpenableMedia) => ({
  localPath: item.localPath || null,
  archiveSource: item.archiveSource || null,
  archiveMember: item.archiveMember || null,
});

/**
 * A file on this computer with a usable extension for the item, for the
 * system's viewer and for previews that need a local file. Throws the last
 * failure when none can be had; `failures` collects each one on the way.
 */
export async function localCopyForOpening(item: OpenableMedia, failures: string[] = []): Promise<string> {
  const roads: Array<() => Promise<string>> = [
    () =>
      invokeCommand<string>("prepare_media_for_native_open", {
        ...fileArgs(item),
        sourceName: item.name || null,
        extension: extensionOf(item) || null,
      }),
  ];
  if (item.localPath && !item.archiveMember) roads.push(() => Promise.resolve(item.localPath));
  if (item.archiveMember) roads.push(() => invokeCommand<string>("ensure_local_media_path", fileArgs(item)));
  for (const road of roads) {
    try {
      const path = await road();
      if (typeof path === "string" && path) return path;
      failures.push("The program gave no file to open.");
    } catch (failure) {
      failures.push(errorText(failure));
    }
  }
  throw new Error(failures[failures.length - 1] ?? "No file to open.");
}

export const revealedNote = (title: string) => `${title} was not opened: it could run as a program, so its folder is shown in the file manager instead.`;

async function openPath(path: string, failures: string[]): Promise<OpenOutcome | null> {
  try {
    const answer = await invokeCommand<{ revealed?: boolean } | null>("open_with_system", { target: path });
    return { state: answer?.revealed ? "revealed" : "opened", path, failures };
  } catch (failure) {
    failures.push(errorText(failure));
    return null;
  }
}

/** What a screen says after an open: nothing when it simply opened. */
export function openOutcomeText(name: string, outcome: OpenOutcome): string {
  const last = outcome.failures[outcome.failures.length - 1];
  if (outcome.state === "failed") return `${name} could not be opened: ${last}`;
  if (outcome.state === "revealed") return revealedNote(name);
  if (outcome.state === "cancelled") return "";
  return outcome.failures.length > 0 ? `Opened ${name}, after: ${outcome.failures.join("; ")}` : "";
}

export async function openMediaWithSystem(item: OpenableMedia, roads: OpenRoads = defaultRoads): Promise<OpenOutcome> {
  const failures: string[] = [];
  if (item.localPath || item.archiveMember) {
    const path = await localCopyForOpening(item, failures).catch(() => null);
    const opened = path ? await openPath(path, failures) : null;
    if (opened) return opened;
  }
  const url = item.url.trim();
  if (isWebAddress(url)) {
    if (!(await roads.askLinked(url))) return { state: "cancelled", failures };
    try {
      const path = await invokeCommand<string>("cache_url_media_for_native_open", {
        url,
        sourceName: item.name || null,
        extension: extensionOf(item) || null,
      });
      const opened = await openPath(path, failures);
      if (opened) return opened;
    } catch (failure) {
      failures.push(errorText(failure));
    }
    await roads.openLink(url);
    return { state: "browser", failures };
  }
  if (failures.length === 0) failures.push("This item has no file in the return and no address to open.");
  else reportSourceMissing();
  return { state: "failed", failures };
}
