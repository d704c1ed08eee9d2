// The cell-site dots' choices in the map's right-click menu: the same as the
// side column's, and Off.
import { useState } from "react";
import { carrierName } from "../model/cellularBase";
import { dotsSummary } from "./cellSiteDots";

export function CellSitesMenu(props: {
  choices: readonly string[];
  withRecords: ReadonlySet<string>;
  chosen: readonly string[];
  auto: boolean;
  onAuto: (on: boolean) => void;
  onCarrier: (carrier: string) => void;
  onOff: () => void;
}) {
  const [open, setOpen] = useState(false);
  const item = (label: string, title: string, checked: boolean, run: () => void) => (
    <button key={label} type="button" role="menuitemcheckbox" aria-checked={checked} title={title} onClick={run}>
      {label}
    </button>
  );
  return (
    <div className="cellular-sites-menu">
      <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {`Show Cell Sites: ${dotsSummary(props.chosen, props.auto)}`}
      </button>
      {open && (
        <div role="menu" aria-label="Show Cell Sites">
          {item("Off", "No cell site dots", !props.auto && props.chosen.length === 0, props.onOff)}
          {item("Auto", "The cell sites of each carrier with records on the map now, for the numbers shown", props.auto, () => props.onAuto(!props.auto))}
          {props.choices.map((carrier) => {
            const records = props.withRecords.has(carrier);
            return item(
              `${carrierName(carrier)}${records ? "" : " (no records)"}`,
              records
                ? `Every ${carrierName(carrier)} cell site in view, from the list dated closest to the mapped records`
                : `${carrierName(carrier)} has no records here; its cell sites around, from the database`,
              props.chosen.includes(carrier),
              () => props.onCarrier(carrier),
            );
          })}
        </div>
      )}
    </div>
  );
}
