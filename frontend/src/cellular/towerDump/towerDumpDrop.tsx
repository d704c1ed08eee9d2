// Tower dumps among the paths added to the case (dropped, or chosen with Open
// File or Open Folder): the back end tells which paths hold dumps (and the
// carriers' location reports read with them); the user reads them into a
// tower-dump operation of the case, or parses them as returns, and the rest of
// the paths go on to be parsed. A reading runs behind its notice while
// any parse goes on.
import "./towerDumps.css";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { invokeCommand, listen } from "../../shell";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { Modal } from "../../ui/dialogs/Modal";
import { errorText } from "../../util/errorText";
import { carrierName, carriersText, cardTime, describeOperation, newOperation, towerDumpOperations, type TowerDumpOperation } from "./towerDumpOperations";

export interface DetectedFile {
  name: string;
  path: string;
  carrier: string;
  kind: string;
  format: string;
}

export interface DetectedPath {
  path: string;
  tower_files: number;
  other_files: number;
}

export interface Detection {
  files: DetectedFile[];
  paths: DetectedPath[];
}

/** What added paths hold for tower dumps: the dumps and reports to read, the paths they came from, and the rest. */
export interface DumpsInDrop {
  dumps: DetectedFile[];
  reports: DetectedFile[];
  taken: DetectedPath[];
  rest: string[];
}

const inside = (file: string, path: string) => file === path || file.startsWith(path.endsWith("/") ? path : `${path}/`);

/** Splits added paths by the back end's detection: a path holding a tower dump is the dumps' with all it holds. */
export function dumpsInDrop(paths: string[], detection: Detection): DumpsInDrop {
  const taken = detection.paths.filter((p) => p.tower_files > 0 && paths.includes(p.path));
  const files = detection.files.filter((file) => taken.some((p) => inside(file.path, p.path)));
  return {
    dumps: files.filter((file) => file.kind === "tower"),
    reports: files.filter((file) => file.kind !== "tower"),
    taken,
    rest: paths.filter((path) => !taken.some((p) => p.path === path)),
  };
}

/** The reading notice's stage: the count is held between 1 and the total; without a total only the file is named. */
export function readingStage(reading: { n: number; total: number; file: string }): string {
  if (reading.total <= 0) return reading.file;
  const n = Math.min(Math.max(reading.n, 1), reading.total);
  return `File ${n} of ${reading.total}: ${reading.file}`;
}

type Choice = { kind: "new" } | { kind: "operation"; operation: TowerDumpOperation } | { kind: "returns" } | null;

interface Reading {
  n: number;
  total: number;
  file: string;
}

const names = (list: string[]) => (list.length <= 1 ? (list[0] ?? "") : `${list.slice(0, -1).join(", ")} and ${list[list.length - 1]}`);

export function useTowerDumpDrop({ notify, zone }: { notify: (notice: Notice) => void; zone: () => string }) {
  const [asking, setAsking] = useState<{ found: DumpsInDrop; answer: (choice: Choice) => void } | null>(null);
  const [reading, setReading] = useState<Reading | null>(null);
  const latest = useRef({ notify, zone });
  latest.current = { notify, zone };

  const read = async (choice: Exclude<Choice, { kind: "returns" } | null>, found: DumpsInDrop) => {
    const paths = found.dumps.map((file) => file.path);
    const returns = found.reports.map((file) => file.path);
    const total = paths.length + returns.length;
    setReading({ n: 0, total, file: found.dumps[0]?.name ?? "" });
    let operation: TowerDumpOperation | null = choice.kind === "operation" ? choice.operation : null;
    const stop = await listen<{ file?: unknown }>("tower-dump-progress", (payload) =>
      setReading((shown) => shown && { ...shown, n: shown.n + 1, file: typeof payload?.file === "string" ? payload.file : shown.file }),
    ).catch(() => () => {});
    try {
      operation ??= await newOperation();
      const answer = await invokeCommand<{ skipped?: { file?: unknown; why?: unknown }[] }>("tower_dump", {
        action: "read",
        args: { store: operation.store, paths, returns },
      });
      const again = (answer?.skipped ?? []).filter((skip) => skip?.why === "already read" && typeof skip.file === "string").map((skip) => skip.file as string);
      if (again.length > 0) {
        latest.current.notify({
          title: "Already Read",
          message: `${names(again)} ${again.length === 1 ? "was" : "were"} already read into this tower dump, so ${again.length === 1 ? "it was" : "they were"} not read again.`,
        });
      }
    } catch (failure) {
      const kept = choice.kind === "operation" ? "\n\nThe tower dump keeps the files read before." : "";
      latest.current.notify({ title: "Unable to Read the Tower Dumps", message: `${errorText(failure)}${kept}` });
    } finally {
      stop();
      setReading(null);
    }
    if (operation) await describeOperation(operation).catch(() => undefined);
  };

  /**
   * Takes the tower dumps out of added paths, as the user chooses, and
   * answers the paths left to parse as returns. The reading goes on by itself.
   */
  const take = async (paths: string[]): Promise<string[]> => {
    if (paths.length === 0) return paths;
    let detection: Detection;
    try {
      detection = await invokeCommand<Detection>("tower_dump", { action: "detect", args: { paths } });
    } catch (failure) {
      latest.current.notify({
        title: "Unable to Look for Tower Dumps",
        message: `${errorText(failure)}\n\nThe files are added as returns.`,
      });
      return paths;
    }
    const found = dumpsInDrop(paths, { files: detection?.files ?? [], paths: detection?.paths ?? [] });
    if (found.dumps.length === 0) return paths;
    const choice = await new Promise<Choice>((resolve) =>
      setAsking({
        found,
        answer: (chosen) => {
          setAsking(null);
          resolve(chosen);
        },
      }),
    );
    if (choice === null) return found.rest;
    if (choice.kind === "returns") return paths;
    void read(choice, found);
    return found.rest;
  };

  const ui: ReactNode = (
    <>
      {reading && <ReadingNotice stage={readingStage(reading)} />}
      {asking && <TowerDumpChoice found={asking.found} zone={zone()} onAnswer={asking.answer} />}
    </>
  );
  return { take, ui, reading: reading !== null };
}

/** What the workspace gives the sorting: where notices go, the case zone, and where its `take` is handed once loaded. */
export interface TowerDumpDropProps {
  notify: (notice: Notice) => void;
  zone: () => string;
  onReady: (take: (paths: string[]) => Promise<string[]>) => void;
}

/** The sorting as the workspace loads it, in a chunk of its own: its screens, and its `take` handed over. */
export default function TowerDumpDrop({ notify, zone, onReady }: TowerDumpDropProps) {
  const drop = useTowerDumpDrop({ notify, zone });
  const take = useRef(drop.take);
  take.current = drop.take;
  useEffect(() => onReady((paths) => take.current(paths)), [onReady]);
  return drop.ui;
}

function ReadingNotice({ stage }: { stage: string }) {
  const titleId = useId();
  return (
    <Modal labelledBy={titleId} className="tower-dump-reading" role="alertdialog" onEscape="stays open">
      <h2 id={titleId}>Reading tower dumps into Tower Dump &amp; Area Search</h2>
      <div className="preparing-detail" role="status">
        <span className="spinner small" aria-hidden="true" /> {stage}
      </div>
      <p className="dialog-note">A large tower dump can take a few minutes. Zarvo is working, not frozen.</p>
    </Modal>
  );
}

const KINDS: Record<string, string> = { tower: "Tower dump", area: "Location report" };

function TowerDumpChoice({ found, zone, onAnswer }: { found: DumpsInDrop; zone: string; onAnswer: (choice: Choice) => void }) {
  const titleId = useId();
  const operations = towerDumpOperations();
  const mixed = found.taken.filter((p) => p.other_files > 0);
  return (
    <Modal labelledBy={titleId} className="tower-dump-choice" onEscape={() => onAnswer(null)}>
      <h2 id={titleId}>Tower Dumps Found</h2>
      <p>
        {found.dumps.length === 1 ? "This file is a tower dump." : `These ${found.dumps.length} files are tower dumps.`} Read them into Tower Dump &amp; Area Search, or parse them
        as returns.
      </p>
      <table className="tower-dump-files" aria-label="Tower dumps found">
        <thead>
          <tr>
            <th>File</th>
            <th>Carrier</th>
            <th>Kind</th>
            <th>Format</th>
          </tr>
        </thead>
        <tbody>
          {[...found.dumps, ...found.reports].map((file) => (
            <tr key={file.path}>
              <td title={file.path}>{file.name}</td>
              <td>{carrierName(file.carrier)}</td>
              <td>{KINDS[file.kind] ?? file.kind}</td>
              <td>{file.format}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {mixed.map((p) => (
        <p key={p.path} className="dialog-note">
          {`${p.path} holds ${p.tower_files} tower dump${p.tower_files === 1 ? "" : "s"} and ${p.other_files} other file${p.other_files === 1 ? "" : "s"}; the carriers' location reports among them are read with the dumps.`}
        </p>
      ))}
      {found.rest.length > 0 && (
        <p className="dialog-note">{found.rest.length === 1 ? "The other file is added as a return." : `The other ${found.rest.length} files are added as returns.`}</p>
      )}
      <div className="dialog-buttons tower-dump-targets">
        <button type="button" onClick={() => onAnswer(null)}>
          Cancel
        </button>
        <button type="button" onClick={() => onAnswer({ kind: "returns" })}>
          Parse as Returns
        </button>
        {operations.map((operation) => (
          <button key={operation.id} type="button" onClick={() => onAnswer({ kind: "operation", operation })}>
            {`Add to ${carriersText(operation.card, "Tower dump")}, from ${cardTime(operation.card?.from ?? "", zone)}`}
          </button>
        ))}
        <button type="button" className="primary" autoFocus onClick={() => onAnswer({ kind: "new" })}>
          Read into a New Tower Dump
        </button>
      </div>
    </Modal>
  );
}
