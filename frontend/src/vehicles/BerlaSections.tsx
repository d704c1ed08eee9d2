// The sections of a vehicle infotainment report: how its times are read and
// the search over every table (above the first section), the vehicle card,
// attached devices, contacts with their CSV, events, speed logs and places.

import { useEffect, useMemo, useState } from "react";
import { errorText } from "../util/errorText";
import { CSV_FILTERS, TextFileSaver } from "../exports/textFileSaver";
import { profileKey } from "../model/caseFile";
import type { Profile } from "../model/types";
import { firstValue } from "../model/values";
import { RecordTable, type RecordTableColumn } from "../tables/RecordTable";
import {
  allReadings,
  attachedDevices,
  berlaMillis,
  berlaTime,
  contactMatches,
  contacts as contactsOf,
  contactsCsv,
  contactsFileName,
  events as eventsOf,
  matchesSearch,
  places as placesOf,
  PLACES_NOTE,
  position5,
  readingCount,
  speedText,
  timeBasisText,
  vehicleCard,
  velocityLogs,
  type AttachedDevice,
  type Contact,
  type Place,
  type Row,
  type VelocityLog,
} from "./berla";
import { FactPanel } from "./FactPanel";
import "./vehicles.css";
import { toggled } from "../util/sets";

const text = (value: unknown) => firstValue(value) ?? "";

// The search is one per profile, shared by every Berla section of its page.
const searches = new Map<string, string>();
const listeners = new Set<() => void>();
function useBerlaSearch(key: string): [string, (value: string) => void] {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const listener = () => setVersion((n) => n + 1);
    listeners.add(listener);
    return () => void listeners.delete(listener);
  }, []);
  const set = (value: string) => {
    searches.set(key, value);
    for (const listener of [...listeners]) listener();
  };
  return [searches.get(key) ?? "", set];
}

export const BERLA_SECTIONS = ["berla-vehicle", "berla-devices", "berla-contacts", "berla-events", "berla-velocity", "berla-routes"];

type Props = { profile: Profile; zone: string };

/** The time basis and the search over every Berla table. */
export function BerlaHeader({ profile }: Props) {
  const [search, setSearch] = useBerlaSearch(profileKey(profile));
  return (
    <div className="berla-header">
      <p className="dialog-note">{timeBasisText(profile.raw)}</p>
      <input type="search" aria-label="Search Berla records" placeholder="Device, contact, event, file, or source" value={search} onChange={(e) => setSearch(e.target.value)} />
    </div>
  );
}

function useSearched<T>(profile: Profile, rows: readonly T[], raw: (row: T) => unknown): T[] {
  const [search] = useBerlaSearch(profileKey(profile));
  return useMemo(() => rows.filter((row) => matchesSearch(raw(row), search)), [rows, search, raw]);
}

const oldestFirst = { defaultOrder: "oldest" as const };

export function BerlaVehicle({ profile }: Props) {
  return <FactPanel title="VEHICLE" facts={vehicleCard(profile.raw)} />;
}

const deviceRaw = (d: AttachedDevice) => d.raw;
export function BerlaDevices({ profile, zone }: Props) {
  const all = useMemo(() => attachedDevices(profile.raw), [profile.raw]);
  const rows = useSearched(profile, all, deviceRaw);
  const columns: RecordTableColumn<AttachedDevice>[] = [
    { label: "Device Name", value: (d) => d.name },
    { label: "Identifier", value: (d) => d.identifier },
    { label: "Identifier Type", value: (d) => d.type },
    { label: "Connection", value: (d) => d.connection },
  ];
  return <RecordTable title="Attached Devices" rows={rows} columns={columns} zone={zone} {...oldestFirst} />;
}

const contactRaw = (c: Contact) => c.raw;
export function BerlaContacts({ profile, zone }: Props) {
  const all = useMemo(() => contactsOf(profile.raw), [profile.raw]);
  const searched = useSearched(profile, all, contactRaw);
  const [query, setQuery] = useState("");
  const rows = useMemo(() => searched.filter((c) => contactMatches(c, query)), [searched, query]);
  const [said, setSaid] = useState<string | null>(null);
  const exportCsv = async () => {
    try {
      const path = await TextFileSaver.save(contactsCsv(rows).text, contactsFileName(profile.id), CSV_FILTERS);
      if (path) setSaid(`Exported to ${path}`);
    } catch (error) {
      setSaid(`Export failed: ${errorText(error)}`);
    }
  };
  const columns: RecordTableColumn<Contact>[] = [
    { label: "Name", value: (c) => c.name, width: "24%" },
    { label: "Phone Numbers", value: (c) => c.phones.join("\n"), render: (c) => <Lines values={c.phones} />, width: "19%" },
    { label: "Email", value: (c) => c.emails.join("\n"), render: (c) => <Lines values={c.emails} />, width: "23%" },
    { label: "From", value: (c) => c.from, width: "22%" },
    { label: "Status", value: (c) => (c.deleted ? "Deleted" : ""), width: "12%" },
  ];
  return (
    <div className="berla-contacts">
      <div className="section-actions">
        <input type="search" aria-label="Search contacts" placeholder="Name, phone number, or email" value={query} onChange={(e) => setQuery(e.target.value)} />
        {query.trim() !== "" && <span>{`${rows.length.toLocaleString("en-US")} of ${searched.length.toLocaleString("en-US")} contacts`}</span>}
        <button type="button" title="Name and Phone Number, a row for each number. Follows the search." disabled={rows.length === 0} onClick={() => void exportCsv()}>
          Export CSV
        </button>
        {said && <span role="status">{said}</span>}
      </div>
      <RecordTable title="Contacts" rows={rows} columns={columns} zone={zone} hoverOn="first" {...oldestFirst} />
    </div>
  );
}

function Lines({ values }: { values: readonly string[] }) {
  if (values.length === 0) return <>-</>;
  return (
    <>
      {values.map((value, i) => (
        <div key={i}>{value}</div>
      ))}
    </>
  );
}

const identity = (row: Row) => row;
export function BerlaEvents({ profile, zone }: Props) {
  const all = useMemo(() => eventsOf(profile.raw), [profile.raw]);
  const rows = useSearched(profile, all, identity);
  const columns: RecordTableColumn<Row>[] = [
    { label: "Time", value: (r) => berlaTime(r, "DateTime", zone), width: "22%" },
    { label: "Type", value: (r) => text(r.EventType), width: "14%" },
    { label: "Action", value: (r) => text(r.Action), width: "18%" },
    { label: "Detail", value: (r) => text(r.EventIdentifier), width: "46%" },
  ];
  return <RecordTable title="Events" rows={rows} columns={columns} zone={zone} time={(r) => berlaMillis(r, "DateTime")} {...oldestFirst} />;
}

const logRaw = (log: VelocityLog) => log.row;
export function BerlaVelocity({ profile, zone }: Props) {
  const all = useMemo(() => velocityLogs(profile.raw), [profile.raw]);
  const rows = useSearched(profile, all, logRaw);
  const readings = useSearched(
    profile,
    useMemo(() => allReadings(profile.raw), [profile.raw]),
    identity,
  );
  const [open, setOpen] = useState<ReadonlySet<VelocityLog>>(new Set());
  const [showAll, setShowAll] = useState(false);
  const columns: RecordTableColumn<VelocityLog>[] = [
    { label: "Log", value: (l) => l.name, width: "22%" },
    { label: "Start", value: (l) => berlaTime(l.row, "StartTime", zone), width: "17%" },
    { label: "End", value: (l) => berlaTime(l.row, "EndTime", zone), width: "17%" },
    { label: "Elapsed", value: (l) => text(l.row.ElapsedTime), width: "9%" },
    { label: "Average Speed", value: (l) => text(l.row.AverageSpeed), width: "15%" },
    { label: "Max Speed (mph)", value: (l) => text(l.row.MaxSpeedMph), width: "10%" },
    { label: "Readings", value: readingCount, sortValue: (l) => Number(readingCount(l)) || 0, width: "10%" },
  ];
  const readingColumns: RecordTableColumn<Row>[] = [
    { label: "Time", value: (r) => berlaTime(r, "DateTime", zone) },
    { label: "Speed", value: speedText, render: (r) => <span title={`As written: ${text(r.Velocity)}`}>{speedText(r) || "-"}</span> },
  ];
  const readingTime = (r: Row) => berlaMillis(r, "DateTime");
  return (
    <div className="berla-velocity">
      <RecordTable
        title="Velocity"
        rows={rows}
        columns={columns}
        zone={zone}
        timeLabel="Start"
        time={(l) => berlaMillis(l.row, "StartTime")}
        {...oldestFirst}
        expansion={{
          isOpen: (l) => open.has(l),
          toggle: (l) => setOpen((held) => toggled(held, l)),
          label: (l) => `log ${l.name}`,
          render: (l) =>
            l.readings.length === 0 ? (
              <p className="dialog-note">The report lists no readings for this log.</p>
            ) : (
              <>
                <p className="dialog-note">{`${l.readings.length.toLocaleString("en-US")} reading${l.readings.length === 1 ? "" : "s"}`}</p>
                <RecordTable title={`Readings of ${l.name}`} rows={l.readings} columns={readingColumns} zone={zone} time={readingTime} {...oldestFirst} />
              </>
            ),
        }}
      />
      <p className="dialog-note">
        {
          'Speeds as the vehicle logged them. Average Speed is iVe\'s; Max Speed is the highest reading in the log. A "Recovered" log was recovered by iVe rather than read from a current record. Open a log to see its readings beneath it.'
        }
      </p>
      {readings.length > 0 && (
        <button type="button" onClick={() => setShowAll(!showAll)}>
          {showAll ? "Hide all readings" : `Show all readings (${readings.length.toLocaleString("en-US")})`}
        </button>
      )}
      {showAll && (
        <RecordTable
          title="All readings"
          rows={readings}
          columns={[
            { label: "Time", value: (r: Row) => berlaTime(r, "DateTime", zone) },
            { label: "Log", value: (r: Row) => text(r.LogName) },
            { label: "Velocity", value: (r: Row) => text(r.Velocity) || speedText(r) },
          ]}
          zone={zone}
          time={readingTime}
          {...oldestFirst}
        />
      )}
    </div>
  );
}

const placeRaw = (p: Place) => p.row;
export function BerlaRoutes({ profile, zone }: Props) {
  const all = useMemo(() => placesOf(profile.raw), [profile.raw]);
  const rows = useSearched(profile, all, placeRaw);
  const [open, setOpen] = useState<ReadonlySet<Place>>(new Set());
  const routes = new Set(all.map((p) => p.route).filter(Boolean)).size;
  const columns: RecordTableColumn<Place>[] = [
    { label: "Time", value: (p) => berlaTime(p.row, "DateTime", zone), width: "24%" },
    { label: "Place", value: (p) => p.place, width: "34%" },
    { label: "Role", value: (p) => p.role, width: "16%" },
    { label: "Route", value: (p) => p.route, width: "10%" },
    { label: "Recorded in", value: (p) => p.recordedIn, width: "16%" },
  ];
  const routeCard = (p: Place) => {
    const r = p.routeRecord ?? {};
    const facts = [
      ["Route file", text(r.File)],
      ["Calculated", berlaTime(r, "DateTime", zone)],
      ["Track starts", berlaTime(r, "StartTime", zone)],
      ["Track ends", berlaTime(r, "EndTime", zone)],
      ["Elapsed", text(r.ElapsedTime)],
      ["Distance", text(r.TotalDistance)],
      ["Average speed", text(r.AvgSpeed)],
    ]
      .filter(([, value]) => value !== "")
      .map(([label, value]) => ({ label, value }));
    return (
      <>
        <FactPanel title={p.route || "Route"} facts={facts} />
        {p.trackPoints.length === 0 ? (
          <p className="dialog-note">The report logs no track points for this route.</p>
        ) : (
          <>
            <p className="dialog-note">{`${p.trackPoints.length.toLocaleString("en-US")} track point${p.trackPoints.length === 1 ? "" : "s"}`}</p>
            <RecordTable
              title={`Track points of ${p.route}`}
              rows={p.trackPoints}
              columns={[
                { label: "Time", value: (t: Row) => berlaTime(t, "DateTime", zone) },
                { label: "Position", value: position5 },
              ]}
              zone={zone}
              time={(t) => berlaMillis(t, "DateTime")}
              {...oldestFirst}
            />
          </>
        )}
      </>
    );
  };
  return (
    <div className="berla-routes">
      <RecordTable
        title="Locations"
        rows={rows}
        columns={columns}
        zone={zone}
        time={(p) => berlaMillis(p.row, "DateTime")}
        {...oldestFirst}
        expansion={{
          isOpen: (p) => open.has(p),
          canExpand: (p) => p.routeRecord !== undefined,
          toggle: (p) => setOpen((held) => toggled(held, p)),
          label: (p) => `route ${p.route || p.place}`,
          render: routeCard,
        }}
      />
      <p className="dialog-note">{`${PLACES_NOTE}${routes > 0 ? ` ${routes} route(s).` : ""}`}</p>
    </div>
  );
}
