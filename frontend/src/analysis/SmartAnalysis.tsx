// The Smart Analysis screen: the phone numbers and postal addresses found in
// a set of texts, counted and dated, with examples that open where they were
// written, a review mark per contact, a CSV of each list and Cancel.
import { useEffect, useMemo, useRef, useState } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { errorText } from "../util/errorText";
import { openHelp } from "../exports/help/helpModel";
import { invokeCommand, invokeJson, useShellEvent } from "../shell";
import { CSV_TYPE, useSectionExport } from "../exports/sectionExport";
import {
  CANCELED_TEXT,
  CONTACT_SORTS,
  CSV_NAMES,
  contactsCsv,
  progressText,
  readContactReport,
  readProgress,
  readReviewMarks,
  reviewKey,
  shownContacts,
  snippetParts,
  writeReviewMarks,
  zonedTime,
  type ContactFind,
  type ContactKind,
  type ContactProgress,
  type ContactReport,
  type ContactSort,
} from "./contactReport";
import "./analysis.css";

/** What is analysed: a message store with the reader's filter, an e-mail store, or texts held in memory. */
export type AnalysisTarget =
  | { kind: "messages"; path: string; filter: Record<string, unknown> | null }
  | { kind: "emails"; path: string }
  | { kind: "texts"; items: ReadonlyArray<{ id: string; text: string; time: string; who: string; source: string; thread: string; direction: string }> };

export interface SmartAnalysisProps {
  target: AnalysisTarget;
  /** What the review marks are kept under: the profile, store or filter the lists belong to. */
  listOwner: string;
  title: string;
  zone: string;
  /** Opens an item in its reader; without it the examples are shown only. */
  onOpen?: (itemId: string) => void;
  onClose: () => void;
}

let jobCounter = 0;
const newJobId = () => `contacts-${Date.now().toString(36)}-${(++jobCounter).toString(36)}`;

function runTarget(target: AnalysisTarget, job: string): Promise<unknown> {
  if (target.kind === "messages") return invokeJson("extract_message_store_contacts", { path: target.path, job, filter: target.filter });
  if (target.kind === "emails") return invokeJson("extract_email_store_contacts", { path: target.path, job });
  return invokeJson("extract_text_contacts", { items: target.items, job });
}

type RunState =
  { phase: "running"; job: string; progress?: ContactProgress } | { phase: "done"; report: ContactReport } | { phase: "failed"; error: string } | { phase: "idle"; note?: string };

export function SmartAnalysis({ target, listOwner, title, zone, onOpen, onClose }: SmartAnalysisProps) {
  const [run, setRun] = useState<RunState>({ phase: "idle" });
  const [kind, setKind] = useState<ContactKind>("phones");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<ContactSort>("program");
  const [marks, setMarks] = useState<Record<ContactKind, Set<string>>>(() => ({
    phones: readReviewMarks(reviewKey(listOwner, "phones")),
    addresses: readReviewMarks(reviewKey(listOwner, "addresses")),
  }));
  const jobRef = useRef("");
  const { save, notice } = useSectionExport();

  const start = () => {
    const job = newJobId();
    jobRef.current = job;
    setRun({ phase: "running", job });
    runTarget(target, job).then(
      (reply) => {
        if (jobRef.current !== job) return;
        try {
          setRun({ phase: "done", report: readContactReport(reply) });
        } catch (error) {
          setRun({ phase: "failed", error: errorText(error) });
        }
      },
      (error: unknown) => {
        if (jobRef.current !== job) return;
        const text = errorText(error);
        setRun(text.trim() === CANCELED_TEXT ? { phase: "idle", note: CANCELED_TEXT } : { phase: "failed", error: text });
      },
    );
  };
  // A run starts when the screen opens; a closed screen stops its run.
  useEffect(() => {
    start();
    return () => {
      const job = jobRef.current;
      jobRef.current = "";
      if (job) void invokeCommand("cancel_contact_analysis", { job }).catch(() => {});
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useShellEvent<unknown>("contact-analysis-progress", (payload) => {
    const progress = readProgress(payload);
    if (!progress || progress.job !== jobRef.current) return;
    setRun((now) => (now.phase === "running" && now.job === progress.job ? { ...now, progress } : now));
  });

  const cancel = () => {
    if (run.phase !== "running") return;
    void invokeCommand("cancel_contact_analysis", { job: run.job }).catch((error: unknown) => setRun({ phase: "failed", error: errorText(error) }));
  };

  const toggleMark = (key: string) => {
    const next = new Set(marks[kind]);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    writeReviewMarks(reviewKey(listOwner, kind), next);
    setMarks({ ...marks, [kind]: next });
  };

  const report = run.phase === "done" ? run.report : undefined;
  const list = useMemo(() => (report ? shownContacts(report[kind], search, sort) : []), [report, kind, search, sort]);
  const reviewedCount = report ? report[kind].filter((c) => marks[kind].has(c.key)).length : 0;

  return (
    <Modal labelledBy="smart-analysis-title" className="smart-analysis" onEscape={onClose}>
      <header className="smart-analysis-head">
        <h2 id="smart-analysis-title">Smart Analysis: {title}</h2>
        <button type="button" onClick={() => openHelp("contact-finds")}>
          Help
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </header>
      {run.phase === "running" && (
        <div className="smart-analysis-progress" role="status">
          <span>{progressText(run.progress)}</span>
          {run.progress && run.progress.total > 0 && <progress max={run.progress.total} value={run.progress.done} />}
          <button type="button" onClick={cancel}>
            Cancel
          </button>
        </div>
      )}
      {run.phase === "idle" && (
        <div className="smart-analysis-progress" role="status">
          {run.note && <span>{run.note}</span>}
          <button type="button" onClick={start}>
            Run Smart Analysis
          </button>
        </div>
      )}
      {run.phase === "failed" && (
        <div className="smart-analysis-progress" role="alert">
          <span>{run.error}</span>
          <button type="button" onClick={start}>
            Try Again
          </button>
        </div>
      )}
      {report && (
        <>
          <div className="smart-analysis-tools">
            <span className="smart-analysis-analyzed">{`${report.analyzed.toLocaleString("en-US")} ${report.analyzed === 1 ? "item" : "items"} analyzed`}</span>
            <div role="tablist" aria-label="Contact lists">
              {(["phones", "addresses"] as const).map((k) => (
                <button key={k} type="button" role="tab" aria-selected={kind === k} onClick={() => setKind(k)}>
                  {k === "phones" ? "Phone Numbers" : "Addresses"} ({report[k].length.toLocaleString("en-US")})
                </button>
              ))}
            </div>
            <input type="search" aria-label="Search contacts" placeholder="Search values" value={search} onChange={(e) => setSearch(e.target.value)} />
            <label>
              Sort{" "}
              <select value={sort} onChange={(e) => setSort(e.target.value as ContactSort)}>
                {CONTACT_SORTS.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.label}
                  </option>
                ))}
              </select>
            </label>
            <span className="smart-analysis-reviewed">
              {reviewedCount.toLocaleString("en-US")} of {report[kind].length.toLocaleString("en-US")} reviewed
            </span>
            <button
              type="button"
              disabled={report[kind].length === 0}
              onClick={() =>
                void save(contactsCsv(kind, report[kind], zone, marks[kind]), CSV_NAMES[kind], CSV_TYPE, kind === "phones" ? "Phone numbers" : "Addresses", report[kind].length)
              }
            >
              Export CSV
            </button>
            <button type="button" onClick={start}>
              Run Again
            </button>
          </div>
          <ul className="smart-analysis-list" aria-label={kind === "phones" ? "Phone numbers" : "Addresses"}>
            {list.length === 0 && <li className="smart-analysis-empty">{report[kind].length === 0 ? "Nothing was found." : "No contact matches the search."}</li>}
            {list.map((c) => (
              <ContactEntry key={c.key} contact={c} zone={zone} reviewed={marks[kind].has(c.key)} onReview={() => toggleMark(c.key)} onOpen={onOpen} />
            ))}
          </ul>
        </>
      )}
      {notice}
    </Modal>
  );
}

function ContactEntry({
  contact: c,
  zone,
  reviewed,
  onReview,
  onOpen,
}: {
  contact: ContactFind;
  zone: string;
  reviewed: boolean;
  onReview: () => void;
  onOpen?: (itemId: string) => void;
}) {
  const first = zonedTime(c.first, zone);
  const last = zonedTime(c.last, zone);
  return (
    <li className={reviewed ? "contact-find reviewed" : "contact-find"}>
      <div className="contact-find-head">
        <label>
          <input type="checkbox" checked={reviewed} onChange={onReview} aria-label={`Reviewed ${c.value}`} />
        </label>
        <strong className="contact-value">{c.value}</strong>
        {c.tollFree && <span className="contact-tag">Toll-free</span>}
        <span className="contact-count">
          {c.count.toLocaleString("en-US")} {c.count === 1 ? "mention" : "mentions"}
        </span>
        {c.footerCount > 0 && <span className="contact-tag">In footers: {c.footerCount.toLocaleString("en-US")}</span>}
        <span className="contact-dates">{first || last ? `${first || "Undated"} – ${last || "Undated"}` : "Undated"}</span>
      </div>
      {c.contexts.length > 0 && <div className="contact-line">Contexts: {c.contexts.join(", ")}</div>}
      {c.sources.length > 0 && <div className="contact-line">Sources: {c.sources.join(", ")}</div>}
      {c.senders.length > 0 && (
        <div className="contact-line">Senders: {c.senders.map((s) => `${s.who || "Unknown"}${s.direction ? ` (${s.direction})` : ""} ×${s.count}`).join(", ")}</div>
      )}
      <ol className="contact-examples">
        {c.examples.map((e, i) => {
          const parts = snippetParts(e.snippet);
          const body = (
            <>
              <span className="contact-example-meta">
                {zonedTime(e.time, zone) || "Undated"}
                {e.who ? ` · ${e.who}` : ""}
              </span>{" "}
              {parts.before}
              {parts.marked && <mark>{parts.marked}</mark>}
              {parts.after}
            </>
          );
          return (
            <li key={`${e.itemId}:${i}`}>
              {onOpen && e.itemId ? (
                <button type="button" className="contact-example" onClick={() => onOpen(e.itemId)}>
                  {body}
                </button>
              ) : (
                <span className="contact-example">{body}</span>
              )}
            </li>
          );
        })}
      </ol>
    </li>
  );
}
