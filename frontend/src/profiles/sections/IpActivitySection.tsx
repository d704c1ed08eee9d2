// "IP ACTIVITY": the addresses a profile's return logged, with their times,
// sources and network operators; filters, sorting, copy, the CSV export and
// the Smart Analysis of the whole log.

import { useEffect, useMemo, useState } from "react";
import { ExportResultDialog, type ExportResult } from "../../ui/dialogs/ExportStatus";
import { NoticeDialog, type Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { CSV_FILTERS, TextFileSaver } from "../../exports/textFileSaver";
import { canonicalHost, displayAddress, EMPTY_IP_FILTER, ipFilterActive, ipFilterTest, type IpFilter as IpFilterValue } from "../../model/ip";
import { parseReturnTime } from "../../model/returnTime";
import { citationText, toSourceRef } from "../../model/sourceRef";
import { inRangeTest, isRanged, type RangeBounds } from "../../model/rangeCounts";
import { storeDescriptorCount } from "../../model/recordStores";
import type { IpAddressRow, Profile, SourceRef } from "../../model/types";
import { formatInstantInZone } from "../../model/zones";
import { isCancellation } from "../../shell";
import { DateRangeFilter } from "../../tables/DateRangeFilter";
import { boundsTest, daySpan, NO_BOUNDS, type DateBounds } from "../../tables/dateBounds";
import { IpFilter } from "../../tables/IpFilter";
import { PageBar, usePaging } from "../../tables/PageBar";
import { SortHeader, type SortKind } from "../../tables/SortHeader";
import { sourceMenuFiles, useSourceMenu } from "../../tables/SourceMenu";
import { reversedOrder, useTimeOrder } from "../../tables/timeOrder";
import { ValueFilter } from "../../tables/ValueFilter";
import { valueFilterTest } from "../../tables/valueFilter";
import {
  attributeAddresses,
  attributionKeys,
  IP_ACTIVITY_FILE_NAME,
  ipActivityCsv,
  ipColumns,
  operatorsByKey,
  rowOperator,
  rowTime,
  rowTimeText,
  shownAddress,
  sortIpRows,
  type IpSortKey,
  type IpSortRow,
  type OperatorCell,
} from "./ipActivity";
import { SmartAnalysisDialog, useSmartAnalysis } from "./SmartAnalysis";

export type IpLogState = "complete" | "loading" | "failed";

export interface IpActivitySectionProps {
  /** The rows in the workspace's date range. */
  rows: readonly IpAddressRow[];
  /** Every row of the log read so far. */
  allRows: readonly IpAddressRow[];
  logState: IpLogState;
  /** The number of rows the log holds, when known. */
  logTotal?: number;
  isMeta: boolean;
  zone: string;
  sourcePaths?: readonly string[];
  fallbackSource?: SourceRef;
}

const COPY_TITLE = "Copy date/time and IP address (includes recorded port for IPv4 only)";
const COPIED_MS = 1200;

type FilterKey = "route" | "status" | "source" | "isp" | "kind";

/** The operators of the rows' distinct keys; empty while they are asked for and when the call fails. */
function useOperators(rows: readonly IpAddressRow[]): ReadonlyMap<string, OperatorCell> {
  const [operators, setOperators] = useState<ReadonlyMap<string, OperatorCell>>(new Map());
  const keys = useMemo(() => attributionKeys(rows), [rows]);
  const keyText = keys.join("\n");
  useEffect(() => {
    let current = true;
    setOperators(new Map());
    attributeAddresses(keys).then(
      (attribution) => current && setOperators(operatorsByKey(attribution)),
      () => {},
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keyText]);
  return operators;
}

function CopyButton({ row, zone, onFailure }: { row: IpAddressRow; zone: string; onFailure: () => void }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const address = displayAddress(row);
  const copy = () => {
    const time = rowTime(row);
    const text = time ? `${formatInstantInZone(time.ms, zone)}  ${address}` : address;
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(() => setCopied(true), onFailure);
  };
  return (
    <button type="button" className="copy-button" title={COPY_TITLE} disabled={!address} onClick={copy}>
      {copied ? "Copied" : "Copy"}
    </button>
  );
}

function hoverLines(row: IpAddressRow, fallback: SourceRef | undefined): string {
  const cited = row.source ? citationText(toSourceRef(row.source, fallback?.provider)) : "";
  return [
    cited || row.sourceDetail,
    row.type,
    row.ip ? `Recorded address: ${row.ip}` : "",
    row.port ? `Source port: ${row.port}` : "",
    row.asn ? `Network stated by provider: AS${row.asn.replace(/^as\s*/i, "")}` : "",
    row.senderName ? `Sender: ${row.senderName}` : "",
    row.recipientName ? `Recipient: ${row.recipientName}` : "",
  ]
    .filter(Boolean)
    .join("\n");
}

const dash = (text: string | undefined) => (text && text.trim() !== "" ? text : "-");

export function IpActivitySection({ rows, allRows, logState, logTotal, isMeta, zone, sourcePaths = [], fallbackSource }: IpActivitySectionProps) {
  const operators = useOperators(rows);
  const columns = ipColumns(rows, isMeta);
  const [order, setOrder] = useTimeOrder("newest");
  const [sort, setSort] = useState<{ key: IpSortKey; ascending: boolean } | null>(null);
  // A change of the machine-wide time order goes back to time order.
  useEffect(() => setSort(null), [order]);
  const [bounds, setBounds] = useState<DateBounds>(NO_BOUNDS);
  const [ipFilter, setIpFilter] = useState<IpFilterValue>(EMPTY_IP_FILTER);
  const [filters, setFilters] = useState<Partial<Record<FilterKey, string>>>({});
  const [copyFailed, setCopyFailed] = useState<Notice | null>(null);
  const [exportResult, setExportResult] = useState<ExportResult | null>(null);
  const sourceMenu = useSourceMenu(sourcePaths);
  const analysis = useSmartAnalysis(allRows, logState, logTotal);

  const addressed = useMemo(() => rows.map((row) => ({ row, time: rowTime(row)?.ms ?? Number.NaN, address: shownAddress(row) })), [rows]);
  const entries = useMemo<IpSortRow[]>(() => addressed.map((entry) => ({ ...entry, operator: rowOperator(entry.row, operators) })), [addressed, operators]);
  // Each address is read as a host once, whatever the IP filter typed.
  const hostOf = useMemo(() => {
    const hosts = new Map<string, string>();
    return (value: unknown) => {
      const address = String(value);
      let host = hosts.get(address);
      if (host === undefined) hosts.set(address, (host = canonicalHost(address)));
      return host;
    };
    // A fresh cache for each set of rows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows]);
  const filterText = (entry: IpSortRow, key: FilterKey): string =>
    key === "source" ? (entry.row.type ?? "") : key === "isp" ? entry.operator.isp : key === "kind" ? entry.operator.kind : (entry.row[key] ?? "");

  const showBounds = rows.length > 10;
  const spanOf = () =>
    daySpan(
      addressed.map((entry) => entry.time),
      zone,
    );
  const passing = (skip?: FilterKey | "ip") => {
    const inBounds = showBounds ? boundsTest(bounds, zone) : () => true;
    const tests = (Object.entries(filters) as [FilterKey, string][]).filter(([key, value]) => value && key !== skip).map(([key, value]) => [key, valueFilterTest(value)] as const);
    const ipTest = skip !== "ip" && ipFilterActive(ipFilter) ? ipFilterTest(ipFilter, hostOf) : undefined;
    return entries.filter((entry) => inBounds(entry.time) && (!ipTest || ipTest(entry.address)) && tests.every(([key, test]) => test(filterText(entry, key))));
  };
  const shown = useMemo(() => {
    return sortIpRows(passing(), sort?.key ?? "time", sort?.ascending ?? true, order);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entries, filters, ipFilter, bounds, showBounds, zone, sort, order, hostOf]);
  const paging = usePaging(shown.length, JSON.stringify([filters, ipFilter, bounds]));

  const onSort = (key: IpSortKey) => {
    if (key === "time") {
      if (sort) setSort(null);
      else setOrder(reversedOrder(order));
      return;
    }
    setSort(sort?.key === key ? { key, ascending: !sort.ascending } : { key, ascending: true });
  };

  const exportRows = async () => {
    try {
      const csv = ipActivityCsv(
        shown.map((entry) => entry.row),
        zone,
        operators,
        isMeta,
      );
      const path = await TextFileSaver.save(csv, IP_ACTIVITY_FILE_NAME, CSV_FILTERS);
      if (path) setExportResult({ title: "Export Complete", message: "IP activity CSV exported successfully.", path, isError: false });
    } catch (error) {
      const message = errorText(error);
      if (!isCancellation(message)) setExportResult({ title: "Export Failed", message, isError: true });
    }
  };

  const header = (
    <div className="record-section-head ip-activity-head">
      <span className="section-count">{`${shown.length.toLocaleString("en-US")} ${shown.length === 1 ? "row" : "rows"}`}</span>
      <button type="button" title={analysis.title} disabled={analysis.disabled} onClick={analysis.run}>
        {analysis.label}
      </button>
      <button type="button" disabled={shown.length === 0} onClick={() => void exportRows()}>
        Export
      </button>
    </div>
  );
  const dialogs = (
    <>
      {analysis.dialog && <SmartAnalysisDialog state={analysis.dialog} onClose={analysis.close} />}
      {copyFailed && <NoticeDialog notice={copyFailed} onClose={() => setCopyFailed(null)} />}
      {exportResult && <ExportResultDialog result={exportResult} onChange={setExportResult} />}
    </>
  );
  if (rows.length === 0)
    return (
      <div className="record-section ip-activity">
        {header}
        <p className="dialog-note">No IP activity found.</p>
        {dialogs}
      </div>
    );

  const timeKind: SortKind = "time";
  const timeLabel = columns.sessions ? "First Seen" : "Date/Time";
  type Column = { key: IpSortKey | "copy"; label: string; width: string; filter?: FilterKey | "ip" };
  const layout: Column[] = [
    { key: "time", label: timeLabel, width: "1.25fr" },
    ...(columns.sessions ? [{ key: "lastSeen" as const, label: "Last Seen", width: "1.25fr" }] : []),
    { key: "address", label: "IP Address", width: "1.25fr", filter: "ip" },
    ...(columns.route ? [{ key: "route" as const, label: "Route", width: "1fr", filter: "route" as const }] : []),
    ...(columns.status ? [{ key: "status" as const, label: "Status", width: "0.75fr", filter: "status" as const }] : []),
    ...(columns.sessions ? [{ key: "sessions" as const, label: "Sessions", width: "0.5fr" }] : []),
    { key: "source", label: "Source", width: "0.9fr", filter: "source" },
    { key: "isp", label: "ISP", width: "1.1fr", filter: "isp" },
    { key: "kind", label: "ISP Type", width: "minmax(110px, 0.55fr)", filter: "kind" },
    { key: "copy", label: "Copy", width: "82px" },
  ];
  const grid = { gridTemplateColumns: layout.map((column) => column.width).join(" ") };

  const control = (column: Column) => {
    if (column.filter === "ip") return <IpFilter label={column.label} filter={ipFilter} onFilter={setIpFilter} values={() => passing("ip").map((entry) => entry.address)} />;
    if (!column.filter) return null;
    const key = column.filter;
    return (
      <ValueFilter
        label={column.label}
        filter={filters[key] ?? ""}
        onFilter={(value) => setFilters((held) => ({ ...held, [key]: value }))}
        values={() => passing(key).map((entry) => filterText(entry, key))}
      />
    );
  };

  const cell = (column: Column, entry: IpSortRow) => {
    const { row } = entry;
    switch (column.key) {
      case "time":
        return dash(rowTimeText(row, zone));
      case "lastSeen": {
        const ms = parseReturnTime(row.lastSeen);
        return dash(Number.isFinite(ms) ? formatInstantInZone(ms, zone) : row.lastSeen);
      }
      case "address": {
        const files = sourceMenuFiles(
          [
            row.source
              ? toSourceRef(row.source, fallbackSource?.provider)
              : isMeta && row.sourceDetail
                ? { provider: fallbackSource?.provider ?? "meta", fileName: row.sourceDetail, fieldName: row.type }
                : undefined,
          ],
          [],
          fallbackSource,
        );
        return (
          <span className="cell-value" title={hoverLines(row, fallbackSource)} onContextMenu={(event) => sourceMenu.onContextMenu(event, files)}>
            {dash(entry.address)}
          </span>
        );
      }
      case "route":
        return dash(row.route);
      case "status":
        return dash(row.status);
      case "sessions":
        return row.sessions === undefined ? "-" : row.sessions.toLocaleString("en-US");
      case "source":
        return <span title={row.sourceDetail || undefined}>{dash(row.type)}</span>;
      case "isp":
        return dash(entry.operator.isp);
      case "kind":
        return entry.operator.kind ? <span className={`ip-kind-tag kind-${entry.operator.kind.toLowerCase().replace(/[^a-z]+/g, "-")}`}>{entry.operator.kind}</span> : "-";
      case "copy":
        return <CopyButton row={row} zone={zone} onFailure={() => setCopyFailed({ title: "Copy Failed", message: "Unable to copy IP activity to the clipboard." })} />;
    }
  };

  const activeKey = sort?.key ?? "time";
  return (
    <div className="record-section ip-activity">
      {header}
      {showBounds && (
        <div className="table-controls">
          <DateRangeFilter label="IP activity date and time filter" bounds={bounds} onBounds={setBounds} spanOf={spanOf} />
        </div>
      )}
      <PageBar paging={paging} label="IP activity pages" />
      {shown.length === 0 ? (
        <p className="dialog-note">No IP activity matches the filters.</p>
      ) : (
        <div className="table-scroll">
          <table className="records ip-activity-table">
            <thead>
              <tr style={grid}>
                {layout.map((column) =>
                  column.key === "copy" ? (
                    <th key="copy" scope="col">
                      <div className="table-head">Copy</div>
                    </th>
                  ) : (
                    <SortHeader
                      key={column.key}
                      label={column.label}
                      kind={column.key === "time" || column.key === "lastSeen" ? timeKind : column.key === "sessions" ? "number" : "text"}
                      active={activeKey === column.key}
                      ascending={column.key === "time" ? order === "oldest" : activeKey === column.key ? (sort?.ascending ?? true) : true}
                      onSort={() => onSort(column.key as IpSortKey)}
                    >
                      {control(column)}
                    </SortHeader>
                  ),
                )}
              </tr>
            </thead>
            <tbody>
              {paging.slice(shown).map((entry, index) => (
                <tr key={paging.from + index} style={grid}>
                  {layout.map((column) => (
                    <td key={column.key}>{cell(column, entry)}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <PageBar paging={paging} label="IP activity pages" />
      {sourceMenu.menu}
      {dialogs}
    </div>
  );
}

/** The section on a profile's page: the log's rows in the workspace's date range, the whole log for the analysis. */
export function ProfileIpActivity({
  profile,
  log,
  range,
  zone,
  sourcePaths,
}: {
  profile: Profile;
  log: { state: IpLogState; rows: readonly IpAddressRow[] };
  range: RangeBounds;
  zone: string;
  sourcePaths?: readonly string[];
}) {
  const inRange = useMemo(() => {
    if (!isRanged(range)) return log.rows;
    const test = inRangeTest(range);
    return log.rows.filter((row) => test(row.dateTime) || test(row.firstSeen) || test(row.lastSeen));
  }, [log.rows, range]);
  const total = storeDescriptorCount(profile.raw, "ip_log_store") ?? (log.state === "complete" ? log.rows.length : undefined);
  return (
    <IpActivitySection
      rows={inRange}
      allRows={log.rows}
      logState={log.state}
      logTotal={total}
      isMeta={profile.provider === "meta"}
      zone={zone}
      sourcePaths={sourcePaths}
      fallbackSource={profile.source}
    />
  );
}
