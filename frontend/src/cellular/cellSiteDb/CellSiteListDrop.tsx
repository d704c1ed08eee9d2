// The cell-site database window: the lists the database holds, adding a list
// (dropped on a window or picked) after the program has looked at it, and
// removing one. Dropped lists are looked at one at a time, in the order they
// came; each runs as a job of the database command behind its notice, as do
// exporting ticked lists to a file, importing such a file and compacting.
import "./cellSites.css";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { listenFileDrops, openDialog, saveDialog, sendDiagnostic } from "../../shell";
import { confirm } from "../../ui/confirm";
import { useElapsedSeconds } from "../../ui/dialogs/elapsed";
import { Modal } from "../../ui/dialogs/Modal";
import { errorText } from "../../util/errorText";
import { openArchiveImport } from "./archiveImport";
import { exportResultText, SHARE_FILTERS, SharePreviewPanel, shareImportText, type SharedListPreview } from "./CellSiteSharing";
import CellSiteUpkeep from "./CellSiteUpkeep";
import CellSiteWorkNotice from "./CellSiteWorkNotice";
import {
  announceCellSiteDbChange,
  callCellSiteDb,
  cancelCellSiteJob,
  CELL_SITE_DB_CHANGED,
  dateExplanation,
  dateWarning,
  formDate,
  formOf,
  inspectionOf,
  LIST_CARRIERS,
  LIST_EXTENSIONS,
  listCarrierName,
  listFilesKey,
  readCellSiteDbSettings,
  readCellSiteLists,
  runCellSiteJob,
  runningCellSiteJob,
  sortDroppedPaths,
  type CellSiteWindowRequest,
  type DroppedList,
  type ListEntry,
  type ListForm,
  type ListInspection,
  type StageProgress,
} from "./cellSiteDatabase";
import { monthLabel } from "../model/cellPlacement";

export const NO_FOLDER = "No cell site database folder is set. Choose one in Settings, under Storage.";
const CANCELED = "Canceled; nothing was added.";

export interface CellSiteListDropProps extends CellSiteWindowRequest {
  /** Put aside while the user looks elsewhere; its work goes on. */
  hidden?: boolean;
  onOpenSettings: () => void;
  onClose: () => void;
}

type Lists = { state: "reading" } | { state: "read"; lists: ListEntry[] } | { state: "failed"; error: string };

type Current =
  | { phase: "inspecting"; list: DroppedList; job: number | null; progress: StageProgress | null; started: number }
  | { phase: "form"; list: DroppedList; inspection: ListInspection; form: ListForm; replaces: string[] };

interface Work {
  title: string;
  text: string;
  job: number | null;
  progress: StageProgress | null;
  stopping: boolean;
}

interface ImportOutcome {
  id?: number;
  already?: boolean;
  cancelled?: boolean;
  cells?: number;
  new_places?: number;
  note?: string;
}

/** The notice's title for a job found running after a reload, by its action. */
const RUNNING_TITLES: Record<string, string> = {
  remove_job: "Removing the list",
  inspect_job: "Looking at the list",
  export: "Exporting the lists",
  compact: "Compacting the database",
};

const counted = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;
const fileName = (path: string) => path.split(/[/\\]/).pop() ?? path;

/** What an import's answer tells the user. */
export function importOutcomeText(result: unknown): string {
  const first = Array.isArray(result) ? (result[0] as { label?: unknown; outcome?: ImportOutcome; replaced?: unknown[] }) : undefined;
  const outcome = first?.outcome;
  if (!outcome) return "";
  if (outcome.cancelled) return CANCELED;
  if (outcome.already) return "This list is already in the database, so nothing was added.";
  const label = typeof first?.label === "string" && first.label ? first.label : "The list";
  const replaced = Array.isArray(first?.replaced) && first.replaced.length > 0 ? ` It replaces ${counted(first.replaced.length, "list", "lists")}.` : "";
  const note = outcome.note ? ` ${outcome.note}` : "";
  return `Added ${label}: ${counted(outcome.cells ?? 0, "cell", "cells")}, ${counted(outcome.new_places ?? 0, "new place", "new places")}.${replaced}${note}`;
}

function techsText(techs: unknown): string {
  if (!techs || typeof techs !== "object") return "";
  return Object.entries(techs as Record<string, unknown>)
    .filter(([, n]) => typeof n === "number")
    .map(([tech, n]) => `${tech} ${(n as number).toLocaleString("en-US")}`)
    .join(", ");
}

function addedText(at: unknown): string {
  if (typeof at !== "string" || at === "") return "";
  const ms = Date.parse(at);
  return Number.isNaN(ms) ? at : new Date(ms).toLocaleString();
}

const number = (v: unknown) => (typeof v === "number" ? v.toLocaleString("en-US") : "");

export default function CellSiteListDrop(props: CellSiteListDropProps) {
  const { hidden = false, carriers, listUsage, readError, onClose, onOpenSettings } = props;
  const titleId = useId();
  const [folder, setFolder] = useState(() => readCellSiteDbSettings().folder);
  const [lists, setLists] = useState<Lists>({ state: "reading" });
  const [queue, setQueue] = useState<DroppedList[]>([]);
  const [current, setCurrent] = useState<Current | null>(null);
  const [work, setWork] = useState<Work | null>(null);
  const [message, setMessage] = useState<{ text: string; error?: boolean } | null>(null);
  const [dropNote, setDropNote] = useState("");
  const [ticked, setTicked] = useState<string[]>([]);
  const [preview, setPreview] = useState<{ path: string; lists: SharedListPreview[]; chosen: number[] } | null>(null);
  const [revision, setRevision] = useState(0);
  const latest = useRef(props);
  latest.current = props;
  const onlyCarrier = carriers?.length === 1 ? carriers[0] : "";

  const reload = useCallback(async (from: string) => {
    if (!from.trim()) return setLists({ state: "read", lists: [] });
    setLists({ state: "reading" });
    setRevision((n) => n + 1);
    try {
      const read = await readCellSiteLists(from);
      setLists({ state: "read", lists: read });
      // A removed list is no longer ticked for export.
      setTicked((t) => t.filter((id) => read.some((l) => l.id === id)));
    } catch (failure) {
      setLists({ state: "failed", error: errorText(failure) });
    }
  }, []);

  useEffect(() => {
    void reload(folder);
  }, [folder, reload]);

  // A change made elsewhere (an archive's lists added, another folder chosen) shows at once.
  const folderNow = useRef(folder);
  folderNow.current = folder;
  useEffect(() => {
    const changed = () => {
      const next = readCellSiteDbSettings().folder;
      if (next === folderNow.current) void reload(next);
      else setFolder(next);
    };
    window.addEventListener(CELL_SITE_DB_CHANGED, changed);
    return () => window.removeEventListener(CELL_SITE_DB_CHANGED, changed);
  }, [reload]);

  // Lists are queued once: the same files, however their paths are spelt, are not looked at twice.
  const shownKey = useRef("");
  shownKey.current = current ? listFilesKey(current.list.paths) : "";
  const enqueue = useCallback((groups: readonly DroppedList[]) => {
    setQueue((queued) => {
      const known = new Set([shownKey.current, ...queued.map((g) => listFilesKey(g.paths))]);
      const added = groups.filter((g) => {
        const key = listFilesKey(g.paths);
        if (known.has(key)) return false;
        known.add(key);
        return true;
      });
      return added.length ? [...queued, ...added] : queued;
    });
  }, []);

  useEffect(() => {
    if (!props.drops?.length) return;
    setDropNote(props.dropNote ?? "");
    enqueue(props.drops);
  }, [props.drops, props.dropNote, enqueue]);

  // A job that ran on before the page was reloaded is shown until it ends.
  useEffect(() => {
    let gone = false;
    void runningCellSiteJob({ onProgress: (progress) => !gone && setWork((w) => w && { ...w, progress }) }).then((running) => {
      if (!running || gone) return;
      const title = RUNNING_TITLES[running.action] ?? "Adding to the database";
      setWork({ title, text: "This was under way when the page was reloaded.", job: running.job, progress: running.progress, stopping: false });
      running.ended
        .then(
          (result) => !gone && running.action === "import" && setMessage({ text: importOutcomeText(result) }),
          (failure) => !gone && setMessage({ text: errorText(failure), error: true }),
        )
        .finally(() => {
          if (gone) return;
          setWork(null);
          announceCellSiteDbChange();
        });
    });
    return () => {
      gone = true;
    };
  }, [reload]);

  // The next queued list is looked at once nothing else is under way.
  useEffect(() => {
    if (current || work || queue.length === 0) return;
    const [list, ...rest] = queue;
    setQueue(rest);
    const started = Date.now();
    setCurrent({ phase: "inspecting", list, job: null, progress: null, started });
    const update = (patch: { job: number } | { progress: StageProgress }) => setCurrent((c) => (c?.phase === "inspecting" && c.list === list ? { ...c, ...patch } : c));
    runCellSiteJob<unknown>(
      "inspect_job",
      { paths: list.paths },
      {
        onJob: (job) => update({ job }),
        onProgress: (progress) => update({ progress }),
      },
    ).then(
      (result) => {
        const inspection = inspectionOf(result, list.paths.length);
        sendDiagnostic({ phase: "cellSiteListRead", paths: list.paths.length, cells: inspection?.cells ?? 0, cancelled: !inspection, ms: Date.now() - started });
        if (!inspection) {
          setCurrent(null);
          setMessage({ text: CANCELED });
          return;
        }
        setCurrent({ phase: "form", list, inspection, form: formOf(inspection, list.paths, onlyCarrier || list.carrier), replaces: [] });
      },
      (failure) => {
        const error = errorText(failure);
        sendDiagnostic({ phase: "cellSiteListReadFailed", paths: list.paths.length, ms: Date.now() - started, error });
        setCurrent(null);
        setMessage({ text: error, error: true });
      },
    );
  }, [current, work, queue, onlyCarrier]);

  // Lists dropped on the window itself; what is not a list is said and left alone.
  useEffect(() => {
    if (hidden) return;
    let gone = false;
    let stop: (() => void) | undefined;
    listenFileDrops({
      drop: ({ paths }) => {
        const dropped = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p !== "") : [];
        if (dropped.length === 0) return;
        const started = Date.now();
        sendDiagnostic({ phase: "cellSiteDropReceived", paths: dropped.length });
        void sortDroppedPaths(dropped).then(({ lists, note }) => {
          sendDiagnostic({ phase: "cellSiteDropChecked", paths: dropped.length, lists: lists.length, ms: Date.now() - started });
          setDropNote(note);
          enqueue(lists);
        });
      },
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [hidden, enqueue]);

  const pick = async () => {
    const picked = await openDialog({
      title: "Import a Cell Site List",
      multiple: true,
      filters: [{ name: "Cell site lists", extensions: LIST_EXTENSIONS }],
    }).catch((failure: unknown) => {
      setMessage({ text: errorText(failure), error: true });
      return null;
    });
    const paths = (Array.isArray(picked) ? picked : picked ? [picked] : []).filter((p) => p !== "");
    if (paths.length) enqueue([{ key: `picked:${paths.join("\n")}`, carrier: "", paths }]);
  };

  const stopWork = () => {
    if (!work?.job) return;
    setWork({ ...work, stopping: true });
    void cancelCellSiteJob(work.job).catch(() => {});
  };

  const say = useCallback((text: string, error = false) => setMessage({ text, error }), []);

  const exportTicked = async () => {
    const ids = tickedShown.map(Number);
    const path = await saveDialog({ title: "Export Cell Site Lists", defaultPath: "Cell Site Lists.zarvocells", filters: SHARE_FILTERS }).catch((failure: unknown) => {
      say(errorText(failure), true);
      return null;
    });
    if (!path) return;
    setMessage(null);
    try {
      const result = await runWork<Parameters<typeof exportResultText>[0]>("Exporting the lists", `${counted(ids.length, "list", "lists")} to ${fileName(path)}`, "export", {
        folder,
        ids,
        path,
      });
      say(exportResultText(result));
    } catch (failure) {
      say(errorText(failure), true);
    }
  };

  const previewShare = async () => {
    const picked = await openDialog({ title: "Import Database", multiple: false, filters: SHARE_FILTERS }).catch((failure: unknown) => {
      say(errorText(failure), true);
      return null;
    });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    setMessage(null);
    try {
      const reply = await callCellSiteDb<{ lists?: SharedListPreview[] }>("share_preview", { folder, path });
      const shared = Array.isArray(reply?.lists) ? reply.lists : [];
      // A file of lists all held already has nothing to offer: say so rather than show a form with nothing to import.
      if (shared.length > 0 && shared.every((l) => l.status === "held"))
        say(`${fileName(path)}: ${shared.length === 1 ? "its list is" : `all ${shared.length} lists are`} in this database already, so nothing was imported.`);
      else setPreview({ path, lists: shared, chosen: shared.filter((l) => l.status !== "held").map((l) => l.index) });
    } catch (failure) {
      say(errorText(failure), true);
    }
  };

  const importShare = async (shown: NonNullable<typeof preview>) => {
    setPreview(null);
    setMessage(null);
    try {
      const result = await runWork<Parameters<typeof shareImportText>[0]>("Importing the lists", fileName(shown.path), "import_share", {
        folder,
        path: shown.path,
        chosen: shown.chosen,
      });
      say(shareImportText(result));
    } catch (failure) {
      say(errorText(failure), true);
    }
    announceCellSiteDbChange();
  };

  const runWork = async <T,>(title: string, text: string, action: string, args: Record<string, unknown>): Promise<T> => {
    setWork({ title, text, job: null, progress: null, stopping: false });
    try {
      return await runCellSiteJob<T>(action, args, {
        onJob: (job) => setWork((w) => w && { ...w, job }),
        onProgress: (progress) => setWork((w) => w && { ...w, progress }),
      });
    } finally {
      setWork(null);
    }
  };

  const add = async (shown: Extract<Current, { phase: "form" }>) => {
    const { form, list, replaces } = shown;
    if (replaces.length > 0) {
      const ok = await confirm(
        `Replace ${counted(replaces.length, "list", "lists")} of ${listCarrierName(form.carrier)} for ${monthLabel(formDate(form))} with this one? The replaced lists are removed from the database once this one is in.`,
        { title: "Replace Lists?", okLabel: "Replace", tone: "danger" },
      );
      if (!ok) return;
    }
    const label = form.label.trim();
    setCurrent(null);
    setMessage(null);
    try {
      const result = await runWork<unknown>("Adding the list", `${listCarrierName(form.carrier)} ${label}`, "import", {
        folder,
        spec: { carrier: form.carrier, as_of: formDate(form), label, files: list.paths },
        replaces: replaces.map(Number),
      });
      setMessage({ text: importOutcomeText(result) });
      const outcome = Array.isArray(result) ? (result[0] as { outcome?: ImportOutcome })?.outcome : undefined;
      if (outcome && !outcome.cancelled && !outcome.already) latest.current.onAdded?.();
    } catch (failure) {
      const text = errorText(failure);
      setMessage(text === "Canceled." ? { text: CANCELED } : { text, error: true });
    }
    announceCellSiteDbChange();
  };

  const remove = async (list: ListEntry) => {
    const ok = await confirm(
      `Remove ${list.label} (${listCarrierName(list.carrier)}, ${monthLabel(list.as_of)}) from the cell site database? Its cells go with it unless another list holds them. Its files on disk are not touched.`,
      { title: "Remove List?", okLabel: "Remove List", tone: "danger" },
    );
    if (!ok) return;
    setMessage(null);
    try {
      const result = await runWork<{ cancelled?: boolean }>("Removing the list", `${listCarrierName(list.carrier)} ${list.label}`, "remove_job", {
        folder,
        id: Number(list.id),
      });
      setMessage({ text: result?.cancelled ? "Canceled; the list was kept." : `Removed ${list.label}.` });
    } catch (failure) {
      const text = errorText(failure);
      setMessage(text === "Canceled." ? { text: "Canceled; the list was kept." } : { text, error: true });
    }
    announceCellSiteDbChange();
  };

  const shownLists = lists.state === "read" ? lists.lists.filter((l) => !carriers?.length || carriers.includes(l.carrier)) : [];
  // Only what the table shows is exported, whatever was ticked before.
  const tickedShown = ticked.filter((id) => shownLists.some((l) => l.id === id));

  return (
    <>
      <Modal labelledBy={titleId} className="cell-site-window" hidden={hidden} onEscape={onClose}>
        <h2 id={titleId}>Cell Site Database</h2>
        {readError && <p className="dialog-error">{readError}</p>}
        {!folder.trim() ? (
          <p className="cell-site-no-folder">
            {NO_FOLDER}{" "}
            <button type="button" className="link-button" onClick={onOpenSettings}>
              Open Settings
            </button>
          </p>
        ) : (
          <p className="dialog-note" title={folder}>
            {`The database in ${folder}. Drop a carrier's cell site list here, or import one.`}
          </p>
        )}
        {folder.trim() && (
          <ListsTable
            lists={lists}
            shown={shownLists}
            usage={listUsage}
            onRemove={(l) => void remove(l)}
            busy={work !== null || current !== null}
            ticked={ticked}
            onTick={setTicked}
          />
        )}
        {folder.trim() && <CellSiteUpkeep folder={folder} busy={work !== null || current !== null} revision={revision} runWork={runWork} say={say} />}
        {message && (
          <p className={message.error ? "dialog-error" : "cell-site-outcome"} role="status">
            {message.text}
          </p>
        )}
        {dropNote && <p className="dialog-note cell-site-not-taken">{dropNote}</p>}
        {current?.phase === "inspecting" && <Inspecting current={current} onCancel={() => current.job !== null && void cancelCellSiteJob(current.job).catch(() => {})} />}
        {current?.phase === "form" && (
          <AddForm
            shown={current}
            held={(lists.state === "read" ? lists.lists : []).filter((l) => l.carrier === current.form.carrier && l.as_of === formDate(current.form))}
            canAdd={folder.trim() !== ""}
            onChange={(next) => setCurrent(next)}
            onAdd={() => void add(current)}
            onSkip={() => setCurrent(null)}
          />
        )}
        {preview && (
          <SharePreviewPanel
            file={fileName(preview.path)}
            lists={preview.lists}
            chosen={preview.chosen}
            busy={work !== null}
            onChoose={(chosen) => setPreview({ ...preview, chosen })}
            onImport={() => void importShare(preview)}
            onCancel={() => setPreview(null)}
          />
        )}
        {queue.length > 0 && <p className="dialog-note">{`${counted(queue.length, "more list waits", "more lists wait")} to be looked at.`}</p>}
        <div className="dialog-buttons">
          <button type="button" onClick={() => void pick()} disabled={!folder.trim()}>
            Import a Cell Site List
          </button>
          <button type="button" onClick={openArchiveImport} disabled={!folder.trim()}>
            Add from an Archive…
          </button>
          <button type="button" onClick={() => void exportTicked()} disabled={!folder.trim() || tickedShown.length === 0 || work !== null}>
            {tickedShown.length > 0 ? `Export ${counted(tickedShown.length, "List", "Lists")}…` : "Export Lists…"}
          </button>
          <button type="button" onClick={() => void previewShare()} disabled={!folder.trim() || work !== null}>
            Import Database
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </Modal>
      {work && !hidden && (
        <CellSiteWorkNotice title={work.title} text={work.text} progress={work.progress} stopping={work.stopping} onStop={work.job !== null ? stopWork : undefined} />
      )}
    </>
  );
}

function ListsTable(props: {
  lists: Lists;
  shown: ListEntry[];
  usage?: CellSiteWindowRequest["listUsage"];
  busy: boolean;
  onRemove: (list: ListEntry) => void;
  /** The ids of the lists ticked to be exported. */
  ticked: string[];
  onTick: (ticked: string[]) => void;
}) {
  const { lists, shown, usage, busy, onRemove, ticked, onTick } = props;
  if (lists.state === "reading") return <p className="dialog-note">Reading the lists…</p>;
  if (lists.state === "failed") return <p className="dialog-error">{lists.error}</p>;
  if (shown.length === 0) return <p className="dialog-note cell-site-empty">The database holds no lists yet.</p>;
  return (
    <div className="cell-site-table-scroll">
      <table className="cell-site-lists" aria-label="Cell site lists">
        <thead>
          <tr>
            <th>Export</th>
            <th>Carrier</th>
            <th>Date</th>
            <th>Label</th>
            <th>Precision</th>
            <th>Rows</th>
            <th>Cells</th>
            <th>Skipped Rows</th>
            <th>Technologies</th>
            <th>Files</th>
            <th>Source</th>
            <th>Added</th>
            <th>Note</th>
            {usage && <th>Used Here</th>}
            <th aria-label="Remove" />
          </tr>
        </thead>
        <tbody>
          {shown.map((list) => {
            const files = Array.isArray(list.files) ? list.files : [];
            const used = usage?.[list.id];
            return (
              <tr key={list.id}>
                <td>
                  <input
                    type="checkbox"
                    aria-label={`Export ${list.label}`}
                    checked={ticked.includes(list.id)}
                    onChange={(e) => onTick(e.target.checked ? [...ticked, list.id] : ticked.filter((id) => id !== list.id))}
                  />
                </td>
                <td>{listCarrierName(list.carrier)}</td>
                <td>
                  {list.as_of}
                  {list.date_differs === true && (
                    <span className="cell-site-flag" title="The list's own date differs from the date it was added under">
                      {` ⚠ the list says ${String(list.list_date ?? "")}`}
                    </span>
                  )}
                </td>
                <td>{list.label}</td>
                <td>{String(list.precision ?? "")}</td>
                <td>{number(list.rows)}</td>
                <td>{number(list.cells)}</td>
                <td>{number(list.skipped_rows)}</td>
                <td>{techsText(list.techs)}</td>
                <td title={files.map((f) => [f.path, f.member].filter(Boolean).join(" > ")).join("\n")}>{files.length}</td>
                <td>{list.source ?? ""}</td>
                <td>{addedText(list.added_at)}</td>
                <td>{String(list.note ?? "")}</td>
                {usage && <td>{used ? `${counted(used.records, "record", "records")}, ${counted(used.cells, "cell", "cells")}` : "Not used"}</td>}
                <td>
                  <button type="button" className="danger" disabled={busy} onClick={() => onRemove(list)}>
                    Remove
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function Inspecting({ current, onCancel }: { current: Extract<Current, { phase: "inspecting" }>; onCancel: () => void }) {
  const seconds = useElapsedSeconds(current.started);
  const file = current.progress?.file || current.list.paths.map(fileName).join(", ");
  return (
    <section className="cell-site-inspecting" aria-label="Looking at the list">
      <h3>Looking at the list</h3>
      <div className="preparing-detail" role="status">
        <span className="spinner small" aria-hidden="true" /> {file}
      </div>
      <p className="dialog-note">{`${current.progress?.stage || "Opening"} · ${seconds} s`}</p>
      <button type="button" onClick={onCancel} disabled={current.job === null}>
        Cancel
      </button>
    </section>
  );
}

function AddForm(props: {
  shown: Extract<Current, { phase: "form" }>;
  held: ListEntry[];
  canAdd: boolean;
  onChange: (next: Extract<Current, { phase: "form" }>) => void;
  onAdd: () => void;
  onSkip: () => void;
}) {
  const { shown, held, canAdd, onChange, onAdd, onSkip } = props;
  const { form, inspection, list } = shown;
  const ids = useId();
  const set = (patch: Partial<ListForm>) => onChange({ ...shown, form: { ...form, ...patch }, replaces: [] });
  const chosen = formDate(form);
  const dated = /^\d{4}-\d{2}(-\d{2})?$/.test(chosen);
  const warning = dated ? dateWarning(inspection.list_date, chosen) : "";
  const ready = canAdd && form.carrier !== "" && dated;
  return (
    <form
      className="cell-site-form"
      aria-label="What is this list?"
      onSubmit={(event) => {
        event.preventDefault();
        if (ready) onAdd();
      }}
    >
      <h3>What is this list?</h3>
      <p className="dialog-note" title={list.paths.join("\n")}>
        {`${list.paths.map(fileName).join(", ")}: ${counted(inspection.cells, "cell", "cells")} seen${inspection.skipped ? `, ${counted(inspection.skipped, "row", "rows")} with no cell` : ""}.`}
      </p>
      {inspection.files_skipped.length > 0 && (
        <ul className="dialog-note">
          {inspection.files_skipped.map((s) => (
            <li key={s.path}>{`${fileName(s.path)}: set aside as ${s.reason}`}</li>
          ))}
        </ul>
      )}
      <div className="cell-site-fields">
        <label htmlFor={`${ids}-carrier`}>Carrier</label>
        <select id={`${ids}-carrier`} value={form.carrier} onChange={(e) => set({ carrier: e.target.value })}>
          <option value="">Choose…</option>
          {LIST_CARRIERS.map((c) => (
            <option key={c} value={c}>
              {listCarrierName(c)}
            </option>
          ))}
        </select>
        <label htmlFor={`${ids}-year`}>Year</label>
        <input id={`${ids}-year`} inputMode="numeric" size={5} value={form.year} onChange={(e) => set({ year: e.target.value })} />
        <label htmlFor={`${ids}-month`}>Month</label>
        <input id={`${ids}-month`} inputMode="numeric" size={3} value={form.month} onChange={(e) => set({ month: e.target.value })} />
        <label htmlFor={`${ids}-day`}>Day</label>
        <input id={`${ids}-day`} inputMode="numeric" size={3} value={form.day} placeholder="—" onChange={(e) => set({ day: e.target.value })} />
        <label htmlFor={`${ids}-label`}>Name</label>
        <input id={`${ids}-label`} value={form.label} onChange={(e) => set({ label: e.target.value })} />
      </div>
      <p className="dialog-note">{dateExplanation(inspection, form.source, dated ? chosen : inspection.date)}</p>
      {warning && <p className="cell-site-warning">{warning}</p>}
      {held.length > 0 && (
        <fieldset className="cell-site-replaces">
          <legend>{`The database holds ${counted(held.length, "list", "lists")} of ${listCarrierName(form.carrier)} for this date. Replace:`}</legend>
          {held.map((l) => (
            <label key={l.id}>
              <input
                type="checkbox"
                checked={shown.replaces.includes(l.id)}
                onChange={(e) => onChange({ ...shown, replaces: e.target.checked ? [...shown.replaces, l.id] : shown.replaces.filter((id) => id !== l.id) })}
              />
              {` ${l.label}`}
            </label>
          ))}
        </fieldset>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onSkip}>
          Don't Add
        </button>
        <button type="submit" className="primary" disabled={!ready}>
          Add
        </button>
      </div>
    </form>
  );
}
