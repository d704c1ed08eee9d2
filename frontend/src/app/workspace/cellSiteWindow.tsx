// Where the cell-site database window lives in the workspace: any screen
// opens it through `openCellSiteDatabase` (with lists dropped on that
// screen, and what the screen knows of them), it is put aside while the user looks at something else and shown
// again on request, and closing it forgets the drops. Its screens come in
// chunks of their own; only this small host is in the page from the start.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ARCHIVE_IMPORT_DIALOGS, ARCHIVE_IMPORT_RUN_CHANGED, OPEN_CELL_SITE_DATABASE, type CellSiteWindowRequest } from "../../cellular/cellSiteDb/cellSiteOpener";
import { lazyScreen } from "../lazyScreen";

const CellSiteListDrop = lazyScreen(() => import("../../cellular/cellSiteDb/CellSiteListDrop"));
const ArchiveImportDialog = lazyScreen(() => import("../../cellular/cellSiteDb/ArchiveImportDialog"));
const ArchiveImportNotice = lazyScreen(() => import("../../cellular/cellSiteDb/ArchiveImportNotice"));
export const CellSiteDatabaseTool = lazyScreen(() => import("../../cellular/cellSiteDb/CellSiteDatabaseTool"));
export const CellSiteDatabaseSettings = lazyScreen(() => import("../../cellular/cellSiteDb/CellSiteDatabaseSettings"));

interface Options {
  /** Changes whenever the user looks at another view or profile. */
  viewKey: string;
  openSettings: () => void;
}

export function useCellSiteDatabaseWindow({ viewKey, openSettings }: Options) {
  const [request, setRequest] = useState<CellSiteWindowRequest | null>(null);
  const [hidden, setHidden] = useState(false);
  const open = useCallback((next: CellSiteWindowRequest = {}) => {
    // Drops are handed on once: the window queues them with those it has.
    setRequest((shown) => ({ ...shown, ...next, drops: next.drops }));
    setHidden(false);
  }, []);

  useEffect(() => {
    const onOpen = (event: Event) => open((event as CustomEvent<CellSiteWindowRequest | undefined>).detail ?? {});
    window.addEventListener(OPEN_CELL_SITE_DATABASE, onOpen);
    return () => window.removeEventListener(OPEN_CELL_SITE_DATABASE, onOpen);
  }, [open]);

  // The archive dialog opens over everything; its run goes on when it closes, behind a notice.
  const [archiveOpen, setArchiveOpen] = useState(false);
  const [archiveRun, setArchiveRun] = useState(false);
  useEffect(() => {
    const onOpen = () => setArchiveOpen(true);
    const onRun = () => setArchiveRun(true);
    window.addEventListener(ARCHIVE_IMPORT_DIALOGS, onOpen);
    window.addEventListener(ARCHIVE_IMPORT_RUN_CHANGED, onRun);
    return () => {
      window.removeEventListener(ARCHIVE_IMPORT_DIALOGS, onOpen);
      window.removeEventListener(ARCHIVE_IMPORT_RUN_CHANGED, onRun);
    };
  }, []);

  const lastView = useRef(viewKey);
  useEffect(() => {
    if (lastView.current === viewKey) return;
    lastView.current = viewKey;
    setHidden(true);
  }, [viewKey]);

  /** Takes the cell-site lists out of the paths added to the case into the window; answers the paths left. */
  const separate = useCallback(
    async (paths: string[]): Promise<string[]> => {
      const { sortDroppedPaths } = await import("../../cellular/cellSiteDb/cellSiteDatabase");
      const { lists, rest, note } = await sortDroppedPaths(paths);
      if (lists.length === 0) return paths;
      open({ drops: lists, dropNote: note });
      return rest;
    },
    [open],
  );

  /** Which of the paths are cell-site lists, as a drop of them would sort them. */
  const listTargets = useCallback(async (paths: string[]): Promise<string[]> => {
    const { sortDroppedPaths } = await import("../../cellular/cellSiteDb/cellSiteDatabase");
    const { rest } = await sortDroppedPaths(paths);
    return paths.filter((path) => !rest.includes(path));
  }, []);

  const archive: ReactNode = archiveOpen ? <ArchiveImportDialog onClose={() => setArchiveOpen(false)} /> : archiveRun && <ArchiveImportNotice />;

  const windowUi: ReactNode = request && (
    <>
      {hidden && (
        <div className="cell-site-still-open" role="status">
          The Cell Site Database is still open.{" "}
          <button type="button" className="link-button" onClick={() => setHidden(false)}>
            Return to It
          </button>
        </div>
      )}
      <CellSiteListDrop
        {...request}
        hidden={hidden}
        onOpenSettings={openSettings}
        onClose={() => {
          setRequest(null);
          setHidden(false);
        }}
      />
    </>
  );
  const ui: ReactNode = (
    <>
      {windowUi}
      {archive}
    </>
  );
  return { open, separate, listTargets, isOpen: request !== null, ui };
}
