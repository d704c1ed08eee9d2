// "Associate Proximity": each placed address beside how near the targets'
// records come to it and how often they were in touch with its number, with
// its exports; a row shows its house on the map.
import { useMemo, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import {
  associateProximity,
  DEFAULT_REACH_MILES,
  nearestMiles,
  placedByText,
  PROXIMITY_HEADER,
  proximityCells,
  proximityMatches,
  REACH_MILES,
  type AssociatePlace,
  type ProximityOptions,
} from "./associates";
import type { CellularPerson } from "../model/cellularBase";
import { saveTableCsv, saveTableWorkbook, savedStatus } from "../table/tableExports";
import "./associates.css";

export const PROXIMITY_NAME = "Associate Proximity";

const EXPLANATION =
  "How near the targets' records come to each associate's address: records on a sector that faces it within the reach, timing advance arcs that pass over it, and the nearest tower used - beside how often the targets were in touch with the number. Every record of the numbers shown, mapped or not. A sector facing an address is where the phone could have been, not where it was. Click a row to see the address on the map.";

export function AssociateProximityDialog(props: {
  places: readonly AssociatePlace[];
  people: readonly CellularPerson[];
  options: Omit<ProximityOptions, "reachMiles">;
  formatTime: (iso: string) => string;
  onRow: (place: AssociatePlace) => void;
  onClose: () => void;
}) {
  const [reach, setReach] = useState<number>(DEFAULT_REACH_MILES);
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("");
  const all = useMemo(() => associateProximity(props.places, props.people, { ...props.options, reachMiles: reach }), [props.places, props.people, props.options, reach]);
  const rows = useMemo(() => proximityMatches(all, search), [all, search]);
  const save = (kind: "csv" | "xlsx") => {
    const table = { name: PROXIMITY_NAME, sheet: PROXIMITY_NAME, header: PROXIMITY_HEADER, rows: proximityCells(rows, props.formatTime) };
    void savedStatus(() => (kind === "csv" ? saveTableCsv(table) : saveTableWorkbook(table))).then((message) => message !== null && setStatus(message));
  };
  return (
    <Modal labelledBy="associate-proximity-title" className="associate-proximity-dialog" onBackdrop={props.onClose} onEscape={props.onClose}>
      <div>
        <h2 id="associate-proximity-title">{PROXIMITY_NAME}</h2>
        <p className="dialog-note">{EXPLANATION}</p>
        <div className="associate-proximity-controls">
          <label>
            <span>Associate</span>
            <input type="search" placeholder="Any part of a number, a name or an address" value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <label>
            <span>Reach of a sector</span>
            <select value={reach} onChange={(e) => setReach(Number(e.target.value))}>
              {REACH_MILES.map((miles) => (
                <option key={miles} value={miles}>{`${miles} mi`}</option>
              ))}
            </select>
          </label>
          <button type="button" disabled={rows.length === 0} onClick={() => void save("csv")}>
            Export CSV
          </button>
          <button type="button" disabled={rows.length === 0} onClick={() => void save("xlsx")}>
            Export XLSX
          </button>
        </div>
        <div className="associate-proximity-table">
          <table>
            <thead>
              <tr>
                {["Number", "Name", "Address", "Placed By", "Contacts", "On a Sector Facing It", "Arcs Over It", "Nearest Tower", "First Nearby", "Last Nearby"].map((h) => (
                  <th key={h}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => {
                const miles = nearestMiles(row.nearest);
                return (
                  <tr
                    key={row.place.key}
                    tabIndex={0}
                    title="Show this address on the map"
                    onClick={() => props.onRow(row.place)}
                    onKeyDown={(e) => e.key === "Enter" && props.onRow(row.place)}
                  >
                    <td>{row.place.numberLabel}</td>
                    <td>{row.place.name}</td>
                    <td>{row.place.address}</td>
                    <td>{placedByText(row.place)}</td>
                    <td>{row.contacts.toLocaleString("en-US")}</td>
                    <td>{row.sectors.toLocaleString("en-US")}</td>
                    <td>{row.arcs.toLocaleString("en-US")}</td>
                    <td>{miles === undefined ? "" : `${miles.toFixed(2)} mi`}</td>
                    <td>{row.first ? props.formatTime(row.first) : ""}</td>
                    <td>{row.last ? props.formatTime(row.last) : ""}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          {rows.length === 0 && <p className="dialog-note">{props.places.length === 0 ? "No associate's address is placed yet." : "No associate matches the search."}</p>}
        </div>
        {status && (
          <p className="cellular-export-status" role="status">
            {status}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={props.onClose}>
            Close
          </button>
        </div>
      </div>
    </Modal>
  );
}
