// The dashboard's panels over the open case: its details, the parse and
// evidence summaries, the parser's warnings and the shared identifiers.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { invokeCommand } from "../../shell/commands";
import type { CaseDetails, CaseFile, Connection, ProfileRef } from "../../model/types";
import { NoticeDialog, type Notice } from "../dialogs/NoticeDialog";
import { startingTitle } from "./CaseDetailsEditor";
import { notInThisVersion } from "./notBuilt";
import {
  caseProfiles,
  evidenceSummary,
  formatProcessingTime,
  formatSize,
  knownSourceSize,
  profilesByProvider,
} from "./dashboardFigures";

const shown = (value: string | undefined) => (value?.trim() ? value : "-");

export function hasCaseDetails(details: CaseDetails): boolean {
  return [details.agency, details.caseNumber, details.investigator, details.caseName, details.notes].some((v) => v?.trim());
}

export function HeroPanel({
  details,
  mergeDetails,
  onEdit,
}: {
  details: CaseDetails;
  mergeDetails?: ReactNode;
  onEdit: () => void;
}) {
  return (
    <section className="panel dashboard-hero" aria-label="Case Overview">
      <h1>Investigation Dashboard</h1>
      <p>Review provider returns, profile counts, identifiers, devices, billing, and IP addresses from one workspace.</p>
      <div className="kicker">Case Overview</div>
      <dl className="case-details-grid" aria-label="Case details">
        <dt>Agency</dt>
        <dd>{shown(details.agency)}</dd>
        <dt>Case Number</dt>
        <dd>{shown(details.caseNumber)}</dd>
        <dt>{startingTitle(details)}</dt>
        <dd>{shown(details.investigator)}</dd>
        <dt>Case Name</dt>
        <dd>{shown(details.caseName)}</dd>
        {mergeDetails && <dd className="case-details-wide">{mergeDetails}</dd>}
        <dt>Notes</dt>
        <dd className="case-notes">{shown(details.notes)}</dd>
      </dl>
      <button type="button" onClick={onEdit}>
        Edit Case Details
      </button>
    </section>
  );
}

/** The size of the case's sources: the one it holds for these paths, else measured (a late answer for old paths is dropped). */
function useSourceSize(caseFile: CaseFile, onMeasured: (bytes: number, paths: string[]) => void): number | null {
  const known = knownSourceSize(caseFile);
  const paths = caseFile.sourcePaths;
  const pathsKey = JSON.stringify(paths);
  const [measured, setMeasured] = useState<{ key: string; bytes: number } | null>(null);
  useEffect(() => {
    if (known !== undefined) return;
    if (paths.length === 0) {
      setMeasured({ key: pathsKey, bytes: 0 });
      return;
    }
    let current = true;
    setMeasured(null);
    void Promise.all(paths.map((path) => invokeCommand<number>("path_size_bytes", { path }).then(Number, () => 0)))
      .then((sizes) => sizes.reduce((sum, size) => sum + (Number.isFinite(size) ? size : 0), 0))
      .catch(() => 0)
      .then((bytes) => {
        if (!current) return;
        setMeasured({ key: pathsKey, bytes });
        if (paths.length > 0) onMeasured(bytes, paths);
      });
    return () => {
      current = false;
    };
    // The paths are compared by their text; the callback is the workspace's and may change each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pathsKey, known]);
  if (known !== undefined) return known;
  return measured?.key === pathsKey ? measured.bytes : null;
}

function Figure({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="dashboard-figure">
      <span>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

const count = (n: number) => n.toLocaleString("en-US");

export function ParseJobSummary({
  caseFile,
  onSourceSize,
}: {
  caseFile: CaseFile;
  onSourceSize: (bytes: number, paths: string[]) => void;
}) {
  const size = useSourceSize(caseFile, onSourceSize);
  const summary = useMemo(() => evidenceSummary(caseProfiles(caseFile)), [caseFile]);
  const byProvider = profilesByProvider(caseFile);
  const total = byProvider.reduce((sum, p) => sum + p.count, 0);
  const seconds = caseFile.dashboardSummary.processingTimeSeconds;
  return (
    <section className="panel" aria-label="Parse Job Summary">
      <h2>Parse Job Summary</h2>
      <div className="kicker">Latest workspace</div>
      <div className="dashboard-figures">
        <Figure label="Total Profiles" value={count(total)} />
        <Figure label="Total Messages" value={count(summary.messages)} />
        <Figure label="Total File Size" value={size === null ? "Measuring..." : formatSize(size)} />
        <Figure label="Processing Time" value={formatProcessingTime(seconds)} />
      </div>
      <h3>Profiles by Provider</h3>
      {byProvider.length === 0 ? (
        <p>No parsed profiles yet</p>
      ) : (
        <ul className="provider-counts">
          {byProvider.map((p) => (
            <li key={p.name}>
              <span>{p.name}</span> <strong>{count(p.count)}</strong>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function EvidenceSummaryPanel({ caseFile }: { caseFile: CaseFile }) {
  const s = useMemo(() => evidenceSummary(caseProfiles(caseFile)), [caseFile]);
  return (
    <section className="panel" aria-label="Evidence Summary">
      <h2>Evidence Summary</h2>
      <div className="kicker">All providers</div>
      <div className="dashboard-figures">
        <Figure label="Names" value={count(s.names)} />
        <Figure label="Devices" value={count(s.devices)} />
        <Figure label="IP Addresses" value={count(s.ipAddresses)} />
        <Figure label="Billing Profiles" value={count(s.billingProfiles)} />
        <Figure label="Phone Numbers" value={count(s.phoneNumbers)} />
        <Figure label="Push Tokens" value={count(s.pushTokens)} />
        <Figure label="Email Addresses" value={count(s.emailAddresses)} />
        <Figure label="Messages" value={count(s.messages)} />
        <Figure label="Calls" value={count(s.calls)} />
      </div>
    </section>
  );
}

export function ParserWarnings({ warnings, onClear }: { warnings: string[]; onClear: () => void }) {
  return (
    <section className="panel" aria-label="Parser Warnings">
      <h2>
        Parser Warnings <span className="count">{count(warnings.length)}</span>
      </h2>
      <button type="button" onClick={onClear}>
        Clear Warnings
      </button>
      <ul className="parser-warnings">
        {warnings.map((warning, at) => (
          <li key={at}>{warning}</li>
        ))}
      </ul>
    </section>
  );
}

export const matchedOn = (label: string) => label.replace(/^Shared /, "");

export function accountText(ref: ProfileRef): string {
  return `${ref.providerLabel}: ${ref.displayName || `${ref.profileIdLabel} ${ref.profileId}`}`;
}

/** The rows the search leaves: label, value and every profile's provider, id and name, without case. */
export function searchConnections(connections: Connection[], search: string): Connection[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return connections;
  return connections.filter((c) =>
    [c.label, c.value, ...c.profileRefs.flatMap((r) => [r.providerLabel, r.profileIdLabel, r.profileId, r.displayName])]
      .join("\n")
      .toLowerCase()
      .includes(needle),
  );
}

/** The most connections the network view draws at once. */
export const NETWORK_LIMIT = 75;

/** Why a list cannot be drawn as a network, or null when it can. */
export function networkRefusal(count: number): Notice | null {
  if (count <= NETWORK_LIMIT) return null;
  return {
    title: "Too many connections to draw",
    message: `${count.toLocaleString("en-US")} shared identifiers is more than the network view can draw clearly. Narrow the list to ${NETWORK_LIMIT} or fewer with the Matched On or Accounts filters, or the search box, then choose Visualize Network again.`,
  };
}

/** Each "Matched On" value with its count over the rows, most frequent first, then by name. */
export function matchedOnCounts(connections: Connection[]): { label: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const c of connections) counts.set(matchedOn(c.label), (counts.get(matchedOn(c.label)) ?? 0) + 1);
  return [...counts]
    .map(([label, count]) => ({ label, count }))
    .sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
}

export function SharedConnections({ connections }: { connections: Connection[] }) {
  const [search, setSearch] = useState("");
  const [matched, setMatched] = useState("");
  const [notice, setNotice] = useState<Notice | null>(null);
  const searched = searchConnections(connections, search);
  const listed = matched ? searched.filter((c) => matchedOn(c.label) === matched) : searched;
  const visualize = () =>
    setNotice(networkRefusal(listed.length) ?? { title: "Shared Evidence Network", message: notInThisVersion("The network view") });
  return (
    <section className="panel condensed" aria-label="Shared Evidence Connections">
      <h2>
        Shared Evidence Connections <span className="count">{count(connections.length)}</span>
      </h2>
      <div className="table-toolbar">
        <input
          type="search"
          placeholder="Search identifiers or profiles"
          aria-label="Search identifiers or profiles"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {search && (
          <button type="button" aria-label="Clear search" onClick={() => setSearch("")}>
            x
          </button>
        )}
        <select aria-label="Filter by what was matched on" value={matched} onChange={(e) => setMatched(e.target.value)}>
            <option value="">All</option>
            {matchedOnCounts(searched).map(({ label, count: n }) => (
              <option key={label} value={label}>{`${label} (${count(n)})`}</option>
            ))}
        </select>
        {matched && (
          <button type="button" onClick={() => setMatched("")}>
            Clear filters
          </button>
        )}
        <span className="shown-of">{`${count(listed.length)} of ${count(connections.length)}`}</span>
        <button
          type="button"
          title={`Draw every connection listed below as a network (up to ${NETWORK_LIMIT})`}
          disabled={listed.length === 0}
          onClick={visualize}
        >
          Visualize Network
        </button>
      </div>
      {notice && <NoticeDialog notice={notice} onClose={() => setNotice(null)} />}
      <table className="record-table">
        <thead>
          <tr>
            <th>Matched On</th>
            <th>Identifier</th>
            <th>Accounts</th>
          </tr>
        </thead>
        <tbody>
          {listed.length === 0 ? (
            <tr>
              <td colSpan={3}>No shared evidence connections match these filters.</td>
            </tr>
          ) : (
            listed.map((c) => (
              <tr key={c.id}>
                <td>{matchedOn(c.label)}</td>
                <td>
                  <strong>{c.value}</strong>
                </td>
                <td>
                  {c.profileRefs.map((ref) => (
                    <div key={`${ref.provider}:${ref.profileId}`}>{accountText(ref)}</div>
                  ))}
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </section>
  );
}
