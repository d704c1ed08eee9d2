// The cellular map: carriers' records of the case's numbers read into people,
// their cells placed from the cell-site database's lists and the returns, the
// records listed under the map and the ticked ones drawn on their towers.
import { useEffect, useMemo, useRef, useState } from "react";
import { profileKey } from "../model/caseFile";
import type { CaseFile, Profile } from "../model/types";
import MapFrame from "../maps/MapFrame";
import type { LatLngPair } from "../maps/frameGeometry";
import { confirm } from "../ui/confirm";
import { Modal } from "../ui/dialogs/Modal";
import { errorText } from "../util/errorText";
import { carrierName, type CellularPerson } from "./cellularBase";
import { buildTowerSites, KIND_SHORT_LABELS, loadCellularPerson, numberText, uniquePersonKeys } from "./cellularRecords";
import { CellularLayers } from "./CellularLayers";
import { sectorDrawings, taArcs } from "./sectorLayers";
import {
  developmentNoticeDismissed,
  dismissDevelopmentNotice,
  readCellularMapSettings,
  writeCellularMapSettings,
  type CellularMapSettings,
} from "./cellularMapSettings";
import { contributeReturnCells, contributionChanged, loadPlacementLists, readCellSiteDbSettings, withPlaceLookups } from "./cellPlacement";
import {
  DEFAULT_KINDS,
  filterRows,
  focusKeys,
  MAP_CONFIRM_ABOVE,
  mapConfirmText,
  PALETTE,
  rowsToMapAll,
  unmappedCount,
  type MapRow,
} from "./mapRecords";
import { pairTollRecords } from "./tollPairing";
import "./cellularMap.css";

export interface CellularMapWindowProps {
  /** The case's carrier profiles, the one the map was opened from first. */
  profiles: Profile[];
  caseFile?: CaseFile;
  openView?: string;
  focusProfile?: string;
  formatTimestamp: (iso: string) => string;
  timeZone: string;
  timeZoneOptions: Array<{ value: string; label: string }>;
  onTimeZoneChange: (zone: string) => void;
  onImportReturns?: (paths: string[]) => void;
  onClose: () => void;
}

interface Loading {
  done: number;
  total: number;
}

/** The people of the profiles, read one at a time, with their cells placed. */
function useCellularPeople(profiles: readonly Profile[], colors: Readonly<Record<string, string>>) {
  const [people, setPeople] = useState<CellularPerson[]>([]);
  // Person key to the key of the profile it was read from ("<provider>:<id>").
  const [profileOf, setProfileOf] = useState<ReadonlyMap<string, string>>(new Map());
  const [loading, setLoading] = useState<Loading | null>({ done: 0, total: profiles.length });
  const [errors, setErrors] = useState<string[]>([]);
  const [dbError, setDbError] = useState<string>();
  const colorsRef = useRef(colors);

  useEffect(() => {
    let live = true;
    void (async () => {
      const read: CellularPerson[] = [];
      const readFrom: string[] = [];
      const failed: string[] = [];
      for (const [i, profile] of profiles.entries()) {
        if (!live) return;
        setLoading({ done: i, total: profiles.length });
        try {
          read.push(await loadCellularPerson(profile, colorsRef.current[profile.id] ?? PALETTE[i % PALETTE.length]));
          readFrom.push(profileKey(profile));
        } catch (error) {
          failed.push(`${profile.displayName || profile.id}: ${errorText(error)}`);
        }
      }
      const unique = uniquePersonKeys(read);
      const paired = pairTollRecords(unique);
      const db = readCellSiteDbSettings();
      const contribution = await contributeReturnCells(profiles, db);
      let lists = await loadPlacementLists(paired, db.folder);
      // The database took new places from these returns: their cells read from the lists made of them.
      if (contributionChanged(contribution)) lists = await loadPlacementLists(paired, db.folder);
      if (!live) return;
      setPeople(withPlaceLookups(paired, lists.byNetwork));
      setProfileOf(new Map(unique.map((p, i) => [p.key, readFrom[i]])));
      setDbError(lists.error);
      setErrors(failed);
      setLoading(null);
    })();
    return () => {
      live = false;
    };
  }, [profiles]);

  return { people, profileOf, loading, errors, dbError };
}

const personTitle = (person: CellularPerson, names: Readonly<Record<string, string>>) => {
  const name = names[person.number.replace(/\D/g, "")];
  return name ? `${name} ${person.label}` : person.label;
};

export default function CellularMapWindow(props: CellularMapWindowProps) {
  const [settings, setSettings] = useState<CellularMapSettings>(readCellularMapSettings);
  const loaded = useCellularPeople(props.profiles, settings.colors);
  const { loading, errors, dbError } = loaded;
  // A colour chosen in the window recolours the person at once.
  const people = useMemo(
    () => loaded.people.map((p) => (settings.colors[p.key] && settings.colors[p.key] !== p.color ? { ...p, color: settings.colors[p.key] } : p)),
    [loaded.people, settings.colors],
  );
  const [notice, setNotice] = useState(() => !developmentNoticeDismissed());
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [mapped, setMapped] = useState<ReadonlySet<string>>(new Set());
  const [hint, setHint] = useState("");
  const focused = useRef(false);

  const change = (next: Partial<CellularMapSettings>) =>
    setSettings((current) => {
      const merged = { ...current, ...next };
      writeCellularMapSettings(merged);
      return merged;
    });

  const rows = useMemo(
    () =>
      filterRows(people, {
        kinds: new Set(DEFAULT_KINDS),
        showIms: false,
        from: "",
        to: "",
        zone: props.timeZone,
        hidden,
        mappableOnly: false,
        hideTa0: false,
      }),
    [people, hidden, props.timeZone],
  );

  // Records that leave the table leave the map.
  useEffect(() => {
    const listed = new Set(rows.map((r) => r.key));
    setMapped((current) => ([...current].every((k) => listed.has(k)) ? current : new Set([...current].filter((k) => listed.has(k)))));
  }, [rows]);

  useEffect(() => {
    if (!hint) return;
    const timer = setTimeout(() => setHint(""), 6000);
    return () => clearTimeout(timer);
  }, [hint]);

  const mapRecords = async (keys: readonly string[]) => {
    const count = unmappedCount(keys, mapped);
    if (count > MAP_CONFIRM_ABOVE && !(await confirm(mapConfirmText(count), { title: "Map these records?", okLabel: "Map Them" }))) return;
    setMapped((current) => new Set([...current, ...keys]));
  };

  // A focus on one number: the others put away and its records mapped, once the people are read.
  useEffect(() => {
    if (loading || focused.current || !props.focusProfile) return;
    focused.current = true;
    const person = people.find((p) => loaded.profileOf.get(p.key) === props.focusProfile);
    if (!person) return;
    setHidden(new Set(people.filter((p) => p !== person).map((p) => p.key)));
    setMapped(new Set(focusKeys(person)));
  }, [loading, people, loaded.profileOf, props.focusProfile]);

  const sites = useMemo(() => buildTowerSites(people, mapped, "all"), [people, mapped]);
  const layerOptions = { overrides: settings.overrides, armMetres: settings.armMetres, inset: settings.inset, phoneSteps: settings.phoneSteps };
  const drawings = useMemo(() => sectorDrawings(sites, people, layerOptions), [sites, people, settings.overrides, settings.armMetres, settings.inset, settings.phoneSteps]);
  const arcs = useMemo(() => taArcs(sites, layerOptions), [sites, settings.overrides, settings.armMetres, settings.inset]);

  const mappedPeople = people.filter((p) => p.events.some((e) => mapped.has(`${p.key}|${e.id}`)));
  const subject = people.map((p) => `${carrierName(p.carrier)} | ${personTitle(p, settings.names)}`).join("; ");
  const summary = loading
    ? `Reading records: ${loading.done} of ${loading.total} numbers...`
    : `${sites.length} cell site${sites.length === 1 ? "" : "s"} from ${mapped.size} mapped record${mapped.size === 1 ? "" : "s"}`;
  const errorLine = [...errors, ...(dbError ? [dbError] : [])].join(" ");
  const noRecords = !loading && people.every((p) => p.events.length === 0);

  return (
    <>
      <MapFrame
        title="Cellular Map"
        subjectLine={subject}
        summary={summary}
        timeZone={{ value: props.timeZone, options: props.timeZoneOptions, onChange: props.onTimeZoneChange }}
        screenshot={{ name: "Cellular", kind: "cellular map", savedMessage: "Cellular map screenshot saved successfully." }}
        positions={sites.map((s) => [s.latitude, s.longitude] as LatLngPair)}
        fitViewPositions={sites.map((s) => [s.latitude, s.longitude] as LatLngPair)}
        closeOnBackdrop={false}
        legend={
          mappedPeople.length > 0
            ? {
                entries: mappedPeople.map((p) => ({
                  key: p.key,
                  label: personTitle(p, settings.names),
                  detail: carrierName(p.carrier),
                  symbol: "sector" as const,
                  color: p.color,
                  positions: sites.filter((s) => s.activities.some((a) => a.person.key === p.key)).map((s) => [s.latitude, s.longitude] as LatLngPair),
                })),
                hidden,
                onToggle: (key) => setHidden((h) => (h.has(key) ? new Set([...h].filter((k) => k !== key)) : new Set([...h, key]))),
                onColor: {
                  get: (key) => people.find((p) => p.key === key)?.color ?? PALETTE[0],
                  set: (key, color) => change({ colors: { ...settings.colors, [key]: color } }),
                },
              }
            : undefined
        }
        sidePanel={() => (
          <SourcesColumn
            people={people}
            hidden={hidden}
            names={settings.names}
            onToggle={(key) => setHidden((h) => (h.has(key) ? new Set([...h].filter((k) => k !== key)) : new Set([...h, key])))}
          />
        )}
        sidePanelWidth={{ key: "cellular", standard: 280 }}
        bottomPanel={
          <RecordsTable
            rows={rows}
            mapped={mapped}
            formatTimestamp={props.formatTimestamp}
            names={settings.names}
            hint={hint}
            errorLine={errorLine}
            empty={
              noRecords
                ? "No carrier records yet: drag a carrier's return (AT&T, T-Mobile, Verizon, Boost Mobile, Digicel, Flow) onto the map to read it here, or a cell site list to add it to the database."
                : ""
            }
            onTick={(key, on) => (on ? void mapRecords([key]) : setMapped((m) => new Set([...m].filter((k) => k !== key))))}
            onMapAll={() => {
              const keys = rowsToMapAll(rows);
              if (keys.length === 0) setHint("Nothing to map: the records have no cell site.");
              void mapRecords(keys);
            }}
            onClear={() => setMapped(new Set())}
          />
        }
        mapLayers={() => (
          <CellularLayers
            sites={sites}
            drawings={drawings}
            arcs={arcs}
            overrides={settings.overrides}
            numberSize={settings.numberSize}
            numberColor={settings.numberColor}
          />
        )}
        onClose={props.onClose}
      />
      {notice && <DevelopmentNotice onClose={() => setNotice(false)} />}
    </>
  );
}

function SourcesColumn({
  people,
  hidden,
  names,
  onToggle,
}: {
  people: readonly CellularPerson[];
  hidden: ReadonlySet<string>;
  names: Readonly<Record<string, string>>;
  onToggle: (key: string) => void;
}) {
  return (
    <section className="cellular-side" aria-label="Sources">
      <h3>Sources</h3>
      <h4>Numbers</h4>
      <ul>
        {people
          .filter((p) => !p.source)
          .map((p) => {
            const off = hidden.has(p.key);
            const network = p.network && p.network !== p.carrier ? ` on ${carrierName(p.network)}` : "";
            return (
              <li key={p.key}>
                <button
                  type="button"
                  aria-pressed={!off}
                  title={off ? "Off the map: click to put it back" : "Click to take it off the map"}
                  onClick={() => onToggle(p.key)}
                >
                  <span className="cellular-swatch" style={{ background: p.color }} aria-hidden="true" />
                  {`${personTitle(p, names)} ${carrierName(p.carrier)}${network}`}
                </button>
              </li>
            );
          })}
      </ul>
    </section>
  );
}

function RecordsTable(props: {
  rows: readonly MapRow[];
  mapped: ReadonlySet<string>;
  formatTimestamp: (iso: string) => string;
  names: Readonly<Record<string, string>>;
  hint: string;
  errorLine: string;
  empty: string;
  onTick: (key: string, on: boolean) => void;
  onMapAll: () => void;
  onClear: () => void;
}) {
  const names = useMemo(() => new Map(Object.entries(props.names)), [props.names]);
  return (
    <section className="cellular-records" aria-label="Records">
      <div className="cellular-records-bar">
        <button type="button" onClick={props.onMapAll}>
          Map All in Table
        </button>
        <button type="button" onClick={props.onClear}>
          Clear Map
        </button>
        <span>{`${props.rows.length.toLocaleString()} record${props.rows.length === 1 ? "" : "s"}`}</span>
        {props.hint && <span role="status">{props.hint}</span>}
        {props.errorLine && <span role="alert">{props.errorLine}</span>}
      </div>
      {props.empty ? (
        <p>{props.empty}</p>
      ) : (
        <div className="cellular-records-scroll">
          <table>
            <thead>
              <tr>
                <th>Map</th>
                <th>Time</th>
                <th>Number</th>
                <th>Type</th>
                <th>Other Party</th>
                <th>Cells</th>
              </tr>
            </thead>
            <tbody>
              {props.rows.map(({ key, person, event }) => (
                <tr key={key}>
                  <td>
                    <input
                      type="checkbox"
                      aria-label={`Map record ${event.id} of ${person.label}`}
                      checked={props.mapped.has(key)}
                      onChange={(e) => props.onTick(key, e.target.checked)}
                    />
                  </td>
                  <td>{event.start ? props.formatTimestamp(event.start) : ""}</td>
                  <td>{person.label}</td>
                  <td>{KIND_SHORT_LABELS[event.kind] ?? event.kind}</td>
                  <td>{numberText(event.other, names)}</td>
                  <td>{(event.cells ?? []).map((c) => c.cell).join(", ")}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

function DevelopmentNotice({ onClose }: { onClose: () => void }) {
  const [forGood, setForGood] = useState(false);
  return (
    <Modal labelledBy="cellular-development-title" className="cellular-development-notice">
      <h2 id="cellular-development-title">Cellular analysis is in development</h2>
      <p>
        Every effort is made to make sure cellular analysis and Tower Dump &amp; Area Search work properly, but they are still in development.
        Review the carrier's raw records, rely on your training, and consult experts to confirm the accuracy of any result before relying on it.
      </p>
      <label>
        <input type="checkbox" checked={forGood} onChange={(e) => setForGood(e.target.checked)} />
        Don't show this again
      </label>
      <div className="dialog-actions">
        <button
          type="button"
          onClick={() => {
            if (forGood) dismissDevelopmentNotice();
            onClose();
          }}
        >
          I Understand
        </button>
      </div>
    </Modal>
  );
}
