// "Communication Summary": what passed between the chosen parties over a
// period, drawn as the flow diagram (boxes and labels can be dragged) and
// written out line by line below it, each call counted once.
import { useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { errorText } from "../../util/errorText";
import { formatNumber, normaliseNumber, type CellularPerson } from "../model/cellularBase";
import { personTitle } from "../model/cellularNames";
import {
  callFlows,
  contactFrequency,
  duplicatesText,
  flowNotes,
  flowText,
  hasPeriod,
  localInputOf,
  mappedSpan,
  matchesSearch,
  periodOf,
  periodSubtitle,
  recordsSpan,
} from "./contactFlows";
import { ShapeChoice, svgSource, type AnalyticsProps } from "./ContactFrequencyDialog";
import { flowDiagram, keptInside, OTHER_PARTY, PICTURE_SHAPES, type DiagramItem, type DiagramParty, type PictureShape } from "./flowPictures";
import { copyPicture, savePictureStatus } from "../model/pictures";
import "./cellularAnalytics.css";
import { plural } from "../../util/plural";
import { PeriodFields } from "../../ui/DateField";

/** More parties than this crowd the picture. */
const MOST_PARTIES = 8;

export interface SummaryStart {
  /** The parties ticked at first (normalised numbers). */
  parties: readonly string[];
  /** Start and End as the period inputs take them. */
  period: { from: string; to: string };
  /** How many mapped records the period spans; none when it opens without one. */
  mapped?: number;
}

export function CommunicationSummaryDialog(props: AnalyticsProps & { start: SummaryStart }) {
  const { people, names, zone } = props;
  const [ticked, setTicked] = useState<readonly string[]>(props.start.parties);
  const [local, setLocal] = useState(props.start.period);
  const span = useMemo(() => recordsSpan(people, zone), [people, zone]);
  const [query, setQuery] = useState("");
  const [shape, setShape] = useState<PictureShape>("16:9");
  const [moved, setMoved] = useState<ReadonlyMap<string, { x: number; y: number }>>(new Map());
  const [status, setStatus] = useState("");
  const period = useMemo(() => periodOf(local, zone), [local, zone]);
  const targets = useMemo(() => people.filter((p) => normaliseNumber(p.number)), [people]);
  const targetNumbers = useMemo(() => new Set(targets.map((p) => normaliseNumber(p.number))), [targets]);
  // The targets' associates by their contacts with all the targets in the period.
  const contacts = useMemo(() => {
    const totals = new Map<string, number>();
    for (const row of contactFrequency(people, period)) if (!targetNumbers.has(row.associate)) totals.set(row.associate, (totals.get(row.associate) ?? 0) + row.total);
    return [...totals].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  }, [people, period, targetNumbers]);
  const shownContacts = contacts.filter(([n]) => matchesSearch(query, n, names[n] ?? "", formatNumber(n)));

  // Parties in a steady order: the targets first, then those in contact with them, most contacted first.
  const chosen = new Set(ticked);
  const parties: DiagramParty[] = [
    ...targets
      .filter((p) => chosen.has(normaliseNumber(p.number)))
      .map((p) => ({ number: normaliseNumber(p.number), name: names[normaliseNumber(p.number)] ?? "", color: p.color, target: true })),
    ...contacts.filter(([n]) => chosen.has(n)).map(([n]) => ({ number: n, name: names[n] ?? "", color: OTHER_PARTY, target: false })),
  ];
  const enough = parties.length >= 2;
  const summary = useMemo(
    () =>
      callFlows(
        people,
        parties.map((p) => p.number),
        period,
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [people, parties.map((p) => p.number).join(","), period],
  );
  const notes = flowNotes(summary);
  const size = PICTURE_SHAPES[shape];
  const picture = useMemo(
    () =>
      flowDiagram({
        title: "Communication Summary",
        subtitle: periodSubtitle(period, summary, zone),
        parties,
        flows: summary.flows.map((f) => ({ from: f.from, to: f.to, text: flowText(f) })),
        notes,
        width: size.width,
        height: size.height,
        moved,
      }),
    [summary, size, moved, parties.map((p) => `${p.number}:${p.name}:${p.color}`).join(",")], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const partyText = (number: string) => (names[number] ? `${formatNumber(number)} (${names[number]})` : formatNumber(number));
  const toggle = (number: string) => setTicked((t) => (t.includes(number) ? t.filter((n) => n !== number) : [...t, number]));

  // Dragging a box or a label: the picture's own coordinates from the pointer's.
  const frame = useRef<HTMLDivElement>(null);
  const drag = useRef<{ item: DiagramItem; dx: number; dy: number } | null>(null);
  const pointAt = (event: ReactPointerEvent) => {
    const box = frame.current!.getBoundingClientRect();
    return { x: ((event.clientX - box.left) / box.width) * size.width, y: ((event.clientY - box.top) / box.height) * size.height };
  };
  const onDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const at = pointAt(event);
    // Labels lie over boxes: the last drawn is found first.
    const item = [...picture.items].reverse().find((i) => Math.abs(at.x - i.x) <= i.width / 2 && Math.abs(at.y - i.y) <= i.height / 2);
    if (!item) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { item, dx: at.x - item.x, dy: at.y - item.y };
  };
  const onMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const held = drag.current;
    if (!held) return;
    const at = pointAt(event);
    const to = keptInside(held.item, { x: at.x - held.dx, y: at.y - held.dy }, size.width, size.height);
    setMoved((m) => new Map(m).set(held.item.id, to));
  };
  const onUp = () => (drag.current = null);

  return (
    <Modal labelledBy="communication-summary-title" className="cellular-analytics-dialog cellular-summary-dialog" onEscape={props.onClose}>
      <div>
        <h2 id="communication-summary-title">Communication Summary</h2>
        {props.start.mapped !== undefined && (
          <p className="cellular-analytics-intro">
            {`Start and End are the period the ${plural(props.start.mapped, "mapped record")} span, and every call and message in it is counted, mapped or not. Tick the numbers in contact to add them.`}
          </p>
        )}
        <div className="cellular-summary-body">
          <div className="cellular-summary-parties">
            <fieldset>
              <legend>Targets</legend>
              {targets.map((p) => {
                const number = normaliseNumber(p.number);
                return (
                  <label key={p.key}>
                    <input type="checkbox" checked={chosen.has(number)} onChange={() => toggle(number)} />
                    <span className="cellular-swatch" style={{ background: p.color }} aria-hidden="true" />
                    {personTitle(p, names)}
                  </label>
                );
              })}
            </fieldset>
            <fieldset>
              <legend>In contact with them</legend>
              <input type="search" aria-label="Find a number in contact" placeholder="Any part of a number, or a name" value={query} onChange={(e) => setQuery(e.target.value)} />
              {contacts.length === 0 ? (
                <p className="cellular-side-note">{`No one${hasPeriod(period) ? " in this period" : ""}.`}</p>
              ) : (
                <div className="cellular-summary-contacts">
                  {shownContacts.map(([number, total]) => (
                    <label key={number}>
                      <input type="checkbox" checked={chosen.has(number)} onChange={() => toggle(number)} />
                      {`${partyText(number)} (${total.toLocaleString()})`}
                    </label>
                  ))}
                </div>
              )}
            </fieldset>
            <div className="cellular-analytics-controls">
              <PeriodFields period={local} onPeriod={setLocal} span={span} words={["Start", "End"]} />
              <ShapeChoice
                shape={shape}
                onShape={(next) => {
                  setShape(next);
                  setMoved(new Map());
                }}
              />
            </div>
          </div>
          <div className="cellular-summary-picture">
            {enough && (
              <div ref={frame} className="cellular-summary-frame" onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onUp}>
                <img className="cellular-analytics-picture" alt="The communication between the parties" src={svgSource(picture.svg)} draggable={false} />
              </div>
            )}
            <div className="cellular-summary-lines" role="group" aria-label="What passed between the parties">
              {enough && summary.flows.map((f) => <p key={`${f.from}>${f.to}`}>{`${partyText(f.from)} → ${partyText(f.to)}: ${flowText(f)}`}</p>)}
              {enough && notes.map((note) => <p key={note}>{note}</p>)}
              {enough && summary.duplicates > 0 && <p>{duplicatesText(summary.duplicates)}</p>}
              {!enough && <p>Choose two or more parties.</p>}
              {parties.length > MOST_PARTIES && <p>More than eight parties crowd the picture.</p>}
            </div>
            {enough && (
              <p className="cellular-side-note">
                Drag a box or a label to move it.
                {moved.size > 0 && (
                  <button type="button" onClick={() => setMoved(new Map())}>
                    Reset Layout
                  </button>
                )}
              </p>
            )}
          </div>
        </div>
        {status && <p role="status">{status}</p>}
        <div className="dialog-actions">
          <button
            type="button"
            disabled={!enough}
            onClick={() =>
              copyPicture(picture.svg, size.width, size.height).then(
                () => setStatus("Copied. Paste it into a slide."),
                (error: unknown) => setStatus(`It could not be copied: ${errorText(error)}. Save it as a picture instead.`),
              )
            }
          >
            {`Copy Diagram (${shape})`}
          </button>
          <button
            type="button"
            disabled={!enough}
            onClick={() =>
              void savePictureStatus(picture.svg, size.width, size.height, `Communication Summary ${size.file}`).then((status) => status !== null && setStatus(status))
            }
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

/**
 * How the summary opens: with records or estimates mapped, over the period
 * they span, its parties the mapped targets' numbers (from "Summarize
 * Mapped") or every target's; with nothing mapped, every target's without a
 * period.
 */
export function summaryStart(people: readonly CellularPerson[], mapped: ReadonlySet<string>, zone: string, mappedParties: boolean): SummaryStart {
  const every = [
    ...new Set(
      people
        .filter((p) => !p.source)
        .map((p) => normaliseNumber(p.number))
        .filter(Boolean),
    ),
  ];
  const span = mappedSpan(people, mapped);
  if (span.first === undefined || span.last === undefined) return { parties: every, period: { from: "", to: "" } };
  return {
    parties: mappedParties ? span.numbers : every,
    period: { from: localInputOf(span.first, zone), to: localInputOf(span.last, zone, true) },
    mapped: span.count,
  };
}
