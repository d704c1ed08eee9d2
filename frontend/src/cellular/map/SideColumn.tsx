// The cellular map's side column: its folding sections, and those of its own (the numbers,
// saved views, cell-site dots, rendering and radio choices).
import { useState, type ReactNode } from "react";
import { ColorPicker } from "../../maps/ColorPicker";
import { METRES_PER_MILE } from "../model/cellGeometry";
import { carrierName, type CellularPerson } from "../model/cellularBase";
import { NumberColorMenu, numberSwatch } from "./SideSections";
import { dotColor, dotsSummary } from "./cellSiteDots";
import { personTitle } from "../model/cellularNames";
import type { CellularMapSettings, Perspective, SavedCellularMap } from "../model/cellularMapSettings";

export function SideSection({ title, open, onToggle, children }: { title: string; open: ReadonlySet<string>; onToggle: (title: string) => void; children: ReactNode }) {
  const shown = open.has(title);
  return (
    <div className="cellular-side-section">
      <h3>
        <button type="button" className="cellular-side-heading" aria-expanded={shown} onClick={() => onToggle(title)}>
          {title}
        </button>
      </h3>
      {shown && <section aria-label={title}>{children}</section>}
    </div>
  );
}

export function ViewsSection(props: {
  views: readonly SavedCellularMap[];
  perspectives: readonly Perspective[];
  held: boolean;
  onOpenView: (view: SavedCellularMap) => void;
  onDeleteView: (id: string) => void;
  onOpenPerspective: (perspective: Perspective) => void;
  onDeletePerspective: (id: string) => void;
  onSavePerspective: () => void;
  onHold: () => void;
}) {
  const list = <T extends { id: string; name: string }>(items: readonly T[], open: (item: T) => void, remove: (id: string) => void, empty: string) =>
    items.length === 0 ? (
      <p className="cellular-side-note">{empty}</p>
    ) : (
      <ul>
        {items.map((item) => (
          <li key={item.id} className="cellular-view-row">
            <button type="button" title={`Open ${item.name}`} onClick={() => open(item)}>
              {item.name}
            </button>
            <button type="button" className="cellular-view-delete" aria-label={`Delete ${item.name}`} title={`Delete ${item.name}`} onClick={() => remove(item.id)}>
              ×
            </button>
          </li>
        ))}
      </ul>
    );
  return (
    <>
      <h4>Saved Maps</h4>
      {list(props.views, props.onOpenView, props.onDeleteView, "No saved maps yet. Save one with Save Map, beside Screenshot.")}
      <h4>Perspectives</h4>
      {list(props.perspectives, props.onOpenPerspective, props.onDeletePerspective, "No saved perspectives yet.")}
      <div className="cellular-side-buttons">
        <button type="button" onClick={props.onSavePerspective}>
          Save Perspective
        </button>
        <button type="button" aria-pressed={props.held} title="While held, the map does not move to newly mapped records" onClick={props.onHold}>
          {props.held ? "View Held" : "Hold View"}
        </button>
      </div>
    </>
  );
}

export function DotsSection(props: {
  choices: readonly string[];
  withRecords: ReadonlySet<string>;
  chosen: readonly string[];
  auto: boolean;
  siteColors: Readonly<Record<string, string>>;
  onColor: (carrier: string, color: string | undefined) => void;
  onAuto: (on: boolean) => void;
  onCarrier: (carrier: string) => void;
}) {
  const [coloring, setColoring] = useState<string | null>(null);
  return (
    <>
      <h4>{`Show cell sites: ${dotsSummary(props.chosen, props.auto)}`}</h4>
      <ul>
        <li>
          <label title="The cell sites of each carrier with records on the map now, for the numbers shown">
            <input type="checkbox" checked={props.auto} onChange={(e) => props.onAuto(e.target.checked)} />
            Auto
          </label>
        </li>
        {props.choices.map((carrier) => {
          const records = props.withRecords.has(carrier);
          return (
            <li key={carrier}>
              <label
                title={
                  records
                    ? `Every ${carrierName(carrier)} cell site in view, from the list dated closest to the mapped records`
                    : `${carrierName(carrier)} has no records here; its cell sites around, from the database`
                }
              >
                <input type="checkbox" checked={props.chosen.includes(carrier)} onChange={() => props.onCarrier(carrier)} />
                {`${carrierName(carrier)}${records ? "" : " (no records)"}`}
              </label>
              <button
                type="button"
                className="cellular-swatch-button"
                aria-label={`Cell Sites: ${carrierName(carrier)}`}
                title={`The color of ${carrierName(carrier)}'s cell site dots`}
                onClick={() => setColoring((c) => (c === carrier ? null : carrier))}
              >
                <span className="cellular-swatch" style={{ background: dotColor(carrier, props.siteColors) }} aria-hidden="true" />
              </button>
              {coloring === carrier && (
                <div className="cellular-color-menu" role="group" aria-label={`Cell Sites: ${carrierName(carrier)}`}>
                  <strong>{`Cell Sites: ${carrierName(carrier)}`}</strong>
                  <span>Dots</span>
                  <ColorPicker value={dotColor(carrier, props.siteColors)} label={`Dots of ${carrierName(carrier)}`} onCommit={(c) => props.onColor(carrier, c)} />
                  <button type="button" onClick={() => props.onColor(carrier, undefined)}>
                    Reset to Default Color
                  </button>
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </>
  );
}

const milesOf = (metres: number) => String(Number((metres / METRES_PER_MILE).toFixed(2)));

export function RenderingOptions(props: { armMetres: number; inset: number; phoneSteps: boolean; numberColor?: string; onChange: (next: Partial<CellularMapSettings>) => void }) {
  const [open, setOpen] = useState(false);
  const [miles, setMiles] = useState(() => milesOf(props.armMetres));
  return (
    <>
      <p className="cellular-side-note">{`Tower number color: ${props.numberColor ? "one for all" : "by carrier"}`}</p>
      <button type="button" aria-expanded={open} title="How long a sector is drawn, how much of it is shaded, and phones sharing one" onClick={() => setOpen((o) => !o)}>
        Adjust cell rendering
      </button>
      {open && (
        <div className="cellular-rendering">
          <label>
            <span>Sector length (mi)</span>
            <input
              type="number"
              min={0.05}
              max={20}
              step={0.05}
              value={miles}
              onChange={(e) => {
                setMiles(e.target.value);
                const value = Number(e.target.value);
                // Only a positive length is taken; the field keeps what is typed meanwhile.
                if (e.target.value.trim() !== "" && Number.isFinite(value) && value > 0) props.onChange({ armMetres: Math.min(20, value) * METRES_PER_MILE });
              }}
            />
          </label>
          <label>
            <span>Inset (%)</span>
            <input
              type="number"
              min={0}
              max={100}
              step={5}
              value={Math.round(props.inset * 100)}
              onChange={(e) => {
                const value = Number(e.target.value);
                if (e.target.value.trim() !== "" && Number.isFinite(value)) props.onChange({ inset: Math.min(100, Math.max(0, value)) / 100 });
              }}
            />
          </label>
          <label title="Two or more phones on one sector: the first phone's inset whole, each next one a step in toward the tower in its own color. Off: each phone's inset drawn whole, one over another">
            <input type="checkbox" checked={props.phoneSteps} onChange={(e) => props.onChange({ phoneSteps: e.target.checked })} />
            Step phones sharing a sector
          </label>
        </div>
      )}
    </>
  );
}

export function SourcesColumn({
  people,
  hidden,
  names,
  onToggle,
  onName,
  precisionColors,
  onColor,
  onPrecisionColor,
}: {
  people: readonly CellularPerson[];
  hidden: ReadonlySet<string>;
  names: Readonly<Record<string, string>>;
  onToggle: (key: string) => void;
  onName: (person: CellularPerson) => void;
  precisionColors: Readonly<Record<string, string>>;
  onColor: (key: string, color: string) => void;
  onPrecisionColor: (key: string, color: string | undefined) => void;
}) {
  const [coloring, setColoring] = useState<string | null>(null);
  return (
    <>
      <h4>Numbers</h4>
      <ul>
        {people
          .filter((p) => !p.source)
          .map((p) => {
            const off = hidden.has(p.key);
            const network = p.network && p.network !== p.carrier ? ` on ${carrierName(p.network)}` : "";
            const title = personTitle(p, names);
            return (
              <li key={p.key} className="cellular-number-row">
                <button
                  type="button"
                  className="cellular-swatch-button"
                  aria-label={`Colors: ${title}`}
                  aria-expanded={coloring === p.key}
                  title={`The colors of ${title}'s records and precision locations`}
                  onClick={() => setColoring((c) => (c === p.key ? null : p.key))}
                >
                  <span className="cellular-swatch" style={{ background: numberSwatch(p.color, precisionColors[p.key]) }} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  aria-pressed={!off}
                  title={`${off ? "Off the map: click to put it back" : "Click to take it off the map"}. Right-click to name it.`}
                  onClick={() => onToggle(p.key)}
                  onContextMenu={(event) => {
                    event.preventDefault();
                    onName(p);
                  }}
                >
                  {`${title} ${carrierName(p.carrier)}${network}`}
                </button>
                {coloring === p.key && (
                  <NumberColorMenu
                    title={title}
                    color={p.color}
                    precisionColor={precisionColors[p.key]}
                    onColor={(color) => onColor(p.key, color)}
                    onPrecisionColor={(color) => onPrecisionColor(p.key, color)}
                  />
                )}
              </li>
            );
          })}
      </ul>
    </>
  );
}

/** A small set of radio choices in the side column, each with its hover text. */
export function ChoiceGroup<T extends string>(props: {
  legend: string;
  name: string;
  choices: ReadonlyArray<{ value: T; label: string; title: string }>;
  value: T;
  onChoose: (value: T) => void;
}) {
  return (
    <fieldset className="cellular-header-choice">
      <legend>{props.legend}</legend>
      {props.choices.map((choice) => (
        <label key={choice.value} title={choice.title}>
          <input type="radio" name={props.name} checked={props.value === choice.value} onChange={() => props.onChoose(choice.value)} />
          {choice.label}
        </label>
      ))}
    </fieldset>
  );
}
