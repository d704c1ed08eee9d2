// The cell-site database's part of Settings, Storage: the folder the database
// lives in and what is in it, whether the case's own cells are added to it,
// the folder the carriers' dated lists are kept in, and the way to the window.
import "./cellSites.css";
import { useCallback, useEffect, useId, useState } from "react";
import { openDialog } from "../../shell";
import { confirm } from "../../ui/confirm";
import { formatFreed } from "../../ui/dialogs/formats";
import { errorText } from "../../util/errorText";
import { callCellSiteDb, readCellSiteDbSettings, writeCellSiteDbSettings, CELL_SITE_DB_CHANGED, type CellSiteDbSettings } from "./cellSiteDatabase";

/** What the database command says of a folder. */
export interface FolderStatus {
  exists: boolean;
  file: string;
  size: number;
  lists: number;
  sync: boolean;
  old_copy: number;
  compacting: boolean;
}

type Status = { state: "none" } | { state: "reading" } | { state: "read"; status: FolderStatus } | { state: "failed"; error: string };

export const SYNCED_WARNING =
  "This folder lies in a cloud-synced folder. A sync that copies the database while Zarvo writes to it can damage it: keep the database in a folder that is not synced.";

const listsText = (n: number) => `${n.toLocaleString("en-US")} ${n === 1 ? "list" : "lists"}`;

/** The lines that tell the user what the folder holds. */
export function statusLines(status: FolderStatus): string[] {
  const lines = [
    status.exists
      ? `The database holds ${listsText(status.lists)} (${formatFreed(status.size)}).`
      : "There is no database in this folder yet: Zarvo makes one when the first list is added.",
  ];
  if (status.old_copy > 0) lines.push(`The copy from before the last compaction is still beside it (${formatFreed(status.old_copy)}).`);
  if (status.compacting) lines.push("The database is being compacted.");
  return lines;
}

export default function CellSiteDatabaseSettings({ onOpenDatabase }: { onOpenDatabase: () => void }) {
  const ids = useId();
  const [settings, setSettings] = useState<CellSiteDbSettings>(readCellSiteDbSettings);
  const [status, setStatus] = useState<Status>({ state: "none" });
  const [proposed, setProposed] = useState("");
  const [problem, setProblem] = useState("");

  useEffect(() => {
    const changed = () => setSettings(readCellSiteDbSettings());
    window.addEventListener(CELL_SITE_DB_CHANGED, changed);
    return () => window.removeEventListener(CELL_SITE_DB_CHANGED, changed);
  }, []);

  const readStatus = useCallback(async (folder: string) => {
    if (!folder.trim()) return setStatus({ state: "none" });
    setStatus({ state: "reading" });
    try {
      setStatus({ state: "read", status: await callCellSiteDb<FolderStatus>("status", { folder }) });
    } catch (failure) {
      setStatus({ state: "failed", error: errorText(failure) });
    }
  }, []);

  useEffect(() => {
    void readStatus(settings.folder);
  }, [settings.folder, readStatus]);

  // A folder is proposed only while none is chosen.
  useEffect(() => {
    if (settings.folder.trim() || proposed) return;
    callCellSiteDb<string>("default_folder", {}).then(
      (folder) => setProposed(typeof folder === "string" ? folder : ""),
      () => {},
    );
  }, [settings.folder, proposed]);

  const store = (patch: Partial<CellSiteDbSettings>) => {
    const next = { ...readCellSiteDbSettings(), ...patch };
    writeCellSiteDbSettings(next);
    setSettings(next);
  };

  const takeFolder = async (folder: string) => {
    setProblem("");
    const synced = await callCellSiteDb<boolean>("synced", { folder }).catch(() => false);
    if (synced === true) {
      const ok = await confirm(`${folder}\n\n${SYNCED_WARNING}`, { title: "Use a Synced Folder?", okLabel: "Use This Folder" });
      if (!ok) return;
    }
    store({ folder });
  };

  const choose = async (title: string, current: string): Promise<string | null> => {
    try {
      const picked = await openDialog({ title, directory: true, multiple: false, defaultPath: current || undefined });
      const folder = Array.isArray(picked) ? picked[0] : picked;
      return folder || null;
    } catch (failure) {
      setProblem(errorText(failure));
      return null;
    }
  };

  return (
    <section className="setting cell-site-settings" aria-label="Cell Site Database">
      <h3>Cell Site Database</h3>
      <p>Carriers' cell site lists, kept in one database, place the cells of cellular records on the map.</p>
      <label htmlFor={`${ids}-folder`}>Database folder:</label>
      <input id={`${ids}-folder`} readOnly value={settings.folder} placeholder={proposed} title={settings.folder || undefined} />
      <button
        type="button"
        aria-label="Choose Database Folder"
        onClick={() =>
          void choose("Choose the Cell Site Database Folder", settings.folder || proposed).then((f) => {
            if (f) void takeFolder(f);
          })
        }
      >
        Choose…
      </button>
      {!settings.folder.trim() && proposed && (
        <p className="dialog-note">
          {`No folder is chosen yet. Zarvo proposes ${proposed}. `}
          <button type="button" className="link-button" onClick={() => void takeFolder(proposed)}>
            Use This Folder
          </button>
        </p>
      )}
      {status.state === "reading" && <p className="dialog-note">Looking at the folder…</p>}
      {status.state === "failed" && <p className="dialog-error">{status.error}</p>}
      {status.state === "read" && (
        <div className="cell-site-status" role="status" title={status.status.file}>
          {statusLines(status.status).map((line) => (
            <p key={line} className="dialog-note">
              {line}
            </p>
          ))}
          {status.status.sync && <p className="cell-site-warning">{SYNCED_WARNING}</p>}
        </div>
      )}
      <label className="cell-site-check">
        <input type="checkbox" checked={settings.maintain} onChange={(e) => store({ maintain: e.target.checked })} />
        {" Add the case's own cell sites: month lists of the cells its carrier returns give"}
      </label>
      <label htmlFor={`${ids}-archive`}>Cell site list archive:</label>
      <input id={`${ids}-archive`} readOnly value={settings.archive} placeholder="The folder the carriers' dated lists are kept in" />
      <button
        type="button"
        aria-label="Choose Archive Folder"
        onClick={() =>
          void choose("Choose the Cell Site List Archive", settings.archive).then((f) => {
            if (f) store({ archive: f });
          })
        }
      >
        Choose…
      </button>
      {problem && <p className="dialog-error">{problem}</p>}
      <div>
        <button type="button" onClick={onOpenDatabase}>
          Open Cell Site Database
        </button>
      </div>
    </section>
  );
}
