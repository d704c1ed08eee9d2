// "Contact Frequency": every number each target was in contact with, most
// contacted first, for one target or all, over a period; ticked rows (else
// the rows shown) exported or drawn as the lane graphic.
import { useMemo, useState } from "react";
import { tableDisplay } from "../../model/returnTime";
import { Modal } from "../../ui/dialogs/Modal";
import { saveTableCsv, saveTableWorkbook, savedStatus } from "../table/tableExports";
import { formatNumber, type CellularPerson } from "../model/cellularBase";
import { contactFrequency, hasPeriod, recordsSpan, laneLabel, matchesSearch, periodOf, periodSubtitle, talkTime, targetTitle, type ContactRow } from "./contactFlows";
import { laneGraphic, PICTURE_SHAPES, type Lane, type PictureShape } from "./flowPictures";
import { savePictureStatus } from "../model/pictures";
import "./cellularAnalytics.css";
import { plural } from "../../util/plural";
import { PeriodFields } from "../../ui/DateField";

export interface AnalyticsProps {
  /** The loaded targets (no other sources), in the map's colours. */
  people: readonly CellularPerson[];
  /** Names of numbers, keyed by the normalised number. */
  names: Readonly<Record<string, string>>;
  zone: string;
  onClose: () => void;
}

const rowKey = (row: ContactRow) => `${row.targetKey}\n${row.associate}`;
/** The most lanes a graphic draws. */
const MOST_LANES = 10;

export const CONTACT_HEADER = [
  "Target",
  "Associate",
  "Name",
  "Total",
  "Calls In",
  "Calls Out",
  "Talk Time",
  "SMS In",
  "SMS Out",
  "MMS In",
  "MMS Out",
  "First Contact",
  "Last Contact",
];

/** The "Target" choice and the period inputs that the analysis dialogs share. */
export function TargetAndPeriod(props: {
  people: readonly CellularPerson[];
  names: Readonly<Record<string, string>>;
  target: string;
  onTarget: (key: string) => void;
  period: { from: string; to: string };
  onPeriod: (period: { from: string; to: string }) => void;
  zone: string;
}) {
  const span = useMemo(() => recordsSpan(props.target ? props.people.filter((p) => p.key === props.target) : props.people, props.zone), [props.people, props.target, props.zone]);
  return (
    <>
      <label>
        Target
        <select value={props.target} onChange={(e) => props.onTarget(e.target.value)}>
          {props.people.length > 1 && <option value="">All targets</option>}
          {props.people.map((p) => (
            <option key={p.key} value={p.key}>
              {targetTitle(p, props.names)}
            </option>
          ))}
        </select>
      </label>
      <PeriodFields period={props.period} onPeriod={props.onPeriod} span={span} />
      <button type="button" onClick={() => props.onPeriod({ from: "", to: "" })}>
        All Dates
      </button>
    </>
  );
}

export function ContactFrequencyDialog(props: AnalyticsProps) {
  const { people, names, zone } = props;
  const [target, setTarget] = useState(people.length === 1 ? people[0].key : "");
  const [query, setQuery] = useState("");
  const [local, setLocal] = useState({ from: "", to: "" });
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [status, setStatus] = useState("");
  const [graphic, setGraphic] = useState<{ lanes: Lane[]; subtitle: string; note: string } | null>(null);
  const period = useMemo(() => periodOf(local, zone), [local, zone]);
  const all = useMemo(() => contactFrequency(people, period), [people, period]);
  const byKey = useMemo(() => new Map(people.map((p) => [p.key, p])), [people]);
  const shown = all.filter((row) => (!target || row.targetKey === target) && matchesSearch(query, row.associate, names[row.associate] ?? "", formatNumber(row.associate)));
  const tickedShown = shown.filter((row) => ticked.has(rowKey(row)));
  const chosen = tickedShown.length > 0 ? tickedShown : shown;
  const allTicked = shown.length > 0 && tickedShown.length === shown.length;
  const when = (utc: string) => tableDisplay(utc, zone);
  const targetText = (row: ContactRow) => {
    const person = byKey.get(row.targetKey);
    return person ? targetTitle(person, names) : row.targetNumber;
  };
  const one = target ? byKey.get(target) : undefined;
  const file = `Contact Frequency${one?.number ? ` ${formatNumber(one.number)}` : ""}`;

  const exportAs = (as: "csv" | "xlsx") => {
    const rows = chosen.map((row) => [
      targetText(row),
      formatNumber(row.associate),
      names[row.associate] ?? "",
      row.total,
      row.callsIn,
      row.callsOut,
      talkTime(row.talkSeconds),
      row.smsIn,
      row.smsOut,
      row.mmsIn,
      row.mmsOut,
      when(row.first),
      when(row.last),
    ]);
    const table = { name: file, sheet: "Contact Frequency", header: CONTACT_HEADER, rows };
    void savedStatus(() => (as === "csv" ? saveTableCsv(table) : saveTableWorkbook(table))).then((message) => message !== null && setStatus(message));
  };

  const createGraphic = () => {
    const order = new Map(people.map((p, i) => [p.key, i]));
    const drawn = [...chosen].sort((a, b) => (order.get(a.targetKey) ?? 0) - (order.get(b.targetKey) ?? 0) || b.total - a.total).slice(0, MOST_LANES);
    const lanes = drawn.map((row): Lane => {
      const person = byKey.get(row.targetKey);
      return {
        targetKey: row.targetKey,
        target: { number: row.targetNumber, name: names[row.targetNumber] ?? "", color: person?.color ?? "#1d4ed8" },
        associate: { number: row.associate, name: names[row.associate] ?? "", color: "#94a3b8" },
        out: laneLabel(row.callsOut, row.talkOut, row.smsOut, row.mmsOut),
        back: laneLabel(row.callsIn, row.talkIn, row.smsIn, row.mmsIn),
      };
    });
    const starts = drawn.flatMap((row) => [row.first, row.last]).sort((a, b) => Date.parse(a) - Date.parse(b));
    const subtitle = periodSubtitle(period, { first: starts[0], last: starts[starts.length - 1] }, zone);
    const note = chosen.length > MOST_LANES ? `The ${MOST_LANES} most in contact of the ${chosen.length.toLocaleString()} rows are drawn: tick rows to choose which.` : "";
    setGraphic({ lanes, subtitle, note });
  };

  const empty = `No calls or messages${hasPeriod(period) ? " in this period" : ""}${query.trim() ? " with a number like that" : ""}.`;
  const toggle = (key: string) => setTicked((t) => (t.has(key) ? new Set([...t].filter((k) => k !== key)) : new Set([...t, key])));

  return (
    <Modal labelledBy="contact-frequency-title" className="cellular-analytics-dialog" onEscape={props.onClose}>
      <div>
        <h2 id="contact-frequency-title">Contact Frequency</h2>
        <p className="cellular-analytics-intro">
          Every number each target was in contact with - calls, SMS and MMS - most contacted first. Tick rows to export or draw only those. Only the returns loaded are counted.
        </p>
        <div className="cellular-analytics-controls">
          <TargetAndPeriod people={people} names={names} target={target} onTarget={setTarget} period={local} onPeriod={setLocal} zone={props.zone} />
          <label>
            Associate
            <input type="search" placeholder="Any part of a number, or a name" value={query} onChange={(e) => setQuery(e.target.value)} />
          </label>
        </div>
        <div className="cellular-analytics-table">
          {shown.length === 0 ? (
            <p>{empty}</p>
          ) : (
            <table aria-label="Contact Frequency">
              <thead>
                <tr>
                  <th>
                    <input
                      type="checkbox"
                      aria-label="Tick every row shown"
                      title="Tick every row shown"
                      checked={allTicked}
                      onChange={() =>
                        setTicked((t) => {
                          const keys = shown.map(rowKey);
                          return allTicked ? new Set([...t].filter((k) => !keys.includes(k))) : new Set([...t, ...keys]);
                        })
                      }
                    />
                  </th>
                  {!target && <th>Target</th>}
                  {CONTACT_HEADER.slice(1).map((h) => (
                    <th key={h}>{h}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {shown.map((row) => (
                  <tr key={rowKey(row)}>
                    <td>
                      <input type="checkbox" aria-label={`Tick ${formatNumber(row.associate)}`} checked={ticked.has(rowKey(row))} onChange={() => toggle(rowKey(row))} />
                    </td>
                    {!target && <td>{targetText(row)}</td>}
                    <td>{formatNumber(row.associate)}</td>
                    <td>{names[row.associate] ?? ""}</td>
                    <td className="number">{row.total.toLocaleString()}</td>
                    <td className="number">{row.callsIn.toLocaleString()}</td>
                    <td className="number">{row.callsOut.toLocaleString()}</td>
                    <td className="number">{talkTime(row.talkSeconds)}</td>
                    <td className="number">{row.smsIn.toLocaleString()}</td>
                    <td className="number">{row.smsOut.toLocaleString()}</td>
                    <td className="number">{row.mmsIn.toLocaleString()}</td>
                    <td className="number">{row.mmsOut.toLocaleString()}</td>
                    <td>{when(row.first)}</td>
                    <td>{when(row.last)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
        <p className="cellular-analytics-footer">{`${plural(shown.length, "associate")}${tickedShown.length > 0 ? `, ${tickedShown.length.toLocaleString()} ticked` : ""}`}</p>
        {status && <p role="status">{status}</p>}
        <div className="dialog-actions">
          <button type="button" disabled={shown.length === 0} onClick={() => exportAs("csv")}>
            Export CSV
          </button>
          <button type="button" disabled={shown.length === 0} onClick={() => exportAs("xlsx")}>
            Export Excel
          </button>
          <button
            type="button"
            disabled={shown.length === 0}
            title={`The ${tickedShown.length > 0 ? "ticked rows" : `first ${Math.min(MOST_LANES, shown.length)} rows`} as a graphic: the target on the left, each associate on the right, an arrow each way`}
            onClick={createGraphic}
          >
            Create Graphic
          </button>
          <button type="button" onClick={props.onClose}>
            Close
          </button>
        </div>
      </div>
      {graphic && <LaneGraphicDialog {...graphic} onClose={() => setGraphic(null)} />}
    </Modal>
  );
}

/** The "Picture shape" choice of the analysis pictures. */
export function ShapeChoice({ shape, onShape }: { shape: PictureShape; onShape: (shape: PictureShape) => void }) {
  return (
    <label>
      Picture shape
      <select value={shape} onChange={(e) => onShape(e.target.value as PictureShape)}>
        {(Object.keys(PICTURE_SHAPES) as PictureShape[]).map((s) => (
          <option key={s} value={s}>
            {s}
          </option>
        ))}
      </select>
    </label>
  );
}

export const svgSource = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;

function LaneGraphicDialog(props: { lanes: Lane[]; subtitle: string; note: string; onClose: () => void }) {
  const [shape, setShape] = useState<PictureShape>("16:9");
  const [status, setStatus] = useState("");
  const size = PICTURE_SHAPES[shape];
  const svg = useMemo(
    () => laneGraphic({ title: "Communication Summary", subtitle: props.subtitle, lanes: props.lanes, width: size.width, height: size.height }),
    [props.lanes, props.subtitle, size],
  );
  return (
    <Modal labelledBy="lane-graphic-title" className="cellular-analytics-dialog cellular-picture-dialog" onEscape={props.onClose}>
      <div>
        <h2 id="lane-graphic-title">Communication Summary</h2>
        <div className="cellular-analytics-controls">
          <ShapeChoice shape={shape} onShape={setShape} />
        </div>
        <img className="cellular-analytics-picture" alt="The contacts as a graphic" src={svgSource(svg)} />
        {props.note && <p>{props.note}</p>}
        {status && <p role="status">{status}</p>}
        <div className="dialog-actions">
          <button
            type="button"
            onClick={() => void savePictureStatus(svg, size.width, size.height, `Communication Summary ${size.file}`).then((status) => status !== null && setStatus(status))}
          >
            {`Save Picture (${shape})`}
          </button>
          <button type="button" onClick={props.onClose}>
            Close
          </button>
        </div>
      </div>
    </Modal>
  );
}
