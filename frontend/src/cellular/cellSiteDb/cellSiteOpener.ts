// How any screen opens the cell-site database window, which the workspace
// holds. Kept apart from the database module so that the workspace can
// listen without loading it.

/** Files that form one list to add: a dropped folder's, one carrier's loose files, or one file of no known carrier. */
export interface DroppedList {
  key: string;
  carrier: string;
  paths: string[];
}

export interface ListUsage {
  records: number;
  cells: number;
}

/** What a screen opens the database window with. */
export interface CellSiteWindowRequest {
  /** Lists dropped on the screen that opened the window. */
  drops?: DroppedList[];
  /** Why the other paths dropped with those lists were not added. */
  dropNote?: string;
  /** The carriers the screen works with: the lists shown are theirs, and the only one fills an empty carrier. */
  carriers?: string[];
  /** The screen's own failure to read the lists. */
  readError?: string;
  /** Records and cells each list (by id) places on the screen. */
  listUsage?: Record<string, ListUsage>;
  /** Called after a list was added. */
  onAdded?: () => void;
}

export const OPEN_CELL_SITE_DATABASE = "zarvo:open-cell-site-database";

/**
 * Opens the cell-site database window over whatever is shown. The cellular
 * map opens it from "Cell Site Lists" with its carriers, its read error and
 * `listUsage`, and with the lists dropped on it; `onAdded` is called after a
 * list was added, so the map reads its lists again.
 */
export function openCellSiteDatabase(request: CellSiteWindowRequest = {}): void {
  window.dispatchEvent(new CustomEvent<CellSiteWindowRequest>(OPEN_CELL_SITE_DATABASE, { detail: request }));
}

/** Any screen opens the archive dialog with this event. */
export const ARCHIVE_IMPORT_DIALOGS = "zarvo-archive-import-dialogs";
/** Sent when an archive run starts and when it ends; its detail says whether one runs now. */
export const ARCHIVE_IMPORT_RUN_CHANGED = "zarvo-archive-import-run-changed";
