// The gallery's hashing: a dialog to choose the digests, the kind and whether
// to hash again, a progress card while the program hashes the profile's media
// store, and the summary of what was hashed and what could not be; and each
// item's stored values in its details.
import { useEffect, useId, useRef, useState } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { errorText } from "../util/errorText";
import { openHelp } from "../exports/help/helpModel";
import { readMediaHashRow, type MediaHashRow } from "../exports/mediaHashes";
import { invokeCommand, invokeJson, useShellEvent } from "../shell";
import { claimHashing, HASH_ALGORITHMS, hashSummaryLines, hashWhereKept, readHashSummary, releaseHashing, type HashAlgorithm, type HashRunSummary } from "../exports/mediaHashing";
import type { MediaKind } from "./mediaItem";

export const MEDIA_HASH_PROGRESS = "media-hash-progress";

interface Choice {
  algorithms: HashAlgorithm[];
  kind: MediaKind;
  rehash: boolean;
}

// Per profile, while the page is open.
const choices = new Map<string, Choice>();

type Run =
  | { state: "choosing" }
  | { state: "hashing"; current: number; total: number; currentPath: string; cancelling: boolean }
  | { state: "done"; summary: HashRunSummary }
  | { state: "failed"; error: string };

interface Progress {
  current?: unknown;
  total?: unknown;
  current_path?: unknown;
}

const count = (value: unknown, held: number) => (typeof value === "number" && Number.isFinite(value) ? value : held);

export function HashMediaDialog({ path, profileKey, onClose, onHashed }: { path: string; profileKey: string; onClose: () => void; onHashed: () => void }) {
  const titleId = useId();
  // The store the case names now: the first save after a parse moves the
  // stores into the case's folder, and values written to the old place while
  // it copied would not be the case's.
  const casePath = useRef(path);
  casePath.current = path;
  const [choice, setChoice] = useState<Choice>(() => choices.get(profileKey) ?? { algorithms: ["sha256"], kind: "all", rehash: false });
  const [run, setRun] = useState<Run>({ state: "choosing" });
  useEffect(() => void choices.set(profileKey, choice), [profileKey, choice]);
  useShellEvent<Progress>(MEDIA_HASH_PROGRESS, (payload) =>
    setRun((held) =>
      held.state === "hashing"
        ? {
            ...held,
            current: count(payload?.current, held.current),
            total: count(payload?.total, held.total),
            currentPath: typeof payload?.current_path === "string" ? payload.current_path : held.currentPath,
          }
        : held,
    ),
  );

  const toggle = (id: HashAlgorithm) =>
    setChoice((held) => ({
      ...held,
      algorithms: held.algorithms.includes(id) ? held.algorithms.filter((a) => a !== id) : HASH_ALGORITHMS.map((a) => a.id).filter((a) => a === id || held.algorithms.includes(a)),
    }));

  const start = async () => {
    const refused = claimHashing("gallery");
    if (refused) return setRun({ state: "failed", error: refused });
    setRun({ state: "hashing", current: 0, total: 0, currentPath: "", cancelling: false });
    try {
      const hash = (store: string, first: boolean) =>
        invokeJson<unknown>("hash_media_store", {
          path: store,
          kind: choice.kind,
          algorithms: choice.algorithms,
          progressEvent: MEDIA_HASH_PROGRESS,
          rehash: first && choice.rehash,
        });
      const { reply } = await hashWhereKept(path, hash, () => casePath.current);
      const summary = readHashSummary(reply);
      setRun(summary ? { state: "done", summary } : { state: "failed", error: "The program did not say how hashing ended." });
    } catch (failure) {
      setRun({ state: "failed", error: errorText(failure) });
    } finally {
      releaseHashing("gallery");
      onHashed();
    }
  };
  const cancel = () => {
    setRun((held) => (held.state === "hashing" ? { ...held, cancelling: true } : held));
    // The run ends by itself once the program stops it.
    invokeCommand("cancel_media_hashing").catch(() => {});
  };

  const hashing = run.state === "hashing";
  return (
    <Modal labelledBy={titleId} className="media-hash-dialog" onEscape={hashing ? "stays open" : onClose}>
      <h2 id={titleId}>Hash media</h2>
      {run.state === "choosing" && (
        <>
          <fieldset>
            <legend>Hash types</legend>
            {HASH_ALGORITHMS.map(({ id, label }) => (
              <label key={id}>
                <input type="checkbox" checked={choice.algorithms.includes(id)} onChange={() => toggle(id)} /> {label}
              </label>
            ))}
            <button type="button" className="link-button" onClick={() => openHelp("hash-types")}>
              Which hash types to use
            </button>
          </fieldset>
          <label>
            Media{" "}
            <select aria-label="Media to hash" value={choice.kind} onChange={(e) => setChoice({ ...choice, kind: e.target.value as MediaKind })}>
              <option value="all">All media</option>
              <option value="image">Pictures</option>
              <option value="video">Videos</option>
              <option value="audio">Audio</option>
            </select>
          </label>
          <label>
            <input type="checkbox" checked={choice.rehash} onChange={(e) => setChoice({ ...choice, rehash: e.target.checked })} /> Hash again items already hashed
          </label>
          {choice.algorithms.length === 0 && <p className="dialog-note">Choose at least one hash type.</p>}
        </>
      )}
      {hashing && (
        <div className="media-hash-progress">
          <p>{run.total > 0 ? `Hashing ${Math.max(1, run.current)} of ${run.total}` : "Getting ready to hash…"}</p>
          <div
            role="progressbar"
            aria-label="Hashing media"
            aria-valuemin={0}
            aria-valuemax={run.total || undefined}
            aria-valuenow={run.total ? run.current : undefined}
            className="progress-bar"
          >
            <div className="progress-fill" style={{ width: `${run.total ? Math.round((run.current / run.total) * 100) : 0}%` }} />
          </div>
          {run.currentPath && (
            <p className="export-current">
              Current: <span title={run.currentPath}>{run.currentPath}</span>
            </p>
          )}
        </div>
      )}
      {run.state === "done" && (
        <ul className="media-hash-summary" aria-label="Hashing summary">
          {hashSummaryLines(run.summary).map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
      {run.state === "failed" && (
        <p className="dialog-note" role="alert">
          {run.error}
        </p>
      )}
      <div className="dialog-buttons">
        {run.state === "choosing" && (
          <button type="button" disabled={choice.algorithms.length === 0} onClick={() => void start()}>
            Start hashing
          </button>
        )}
        {hashing ? (
          <button type="button" disabled={run.cancelling} onClick={cancel}>
            {run.cancelling ? "Canceling..." : "Cancel"}
          </button>
        ) : (
          <button type="button" onClick={onClose}>
            Close
          </button>
        )}
      </div>
    </Modal>
  );
}

export type StoredHashes = { state: "loading" } | { state: "failed"; error: string } | { state: "read"; rows: Map<string, MediaHashRow> };

/** The store's hash values by media id, read again whenever `version` changes. */
export function useStoredHashes(path: string | undefined, version: number): StoredHashes {
  const [read, setRead] = useState<StoredHashes>({ state: "loading" });
  useEffect(() => {
    if (!path) return setRead({ state: "read", rows: new Map() });
    let current = true;
    invokeJson<unknown>("read_media_hashes", { path, kind: "all" }).then(
      (reply) => {
        if (!current) return;
        if (!Array.isArray(reply)) return setRead({ state: "failed", error: "The hash values could not be read." });
        setRead({ state: "read", rows: new Map(reply.map(readMediaHashRow).map((row) => [row.media_id, row])) });
      },
      (failure) => current && setRead({ state: "failed", error: `The hash values could not be read: ${errorText(failure)}` }),
    );
    return () => {
      current = false;
    };
  }, [path, version]);
  return read;
}

const STATUS_WORDS: Record<string, string> = {
  hashed: "Hashed",
  not_in_return: "Not in the return",
  unreadable: "Could not be read",
};

function CopyDigest({ label, value }: { label: string; value: string }) {
  const [copied, setCopied] = useState<"yes" | "no" | null>(null);
  return (
    <button
      type="button"
      aria-label={`Copy ${label}`}
      onClick={() =>
        navigator.clipboard?.writeText(value).then(
          () => setCopied("yes"),
          () => setCopied("no"),
        ) ?? setCopied("no")
      }
    >
      {copied === "yes" ? "Copied" : copied === "no" ? "Copy failed" : "Copy"}
    </button>
  );
}

/** One item's stored hash values, for its details in the gallery. */
export function ItemHashes({ hashes, mediaId, shownTime }: { hashes: StoredHashes; mediaId: string; shownTime: (value: string) => string }) {
  if (hashes.state === "loading") return <p className="dialog-note">Reading hash values…</p>;
  if (hashes.state === "failed") return <p className="dialog-note">{hashes.error}</p>;
  const row = hashes.rows.get(mediaId);
  if (!row || !row.status) return <p className="dialog-note">Not hashed yet.</p>;
  const digests = [
    ["MD5", row.md5],
    ["SHA-1", row.sha1],
    ["SHA-256", row.sha256],
  ].filter(([, value]) => value);
  return (
    <section className="media-hashes" aria-label="Hash values">
      <h5>Hash values</h5>
      <p>{STATUS_WORDS[row.status] ?? row.status}</p>
      {row.detail && <p className="dialog-note">{row.detail}</p>}
      {digests.length > 0 && (
        <dl>
          {digests.map(([label, value]) => (
            <div key={label} className="media-hash-row">
              <dt>{label}</dt>
              <dd>
                <code>{value}</code> <CopyDigest label={label} value={value} />
              </dd>
            </div>
          ))}
          {row.hashed_from && (
            <div className="media-hash-row">
              <dt>Hashed from</dt>
              <dd>{row.hashed_from}</dd>
            </div>
          )}
          {row.hashed_at && (
            <div className="media-hash-row">
              <dt>Hashed at</dt>
              <dd>{shownTime(row.hashed_at)}</dd>
            </div>
          )}
        </dl>
      )}
    </section>
  );
}
