// The dashboard's panels over the open case: its details, the parse and
// evidence summaries, the parser's warnings and the shared identifiers.
import { Fragment, useEffect, useMemo, useState, type ReactNode } from "react";
import { invokeCommand } from "../../shell/commands";
import type { CaseDetails, CaseFile, Profile } from "../../model/types";
import { NoticeDialog, type Notice } from "../../ui/dialogs/NoticeDialog";
import { startingTitle } from "../../storage/settings";
import { NetworkDialog } from "./ConnectionNetwork";
import { ImeiChecker } from "../../cellular/section/ImeiChecker";
import { lazyScreen } from "../lazyScreen";
import { notInThisVersion } from "../../util/notBuilt";
import { accountText, filterConnections, matchedOn, networkRefusal, networkSubtitle, NETWORK_LIMIT, type ConnectionFilters } from "../../connections/connectionsTable";
import {
  findSharedIps,
  ipProfileInput,
  ipProfileKeys,
  ipSignature,
  operatorCaution,
  profileKey,
  shortDuration,
  unreadableNote,
  ipUseSummary,
  worthComparing,
  type ListedConnection,
} from "../../connections/sharedIps";
import { caseProfiles, evidenceSummary, formatProcessingTime, formatSize, knownSourceSize, profilesByProvider, readerCallCount } from "./dashboardFigures";

const shown = (value: string | undefined) => (value?.trim() ? value : "-");

export function hasCaseDetails(details: CaseDetails): boolean {
  return [details.agency, details.caseNumber, details.investigator, details.caseName, details.notes].some((v) => v?.trim());
}

export function HeroPanel({ details, mergeDetails, onEdit }: { details: CaseDetails; mergeDetails?: ReactNode; onEdit: () => void }) {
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

// The stand-alone tools in the order their cards stand; those this version
// does not have say so.
const TOOLS = ["Cellular Analysis", "Tower Dump", "Cell Site Database", "IMEI Checker"];
const CellularAnalysisTool = lazyScreen(() => import("../../cellular/section/CellularAnalysisTool"));

/** The tool cards; `providerCards` (the Apple download and the Instagram lookup) stand last. */
export function ToolCards({
  onOpenMap,
  onOpenCellular,
  onOpenTowerDump,
  providerCards,
  cellSiteCard,
}: {
  onOpenMap: () => void;
  onOpenCellular?: () => void;
  onOpenTowerDump?: () => void;
  providerCards?: ReactNode;
  cellSiteCard?: ReactNode;
}) {
  return (
    <section className="dashboard-tools" aria-label="Tools">
      <h2>Tools</h2>
      <div className="tool-cards">
        <div className="panel tool-card">
          <h3>Map</h3>
          <p>The case's places on a map, to draw on and save. A saved map is listed on the Maps card in the sidebar.</p>
          <button type="button" onClick={onOpenMap}>
            Open
          </button>
        </div>
        {TOOLS.map((tool) =>
          tool === "IMEI Checker" ? (
            <ImeiChecker key={tool} />
          ) : tool === "Cell Site Database" && cellSiteCard ? (
            <Fragment key={tool}>{cellSiteCard}</Fragment>
          ) : tool === "Cellular Analysis" ? (
            <CellularAnalysisTool key={tool} onOpen={onOpenCellular} />
          ) : tool === "Tower Dump" && onOpenTowerDump ? (
            <div key={tool} className="panel tool-card">
              <h3>{tool}</h3>
              <p>Which phones were at two or more places and times, from the carriers' tower dumps and location reports.</p>
              <button type="button" onClick={onOpenTowerDump}>
                Open
              </button>
            </div>
          ) : (
            <div key={tool} className="panel tool-card">
              <h3>{tool}</h3>
              <p className="dialog-note">{notInThisVersion(tool)}</p>
            </div>
          ),
        )}
        {providerCards}
      </div>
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

export function ParseJobSummary({ caseFile, onSourceSize }: { caseFile: CaseFile; onSourceSize: (bytes: number, paths: string[]) => void }) {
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

/** Each profile's count of the calls its reader lists, once counted; undefined until every profile is. */
function useReaderCalls(profiles: Profile[]): ReadonlyMap<Profile, number> | undefined {
  const [counted, setCounted] = useState<ReadonlyMap<Profile, number>>(new Map());
  useEffect(() => {
    let live = true;
    Promise.all(profiles.map(async (profile) => [profile, await readerCallCount(profile)] as const)).then((pairs) => live && setCounted(new Map(pairs)));
    return () => {
      live = false;
    };
  }, [profiles]);
  return profiles.every((profile) => counted.has(profile)) ? counted : undefined;
}

export function EvidenceSummaryPanel({ caseFile }: { caseFile: CaseFile }) {
  const profiles = useMemo(() => caseProfiles(caseFile), [caseFile]);
  const readerCalls = useReaderCalls(profiles);
  const s = useMemo(() => evidenceSummary(profiles, (profile) => readerCalls?.get(profile) ?? 0), [profiles, readerCalls]);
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
        <Figure label="Calls" value={readerCalls ? count(s.calls) : "Counting..."} />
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

interface IpComparison {
  signature: string;
  /** The profiles compared, without where their stores lie. */
  profileKeys: string;
  connections: ListedConnection[];
  unreadable: number;
  loading: boolean;
}

/** How long the profiles must stay unchanged before their IP logs are compared. */
export const IP_SETTLE_MS = 600;

/**
 * The shared IP addresses of the case's profiles, compared once the profiles
 * have settled; a comparison still pending when they change is abandoned,
 * and a failed one lists nothing. When only the stores moved (the autosave
 * moves them after a restore), the last answer stays listed while the same
 * profiles are compared again, so the list never drops to nothing between.
 */
function useSharedIpConnections(profiles: Profile[]): IpComparison {
  const signature = ipSignature(profiles);
  const profileKeys = ipProfileKeys(profiles);
  // The signature stands for the profiles' keys, stores and rows.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const wanted = useMemo(() => worthComparing(profiles.map(ipProfileInput)), [signature]);
  const [state, setState] = useState<IpComparison>({ signature: "", profileKeys: "", connections: [], unreadable: 0, loading: false });
  const pending = (old: IpComparison): IpComparison =>
    wanted && old.profileKeys === profileKeys ? { ...old, signature, loading: wanted } : { signature, profileKeys, connections: [], unreadable: 0, loading: wanted };
  useEffect(() => {
    const settle = (found: { connections: ListedConnection[]; unreadable: number }) => setState({ signature, profileKeys, ...found, loading: false });
    if (!wanted) {
      settle({ connections: [], unreadable: 0 });
      return;
    }
    let current = true;
    setState(pending);
    const timer = setTimeout(() => {
      findSharedIps(profiles).then(
        (found) => current && settle(found),
        () => current && settle({ connections: [], unreadable: 0 }),
      );
    }, IP_SETTLE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature]);
  return state.signature === signature ? state : pending(state);
}

const NO_FILTERS: ConnectionFilters = { search: "", matched: "", account: "" };

/** The identifier cell: the value, and for an address its operator, the closest uses and its caution. */
function IdentifierCell({ connection }: { connection: ListedConnection }) {
  const ip = connection.ip;
  const operator = ip ? [ip.operator, ip.operatorKind].filter(Boolean).join(" · ") : "";
  const caution = operatorCaution(ip?.operatorKind ?? "");
  return (
    <>
      <strong>{connection.value}</strong>
      {operator && <div className="dialog-note">{operator}</div>}
      {ip && ip.closestGapSeconds !== null && <div className="dialog-note">{`closest use ${shortDuration(ip.closestGapSeconds)} apart`}</div>}
      {caution && <div className="connection-caution">{caution}</div>}
    </>
  );
}

function AccountFilter({ counts, value, onChange }: { counts: { label: string; count: number }[]; value: string; onChange: (value: string) => void }) {
  const [find, setFind] = useState("");
  const needle = find.trim().toLowerCase();
  const shownCounts = needle ? counts.filter((c) => c.label.toLowerCase().includes(needle) || c.label === value) : counts;
  return (
    <>
      {counts.length > 8 && (
        <input type="search" className="account-find" placeholder="Find an account" aria-label="Find an account" value={find} onChange={(e) => setFind(e.target.value)} />
      )}
      <select aria-label="Filter by account" value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">All accounts</option>
        {shownCounts.map(({ label, count: n }) => (
          <option key={label} value={label}>{`${label} (${count(n)})`}</option>
        ))}
      </select>
    </>
  );
}

interface Drawing {
  title: string;
  subtitle: string;
  connections: ListedConnection[];
}

export function SharedConnections({ caseFile }: { caseFile: CaseFile }) {
  const profiles = useMemo(() => caseProfiles(caseFile), [caseFile]);
  const comparison = useSharedIpConnections(profiles);
  const connections: ListedConnection[] = useMemo(() => [...caseFile.connections, ...comparison.connections], [caseFile.connections, comparison.connections]);
  const [filters, setFilters] = useState<ConnectionFilters>(NO_FILTERS);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [drawing, setDrawing] = useState<Drawing | null>(null);
  const { listed, matchedCounts, accountCounts } = filterConnections(connections, filters);
  if (connections.length === 0) return null;
  const set = (change: Partial<ConnectionFilters>) => setFilters((old) => ({ ...old, ...change }));
  const comparing = comparison.loading;
  const visualize = () => {
    const refusal = networkRefusal(listed.length);
    if (refusal) setNotice(refusal);
    else setDrawing({ title: "Shared Evidence Network", subtitle: networkSubtitle(listed.length, filters), connections: listed });
  };
  const noFilter = !filters.search.trim() && !filters.matched && !filters.account;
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
          value={filters.search}
          onChange={(e) => set({ search: e.target.value })}
        />
        {filters.search && (
          <button type="button" aria-label="Clear search" onClick={() => set({ search: "" })}>
            x
          </button>
        )}
        <select aria-label="Filter by what was matched on" value={filters.matched} onChange={(e) => set({ matched: e.target.value })}>
          <option value="">All</option>
          {matchedCounts.map(({ label, count: n }) => (
            <option key={label} value={label}>{`${label} (${count(n)})`}</option>
          ))}
        </select>
        <AccountFilter counts={accountCounts} value={filters.account} onChange={(account) => set({ account })} />
        {(filters.matched || filters.account) && (
          <button type="button" onClick={() => set({ matched: "", account: "" })}>
            Clear filters
          </button>
        )}
        {comparing && <span className="dialog-note">Comparing IP addresses…</span>}
        <span className="shown-of">{`${count(listed.length)} of ${count(connections.length)}`}</span>
        <button type="button" title={`Draw every connection listed below as a network (up to ${NETWORK_LIMIT})`} disabled={listed.length === 0} onClick={visualize}>
          Visualize Network
        </button>
      </div>
      {comparison.unreadable > 0 && <p className="dialog-note">{unreadableNote(comparison.unreadable)}</p>}
      {notice && <NoticeDialog notice={notice} onClose={() => setNotice(null)} />}
      {drawing && <NetworkDialog {...drawing} onClose={() => setDrawing(null)} />}
      <table className="record-table">
        <thead>
          <tr>
            <th>Matched On</th>
            <th>Identifier</th>
            <th>Accounts</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {listed.length === 0 ? (
            <tr>
              <td colSpan={4}>{comparing && noFilter ? "Comparing IP addresses…" : "No shared evidence connections match these filters."}</td>
            </tr>
          ) : (
            listed.map((c) => (
              <tr key={c.id}>
                <td>{matchedOn(c.label)}</td>
                <td>
                  <IdentifierCell connection={c} />
                </td>
                <td>
                  {c.profileRefs.map((ref) => {
                    const uses = c.ip?.uses[profileKey(ref)];
                    return (
                      <div key={profileKey(ref)} title={uses ? ipUseSummary(uses) : undefined}>
                        {accountText(ref)}
                      </div>
                    );
                  })}
                </td>
                <td>
                  <button
                    type="button"
                    className="pill-button"
                    title={`Draw ${c.value} and the profiles it links`}
                    onClick={() => setDrawing({ title: `${c.label}: ${c.value}`, subtitle: networkSubtitle(1, NO_FILTERS), connections: [c] })}
                  >
                    Visualize
                  </button>
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </section>
  );
}
