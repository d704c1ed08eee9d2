// The cellular map's Manage Names dialog: a name and a colour for the
// targets' numbers and the numbers they called and texted, kept with the case.
import { useId, useMemo, useState } from "react";
import { ColorPicker } from "../../maps/ColorPicker";
import { Modal } from "../../ui/dialogs/Modal";
import { carrierName, formatNumber, normaliseNumber, type CellularPerson } from "../model/cellularBase";
import { cleanNames, colorNamedNumbers, otherNumberRows, otherNumbers } from "../model/cellularNames";

export interface ManageNamesProps {
  people: readonly CellularPerson[];
  names: Readonly<Record<string, string>>;
  nameColors: Readonly<Record<string, string>>;
  nameInLegend: boolean;
  showNames: boolean;
  /** The number the dialog was opened for, listed first. */
  asked?: string;
  onSave: (saved: { names: Record<string, string>; nameColors: Record<string, string>; nameInLegend: boolean; showNames: boolean }) => void;
  onCancel: () => void;
}

function NameRow({
  number,
  label,
  detail,
  name,
  color,
  mapColor,
  onName,
  onColor,
}: {
  number: string;
  label: string;
  detail: string;
  name: string;
  color?: string;
  mapColor?: string;
  onName: (name: string) => void;
  onColor: (color: string | undefined) => void;
}) {
  const [picking, setPicking] = useState(false);
  return (
    <li className="manage-names-row">
      <span className="manage-names-number">{label}</span>
      <span className="manage-names-detail">{detail}</span>
      <input aria-label={`Name of ${label}`} placeholder="Name or alias" value={name} maxLength={120} onChange={(e) => onName(e.target.value)} />
      <button
        type="button"
        className="manage-names-color"
        aria-label={`Color of ${label}`}
        title={color ? `Its color, ${color}` : "No color: click to choose one"}
        onClick={() => setPicking((p) => !p)}
      >
        <span className="cellular-swatch" style={{ background: color ?? "transparent" }} aria-hidden="true" />
      </button>
      {picking && (
        <div className="manage-names-picker" role="group" aria-label={`Colors of ${number}`}>
          <ColorPicker value={color ?? mapColor ?? "#2563eb"} label={`Color of ${label}`} onCommit={(c) => onColor(c)} />
          {mapColor && (
            <button type="button" onClick={() => onColor(mapColor)}>
              Use Its Map Color
            </button>
          )}
          <button
            type="button"
            onClick={() => {
              onColor(undefined);
              setPicking(false);
            }}
          >
            No Color
          </button>
        </div>
      )}
    </li>
  );
}

export function ManageNames(props: ManageNamesProps) {
  const titleId = useId();
  const [names, setNames] = useState<Record<string, string>>({ ...props.names });
  const [colors, setColors] = useState<Record<string, string>>({ ...props.nameColors });
  const [search, setSearch] = useState("");
  const [nameInLegend, setNameInLegend] = useState(props.nameInLegend);
  const [showNames, setShowNames] = useState(props.showNames);
  const targets = props.people.filter((p) => !p.source);
  const targetNumbers = new Set(targets.map((p) => normaliseNumber(p.number)));
  const frequent = useMemo(() => otherNumbers(props.people), [props.people]);
  const others = otherNumberRows(
    frequent,
    Object.fromEntries(Object.entries(props.names).filter(([n]) => !targetNumbers.has(n))),
    search,
    props.asked && !targetNumbers.has(props.asked) ? props.asked : undefined,
  );
  const named = Object.entries(names).filter(([n, name]) => name.trim() && !colors[n]).length;
  const setName = (number: string) => (name: string) => setNames((all) => ({ ...all, [number]: name }));
  const setColor = (number: string) => (color: string | undefined) =>
    setColors((all) => {
      const { [number]: _old, ...rest } = all;
      return color ? { ...rest, [number]: color } : rest;
    });

  return (
    <Modal labelledBy={titleId} className="manage-names" onEscape={props.onCancel}>
      <h2 id={titleId}>Manage Names</h2>
      <p className="dialog-note">Kept with the case. A name is shown with its number, never in place of it.</p>
      <h3>Targets</h3>
      <ul>
        {targets.map((person) => {
          const number = normaliseNumber(person.number);
          const carriers = [...new Set(targets.filter((p) => normaliseNumber(p.number) === number).map((p) => carrierName(p.carrier)))].join(", ");
          return (
            <NameRow
              key={person.key}
              number={number}
              label={person.label}
              detail={carriers}
              name={names[number] ?? ""}
              color={colors[number]}
              mapColor={person.color}
              onName={setName(number)}
              onColor={setColor(number)}
            />
          );
        })}
      </ul>
      <h3>Other numbers</h3>
      <input type="search" aria-label="Find a number" placeholder="Find a number (any part of it) or a name" value={search} onChange={(e) => setSearch(e.target.value)} />
      {others.rows.length === 0 ? (
        <p>{search.trim() ? "No number or name matches." : "No other numbers in the records."}</p>
      ) : (
        <ul>
          {others.rows.map((row) => (
            <NameRow
              key={row.number}
              number={row.number}
              label={formatNumber(row.number)}
              detail={row.notInRecords ? "Not in the records" : `${row.count.toLocaleString()} calls and texts`}
              name={names[row.number] ?? ""}
              color={colors[row.number]}
              onName={setName(row.number)}
              onColor={setColor(row.number)}
            />
          ))}
        </ul>
      )}
      {others.more > 0 && <p>{`${others.more.toLocaleString()} more: type more of the number.`}</p>}
      <div className="manage-names-options">
        <button type="button" disabled={named === 0} onClick={() => setColors((all) => colorNamedNumbers(names, all))}>
          {`Color ${named} Named Number${named === 1 ? "" : "s"}`}
        </button>
        <label>
          <input type="checkbox" checked={nameInLegend} onChange={(e) => setNameInLegend(e.target.checked)} />
          Show targets' names in the legend
        </label>
        <label>
          <input type="checkbox" checked={showNames} onChange={(e) => setShowNames(e.target.checked)} />
          Show names beside numbers in the table and callouts
        </label>
      </div>
      <div className="dialog-buttons">
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={() => props.onSave({ ...cleanNames(names, colors), nameInLegend, showNames })}>
          Save
        </button>
      </div>
    </Modal>
  );
}
