// The shell's own operations that the page uses. They go straight to the
// shell and are never written to the error log.
import { listen, shellOperation, invokeRaw, type Unlisten } from "./transport";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface MessageBoxOptions {
  title: string;
  message: string;
  okLabel?: string;
  cancelLabel?: string;
  kind?: "info" | "warning" | "error";
}

export interface Position {
  x: number;
  y: number;
}

export interface FileDropHandlers {
  enter?: (drag: { paths: string[]; position: Position }) => void;
  over?: (drag: { position: Position }) => void;
  drop?: (drag: { paths: string[]; position: Position }) => void;
  leave?: () => void;
}

/** Null when cancelled; an array of paths when `multiple` was asked for. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return shellOperation("dialog_open", { ...options });
}

/**
 * The chosen path ending in the extension of what will be written: a name that
 * ends in none of the filters' extensions (any case) gets the first one added,
 * so "ips.xlsx" saved as CSV becomes "ips.xlsx.csv", never a CSV under an Excel
 * name. Without filters, or with one that takes any file, the name is kept.
 */
export function withFilterExtension(path: string, filters: readonly FileFilter[] | undefined): string {
  const extensions = (filters ?? []).flatMap((filter) => filter.extensions).map((extension) => extension.toLowerCase());
  if (extensions.length === 0 || extensions.includes("*")) return path;
  const lower = path.toLowerCase();
  if (extensions.some((extension) => lower.endsWith(`.${extension}`))) return path;
  // "report." would otherwise become "report..pdf".
  return `${path.replace(/\.+$/, "")}.${extensions[0]}`;
}

const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/**
 * Null when cancelled; the path ends in one of the filters' extensions. The
 * dialog asked before replacing the name as typed; a completed name that is
 * taken is asked about here.
 */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const chosen: string | null = await shellOperation("dialog_save", { ...options });
  if (typeof chosen !== "string" || !chosen) return chosen;
  const completed = withFilterExtension(chosen, options.filters);
  if (completed === chosen) return chosen;
  // A name that cannot be looked at is asked about, as one that is taken.
  const taken = await invokeRaw<unknown>("path_exists", { path: completed }).then(
    (answer) => answer !== false,
    () => true,
  );
  if (!taken) return completed;
  const replace = await messageBox({
    title: "Replace the file?",
    message: `A file named "${baseName(completed)}" already exists. Replace it?`,
    okLabel: "Replace",
    kind: "warning",
  });
  return replace ? completed : null;
}

/** True for OK. */
export async function messageBox(options: MessageBoxOptions): Promise<boolean> {
  return (await shellOperation("message_box", { ...options })) === true;
}

export function appVersion(): Promise<string> {
  return shellOperation("app_version");
}

export async function revealPath(path: string): Promise<void> {
  await shellOperation("reveal_path", { path });
}

/**
 * The file URL of a local path. No local-file protocol is served, so this is
 * only one candidate that media screens try before the program's own routes.
 */
export function fileUrl(path: string): string {
  const url = new URL("file:///");
  // The pathname setter escapes spaces, "?" and "#" but keeps "%" as it is.
  url.pathname = path.replaceAll("%", "%25");
  return url.href;
}

/** The shell's own events. */
export const shellEvents = {
  /** The window's close button. The shell never closes by itself: the page runs its close flow, then `exitApp`. */
  closeRequested: "shell:close-requested",
  dragEnter: "shell:drag-enter",
  dragOver: "shell:drag-over",
  dragDrop: "shell:drag-drop",
  dragLeave: "shell:drag-leave",
} as const;

/** Ends the program. No reply ever comes: the process is gone. */
export function exitApp(): void {
  invokeRaw("exit_app").catch(() => {});
}

/** Files dragged over the window; the web view itself never navigates to them. */
export async function listenFileDrops(handlers: FileDropHandlers): Promise<Unlisten> {
  const wanted: Array<[string, ((payload: never) => void) | undefined]> = [
    [shellEvents.dragEnter, handlers.enter],
    [shellEvents.dragOver, handlers.over],
    [shellEvents.dragDrop, handlers.drop],
    [shellEvents.dragLeave, handlers.leave],
  ];
  const settled = await Promise.allSettled(wanted.filter(([, handler]) => handler).map(([event, handler]) => listen(event, handler as (p: unknown) => void)));
  const stops = settled.flatMap((s) => (s.status === "fulfilled" ? [s.value] : []));
  return () => stops.forEach((stop) => stop());
}
