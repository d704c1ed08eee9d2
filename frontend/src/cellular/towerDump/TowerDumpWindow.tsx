// The Tower Dump & Area Search window: an operation's files, the places it
// searches, the phones seen at several of them, one phone's records, and its
// export in the carrier's layout. Every answer comes from the `tower_dump`
// command; the window only builds the requests and shows what comes back.
import "./towerDumpWindow.css";
import { useEffect, useMemo, useRef, useState } from "react";
import { Circle, CircleMarker, Tooltip } from "react-leaflet";
import MapFrame from "../../maps/MapFrame";
import { moveToFolder, newPlace, readPlaces, TDAS_FOLDER, writePlaces } from "../../maps/places";
import { invokeCommand, openDialog } from "../../shell";
import { caseGeneration } from "../../storage/caseState";
import { CASE_STATE_CHANGED } from "../../storage/caseStore";
import { confirm } from "../../ui/confirm";
import { errorText } from "../../util/errorText";
import { carrierName, cardTime, carriersText, describeOperation, newOperation, towerDumpOperations, type TowerDumpOperation } from "./towerDumpOperations";
import {
  DEFAULT_SETTINGS,
  WAYS,
  databaseCells,
  descriptionOf,
  deviceNumber,
  keepPlaces,
  keptPlaces,
  knownCells,
  matchedText,
  placeProblem,
  placesAfterReading,
  placesOfDumps,
  searchRequest,
  sectionsSearchedByNone,
  storeTimeOfWall,
  unplacedCells,
  wallOfStoreTime,
  type AreaAnswer,
  type CellAt,
  type Description,
  type SearchPlace,
  type SearchSettings,
  type Way,
} from "./towerDumpSearch";
import type { Target } from "./towerDumpTargets";
import TowerDumpDevices from "./TowerDumpDevices";
import UntimedFilesNote from "./UntimedFilesNote";
import { NAMES_CHANGED } from "../model/cellularNames";
import { readCellularMapSettings } from "../model/cellularMapSettings";
import { towerDumpProfileEntry, type StoreRecord } from "./towerDumpProfile";
import { destinationPoint } from "../model/cellGeometry";
import type { RawData } from "../../model/types";
import { PeriodFields } from "../../ui/DateField";

export interface TowerDumpWindowProps {
  /** The operation to open; a new one is made for the first files added when absent. */
  operationId?: string;
  timeZone: string;
  timeZoneOptions: Array<{ value: string; label: string }>;
  onTimeZoneChange: (zone: string) => void;
  targets: Target[];
  /** Puts the device's profile into the case; answers its profile key, or null when it could not be made. */
  onSaveProfile: (entry: RawData) => string | null;
  /** Opens a saved profile on the cellular map. */
  onReviewProfile: (key: string) => void;
  onClose: () => void;
}

interface DeviceRecords {
  device: string;
  all: boolean;
  records: Array<Record<string, unknown>>;
}

/**
 * What the window keeps of an operation while the case is open: its settings
 * and its last answer, by the case's generation and the operation's id
 * (operation ids repeat from case to case).
 */
const held = new Map<string, { settings: SearchSettings; answer: AreaAnswer | null }>();
const heldKey = (id: string) => `${caseGeneration()}|${id}`;

const removedText = (n: number) => `${n.toLocaleString("en-US")} ${n === 1 ? "record" : "records"} removed.`;

const WAY_LABELS: Record<Way, string> = { dumped: "Dumped", facing: "Facing", estimate: "Estimate", arc: "Arc" };

export default function TowerDumpWindow(props: TowerDumpWindowProps) {
  const zone = props.timeZone;
  const [operation, setOperation] = useState<TowerDumpOperation | null>(() => towerDumpOperations().find((o) => o.id === props.operationId) ?? null);
  const [description, setDescription] = useState<Description>(() => descriptionOf(null));
  const [dbCells, setDbCells] = useState<ReadonlyMap<string, CellAt>>(new Map());
  const [places, setPlaces] = useState<SearchPlace[]>(() => (operation ? (keptPlaces(operation.id) ?? []) : []));
  const [settings, setSettings] = useState<SearchSettings>(() => (operation && held.get(heldKey(operation.id))?.settings) || DEFAULT_SETTINGS);
  const [answer, setAnswer] = useState<AreaAnswer | null>(() => (operation && held.get(heldKey(operation.id))?.answer) || null);
  const [precision, setPrecision] = useState<Record<string, Array<{ key: string; count: number }>>>({});
  const [chosenFiles, setChosenFiles] = useState<Set<number>>(new Set());
  const [device, setDevice] = useState<DeviceRecords | null>(null);
  const [busy, setBusy] = useState("");
  const [line, setLine] = useState("");
  const [exported, setExported] = useState<Array<{ path: string; kind: string; records: number }> | null>(null);
  const [picking, setPicking] = useState<string | null>(null);
  const [names, setNames] = useState(() => readCellularMapSettings().names);
  // Names given to numbers in cellular analysis stay in step while the window is open.
  useEffect(() => {
    const reread = () => setNames(readCellularMapSettings().names);
    window.addEventListener(NAMES_CHANGED, reread);
    return () => window.removeEventListener(NAMES_CHANGED, reread);
  }, []);
  const [saved, setSaved] = useState<{ device: string; key: string } | null>(null);
  const [refit, setRefit] = useState(0);

  const cells = useMemo(() => knownCells(description, dbCells), [description, dbCells]);
  const card = operation?.card;
  const span = card?.from && card.to ? { min: wallOfStoreTime(card.from, zone), max: wallOfStoreTime(card.to, zone) } : undefined;
  const idRef = useRef(operation?.id);
  idRef.current = operation?.id;

  const changePlaces = (next: SearchPlace[]) => {
    setPlaces(next);
    if (idRef.current) keepPlaces(idRef.current, next);
  };

  /** Reads the store's description again; the places the dumps give follow it, the user's own stay. */
  const reread = async (of: TowerDumpOperation) => {
    const described = descriptionOf(await invokeCommand("tower_dump", { action: "describe", args: { store: of.store } }));
    const fromDb = await databaseCells(described).catch(() => new Map<string, CellAt>());
    setDescription(described);
    setDbCells(fromDb);
    setOperation(towerDumpOperations().find((o) => o.id === of.id) ?? of);
    const next = placesAfterReading(keptPlaces(of.id), placesOfDumps(described, knownCells(described, fromDb)), described);
    setPlaces(next);
    keepPlaces(of.id, next);
    const values = await invokeCommand<Record<string, Array<{ key: string; count: number }>>>("tower_dump", {
      action: "precision_values",
      args: { store: of.store },
    }).catch(() => ({}));
    setPrecision(values ?? {});
  };

  useEffect(() => {
    if (operation) void reread(operation).catch((failure) => setLine(errorText(failure)));
    // The description is read once when the window opens; actions read it again themselves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (operation) held.set(heldKey(operation.id), { settings, answer });
  }, [operation, settings, answer]);

  // A save moves the operation's store into the case's folder: the window follows the entry to it.
  useEffect(() => {
    const follow = () => setOperation((shown) => (shown ? (towerDumpOperations().find((o) => o.id === shown.id) ?? shown) : shown));
    window.addEventListener(CASE_STATE_CHANGED, follow);
    return () => window.removeEventListener(CASE_STATE_CHANGED, follow);
  }, []);

  const work = async (what: string, run: () => Promise<void>) => {
    setBusy(what);
    setLine("");
    try {
      await run();
    } catch (failure) {
      setLine(errorText(failure));
    } finally {
      setBusy("");
    }
  };

  const addFiles = () =>
    work("Reading the files…", async () => {
      const picked = await openDialog({ title: "Add Tower Dump Files", multiple: true });
      const paths = (Array.isArray(picked) ? picked : picked ? [picked] : []).filter((p) => typeof p === "string" && p !== "");
      if (paths.length === 0) return;
      const of = operation ?? (await newOperation());
      setOperation(of);
      await invokeCommand("tower_dump", { action: "read", args: { store: of.store, paths, returns: [] } });
      await describeOperation(of).catch(() => undefined);
      await reread(of);
    });

  const removeChosen = () =>
    work("Removing…", async () => {
      if (!operation) return;
      const sections = description.sections.filter((s) => chosenFiles.has(s.file_id)).map((s) => s.id);
      if (sections.length === 0) return;
      const asked = await confirm(`Remove the records of the ${chosenFiles.size === 1 ? "chosen file" : `${chosenFiles.size} chosen files`} from this tower dump?`, {
        title: "Remove Files?",
        okLabel: "Remove",
        tone: "danger",
      });
      if (!asked) return;
      const done = await invokeCommand<{ removed?: number }>("tower_dump", { action: "forget", args: { store: operation.store, sections } });
      setChosenFiles(new Set());
      await describeOperation(operation).catch(() => undefined);
      await reread(operation);
      setLine(removedText(done?.removed ?? 0));
    });

  const clearAll = () =>
    work("Removing…", async () => {
      if (!operation) return;
      const asked = await confirm("Remove every record of this tower dump? The carriers' files are not touched.", {
        title: "Remove All Records?",
        okLabel: "Remove All",
        tone: "danger",
      });
      if (!asked) return;
      const done = await invokeCommand<{ removed?: number }>("tower_dump", { action: "clear", args: { store: operation.store } });
      await describeOperation(operation).catch(() => undefined);
      await reread(operation);
      setAnswer(null);
      setDevice(null);
      setLine(removedText(done?.removed ?? 0));
    });

  const search = () =>
    work("Searching…", async () => {
      if (!operation) return;
      const problem = places.map(placeProblem).find(Boolean);
      if (problem) throw new Error(problem);
      setDevice(null);
      const found = await invokeCommand<AreaAnswer>("tower_dump", { action: "search", args: searchRequest(operation.store, places, cells, settings) });
      setAnswer(found);
      // The results take room under the map: the view fits the places searched again.
      setRefit((n) => n + 1);
    });

  const openDevice = (key: string, all: boolean) =>
    work("Reading the records…", async () => {
      if (!operation) return;
      const found = await invokeCommand<{ records?: Array<Record<string, unknown>> }>("tower_dump", {
        action: "search",
        args: searchRequest(operation.store, places, cells, settings, { key, allRecords: all }),
      });
      setDevice({ device: key, all, records: found?.records ?? [] });
      setExported(null);
    });

  const saveDevice = () =>
    work("Saving…", async () => {
      const summary = answer?.devices.find((d) => d.device === device?.device);
      if (!operation || !device || !summary) return;
      const records = async (all: boolean) =>
        (
          await invokeCommand<{ records?: StoreRecord[] }>("tower_dump", {
            action: "search",
            args: searchRequest(operation.store, places, cells, settings, { key: summary.device, allRecords: all }),
          })
        )?.records ?? [];
      const key = props.onSaveProfile(towerDumpProfileEntry(summary, await records(true), await records(false), places, cells));
      if (!key) throw new Error("The device could not be saved into Cellular Analysis.");
      setSaved({ device: summary.device, key });
    });

  const exportDevice = () =>
    work("Exporting…", async () => {
      if (!operation || !device) return;
      const folder = await openDialog({ title: "Export the records into", directory: true, multiple: false });
      const chosen = Array.isArray(folder) ? folder[0] : folder;
      if (!chosen) return;
      const done = await invokeCommand<{ files?: Array<{ path: string; kind: string; records: number }> }>("tower_dump", {
        action: "export",
        args: {
          store: operation.store,
          device: device.device,
          records: device.records.map((r) => r.id),
          folder: chosen,
          places: Object.fromEntries(cells),
        },
      });
      setExported(done?.files ?? []);
    });

  const setPlace = (id: string, change: Partial<SearchPlace>) => changePlaces(places.map((p) => (p.id === id ? { ...p, ...change } : p)));
  const addPlace = (latitude = Number.NaN, longitude = Number.NaN) => {
    const from = places[0]?.from_utc ?? "";
    const to = places[0]?.to_utc ?? "";
    const id = `place:${Date.now().toString(36)}`;
    changePlaces([
      ...places,
      { id, name: `Place ${places.length + 1}`, latitude, longitude, radius_m: 500, from_utc: from, to_utc: to, sections: description.sections.map((s) => s.id), source: "user" },
    ]);
  };

  /** The places as map places of the case, in their own folder; a place added before is not added again. */
  const addToMapPlaces = () => {
    const held = readPlaces();
    const named = new Set(held.filter((p) => p.folder === TDAS_FOLDER.id).map((p) => `${p.name}|${p.latitude}|${p.longitude}`));
    const adding = places
      .filter((p) => Number.isFinite(p.latitude) && Number.isFinite(p.longitude) && !named.has(`${p.name}|${p.latitude}|${p.longitude}`))
      .map((p) => newPlace(p.latitude, p.longitude, { name: p.name, label: p.name }));
    writePlaces([...held, ...adding]);
    moveToFolder(
      adding.map((p) => p.id),
      TDAS_FOLDER,
    );
    setLine(`${adding.length} ${adding.length === 1 ? "place" : "places"} added to the map places, in ${TDAS_FOLDER.name}.`);
  };

  const drawnCells = useMemo(() => {
    const searched = new Set(places.flatMap((p) => p.sections.flatMap((s) => description.section_cells[String(s)] ?? [])));
    return [...cells].filter(([key]) => searched.has(key));
  }, [places, cells, description]);
  const unplaced = unplacedCells(description, cells);
  const searchedByNone = sectionsSearchedByNone(description, places);
  const carriers = carriersText(operation?.card ?? null, "No files yet");
  // A file of several sheets has a section for each.
  const sectionName = (s: Description["sections"][number]) =>
    `${description.files.find((f) => f.id === s.file_id)?.name ?? s.id}${description.sections.filter((o) => o.file_id === s.file_id).length > 1 && s.sheet ? ` (${s.sheet})` : ""}`;
  const placeName = (id: string) => places.find((p) => p.id === id)?.name ?? id;
  const recordPoints = (device?.records ?? []).flatMap((r) => {
    const uses = Array.isArray(r.uses) ? (r.uses as Array<{ cell?: string }>) : [];
    const at = uses.map((u) => cells.get(`${String(r.carrier)}:${u.cell}`)).find(Boolean);
    if (typeof r.est_lat === "number" && typeof r.est_lon === "number") return [{ id: String(r.id), latitude: r.est_lat, longitude: r.est_lon }];
    return at ? [{ id: String(r.id), latitude: at.latitude, longitude: at.longitude }] : [];
  });
  // Each place's whole circle, its cells and the device's records are kept in view.
  const positions = [
    ...places
      .filter((p) => Number.isFinite(p.latitude) && Number.isFinite(p.longitude))
      .flatMap((p) => [0, 90, 180, 270].map((bearing) => destinationPoint(p.latitude, p.longitude, bearing, Number.isFinite(p.radius_m) ? p.radius_m : 0))),
    ...drawnCells.map(([, at]) => [at.latitude, at.longitude] as [number, number]),
    ...recordPoints.map((r) => [r.latitude, r.longitude] as [number, number]),
  ];

  const side = (
    <section className="tower-dump-side" aria-label="Tower dump">
      <section aria-label="Operation">
        <h4>{operation ? `Tower dump: ${carriers}` : "New tower dump"}</h4>
        {operation?.card && <p className="dialog-note">{`${cardTime(operation.card.from, zone)} to ${cardTime(operation.card.to, zone)}`}</p>}
      </section>
      <section aria-label="Files">
        <h4>Files</h4>
        <ul className="tower-dump-file-list">
          {description.files.map((file) => (
            <li key={file.id}>
              <label>
                <input
                  type="checkbox"
                  checked={chosenFiles.has(file.id)}
                  onChange={() => setChosenFiles((c) => (c.has(file.id) ? new Set([...c].filter((id) => id !== file.id)) : new Set([...c, file.id])))}
                />
                {`${file.name} · ${carrierName(file.carrier)} · ${file.records.toLocaleString("en-US")} ${file.records === 1 ? "record" : "records"}`}
              </label>
            </li>
          ))}
        </ul>
        <UntimedFilesNote files={description.files} />
        <div className="tower-dump-buttons">
          <button type="button" disabled={!!busy} onClick={() => void addFiles()}>
            Add Files…
          </button>
          <button type="button" disabled={!!busy || chosenFiles.size === 0} onClick={() => void removeChosen()}>
            Remove Chosen
          </button>
          <button type="button" disabled={!!busy || description.files.length === 0} onClick={() => void clearAll()}>
            Remove All
          </button>
        </div>
      </section>
      <section aria-label="Locations">
        <h4>Locations</h4>
        {places.map((place) => (
          <fieldset key={place.id} className="tower-dump-place" aria-label={place.name}>
            <input aria-label="Name" value={place.name} onChange={(e) => setPlace(place.id, { name: e.target.value })} />
            <label>
              Latitude
              <input
                type="number"
                step="any"
                value={Number.isFinite(place.latitude) ? place.latitude : ""}
                onChange={(e) => setPlace(place.id, { latitude: e.target.valueAsNumber })}
              />
            </label>
            <label>
              Longitude
              <input
                type="number"
                step="any"
                value={Number.isFinite(place.longitude) ? place.longitude : ""}
                onChange={(e) => setPlace(place.id, { longitude: e.target.valueAsNumber })}
              />
            </label>
            <button
              type="button"
              aria-pressed={picking === place.id}
              title="Click the map to put the place there"
              onClick={() => setPicking(picking === place.id ? null : place.id)}
            >
              Choose on Map
            </button>
            <label>
              Radius (m)
              <input type="number" min={1} value={place.radius_m} onChange={(e) => setPlace(place.id, { radius_m: e.target.valueAsNumber })} />
            </label>
            <PeriodFields
              period={{ from: wallOfStoreTime(place.from_utc, zone), to: wallOfStoreTime(place.to_utc, zone) }}
              onPeriod={(period) => setPlace(place.id, { from_utc: storeTimeOfWall(period.from, zone), to_utc: storeTimeOfWall(period.to, zone) })}
              span={span}
            />
            <div role="group" aria-label="Searches">
              {description.sections.map((s) => (
                <label key={s.id}>
                  <input
                    type="checkbox"
                    checked={place.sections.includes(s.id)}
                    onChange={() => setPlace(place.id, { sections: place.sections.includes(s.id) ? place.sections.filter((id) => id !== s.id) : [...place.sections, s.id] })}
                  />
                  <span title={s.title}>{sectionName(s)}</span>
                </label>
              ))}
            </div>
            <label>
              <input
                type="checkbox"
                checked={settings.required.includes(place.id)}
                onChange={() => setSettings((st) => ({ ...st, required: st.required.includes(place.id) ? st.required.filter((r) => r !== place.id) : [...st.required, place.id] }))}
              />
              Required
            </label>
            {place.source === "user" && (
              <button type="button" onClick={() => changePlaces(places.filter((p) => p.id !== place.id))}>
                Remove Place
              </button>
            )}
          </fieldset>
        ))}
        <div className="tower-dump-buttons">
          <button type="button" onClick={() => addPlace()}>
            Add Place
          </button>
          <button type="button" disabled={places.length === 0} title={`Adds the locations to the case's map places, in the folder ${TDAS_FOLDER.name}`} onClick={addToMapPlaces}>
            Add to Map Places
          </button>
        </div>
        {searchedByNone.length > 0 && (
          <p className="dialog-note" role="note">
            {`Searched by no place: ${searchedByNone.map(sectionName).join(", ")}`}
          </p>
        )}
        {unplaced.length > 0 && (
          <p className="dialog-note" role="note" aria-label="Cells without a position">
            {`Cells without a position: ${unplaced.join(", ")}`}
          </p>
        )}
      </section>
      <section aria-label="Search">
        <h4>Search</h4>
        <label>
          Seen at least at this many locations
          <input
            type="number"
            min={1}
            value={settings.minLocations}
            onChange={(e) => setSettings((s) => ({ ...s, minLocations: Number.isInteger(e.target.valueAsNumber) ? Math.max(1, e.target.valueAsNumber) : 2 }))}
          />
        </label>
        <label>
          <input type="checkbox" checked={settings.facingOnly} onChange={() => setSettings((s) => ({ ...s, facingOnly: !s.facingOnly }))} />
          Facing only
        </label>
        <div role="group" aria-label="Ways">
          {WAYS.map((way) => (
            <label key={way}>
              <input
                type="checkbox"
                checked={settings.ways.includes(way)}
                onChange={() => setSettings((s) => ({ ...s, ways: s.ways.includes(way) ? s.ways.filter((w) => w !== way) : WAYS.filter((w) => w === way || s.ways.includes(w)) }))}
              />
              {WAY_LABELS[way]}
            </label>
          ))}
        </div>
        {Object.entries(precision).map(([carrier, values]) => (
          <div key={carrier} role="group" aria-label={`${carrierName(carrier)} precision`}>
            <span>{`${carrierName(carrier)} estimates:`}</span>
            {values.map(({ key, count }) => {
              const off = settings.precisionOff[carrier]?.includes(key) ?? false;
              return (
                <label key={key}>
                  <input
                    type="checkbox"
                    checked={!off}
                    onChange={() =>
                      setSettings((s) => {
                        const now = s.precisionOff[carrier] ?? [];
                        const next = off ? now.filter((k) => k !== key) : [...now, key];
                        return { ...s, precisionOff: { ...s.precisionOff, [carrier]: next } };
                      })
                    }
                  />
                  {`${key || "No rating"} (${count})`}
                </label>
              );
            })}
          </div>
        ))}
        <label>
          Number
          <input value={settings.query} placeholder="3 digits or more" onChange={(e) => setSettings((s) => ({ ...s, query: e.target.value }))} />
        </label>
        <button type="button" className="primary" disabled={!!busy || !operation || places.length === 0} onClick={() => void search()}>
          Search
        </button>
        {busy && <p role="status">{busy}</p>}
        {line && <p role="alert">{line}</p>}
      </section>
    </section>
  );

  const results = answer && !device && (
    <section className="tower-dump-results" aria-label="Search results">
      <table aria-label="Locations searched">
        <thead>
          <tr>
            <th>Location</th>
            <th>Considered</th>
            <th>Hits</th>
            <th>Devices</th>
            <th>Unknown</th>
          </tr>
        </thead>
        <tbody>
          {answer.locations.map((l, n) => (
            <tr key={`${l.id}-${n}`}>
              <td>{placeName(l.id)}</td>
              <td>{l.considered}</td>
              <td>{l.hits}</td>
              <td>{l.devices}</td>
              <td>{l.unknown}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p aria-label="Places histogram">{answer.counts.map((c) => `${c.places} ${c.places === 1 ? "place" : "places"}: ${c.devices}`).join(" · ")}</p>
      <p role="status" aria-label="Matched">
        {matchedText(answer)}
      </p>
      <TowerDumpDevices devices={answer.devices} targets={props.targets} names={names} zone={zone} placeName={placeName} onRecords={(key) => void openDevice(key, false)} />
    </section>
  );

  const records = device && (
    <section className="tower-dump-results" aria-label="Device records">
      <div className="tower-dump-buttons">
        <button type="button" onClick={() => setDevice(null)}>
          Back to Results
        </button>
        <strong>{`${deviceNumber(device.device)}: ${device.all ? "all records" : "records at the locations"} (${device.records.length})`}</strong>
        <button type="button" disabled={!!busy} onClick={() => void openDevice(device.device, !device.all)}>
          {device.all ? "Records at the Locations" : "All Records"}
        </button>
        <button type="button" disabled={!!busy || device.records.length === 0} onClick={() => void exportDevice()}>
          Export…
        </button>
        <button type="button" disabled={!!busy || !answer?.devices.some((d) => d.device === device.device)} onClick={() => void saveDevice()}>
          Save to Cellular Analysis
        </button>
        {saved?.device === device.device && (
          <button type="button" onClick={() => props.onReviewProfile(saved.key)}>
            Review on the Cellular Map
          </button>
        )}
      </div>
      {exported && (
        <ul aria-label="Files written">
          {exported.map((f) => (
            <li key={f.path}>{`${f.path} (${f.kind === "ta" ? "timing advance" : f.kind}, ${f.records} records)`}</li>
          ))}
        </ul>
      )}
      <table aria-label="Records">
        <thead>
          <tr>
            <th>Time</th>
            <th>Location</th>
            <th>How</th>
            <th>Carrier</th>
            <th>Kind</th>
            <th>Other party</th>
            <th>Cells</th>
          </tr>
        </thead>
        <tbody>
          {device.records.map((r, n) => (
            <tr key={`${String(r.id)}-${n}`}>
              <td>{cardTime(typeof r.at_utc === "string" ? r.at_utc : "", zone)}</td>
              <td>{r.location ? placeName(String(r.location)) : "-"}</td>
              <td>{Array.isArray(r.hows) ? r.hows.join(", ") : String(r.how ?? "")}</td>
              <td>{carrierName(String(r.carrier ?? ""))}</td>
              <td>{String(r.event ?? r.kind ?? "")}</td>
              <td>{String(r.associate ?? "")}</td>
              <td>{Array.isArray(r.uses) ? (r.uses as Array<{ cell?: string }>).map((u) => u.cell).join(", ") : ""}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );

  return (
    <MapFrame
      title="Tower Dump & Area Search"
      subjectLine={operation ? carriers : "New tower dump"}
      modalClassName="tower-dump-window"
      timeZone={{ value: zone, options: props.timeZoneOptions, onChange: props.onTimeZoneChange }}
      screenshot={{ name: "Tower Dump & Area Search", kind: "tower dump" }}
      positions={positions}
      refit={refit}
      closeOnBackdrop={false}
      sidePanel={() => side}
      sidePanelWidth={{ key: "tower-dump", standard: 340 }}
      bottomPanel={records || results || undefined}
      mapMenu={(point, close) => (
        <button
          type="button"
          role="menuitem"
          onClick={() => {
            if (picking) setPlace(picking, { latitude: point[0], longitude: point[1] });
            else addPlace(point[0], point[1]);
            setPicking(null);
            close();
          }}
        >
          {picking ? `Move ${placeName(picking)} Here` : "Add a Search Location Here"}
        </button>
      )}
      mapLayers={() => [
        ...places
          .filter((p) => Number.isFinite(p.latitude) && Number.isFinite(p.longitude))
          .map((p) => (
            <Circle
              key={`place-${p.id}`}
              center={[p.latitude, p.longitude]}
              radius={p.radius_m}
              className="tower-dump-place-circle"
              pathOptions={{ color: "#f97316", weight: 2, fillOpacity: 0.12 }}
            >
              <Tooltip>{p.name}</Tooltip>
            </Circle>
          )),
        ...drawnCells.map(([key, at]) => (
          <CircleMarker
            key={`cell-${key}`}
            center={[at.latitude, at.longitude]}
            radius={5}
            className="tower-dump-cell"
            pathOptions={{ color: "#ffffff", weight: 1, fillColor: "#2563eb", fillOpacity: 1 }}
          >
            <Tooltip>{key}</Tooltip>
          </CircleMarker>
        )),
        ...recordPoints.map((r) => (
          <CircleMarker
            key={`record-${r.id}`}
            center={[r.latitude, r.longitude]}
            radius={7}
            className="tower-dump-record"
            pathOptions={{ color: "#dc2626", weight: 2, fillOpacity: 0.3 }}
          />
        )),
      ]}
      onClose={props.onClose}
    />
  );
}
