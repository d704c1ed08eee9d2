// "Tower Frequency": the towers the targets' records used, most used first,
// for one target or all in a period of the user's own; exported as CSV or a
// workbook, drawn ranked on the map, or sent to the map's heat.
import { useMemo, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import type { CellularPerson } from "../model/cellularBase";
import type { Handovers } from "../model/cellularRecords";
import { personTitle } from "../model/cellularNames";
import { periodOf, type Period } from "./contactFlows";
import { TargetAndPeriod } from "./ContactFrequencyDialog";
import { saveTableCsv, saveTableWorkbook, savedStatus, type TableExport } from "../table/tableExports";
import { cellLabelsOf, TOWER_FREQUENCY_HEADER, TOWER_KINDS, towerFrequencyName, towerFrequencyRows, towerUse, type TowerUse } from "./towerUse";
import "./towerAnalytics.css";
import { plural } from "../../util/plural";

/** The towers of one target (or all) in a period, as Top Towers on Map is asked to show them. */
export interface TowerScope {
  /** A person key, or undefined for every target. */
  target?: string;
  /** Every target the map shows now, rather than every target loaded. */
  shownOnly?: boolean;
  period: Period;
  label: string;
}

/** What Top Towers on Map starts with when opened from the column. */
export const SHOWN_NUMBERS_SCOPE: TowerScope = { shownOnly: true, period: {}, label: "All records of the numbers shown" };

/** The targets a scope counts. */
export const scopeTargets = (people: readonly CellularPerson[], scope: TowerScope, hidden: ReadonlySet<string>): CellularPerson[] =>
  people.filter((p) => !p.source && (scope.target ? p.key === scope.target : !(scope.shownOnly && hidden.has(p.key))));

/** "<All targets | title>, <from to to | all records>", open ends read "the start" and "the end". */
export function scopeLabel(target: string | undefined, from: string, to: string, formatTime: (iso: string) => string): string {
  const when = !from && !to ? "all records" : `${from ? formatTime(from) : "the start"} to ${to ? formatTime(to) : "the end"}`;
  return `${target ?? "All targets"}, ${when}`;
}

export function TowerFrequencyDialog(props: {
  people: readonly CellularPerson[];
  names: Readonly<Record<string, string>>;
  handovers: Handovers;
  zone: string;
  formatTime: (iso: string) => string;
  onShowOnMap: (scope: TowerScope) => void;
  onShowHeat: (uses: readonly TowerUse[]) => void;
  onClose: () => void;
}) {
  const targets = useMemo(() => props.people.filter((p) => !p.source), [props.people]);
  const [target, setTarget] = useState(targets.length === 1 ? targets[0].key : "");
  const [local, setLocal] = useState({ from: "", to: "" });
  const { from, to } = local;
  const [status, setStatus] = useState("");
  const [busy, setBusy] = useState(false);
  const chosen = targets.find((p) => p.key === target);
  const period = periodOf({ from, to }, props.zone);
  const uses = useMemo(
    () => towerUse(chosen ? [chosen] : targets, period, props.handovers, "tower"),
    [chosen, targets, period.fromUtc, period.toUtc, props.handovers], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const inPeriod = Boolean(period.fromUtc || period.toUtc);
  const table = (): TableExport => ({
    name: towerFrequencyName(chosen),
    sheet: "Tower Frequency",
    header: TOWER_FREQUENCY_HEADER,
    rows: towerFrequencyRows(uses, props.people, props.names, props.formatTime),
  });
  const save = async (write: (t: TableExport) => Promise<string | null>) => {
    setBusy(true);
    const message = await savedStatus(() => write(table()));
    setBusy(false);
    if (message !== null) setStatus(message);
  };
  const none = uses.length === 0;

  return (
    <Modal labelledBy="tower-frequency-title" className="tower-frequency-dialog" onBackdrop={props.onClose} onEscape={props.onClose}>
      <h2 id="tower-frequency-title">Tower Frequency</h2>
      <p className="dialog-note">
        {`The towers the records used, most used first. A record counts once at each tower it was on: ${
          props.handovers === "all" ? "every tower it was handed over to" : "the tower it began on"
        } (the map's Handovers).`}
      </p>
      <div className="cellular-analytics-controls">
        <TargetAndPeriod people={targets} names={props.names} target={target} onTarget={setTarget} period={local} onPeriod={setLocal} zone={props.zone} />
      </div>
      <div className="tower-frequency-table">
        <table>
          <thead>
            <tr>
              <th>#</th>
              <th>Tower</th>
              <th>Site</th>
              <th>Records</th>
              {TOWER_KINDS.map(({ label }) => (
                <th key={label}>{label}</th>
              ))}
              <th>First Use</th>
              <th>Last Use</th>
            </tr>
          </thead>
          <tbody>
            {uses.map((use, i) => (
              <tr key={use.key}>
                <td>{i + 1}</td>
                <td title={`${use.latitude}, ${use.longitude}`}>{cellLabelsOf(use).join(", ")}</td>
                <td>{use.name || use.address}</td>
                <td>{use.total.toLocaleString()}</td>
                {TOWER_KINDS.map(({ kind }) => (
                  <td key={kind}>{(use.kinds[kind] ?? 0).toLocaleString()}</td>
                ))}
                <td>{use.first ? props.formatTime(use.first) : ""}</td>
                <td>{use.last ? props.formatTime(use.last) : ""}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {none && <p className="dialog-note">{`No records with a placed tower${inPeriod ? " in this period" : ""}.`}</p>}
      </div>
      <p className="tower-frequency-count">{plural(uses.length, "tower")}</p>
      {status && (
        <p className="tower-frequency-status" role="status">
          {status}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" disabled={none || busy} onClick={() => void save(saveTableCsv)}>
          Export CSV
        </button>
        <button type="button" disabled={none || busy} onClick={() => void save(saveTableWorkbook)}>
          Export Excel
        </button>
        <button
          type="button"
          disabled={none}
          title="These towers drawn on the map, ranked: tick which to show (the first five to start); click one for its summary"
          onClick={() =>
            props.onShowOnMap({
              target: chosen?.key,
              period,
              label: scopeLabel(chosen ? personTitle(chosen, props.names) : undefined, period.fromUtc ?? "", period.toUtc ?? "", props.formatTime),
            })
          }
        >
          Show on Map
        </button>
        <button type="button" disabled={none} title="These towers on the map as heat, the most used the hottest" onClick={() => props.onShowHeat(uses)}>
          Show as Heat Map
        </button>
        <button type="button" onClick={props.onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
