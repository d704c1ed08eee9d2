// "Prep for Peer Review": the saved maps to review ticked, the cells of their
// records found in their lists' files by the database, and the page saved.
import { useId, useRef, useState } from "react";
import type { Place } from "../../maps/places";
import { TextFileSaver } from "../../exports/textFileSaver";
import { Modal } from "../../ui/dialogs/Modal";
import { errorText } from "../../util/errorText";
import type { ListEntry } from "../model/cellPlacement";
import { cancelCellSiteJob } from "../cellSiteDb/cellSiteDatabase";
import type { SavedCellularMap } from "../model/cellularMapSettings";
import type { CellularPerson } from "../model/cellularRecords";
import { dateTimeParts } from "../model/recordValues";
import "./peerReview.css";
import { cellsToLocate, locateCells, mapName, mapRecordCount, peerReviewFileName, peerReviewHtml, reviewTitle, WEB_PAGE_FILTERS } from "./peerReview";
import { plural } from "../../util/plural";

export const NO_SAVED_MAPS = "Save a map first: Prep for Peer Review lists the records mapped in the saved maps.";
const INTRO =
  "Tick the saved maps that go in the review. The page reads two ways, switched at its top: by map, each map's records under its name, or by target / source, each number's records with the maps each is in.";
const WORK_TEXT =
  "Each cell site list's files are read once to find the file and row each cell came from. A big list can take a minute or so; the next review of the same cells is immediate.";

export interface PeerReviewDialogProps {
  views: readonly SavedCellularMap[];
  skipped: ReadonlySet<string>;
  /** What the preparation is doing; null while it is not working. */
  stage: string | null;
  status: string;
  stopping: boolean;
  formatTime: (iso: string) => string;
  onToggle: (id: string) => void;
  onTickAll: (ticked: boolean) => void;
  onPrepare: () => void;
  onStop: () => void;
  onClose: () => void;
}

export function PeerReviewDialog(props: PeerReviewDialogProps) {
  const titleId = useId();
  const { views, skipped, stage } = props;
  const working = stage !== null;
  const chosen = views.filter((v) => !skipped.has(v.id)).length;
  return (
    <Modal labelledBy={titleId} className="peer-review-dialog" onBackdrop={working ? undefined : props.onClose} onEscape={working ? "stays open" : props.onClose}>
      <h2 id={titleId}>Prep for Peer Review</h2>
      {views.length === 0 ? (
        <p className="dialog-note">{NO_SAVED_MAPS}</p>
      ) : (
        <>
          <p>{INTRO}</p>
          <ul className="peer-review-maps">
            {views.map((view, i) => (
              <li key={view.id}>
                <label>
                  <input type="checkbox" checked={!skipped.has(view.id)} disabled={working} onChange={() => props.onToggle(view.id)} />
                  <span>{mapName(view, i)}</span>
                  <span className="muted">{` ${dateTimeParts(props.formatTime(view.savedAt)).date} · ${plural(mapRecordCount(view), "record")}`}</span>
                </label>
              </li>
            ))}
          </ul>
          <div className="peer-review-ticks">
            <button type="button" disabled={working} onClick={() => props.onTickAll(true)}>
              Tick All
            </button>
            <button type="button" disabled={working} onClick={() => props.onTickAll(false)}>
              Untick All
            </button>
            <span>{`${chosen} of ${views.length} map${views.length === 1 ? "" : "s"}`}</span>
          </div>
        </>
      )}
      {working && (
        <section className="peer-review-work" aria-label="Preparing the review">
          <h3>Preparing the review</h3>
          <p>{WORK_TEXT}</p>
          <div className="preparing-detail" role="status">
            <span className="spinner small" aria-hidden="true" />
            <span>{stage}</span>
          </div>
        </section>
      )}
      {props.status && !working && (
        <p className="peer-review-status" role="status">
          {props.status}
        </p>
      )}
      <div className="dialog-actions">
        {working ? (
          <button type="button" onClick={props.onStop} disabled={props.stopping}>
            {props.stopping ? "Stopping…" : "Stop"}
          </button>
        ) : (
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
        )}
        {views.length > 0 && (
          <button type="button" className="primary" disabled={chosen === 0 || working} onClick={props.onPrepare}>
            {`Prepare Review of ${plural(chosen, "Map")}`}
          </button>
        )}
      </div>
    </Modal>
  );
}

export interface PeerReviewProps {
  views: readonly SavedCellularMap[];
  skipped: readonly string[];
  onSkipped: (ids: string[]) => void;
  people: readonly CellularPerson[];
  lists: readonly ListEntry[];
  places: readonly Place[];
  names: Readonly<Record<string, string>>;
  folder: string;
  formatTime: (iso: string) => string;
  zoneLabel: string;
  onClose: () => void;
}

/** The dialog and its work: locate the cells, build the page, save it where the user says. */
export function PeerReview(props: PeerReviewProps) {
  const skipped = new Set(props.skipped.filter((id) => props.views.some((v) => v.id === id)));
  const [stage, setStage] = useState<string | null>(null);
  const [status, setStatus] = useState("");
  const [stopping, setStopping] = useState(false);
  const job = useRef<number | null>(null);
  const stopped = useRef(false);

  const prepare = async () => {
    const maps = props.views.filter((v) => !skipped.has(v.id));
    stopped.current = false;
    job.current = null;
    setStatus("");
    setStage("Finding each cell in its list's files…");
    try {
      const located = await locateCells(props.folder, cellsToLocate(maps, props.people, props.lists), {
        onJob: (id) => {
          job.current = id;
          // Stopped before the program named the job: it is cancelled as soon as it has a number.
          if (stopped.current) cancel(id);
        },
        onStage: setStage,
        stopped: () => stopped.current,
      });
      if (located === null) return;
      const html = peerReviewHtml({
        title: reviewTitle(maps, props.people),
        prepared: props.formatTime(new Date().toISOString()),
        zoneLabel: props.zoneLabel,
        maps,
        people: props.people,
        places: props.places,
        names: props.names,
        formatTime: props.formatTime,
        lists: props.lists,
        located,
      });
      setStage(null);
      const path = await TextFileSaver.save(html, peerReviewFileName(), WEB_PAGE_FILTERS);
      if (path) setStatus(`Saved ${path}`);
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setStage(null);
      setStopping(false);
      job.current = null;
    }
  };

  const cancel = (id: number) => void cancelCellSiteJob(id).catch(() => undefined);
  const stop = () => {
    stopped.current = true;
    setStopping(true);
    if (job.current !== null) cancel(job.current);
  };

  return (
    <PeerReviewDialog
      views={props.views}
      skipped={skipped}
      stage={stage}
      status={status}
      stopping={stopping}
      formatTime={props.formatTime}
      onToggle={(id) => props.onSkipped(skipped.has(id) ? [...skipped].filter((s) => s !== id) : [...skipped, id])}
      onTickAll={(ticked) => props.onSkipped(ticked ? [] : props.views.map((v) => v.id))}
      onPrepare={() => void prepare()}
      onStop={stop}
      onClose={props.onClose}
    />
  );
}
