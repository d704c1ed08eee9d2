// The devices of an area search: up to 5,000 summaries, filtered by typed
// digits. Only the rows in view are drawn (rows of one line, a fixed height),
// so typing stays quick however many devices the search lists.
import { useState } from "react";
import { normaliseNumber } from "../model/cellularBase";
import { cardTime, carrierName } from "./towerDumpOperations";
import { deviceNumber, filterSummaries, targetOf, type DeviceSummary } from "./towerDumpSearch";
import type { Target } from "./towerDumpTargets";

export const DEVICE_ROW_PX = 30;
const VIEW_ROWS = 12;
const OVERSCAN = 6;

export interface TowerDumpDevicesProps {
  devices: readonly DeviceSummary[];
  targets: readonly Target[];
  /** The cellular analysis's names of numbers, shown beside a device's number. */
  names?: Readonly<Record<string, string>>;
  zone: string;
  placeName: (id: string) => string;
  onRecords: (device: string) => void;
}

function DeviceRow({ d, props }: { d: DeviceSummary; props: TowerDumpDevicesProps }) {
  const target = targetOf(d.device, props.targets);
  const name = d.device.includes(":") ? "" : (props.names?.[normaliseNumber(d.device)] ?? "");
  const firsts = d.places.map((p) => p.first_utc).sort();
  const lasts = d.places.map((p) => p.last_utc).sort();
  const details = [d.imsis.join(", "), d.apns.join(", "), d.models.join(", "), d.matched_as ? `matched as ${d.matched_as}` : ""].filter(Boolean).join(" · ");
  return (
    <tr style={{ height: DEVICE_ROW_PX }} data-device={d.device}>
      <td>
        {deviceNumber(d.device)}
        {name && <span className="tower-dump-name">{` · ${name}`}</span>}
        {target && <span className="tower-dump-target">{` ${target.label}${target.subscriber ? ` (${target.subscriber})` : ""}`}</span>}
      </td>
      <td>{d.places.map((p) => `${props.placeName(p.id)} (${p.hits})`).join(", ")}</td>
      <td>{cardTime(firsts[0] ?? "", props.zone)}</td>
      <td>{cardTime(lasts.at(-1) ?? "", props.zone)}</td>
      <td>{[...new Set(d.places.flatMap((p) => p.via))].join(", ")}</td>
      <td>{[...new Set(d.places.flatMap((p) => p.carriers))].map(carrierName).join(", ")}</td>
      <td title={details}>{details}</td>
      <td>
        <button type="button" onClick={() => props.onRecords(d.device)}>
          Records
        </button>
      </td>
    </tr>
  );
}

export default function TowerDumpDevices(props: TowerDumpDevicesProps) {
  const [typed, setTyped] = useState("");
  const [top, setTop] = useState(0);
  const listed = filterSummaries(props.devices, typed);
  const first = Math.max(0, Math.floor(top / DEVICE_ROW_PX) - OVERSCAN);
  const last = Math.min(listed.length, Math.ceil(top / DEVICE_ROW_PX) + VIEW_ROWS + OVERSCAN);
  const spacer = (rows: number, key: string) =>
    rows > 0 && (
      <tr key={key} aria-hidden="true" style={{ height: rows * DEVICE_ROW_PX }}>
        <td colSpan={8} />
      </tr>
    );
  return (
    <>
      <input
        aria-label="Filter by digits"
        placeholder="Filter by digits"
        value={typed}
        onChange={(e) => {
          setTyped(e.target.value);
          setTop(0);
        }}
      />
      <div
        className="tower-dump-device-view"
        style={{ maxHeight: (VIEW_ROWS + 1) * DEVICE_ROW_PX }}
        onScroll={(e) => setTop(e.currentTarget.scrollTop)}
        ref={(box) => {
          if (box && box.scrollTop !== top) box.scrollTop = top;
        }}
      >
        <table aria-label="Devices" className="tower-dump-devices">
          <thead>
            <tr>
              <th>Device</th>
              <th>Places</th>
              <th>First</th>
              <th>Last</th>
              <th>Via</th>
              <th>Carriers</th>
              <th>Details</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {spacer(first, "before")}
            {listed.slice(first, last).map((d) => (
              <DeviceRow key={d.device} d={d} props={props} />
            ))}
            {spacer(listed.length - last, "after")}
          </tbody>
        </table>
      </div>
    </>
  );
}
