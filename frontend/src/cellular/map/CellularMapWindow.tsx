// The cellular map: carriers' records of the case's numbers read into people,
// their cells placed from the cell-site database's lists and the returns, the
// records listed under the map and the ticked ones drawn on their towers.
import type L from "leaflet";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useMap } from "react-leaflet";
import { profileKey } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import MapFrame from "../../maps/MapFrame";
import { SCREENSHOT_EXCLUDE } from "../../maps/mapScreenshot";
import type { LatLngPair } from "../../maps/frameGeometry";
import { readSetting, writeSetting } from "../../storage/settings";
import { CASE_STATE_CHANGED } from "../../storage/caseStore";
import { listenFileDrops } from "../../shell";
import { NO_IMPORT_HINT, readingHint } from "./mapDrops";
import { sortDroppedPaths } from "../cellSiteDb/cellSiteDatabase";
import { confirm } from "../../ui/confirm";
import { Modal } from "../../ui/dialogs/Modal";
import { NameDialog } from "../../ui/dialogs/NameDialog";
import { errorText } from "../../util/errorText";
import { MapLegendBox } from "../../maps/MapLegendBox";
import { ColorPicker } from "../../maps/ColorPicker";
import { METRES_PER_MILE } from "../model/cellGeometry";
import { carrierName, normaliseNumber, type CellularPerson } from "../model/cellularBase";
import { buildTowerSites, hasEstimate, loadCellularPerson, mappable, notMappedEligible, placedCells, recordKey, towerKeyOf, uniquePersonKeys, type Handovers } from "../model/cellularRecords";
import { CellularTable } from "../table/CellularTable";
import { applyFilters, locationButton, readTableHeight, towerNumbersOf, type ColumnFilters } from "../table/cellularTable";
import { noAzimuth } from "../model/cellGeometry";
import { CellularLayers } from "./CellularLayers";
import { sectorDrawings, taArcs } from "./sectorLayers";
import { heatChoices, heatInputOf, heatRecords, TOWER_FREQUENCY_HEAT, type HeatFrom } from "./heatModes";
import { HeatChoices } from "./HeatChoices";
import { CellSitesMenu } from "./CellSitesMenu";
import { PointCallouts, PointLayers } from "./PointLayers";
import { estimatesOf, fixCalloutKey, pointCalloutKey, sourcePointsOf, type MapPoint } from "./pointLayers";
import { RecordRowMenu, rowMenuItems, type RowMenuItem } from "./RecordRowMenu";
import { AnalyticsSection, AssociateFiles, AssociatesSection, LocationsSection, NumberColorMenu, numberSwatch, OtherSourcesSection, type PointCalloutOption } from "./SideSections";
import { useOtherSources } from "./useOtherSources";
import { useAssociates } from "../analytics/useAssociates";
import { namesFromFiles, type AssociatePlace } from "../analytics/associates";
import { ASSOCIATE_CONNECTORS, AssociateCallouts, AssociateHouses, houseCalloutKey } from "../analytics/AssociateLayers";
import { AssociateProximityDialog } from "../analytics/AssociateProximityDialog";
import { calloutSettingsOf } from "./callouts/calloutSettings";
import { ALL_RATINGS, DEFAULT_RATINGS, isPlateReader, sourceName } from "./otherSources";
import { CellSiteDots, type DotRequest } from "./CellSiteDots";
import { chooseDotList, dotCarriers, dotColor, dotsSummary, mappedNetworks, mappedTime, type SiteDotLayer } from "./cellSiteDots";
import { announceNames, NAMES_CHANGED, personTitle } from "../model/cellularNames";
import { perspectiveOf, saveByName, savedMapOf, viewStateOf, type CalloutOffset } from "./cellularViews";
import { ManageNames } from "./ManageNames";
import { PeerReview } from "../review/PeerReviewDialog";
import { readPlaces } from "../../maps/places";
import { sharedBannerLines } from "../section/sharedHardware";
import { HEADER_OPTIONS, mappedDatesText, readHeaderOption, writeHeaderOption, type HeaderOption } from "./mapHeader";
import { ModifySectorDialog } from "./ModifySectorDialog";
import { withOverrides } from "./modifySector";
import type { SectorDrawing } from "./sectorLayers";
import {
  developmentNoticeDismissed,
  dismissDevelopmentNotice,
  hiddenConnectorKinds,
  readCellularMapSettings,
  machineKeys,
  withConnectorsShown,
  withKeyColor,
  writeCellularMapSettings,
  type CellularMapSettings,
  type Perspective,
  type SavedCellularMap,
} from "../model/cellularMapSettings";
import {
  contributeReturnCells,
  contributionChanged,
  loadPlacementLists,
  readCellSiteDbSettings,
  watchCellSiteDb,
  withPlaceLookups,
  type ListEntry,
  type LoadedLists,
  type LookupOptions,
} from "../model/cellPlacement";
import { listSettingsOf } from "../review/cellSiteReview";
import { useCellSiteReview } from "../review/useCellSiteReview";
import {
  DEFAULT_KINDS,
  filterRows,
  focusOf,
  focusKeys,
  MAP_CONFIRM_ABOVE,
  mapConfirmText,
  newTaZero,
  PALETTE,
  rowsToMapAll,
  unmappedCount,
  type MapRow,
} from "../model/mapRecords";
import { pairTollRecords } from "../model/tollPairing";
import { SiteCallouts } from "./callouts/SiteCallout";
import { SHOWN_NUMBERS_SCOPE, TowerFrequencyDialog, type TowerScope } from "../analytics/TowerFrequencyDialog";
import { TopTowerCallouts, TopTowersLayer, TopTowersPanel } from "../analytics/TopTowers";
import type { TowerUse } from "../analytics/towerUse";
import { useTopTowers } from "../analytics/useTopTowers";
import { ContactFrequencyDialog } from "../analytics/ContactFrequencyDialog";
import { CommunicationSummaryDialog, summaryStart, type SummaryStart } from "../analytics/CommunicationSummaryDialog";
import { OPEN_TITLE, useTimeSlider } from "./timeSlider/useTimeSlider";
import { CLOSE_TITLE } from "../../maps/timeSlider/PlaybackBar";
import { newestShown } from "./timeSlider/timeSlider";
import { useFollowRecords } from "./timeSlider/useFollowRecords";
import { AreaSearchPanel, areaTicks, useAreaResult } from "../analytics/AreaSearchPanel";
import { AreaCircleLayer, AreaNote } from "../analytics/AreaCircle";
import { areaFilterState, circleBounds, readAreaDefaults, type AreaCircleShape, type AreaSearch } from "../analytics/areaSearch";
import type { MapApi } from "../../maps/MapFrame";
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
  /** Reads dropped paths as returns; they join the map when their parse is done. */
  onImportReturns?: (paths: string[]) => Promise<void>;
  onClose: () => void;
}

interface Loading {
  done: number;
  total: number;
}

/** The people of the profiles, read one at a time, with their cells placed; the towers kept apart stay apart. */
function useCellularPeople(
  profiles: readonly Profile[],
  colors: Readonly<Record<string, string>>,
  towersApart: readonly string[],
  choices: Pick<LookupOptions, "pins" | "farUseRecords"> = {},
) {
  // The people as read, and the lists that place them: placing again after a tower is separated reads nothing.
  const [read, setRead] = useState<{ people: readonly CellularPerson[]; byNetwork: LoadedLists["byNetwork"] }>({ people: [], byNetwork: new Map() });
  const apartKey = towersApart.join("\n");
  const pinsKey = JSON.stringify([...(choices.pins ?? [])]);
  const people = useMemo(
    () => withPlaceLookups(read.people, read.byNetwork, { towersApart: new Set(towersApart), ...choices }),
    [read, apartKey, pinsKey, choices.farUseRecords], // eslint-disable-line react-hooks/exhaustive-deps
  );
  // Person key to the key of the profile it was read from ("<provider>:<id>").
  const [profileOf, setProfileOf] = useState<ReadonlyMap<string, string>>(new Map());
  const [loading, setLoading] = useState<Loading | null>({ done: 0, total: profiles.length });
  const [errors, setErrors] = useState<string[]>([]);
  const [dbError, setDbError] = useState<string>();
  // Bumped when the database's folder or lists change, so the records are placed again.
  const [dbVersion, setDbVersion] = useState(0);
  useEffect(() => watchCellSiteDb(() => setDbVersion((v) => v + 1)), []);
  const [lists, setLists] = useState<ListEntry[]>([]);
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
      setRead({ people: paired, byNetwork: lists.byNetwork });
      setProfileOf(new Map(unique.map((p, i) => [p.key, readFrom[i]])));
      setDbError(lists.error);
      setLists(lists.lists);
      setErrors(failed);
      setLoading(null);
    })();
    return () => {
      live = false;
    };
  }, [profiles, dbVersion]);

  return { people, profileOf, loading, errors, dbError, lists, byNetwork: read.byNetwork };
}

const SIDE_SECTIONS = ["Sources", "Locations", "Views", "Map options", "Analytics", "Associates", "Other"];

/** The column's open sections, kept on this computer; every one is open until one is closed. */
function readSideOpen(): Set<string> {
  try {
    const value: unknown = JSON.parse(readSetting(machineKeys.sideOpen) ?? "null");
    if (Array.isArray(value)) return new Set(value.filter((v): v is string => typeof v === "string"));
  } catch {
    // An unreadable setting is the default.
  }
  return new Set(SIDE_SECTIONS);
}

function SideSection({ title, open, onToggle, children }: { title: string; open: ReadonlySet<string>; onToggle: (title: string) => void; children: ReactNode }) {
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

const toggledList = <T extends string>(list: readonly T[], key: T): T[] => (list.includes(key) ? list.filter((k) => k !== key) : [...list, key]);

const toggled = (set: ReadonlySet<string>, key: string): Set<string> => (set.has(key) ? new Set([...set].filter((k) => k !== key)) : new Set([...set, key]));

/** For this long after a focus on one number, each of its towers that appears opens its callout. */
const FOCUS_OPENS_MS = 8000;

/** The keys whose records the table lists (the same set when all are). */
function listedOnly(keys: ReadonlySet<string>, listed: ReadonlySet<string>, recordOf: (key: string) => string = (key) => key): ReadonlySet<string> {
  return [...keys].every((k) => listed.has(recordOf(k))) ? keys : new Set([...keys].filter((k) => listed.has(recordOf(k))));
}

/** The map frame fits newly mapped records this long after they change. */
const FRAME_FIT_MS = 100;

/** Hands the window the frame's map, to read and set its view. */
function MapGrab({ into, view }: { into: { current: L.Map | null }; view: { center: [number, number]; zoom: number; nonce: number } | null }) {
  const map = useMap();
  into.current = map;
  // A zoom the frame animates ends by setting its own view: a move asked for meanwhile waits for that end.
  const zooming = useRef(false);
  useEffect(() => {
    const started = () => (zooming.current = true);
    const ended = () => (zooming.current = false);
    map.on("zoomanim", started);
    map.on("zoomend", ended);
    return () => {
      map.off("zoomanim", started);
      map.off("zoomend", ended);
    };
  }, [map]);
  useEffect(() => {
    if (!view) return;
    const go = () => map.setView(view.center, view.zoom, { animate: false });
    // After the frame's own fit to records mapped in the same step, which would otherwise win.
    const timer = setTimeout(() => (zooming.current ? map.once("zoomend", go) : go()), FRAME_FIT_MS);
    return () => {
      clearTimeout(timer);
      map.off("zoomend", go);
    };
  }, [map, view]);
  return null;
}

const HANDOVER_CHOICES: Array<{ value: Handovers; label: string; title: string }> = [
  { value: "all", label: "All Towers", title: "Map every cell each record used, handovers included" },
  { value: "start", label: "Start Tower", title: "Map only the cell each record began on" },
];

export default function CellularMapWindow(props: CellularMapWindowProps) {
  const [settings, setSettings] = useState<CellularMapSettings>(readCellularMapSettings);
  const listChoices = listSettingsOf(settings);
  const loaded = useCellularPeople(
    props.profiles,
    settings.colors,
    Array.isArray(settings.towersApart) ? settings.towersApart.filter((k): k is string => typeof k === "string") : [],
    { pins: listChoices.pins, farUseRecords: listChoices.farUseRecords },
  );
  const { loading, errors, dbError } = loaded;
  // The case's other located records, each source on the map (after the numbers) once it is brought in.
  const others = useOtherSources(props.caseFile, props.profiles, settings.colors);
  // A colour chosen in the window recolours the person at once.
  const people = useMemo(
    () => [
      ...loaded.people.map((p) => (settings.colors[p.key] && settings.colors[p.key] !== p.color ? { ...p, color: settings.colors[p.key] } : p)),
      ...others.sources.filter((p) => settings.otherSources.includes(p.key)),
    ],
    [loaded.people, settings.colors, others.sources, settings.otherSources],
  );
  // The carriers of the map's own records, whose lists the database window shows.
  const carriersRef = useRef<string[]>([]);
  carriersRef.current = [...new Set(loaded.people.filter((p) => !p.source).map((p) => p.network || p.carrier))].sort();
  const [notice, setNotice] = useState(() => !developmentNoticeDismissed());
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  // What is ticked stays ticked while a filter hides it: the map draws the ticked records the table lists.
  const [ticked, setMapped] = useState<ReadonlySet<string>>(new Set());
  const [picks, setPicks] = useState<ReadonlyMap<string, readonly number[]>>(new Map());
  const [handovers, setHandovers] = useState<Handovers>(() => (readSetting(machineKeys.handovers) === "start" ? "start" : "all"));
  const [columnFilters, setColumnFilters] = useState<ColumnFilters>({});
  const [mappableOnly, setMappableOnly] = useState(false);
  const [hideTa0, setHideTa0] = useState(false);
  const [tableOpen, setTableOpen] = useState(true);
  const [tableHeight, setTableHeight] = useState(readTableHeight);
  // The towers whose callouts are open, by site key.
  const [openSites, setOpenSites] = useState<ReadonlySet<string>>(new Set());
  // Records listed in the Not Mapped callout rather than drawn on their towers.
  const [held, setHeld] = useState<ReadonlySet<string>>(new Set());
  // Estimates ticked on records of other kinds; the estimates' and points' open callouts; points without their radius.
  const [fixTicked, setFixMapped] = useState<ReadonlySet<string>>(new Set());
  const [openCallouts, setOpenCallouts] = useState<ReadonlySet<string>>(new Set());
  const [hiddenRadii, setHiddenRadii] = useState<ReadonlySet<string>>(new Set());
  const [rowMenu, setRowMenu] = useState<{ at: { x: number; y: number }; menu: RowMenuItem[] } | null>(null);
  const [heatPeriod, setHeatPeriod] = useState({ from: "", to: "" });
  const [kinds, setKinds] = useState<readonly string[]>(DEFAULT_KINDS);
  const [showIms, setShowIms] = useState(false);
  const [period, setPeriod] = useState({ from: "", to: "" });
  const [viewHeld, setViewHeld] = useState(false);
  const [hint, setHint] = useState("");
  const [naming, setNaming] = useState<"map" | "perspective" | null>(null);
  const [managing, setManaging] = useState<{ asked?: string } | null>(null);
  const [reviewing, setReviewing] = useState(false);
  const [taZeroNotice, setTaZeroNotice] = useState(false);
  const [modifying, setModifying] = useState<{ drawing: SectorDrawing; cells: string[] } | null>(null);
  const [moveTo, setMoveTo] = useState<{ center: [number, number]; zoom: number; nonce: number } | null>(null);
  const [dotsAuto, setDotsAuto] = useState(() => readSetting(machineKeys.sitesAuto) === "on");
  const [dots, setDots] = useState<{ layers: SiteDotLayer[]; error: string }>({ layers: [], error: "" });
  const [header, setHeader] = useState<HeaderOption>(readHeaderOption);
  const [sideOpen, setSideOpen] = useState(readSideOpen);
  const [analysis, setAnalysis] = useState<{ kind: "contacts" } | { kind: "summary"; start: SummaryStart } | null>(null);
  const toggleSide = (title: string) =>
    setSideOpen((open) => {
      const next = toggled(open, title);
      writeSetting(machineKeys.sideOpen, JSON.stringify(SIDE_SECTIONS.filter((t) => next.has(t))));
      return next;
    });
  const [heatOn, setHeatOn] = useState(false);
  const [heatFrom, setHeatFrom] = useState<HeatFrom>("all");
  // Tower Frequency's towers once sent to the heat, and that mode while it is the one shown (never stored).
  const [towerHeat, setTowerHeat] = useState<readonly TowerUse[] | null>(null);
  const [heatNow, setHeatNow] = useState<string | null>(null);
  const [towerDialog, setTowerDialog] = useState(false);
  // Events in This Area while its panel is open; the circle a saved map brought back.
  const [area, setArea] = useState<AreaSearch | null>(null);
  const [savedCircle, setSavedCircle] = useState<AreaCircleShape>();
  const mapApi = useRef<MapApi | null>(null);
  const calloutOffsets = useRef<Record<string, CalloutOffset>>({});
  // The callout offsets of the saved map opened last, placed once when it opens.
  const [restored, setRestored] = useState<{ offsets: Record<string, CalloutOffset>; nonce: number }>({ offsets: {}, nonce: 0 });
  const leaflet = useRef<L.Map | null>(null);
  const focused = useRef(false);
  const openingUntil = useRef(0);
  const openedView = useRef<string | undefined>(undefined);

  // The settings as last changed, so that two changes in one event build on each other.
  const latest = useRef(settings);
  latest.current = settings;
  const change = (next: Partial<CellularMapSettings>) => {
    // The older members are read once: any change writes them away.
    const { showCellSites: _shown, allCarrierSites: _all, ...merged } = { ...latest.current, ...next };
    latest.current = merged;
    setSettings(merged);
    writeCellularMapSettings(merged);
  };
  // The batch searches' associates: houses on the map, their open callouts and menu, and the proximity dialog.
  const associates = useAssociates(props.caseFile, settings, () => latest.current, change);
  const [openHouses, setOpenHouses] = useState<ReadonlySet<string>>(new Set());
  const [houseMenu, setHouseMenu] = useState<AssociatePlace | null>(null);
  const [proximity, setProximity] = useState(false);

  // Another window that renames a number announces it, and the sidebar renames and deletes saved maps in the
  // case: those members are read again, so that the window's next write does not bring back what was changed.
  useEffect(() => {
    const reread = () =>
      setSettings((current) => {
        const { names, views } = readCellularMapSettings();
        return { ...current, names, views };
      });
    window.addEventListener(NAMES_CHANGED, reread);
    window.addEventListener(CASE_STATE_CHANGED, reread);
    return () => {
      window.removeEventListener(NAMES_CHANGED, reread);
      window.removeEventListener(CASE_STATE_CHANGED, reread);
    };
  }, []);

  const ratingsList = Array.isArray(settings.ratingsOn) ? settings.ratingsOn.filter((r): r is string => typeof r === "string") : DEFAULT_RATINGS;
  const ratingsOn = useMemo(() => new Set(ratingsList), [ratingsList.join("\n")]); // eslint-disable-line react-hooks/exhaustive-deps
  const rows = useMemo(
    () =>
      filterRows(people, {
        kinds: new Set(kinds),
        showIms,
        from: period.from,
        to: period.to,
        zone: props.timeZone,
        hidden,
        ratingsOn,
        mappableOnly,
        hideTa0,
      }),
    [people, hidden, kinds, showIms, period, props.timeZone, ratingsOn, mappableOnly, hideTa0],
  );
  const listed = useMemo(() => applyFilters(rows, columnFilters), [rows, columnFilters]);
  const listedKeys = useMemo(() => new Set(listed.map((r) => r.key)), [listed]);
  const mapped = useMemo(() => listedOnly(ticked, listedKeys), [ticked, listedKeys]);
  const fixMapped = useMemo(() => listedOnly(fixTicked, listedKeys), [fixTicked, listedKeys]);
  // While the Time Slider is open the map draws what it has on the map, in place of the ticked records.
  const slider = useTimeSlider(listed, mapped, fixMapped, (ms) => props.formatTimestamp(new Date(ms).toISOString()));
  const onMap = slider.drawn?.mapped ?? mapped;
  const fixesOnMap = slider.drawn?.fixes ?? fixMapped;
  const playCallouts = slider.open && slider.settings.callouts;
  const areaResult = useAreaResult(
    area,
    listed,
    { handovers, picks, overrides: settings.overrides, arm: settings.armMetres, inset: settings.inset },
    {
      filters: () => areaFilterState({ people, kinds, showIms, period, ratings: ratingsList, mappableOnly, hideTa0, columnFilters, hidden }),
      formatTime: props.formatTimestamp,
    },
  );
  // What the search finds is what is mapped, unless there is too much of it.
  const areaFound = areaResult?.over === false ? areaResult.matches : undefined;
  useEffect(() => {
    if (!areaFound) return;
    const ticks = areaTicks(areaFound);
    setMapped(new Set(ticks.mapped));
    setFixMapped(new Set(ticks.fixMapped));
  }, [areaFound]);
  const areaCircle: AreaCircleShape | undefined =
    area && areaResult ? { latitude: area.centre.latitude, longitude: area.centre.longitude, radius: area.radius, unit: area.unit, searched: areaResult.searchedText } : savedCircle;
  // Where the circle's label was dragged to, which a saved map keeps.
  const areaLabelAt = useRef<[number, number] | undefined>(undefined);

  // A callout of a record that leaves the table closes ("<kind>:<record key>").
  useEffect(() => {
    setOpenCallouts((current) => listedOnly(current, listedKeys, (key) => key.slice(key.indexOf(":") + 1)));
  }, [listedKeys]);

  // Files dropped while the map is the top window: lists for the database, anything else read as returns.
  const importReturns = useRef(props.onImportReturns);
  importReturns.current = props.onImportReturns;
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    const onTop = () => document.querySelectorAll(".modal-backdrop").length === 1;
    void listenFileDrops({
      drop: ({ paths }) => {
        const dropped = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p !== "") : [];
        if (dropped.length === 0 || !onTop()) return;
        setHint("Detecting file types…");
        void sortDroppedPaths(dropped).then(({ lists, rest: returns, note }) => {
          if (lists.length > 0) openLists.current(lists, note);
          const read = importReturns.current;
          setHint(returns.length === 0 ? "" : read ? readingHint(returns.length) : NO_IMPORT_HINT);
          if (read && returns.length > 0) read(returns).catch((error: unknown) => setHint(`The records could not be read: ${errorText(error)}`));
        });
      },
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (!hint) return;
    const timer = setTimeout(() => setHint(""), 6000);
    return () => clearTimeout(timer);
  }, [hint]);

  const mapRecords = async (keys: readonly string[]) => {
    const count = unmappedCount(keys, mapped);
    if (count > MAP_CONFIRM_ABOVE && !(await confirm(mapConfirmText(count), { title: "Map these records?", okLabel: "Map Them" }))) return;
    if (!settings.ta0Acknowledged && newTaZero(keys, mapped, listed)) setTaZeroNotice(true);
    listReview.onMapped(keys);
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
    setFixMapped(new Set(person.events.filter(hasEstimate).map((e) => recordKey(person, e))));
    openingUntil.current = Date.now() + FOCUS_OPENS_MS;
  }, [loading, people, loaded.profileOf, props.focusProfile]);

  const openSaved = (saved: SavedCellularMap) => {
    const state = viewStateOf(saved);
    setKinds(state.kinds);
    setShowIms(state.showIms);
    setPeriod({ from: state.from, to: state.to });
    setMapped(new Set(state.mapped));
    setHeld(new Set(state.held));
    setFixMapped(new Set(state.fixes));
    setOpenCallouts(new Set([...state.openFixes, ...state.openPoints]));
    setHiddenRadii(new Set(state.hiddenRadii));
    if (state.handovers) setHandovers(state.handovers);
    setPicks(new Map(Object.entries(state.cellPicks ?? {})));
    change({ ratingsOn: state.ratingsOn ?? ALL_RATINGS });
    calloutOffsets.current = state.calloutOffsets;
    setOpenSites(new Set(state.openSites));
    setRestored((r) => ({ offsets: state.calloutOffsets, nonce: r.nonce + 1 }));
    setArea(null);
    setSavedCircle(state.areaCircle);
    areaLabelAt.current = state.areaCircle?.labelAt;
    setViewHeld(true);
    setMoveTo({ center: saved.center, zoom: saved.zoom, nonce: Date.now() });
  };

  // A saved map asked for at opening (or from the sidebar while open) opens once every number is read.
  useEffect(() => {
    if (loading || !props.openView || openedView.current === props.openView) return;
    openedView.current = props.openView;
    const saved = settings.views.find((v) => v.id === props.openView);
    if (saved) openSaved(saved);
    // openSaved only sets state.
  }, [loading, props.openView, settings.views]); // eslint-disable-line react-hooks/exhaustive-deps

  const currentView = () => {
    const map = leaflet.current;
    const c = map?.getCenter();
    return { center: (c ? [c.lat, c.lng] : [0, 0]) as [number, number], zoom: map?.getZoom() ?? 13 };
  };

  const sites = useMemo(() => buildTowerSites(people, onMap, handovers, picks), [people, onMap, handovers, picks]);
  const towers = useMemo(() => towerNumbersOf(sites), [sites]);
  const noAzimuthCells = useMemo(
    () => [...new Set(sites.flatMap((s) => s.activities.filter((a) => noAzimuth(a.place, settings.overrides[a.cell])).map((a) => a.cell)))],
    [sites, settings.overrides],
  );
  const sitesOpen = useMemo(() => (playCallouts ? new Set(sites.map((s) => s.key)) : openSites), [playCallouts, sites, openSites]);
  const openedSites = useMemo(() => sites.filter((s) => sitesOpen.has(s.key)), [sites, sitesOpen]);
  // Just after a focus on one number, its towers open their callouts as they appear.
  useEffect(() => {
    if (Date.now() < openingUntil.current && sites.some((s) => !openSites.has(s.key))) setOpenSites((open) => new Set([...open, ...sites.map((s) => s.key)]));
  }, [sites]); // eslint-disable-line react-hooks/exhaustive-deps
  const hiddenConnectors = hiddenConnectorKinds(settings);
  const connectorsShown = !hiddenConnectors.includes("cellular");
  // A record put in Not Mapped keeps its tower's number but draws nothing there.
  const drawnSites = useMemo(
    () => (held.size === 0 ? sites : sites.map((site) => ({ ...site, activities: site.activities.filter((a) => !held.has(recordKey(a.person, a.event))) }))),
    [sites, held],
  );
  const layerOptions = { overrides: settings.overrides, armMetres: settings.armMetres, inset: settings.inset, phoneSteps: settings.phoneSteps };
  const drawings = useMemo(() => sectorDrawings(drawnSites, people, layerOptions), [drawnSites, people, settings.overrides, settings.armMetres, settings.inset, settings.phoneSteps]);
  const arcs = useMemo(() => taArcs(drawnSites, layerOptions), [drawnSites, settings.overrides, settings.armMetres, settings.inset]);
  const estimates = useMemo(() => estimatesOf(people, onMap, fixesOnMap, settings.precisionColors), [people, onMap, fixesOnMap, settings.precisionColors]);
  const points = useMemo(() => sourcePointsOf(people, onMap), [people, onMap]);
  const calloutsOpen = useMemo(
    () => (playCallouts ? new Set([...estimates.map((p) => fixCalloutKey(p.key)), ...points.map((p) => pointCalloutKey(p.key))]) : openCallouts),
    [playCallouts, estimates, points, openCallouts],
  );
  useFollowRecords(leaflet, slider.open && slider.settings.follow ? newestShown(slider.shown) : undefined, [...estimates, ...points], sites);
  const pointTime = (point: MapPoint) => (point.event.start ? props.formatTimestamp(point.event.start) : "");
  const toggleCallout = (key: string) => setOpenCallouts((open) => toggled(open, key));

  // The heat of the records in scope, in the mode chosen of those the records offer.
  const heatOffered = useMemo(() => heatChoices(people, towerHeat !== null), [people, towerHeat]);
  const heatMode = heatNow ?? (heatOffered.some((c) => c.value === settings.heatMode) ? settings.heatMode : (heatOffered[0]?.value ?? "towers"));
  const heat = useMemo(() => {
    if (!heatOn) return { points: [] };
    const scope = heatRecords(people, { from: heatFrom, rows: listed.map((r) => r.key), hidden, ratingsOn, period: heatPeriod, zone: props.timeZone });
    return heatInputOf(people, heatMode, scope, handovers, layerOptions, towerHeat ?? []);
  }, [heatOn, heatMode, heatFrom, heatPeriod, listed, handovers, people, hidden, ratingsOn, props.timeZone, settings.overrides, settings.armMetres, settings.inset, towerHeat]); // eslint-disable-line react-hooks/exhaustive-deps
  const taHeat = heatOn && heatMode === "ta";
  const top = useTopTowers({ people, hidden, handovers, names: settings.names, formatTime: props.formatTimestamp, sectors: layerOptions });
  const showTopTowers = (scope: TowerScope | null) => {
    top.setScope(scope);
    if (scope && !sideOpen.has("Analytics")) toggleSide("Analytics");
  };

  const dotChoices = useMemo(
    () => [...new Set([...people.filter((p) => !p.source).map((p) => p.network || p.carrier), ...loaded.lists.map((l) => l.carrier)])].sort(),
    [people, loaded.lists],
  );
  // A case saved with every carrier's sites shown keeps them until the choice is changed.
  const chosenCarriers = settings.allCarrierSites === true ? [...new Set([...settings.siteCarriers, ...dotChoices])] : settings.siteCarriers;
  const dotRequests: DotRequest[] = useMemo(() => {
    const carriers = dotCarriers(chosenCarriers, dotsAuto, dotsAuto ? mappedNetworks(people, mapped) : []);
    return carriers.map((carrier) => ({ carrier, ...chooseDotList(loaded.lists, carrier, mappedTime(people, mapped, carrier)) }));
  }, [chosenCarriers.join(","), dotsAuto, people, mapped, loaded.lists]); // eslint-disable-line react-hooks/exhaustive-deps
  const carriersWithRecords = new Set(people.filter((p) => !p.source).map((p) => p.network || p.carrier));
  const chooseAuto = (on: boolean) => {
    setDotsAuto(on);
    writeSetting(machineKeys.sitesAuto, on ? "on" : "off");
  };
  const chooseCarrier = (carrier: string) => change({ siteCarriers: toggledList(chosenCarriers, carrier) });
  const dbFolder = useMemo(() => readCellSiteDbSettings().folder, [loaded.lists]);
  const listReview = useCellSiteReview({
    people: loaded.people,
    byNetwork: loaded.byNetwork,
    lists: loaded.lists,
    loading: loading !== null,
    dbRead: dbFolder.trim() !== "" && !dbError,
    settings,
    change,
    mapped,
    carriers: () => carriersRef.current,
    readError: dbError,
    formatTime: props.formatTimestamp,
  });
  // Lists dropped on the map open the database's list dialog as Cell Site Lists does.
  const openLists = useRef(listReview.openLists);
  openLists.current = listReview.openLists;

  const mappedPeople = people.filter((p) => p.events.some((e) => onMap.has(recordKey(p, e)) || fixesOnMap.has(recordKey(p, e))));
  const numbersLine = people.map((p) => (p.source ? p.label : `${carrierName(p.carrier)} | ${personTitle(p, settings.names)}`)).join("; ");
  const pointPositions = [...estimates, ...points].map((p) => [p.latitude, p.longitude] as LatLngPair);
  const sitePositions = sites.map((s) => [s.latitude, s.longitude] as LatLngPair);
  const legendPositions = (p: CellularPerson): LatLngPair[] => [
    ...sites.filter((s) => s.activities.some((a) => a.person.key === p.key)).map((s) => [s.latitude, s.longitude] as LatLngPair),
    ...[...estimates, ...points].filter((m) => m.person.key === p.key).map((m) => [m.latitude, m.longitude] as LatLngPair),
  ];
  const calloutAnchors = useMemo(
    () => [
      ...openedSites.map((s) => ({ key: s.key, latitude: s.latitude, longitude: s.longitude })),
      ...[
        ...estimates.map((p) => ({ key: fixCalloutKey(p.key), latitude: p.latitude, longitude: p.longitude })),
        ...points.map((p) => ({ key: pointCalloutKey(p.key), latitude: p.latitude, longitude: p.longitude })),
      ].filter((a) => calloutsOpen.has(a.key)),
      ...top.anchors,
      ...associates.visible.map((p) => ({ key: houseCalloutKey(p.key), latitude: p.latitude, longitude: p.longitude })).filter((a) => openHouses.has(a.key)),
    ],
    [openedSites, estimates, points, calloutsOpen, top.anchors, associates.visible, openHouses],
  );
  // Callout lines of sources' points the user left out (kept as the list of those left out).
  const pointCalloutOff = new Set(Array.isArray(settings.pointCallout) ? settings.pointCallout.filter((o): o is PointCalloutOption => typeof o === "string") : []);
  const hasAssociates = (props.caseFile?.providers ?? []).some((g) => g.profiles.some((p) => p.provider === "batch_search"));
  const closeRowMenu = useCallback(() => setRowMenu(null), []);
  const openCalloutKeys = useMemo(
    () => [...openedSites.map((s) => s.key), ...calloutsOpen, ...top.anchors.map((a) => a.key), ...openHouses],
    [openedSites, calloutsOpen, top.anchors, openHouses],
  );
  const associateConnectors = !hiddenConnectors.includes(ASSOCIATE_CONNECTORS);
  const houseTextSize = calloutSettingsOf(settings).fontSize;
  const namesToAdd = namesFromFiles(associates.entries, settings.names);
  const shownPeople = useMemo(() => people.filter((p) => !hidden.has(p.key)), [people, hidden]);
  const proximityOptions = useMemo(
    () => ({ handovers, overrides: settings.overrides, arm: settings.armMetres, inset: settings.inset }),
    [handovers, settings.overrides, settings.armMetres, settings.inset],
  );
  const showHouse = (place: AssociatePlace) => {
    change({ associatesShown: true, associateFilesHidden: associates.hiddenFiles.filter((k) => k !== place.profileKey) });
    setOpenHouses((open) => new Set([...open, houseCalloutKey(place.key)]));
    setMoveTo({ center: [place.latitude, place.longitude], zoom: 15, nonce: Date.now() });
  };
  const hiddenPlaces = useMemo(() => new Set(settings.hiddenPlaces), [settings.hiddenPlaces]);
  // The carrier's estimate of a record mapped, and the map at it.
  const focusEstimate = (row: MapRow) => {
    const fix = row.event.fix;
    if (!hasEstimate(row.event) || !fix) return;
    setFixMapped((f) => new Set([...f, row.key]));
    setMoveTo({ center: [fix.latitude!, fix.longitude!], zoom: 15, nonce: Date.now() });
  };
  const focusRow = (row: MapRow) => {
    const { person, event } = row;
    if (!person.source && hasEstimate(event) && !mappable(person, event)) return focusEstimate(row);
    if (!mappable(person, event) && notMappedEligible(person, event)) return void mapRecords([row.key]);
    const outcome = focusOf(row);
    if ("hint" in outcome) return setHint(outcome.hint);
    void mapRecords([row.key]);
    if (person.source) setOpenCallouts((open) => new Set([...open, pointCalloutKey(row.key)]));
    else {
      const tower = towerKeyOf(placedCells(event, person.places, "all", person.lookup)[0]?.place);
      if (tower) setOpenSites((open) => new Set([...open, tower]));
    }
    setMoveTo({ center: outcome.go, zoom: person.source ? 16 : 15, nonce: Date.now() });
  };
  const dates = mappedDatesText(people, slider.open ? new Set(slider.shown.keys()) : mapped, props.timeZone);
  const title = header === "dates" && dates ? dates : "Cellular Map";
  const subject = header === "dates" ? "" : numbersLine;
  const legendTitle = (p: CellularPerson) => {
    const name = settings.names[normaliseNumber(p.number)];
    if (name && settings.legendNameOnly.includes(p.key)) return name;
    return settings.nameInLegend ? personTitle(p, settings.names) : p.label;
  };
  const summary = loading
    ? `Reading records: ${loading.done} of ${loading.total} numbers...`
    : `${sites.length} cell site${sites.length === 1 ? "" : "s"} from ${onMap.size} mapped record${onMap.size === 1 ? "" : "s"}`;
  const errorLine = [...errors, ...(dbError ? [dbError] : [])].join(" ");
  const sharedLines = useMemo(() => sharedBannerLines(props.profiles), [props.profiles]);
  const noRecords = !loading && people.every((p) => p.events.length === 0);
  const locations = useMemo(() => locationButton(people), [people]);
  // Colours of numbers in the table and its exports: each target's map colour, then the names' colours.
  const tableColors = useMemo(
    () => ({ ...Object.fromEntries(people.filter((p) => p.number).map((p) => [normaliseNumber(p.number), p.color])), ...settings.nameColors }),
    [people, settings.nameColors],
  );

  // The analysis tools count the loaded returns, mapped or not; other sources never count.
  const targets = useMemo(() => people.filter((p) => !p.source), [people]);
  const openSummary = (mappedParties: boolean) =>
    setAnalysis({ kind: "summary", start: summaryStart(people, new Set([...mapped, ...fixMapped]), props.timeZone, mappedParties) });

  const views = (
    <ViewsSection
      views={settings.views}
      perspectives={settings.perspectives}
      held={viewHeld}
      onOpenView={openSaved}
      onDeleteView={(id) => change({ views: settings.views.filter((v) => v.id !== id) })}
      onOpenPerspective={(p) => {
        setViewHeld(true);
        setMoveTo({ center: p.center, zoom: p.zoom, nonce: Date.now() });
      }}
      onDeletePerspective={(id) => change({ perspectives: settings.perspectives.filter((p) => p.id !== id) })}
      onSavePerspective={() => setNaming("perspective")}
      onHold={() => setViewHeld((h) => !h)}
    />
  );

  return (
    <>
      <MapFrame
        modalClassName="cellular-map-window"
        title={title}
        subjectLine={subject}
        headerStartsHidden={header === "box"}
        summary={summary}
        timeZone={{ value: props.timeZone, options: props.timeZoneOptions, onChange: props.onTimeZoneChange }}
        screenshot={{ name: "Cellular", kind: "cellular map", savedMessage: "Cellular map screenshot saved successfully." }}
        positions={[...sitePositions, ...pointPositions, ...top.positions]}
        fitViewPositions={[...sitePositions, ...pointPositions, ...top.positions]}
        anchorPoints={calloutAnchors}
        calloutKeys={openCalloutKeys}
        hiddenPlaceIds={hiddenPlaces}
        holdView={viewHeld || slider.open}
        closeOnBackdrop={false}
        labels={{
          closed: sites.length - openedSites.length,
          someClosed: openedSites.length < sites.length,
          canShowAll: sites.length <= 40,
          onShowAll: () => setOpenSites(new Set(sites.map((s) => s.key))),
          onCloseAll: () => setOpenSites(new Set()),
        }}
        view3d={top.scene}
        threeDOn={top.threeD}
        onThreeDOn={top.setThreeD}
        heat={heat}
        heatOn={heatOn}
        onHeatOn={setHeatOn}
        heatMenu={
          <HeatChoices
            choices={heatOffered}
            on={heatOn}
            mode={heatMode}
            from={heatFrom}
            period={heatPeriod}
            onMode={(mode) => {
              setHeatOn(mode !== null);
              setHeatNow(mode === TOWER_FREQUENCY_HEAT.value ? mode : null);
              if (mode && mode !== TOWER_FREQUENCY_HEAT.value) change({ heatMode: mode });
            }}
            onFrom={setHeatFrom}
            onPeriod={setHeatPeriod}
          />
        }
        quickActions={
          <button type="button" aria-pressed={slider.open} title={slider.open ? CLOSE_TITLE : OPEN_TITLE} onClick={slider.toggle}>
            Time Slider
          </button>
        }
        saveMap={() => (
          <button type="button" title="Names this map and keeps it with the case, on the Views list and the sidebar's Saved Maps" onClick={() => setNaming("map")}>
            Save Map
          </button>
        )}
        legend={
          mappedPeople.length > 0
            ? {
                entries: mappedPeople.map((p) => ({
                  key: p.key,
                  label: p.source ? p.label : legendTitle(p),
                  detail: p.source ? sourceName(p.source.provider) : carrierName(p.carrier),
                  symbol: p.source ? (isPlateReader(p.source.provider) ? ("camera" as const) : ("square" as const)) : ("sector" as const),
                  color: p.color,
                  positions: legendPositions(p),
                })),
                hidden,
                onToggle: (key) => setHidden((h) => toggled(h, key)),
                onColor: {
                  get: (key) => people.find((p) => p.key === key)?.color ?? PALETTE[0],
                  set: (key, color) => change({ colors: { ...settings.colors, [key]: color } }),
                },
              }
            : undefined
        }
        sidePanel={(api) => (
          // The area search's centre choices are the places this map shows.
          (mapApi.current = api),
          <section className="cellular-side" aria-label="Cellular map column">
            {sharedLines.length > 0 && (
              <div className="cellular-shared" role="note" title="The same SIM or phone was used on both numbers: each number stays its own profile">
                <strong>⚠ Shared SIM or phone</strong>
                {sharedLines.map((line) => (
                  <p key={line}>{line}</p>
                ))}
              </div>
            )}
            {listReview.banners}
            <SideSection title="Sources" open={sideOpen} onToggle={toggleSide}>
              <SourcesColumn
                people={people}
                hidden={hidden}
                names={settings.names}
                onToggle={(key) => setHidden((h) => toggled(h, key))}
                onName={(person) => setManaging({ asked: normaliseNumber(person.number) })}
                precisionColors={settings.precisionColors}
                onColor={(key, color) => change({ colors: withKeyColor(settings.colors, key, color) })}
                onPrecisionColor={(key, color) => change({ precisionColors: withKeyColor(settings.precisionColors, key, color) })}
              />
              <OtherSourcesSection
                sources={others.sources}
                brought={new Set(settings.otherSources)}
                state={others.state}
                onToggle={(key) => change({ otherSources: toggledList(settings.otherSources, key) })}
                ratingsOn={ratingsOn}
                onRating={(rating: string) => change({ ratingsOn: toggledList(ratingsList, rating) })}
                onMostReliable={() => change({ ratingsOn: [...DEFAULT_RATINGS] })}
                calloutOff={pointCalloutOff}
                onCalloutOption={(option) => change({ pointCallout: toggledList([...pointCalloutOff], option) })}
              />
              <AssociateFiles
                associates={associates}
                onToggle={(key) => change({ associateFilesHidden: toggledList(associates.hiddenFiles, key) })}
                onColor={(key, color) => change({ associateColors: withKeyColor(associates.chosenColors, key, color) })}
              />
            </SideSection>
            <SideSection title="Locations" open={sideOpen} onToggle={toggleSide}>
              <LocationsSection api={api} hidden={hiddenPlaces} onHidden={(next) => change({ hiddenPlaces: [...next] })} />
            </SideSection>
            <SideSection title="Views" open={sideOpen} onToggle={toggleSide}>
              {views}
            </SideSection>
            <SideSection title="Map options" open={sideOpen} onToggle={toggleSide}>
              <DotsSection
                choices={dotChoices}
                withRecords={carriersWithRecords}
                chosen={chosenCarriers}
                auto={dotsAuto}
                siteColors={settings.siteColors}
                onColor={(carrier, color) => change({ siteColors: withKeyColor(settings.siteColors, carrier, color) })}
                onAuto={chooseAuto}
                onCarrier={chooseCarrier}
              />
              <RenderingOptions
                armMetres={settings.armMetres}
                inset={settings.inset}
                phoneSteps={settings.phoneSteps}
                numberColor={settings.numberColor}
                onChange={(next) => change(next)}
              />
              <ChoiceGroup
                legend="Handovers"
                name="cellular-handovers"
                choices={HANDOVER_CHOICES}
                value={handovers}
                onChoose={(value) => {
                  setHandovers(value);
                  writeSetting(machineKeys.handovers, value);
                }}
              />
              <ChoiceGroup
                legend="Header"
                name="cellular-header"
                choices={HEADER_OPTIONS}
                value={header}
                onChoose={(value) => {
                  setHeader(value);
                  writeHeaderOption(value);
                  api.setHeaderShown(value !== "box");
                }}
              />
            </SideSection>
            <SideSection title="Analytics" open={sideOpen} onToggle={toggleSide}>
              <AnalyticsSection
                onContactFrequency={() => setAnalysis({ kind: "contacts" })}
                onCommunicationSummary={() => openSummary(false)}
                onTowerFrequency={() => setTowerDialog(true)}
                onTopTowers={() => showTopTowers(top.scope ? null : SHOWN_NUMBERS_SCOPE)}
                topTowersOpen={top.scope !== null}
              />
              {top.scope && top.rows && (
                <TopTowersPanel
                  key={top.scope.label}
                  label={top.scope.label}
                  rows={top.rows}
                  ticked={top.ticked}
                  onTicked={top.setTicked}
                  summary={top.summary}
                  threeD={top.threeD}
                  onThreeD={top.setThreeD}
                />
              )}
            </SideSection>
            {hasAssociates && (
              <SideSection title="Associates" open={sideOpen} onToggle={toggleSide}>
                <AssociatesSection
                  associates={associates}
                  toName={Object.keys(namesToAdd).length}
                  onShown={(shown) => change({ associatesShown: shown })}
                  onName={() => {
                    const names = { ...settings.names, ...namesToAdd };
                    change({ names });
                    announceNames(names);
                  }}
                  onProximity={() => setProximity(true)}
                />
              </SideSection>
            )}
            <SideSection title="Other" open={sideOpen} onToggle={toggleSide}>
              <button type="button" onClick={() => setManaging({})}>
                Manage Names
              </button>
              <button type="button" onClick={() => listReview.openLists()}>
                {`Cell Site Lists${loaded.lists.length > 0 ? ` (${loaded.lists.length})` : ""}`}
              </button>
              <button type="button" onClick={() => listReview.openReview()}>
                Cell Site Review
              </button>
              <button type="button" onClick={() => setReviewing(true)}>
                Prep for Peer Review
              </button>
            </SideSection>
          </section>
        )}
        sidePanelWidth={{ key: "cellular", standard: 280 }}
        bottomPanel={
          <CellularTable
            open={tableOpen}
            onToggle={() => setTableOpen((o) => !o)}
            height={tableHeight}
            onHeight={setTableHeight}
            rows={rows}
            listed={areaResult?.rows ?? listed}
            listNotice={areaResult?.notice}
            filters={columnFilters}
            onFilters={setColumnFilters}
            towers={towers}
            mapped={mapped}
            noAzimuthCells={noAzimuthCells}
            handovers={handovers}
            picks={picks}
            onPicks={(key, next) => {
              setPicks((current) => new Map(current).set(key, next));
              if (next.length === 0) setMapped((m) => new Set([...m].filter((k) => k !== key)));
              else if (!mapped.has(key)) void mapRecords([key]);
            }}
            kinds={kinds}
            onKinds={setKinds}
            locations={locations}
            showIms={showIms}
            onShowIms={setShowIms}
            mappableOnly={mappableOnly}
            onMappableOnly={setMappableOnly}
            hideTa0={hideTa0}
            onHideTa0={setHideTa0}
            period={period}
            onPeriod={setPeriod}
            durationStyle={settings.durationStyle}
            formatTime={props.formatTimestamp}
            zone={{ value: props.timeZone, options: props.timeZoneOptions, onChange: props.onTimeZoneChange }}
            names={settings.showNames ? settings.names : {}}
            nameColors={tableColors}
            onTick={(key, on) => (on ? void mapRecords([key]) : setMapped((m) => new Set([...m].filter((k) => k !== key))))}
            onMapRows={(listedRows) => {
              const keys = rowsToMapAll(listedRows);
              if (keys.length === 0) setHint("Nothing to map: the records have no cell site.");
              void mapRecords(keys);
            }}
            onUnmap={(keys) => {
              const gone = new Set(keys);
              setMapped((m) => new Set([...m].filter((k) => !gone.has(k))));
            }}
            onClear={() => {
              setSavedCircle(undefined);
              setMapped(new Set());
              setPicks(new Map());
              setOpenSites(new Set());
              setFixMapped(new Set());
              setOpenCallouts(new Set());
            }}
            onSummarizeMapped={() => openSummary(true)}
            onFocus={focusRow}
            estimates={fixMapped}
            onEstimates={(keys, on) => {
              const changed = new Set(keys);
              setFixMapped((f) => (on ? new Set([...f, ...keys]) : new Set([...f].filter((k) => !changed.has(k)))));
            }}
            onEstimateFocus={focusEstimate}
            onRowMenu={(row, at) =>
              setRowMenu({
                at,
                menu: rowMenuItems(row, held, new Map(Object.entries(settings.names)), {
                  name: (number) => setManaging({ asked: number }),
                  hold: (key, on) => {
                    setHeld((h) => (on ? new Set([...h, key]) : new Set([...h].filter((k) => k !== key))));
                    if (on) void mapRecords([key]);
                  },
                }),
              })
            }
            notice={hint}
            onNotice={setHint}
            loading={loading ? `Reading records: ${loading.done} of ${loading.total} numbers...` : ""}
            error={errorLine}
            empty={
              noRecords
                ? "No carrier records yet: drag a carrier's return (AT&T, T-Mobile, Verizon, Boost Mobile, Digicel, Flow) onto the map to read it here, or a cell site list to add it to the database."
                : ""
            }
          />
        }
        mapMenu={(point, close) => (
          <>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                const centre = { latitude: point[0], longitude: point[1] };
                const defaults = readAreaDefaults();
                setSavedCircle(undefined);
                areaLabelAt.current = undefined;
                setArea({ centre, origin: centre, ...defaults, groups: [], before: area?.before ?? { mapped: [...mapped], fixMapped: [...fixMapped] }, anyway: false });
                close();
              }}
            >
              Events in This Area…
            </button>
            <CellSitesMenu
              choices={dotChoices}
              withRecords={carriersWithRecords}
              chosen={chosenCarriers}
              auto={dotsAuto}
              onAuto={(on) => {
                chooseAuto(on);
                close();
              }}
              onCarrier={(carrier) => {
                chooseCarrier(carrier);
                close();
              }}
              onOff={() => {
                chooseAuto(false);
                change({ siteCarriers: [] });
                close();
              }}
            />
          </>
        )}
        mapLayers={() => (
          <>
            <MapGrab into={leaflet} view={moveTo} />
            {areaCircle && <AreaCircleLayer circle={areaCircle} onLabelAt={(at) => (areaLabelAt.current = at)} />}
            <CellSiteDots
              folder={dbFolder}
              requests={dotRequests}
              people={people}
              siteColors={settings.siteColors}
              onLayers={(layers, error) => setDots({ layers, error })}
            />
            <AssociateHouses
              places={associates.visible}
              colorOf={associates.colorOf}
              onToggle={(key) => setOpenHouses((open) => toggled(open, key))}
              menu={houseMenu}
              onMenu={setHouseMenu}
              settings={settings}
              change={change}
              calloutSize={houseTextSize}
              connectorsShown={associateConnectors}
              onConnectorsShown={(shown) => change({ hiddenConnectors: withConnectorsShown(settings, ASSOCIATE_CONNECTORS, shown) })}
            />
            <PointLayers
              estimates={estimates}
              points={points}
              hiddenRadii={hiddenRadii}
              timeText={pointTime}
              onToggleCallout={toggleCallout}
              onHiddenRadii={setHiddenRadii}
              hiddenConnectors={hiddenConnectors}
              onConnectorsShown={(provider, shown) => change({ hiddenConnectors: withConnectorsShown(settings, provider, shown) })}
              shown={slider.drawn ? slider.shown : undefined}
            />
            {!taHeat && (
              <CellularLayers
                sites={drawnSites}
                drawings={drawings}
                arcs={arcs}
                overrides={settings.overrides}
                numberSize={settings.numberSize}
                numberColor={settings.numberColor}
                onModify={(drawing, cells) => setModifying({ drawing, cells })}
                onReset={(cells) => change({ overrides: withOverrides(settings.overrides, cells) })}
                onNumberColor={(color) => change({ numberColor: color })}
                onSiteClick={(key) => setOpenSites((open) => toggled(open, key))}
                shown={slider.drawn ? slider.shown : undefined}
              />
            )}
            <TopTowersLayer rows={top.drawn} options={layerOptions} onToggle={top.toggleOpen} />
          </>
        )}
        callouts={(api) => (
          <>
            <SiteCallouts
              api={api}
              sites={drawnSites}
              people={people}
              mapped={onMap}
              held={held}
              open={sitesOpen}
              onOpen={setOpenSites}
              settings={settings}
              change={change}
              formatTimestamp={props.formatTimestamp}
              timeZone={props.timeZone}
              connectorsShown={connectorsShown}
              onConnectorsShown={(shown) => change({ hiddenConnectors: withConnectorsShown(settings, "cellular", shown) })}
              onNotice={setHint}
              restored={restored}
              onOffset={(key, offset) => (calloutOffsets.current = { ...calloutOffsets.current, [key]: offset })}
              onUntick={(keys) => setMapped((m) => new Set([...m].filter((k) => !keys.includes(k))))}
            />
            <PointCallouts
              api={api}
              open={calloutsOpen}
              estimates={estimates}
              points={points}
              timeText={pointTime}
              calloutOff={pointCalloutOff}
              hiddenConnectors={hiddenConnectors}
              onClose={toggleCallout}
            />
            {!api.threeD && <TopTowerCallouts api={api} rows={top.drawn} open={top.open} summary={top.summary} onClose={top.toggleOpen} />}
            <AssociateCallouts
              api={api}
              open={openHouses}
              places={associates.visible}
              colorOf={associates.colorOf}
              people={people}
              title={(p) => personTitle(p, settings.names)}
              formatTime={props.formatTimestamp}
              settings={settings}
              calloutSize={houseTextSize}
              connectorsShown={associateConnectors}
              onMenu={setHouseMenu}
              onClose={(key) => setOpenHouses((open) => toggled(open, key))}
            />
            {header === "box" && dates && (
              <MapLegendBox
                id="cellular-dates"
                className="map-legend cellular-dates-box"
                title="The dates and times of what is mapped. Drag to move it; right-click for its type size, colors and position."
                label="dates box"
              >
                {dates}
              </MapLegendBox>
            )}
            {areaCircle && <AreaNote />}
            {area && areaResult && leaflet.current && (
              <AreaSearchPanel
                host={leaflet.current.getContainer()}
                area={area}
                result={areaResult}
                onArea={setArea}
                places={(mapApi.current?.places ?? []).filter((p) => !hiddenPlaces.has(p.id))}
                onZoomTo={(centre, radius) => leaflet.current?.fitBounds(circleBounds(centre, 1.2 * radius), { maxZoom: 17, animate: false })}
                formatTime={props.formatTimestamp}
                title={(p) => (p.source ? p.label : personTitle(p, settings.names))}
                names={settings.showNames ? new Map(Object.entries(settings.names)) : undefined}
                onPutBack={() => {
                  setMapped(new Set(area.before.mapped));
                  setFixMapped(new Set(area.before.fixMapped));
                  setArea(null);
                }}
                onClose={() => setArea(null)}
              />
            )}
            <DotsKey layers={dots.layers} error={dots.error} siteColors={settings.siteColors} underDates={header === "box"} />
            {listReview.messageBox}
          </>
        )}
        overMap={slider.bar}
        onClose={props.onClose}
      />
      {naming && (
        <NameDialog
          title={naming === "map" ? "Name this map" : "Name this perspective"}
          taken={(naming === "map" ? settings.views : settings.perspectives).map((v) => v.name)}
          kind={naming}
          placeholder={naming === "map" ? "Morning of the robbery, Two phones together..." : "Downtown, Along the highway..."}
          onCancel={() => setNaming(null)}
          onSave={(name) => {
            const view = currentView();
            setNaming(null);
            if (naming === "perspective") {
              change({ perspectives: saveByName(settings.perspectives, perspectiveOf(name, view)).list });
              return;
            }
            const state = {
              mapped: [...mapped],
              kinds: [...kinds],
              showIms,
              from: period.from,
              to: period.to,
              calloutOffsets: calloutOffsets.current,
              openSites: [...openSites],
              held: [...held],
              fixes: [...fixMapped],
              openFixes: [...openCallouts].filter((k) => k.startsWith(fixCalloutKey(""))),
              openPoints: [...openCallouts].filter((k) => k.startsWith(pointCalloutKey(""))),
              hiddenRadii: [...hiddenRadii],
              ratingsOn: [...ratingsList],
              handovers,
              cellPicks: Object.fromEntries([...picks].filter(([key]) => mapped.has(key)).map(([key, p]) => [key, [...p]])),
              ...(areaCircle ? { areaCircle: { ...areaCircle, ...(areaLabelAt.current ? { labelAt: areaLabelAt.current } : {}) } } : {}),
            };
            change({ views: saveByName(settings.views, savedMapOf(name, view, state)).list });
          }}
        />
      )}
      {reviewing && (
        <PeerReview
          views={settings.views}
          skipped={Array.isArray(settings.peerReviewSkip) ? settings.peerReviewSkip.filter((id): id is string => typeof id === "string") : []}
          onSkipped={(ids) => change({ peerReviewSkip: ids })}
          people={people}
          lists={loaded.lists}
          places={readPlaces().filter((p) => !hiddenPlaces.has(p.id))}
          names={settings.names}
          folder={dbFolder}
          formatTime={props.formatTimestamp}
          zoneLabel={props.timeZoneOptions.find((o) => o.value === props.timeZone)?.label ?? props.timeZone}
          onClose={() => setReviewing(false)}
        />
      )}
      {managing && (
        <ManageNames
          people={people}
          names={settings.names}
          nameColors={settings.nameColors}
          nameInLegend={settings.nameInLegend}
          showNames={settings.showNames}
          asked={managing.asked}
          onCancel={() => setManaging(null)}
          onSave={(saved) => {
            setManaging(null);
            change(saved);
            announceNames(saved.names);
          }}
        />
      )}
      {listReview.dialog}
      {modifying && (
        <ModifySectorDialog
          drawing={modifying.drawing}
          cells={modifying.cells}
          overrides={settings.overrides}
          onCancel={() => setModifying(null)}
          onSave={(cells, override) => {
            setModifying(null);
            change({ overrides: withOverrides(settings.overrides, cells, override) });
          }}
          onReset={(cells) => {
            setModifying(null);
            change({ overrides: withOverrides(settings.overrides, cells) });
          }}
        />
      )}
      {taZeroNotice && (
        <TaZeroNotice
          onClose={(acknowledged) => {
            setTaZeroNotice(false);
            if (acknowledged) change({ ta0Acknowledged: true });
          }}
        />
      )}
      {towerDialog && (
        <TowerFrequencyDialog
          people={people}
          names={settings.names}
          handovers={handovers}
          zone={props.timeZone}
          formatTime={props.formatTimestamp}
          onShowOnMap={(scope) => {
            setTowerDialog(false);
            showTopTowers(scope);
          }}
          onShowHeat={(uses) => {
            setTowerDialog(false);
            setTowerHeat(uses);
            setHeatNow(TOWER_FREQUENCY_HEAT.value);
            setHeatOn(true);
          }}
          onClose={() => setTowerDialog(false)}
        />
      )}
      {analysis?.kind === "contacts" && <ContactFrequencyDialog people={targets} names={settings.names} zone={props.timeZone} onClose={() => setAnalysis(null)} />}
      {analysis?.kind === "summary" && (
        <CommunicationSummaryDialog people={targets} names={settings.names} zone={props.timeZone} start={analysis.start} onClose={() => setAnalysis(null)} />
      )}
      {proximity && (
        <AssociateProximityDialog
          places={associates.places}
          people={shownPeople}
          options={proximityOptions}
          formatTime={props.formatTimestamp}
          onRow={(place) => {
            setProximity(false);
            showHouse(place);
          }}
          onClose={() => setProximity(false)}
        />
      )}
      {rowMenu && <RecordRowMenu at={rowMenu.at} menu={rowMenu.menu} onClose={closeRowMenu} />}
      {notice && <DevelopmentNotice onClose={() => setNotice(false)} />}
    </>
  );
}

function TaZeroNotice({ onClose }: { onClose: (acknowledged: boolean) => void }) {
  return (
    <Modal labelledBy="cellular-ta-zero-title" className="cellular-ta-zero-notice">
      <h2 id="cellular-ta-zero-title">Timing advance 0 may be unreliable</h2>
      <p>
        Some of these records have a timing advance of 0. That can mean the phone was right at the tower, or that no real measurement was taken. Bands for
        timing advance 0 are drawn in red and dashed so they stand apart.
      </p>
      <div className="dialog-actions">
        <button type="button" onClick={() => onClose(false)}>
          Remind Me Next Time
        </button>
        <button type="button" onClick={() => onClose(true)}>
          I Understand
        </button>
      </div>
    </Modal>
  );
}

function ViewsSection(props: {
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

function DotsSection(props: {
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

function RenderingOptions(props: {
  armMetres: number;
  inset: number;
  phoneSteps: boolean;
  numberColor?: string;
  onChange: (next: Partial<CellularMapSettings>) => void;
}) {
  const [open, setOpen] = useState(false);
  const [miles, setMiles] = useState(() => milesOf(props.armMetres));
  return (
    <>
      <p className="cellular-side-note">{`Tower number color: ${props.numberColor ? "one for all" : "by carrier"}`}</p>
      <button
        type="button"
        aria-expanded={open}
        title="How long a sector is drawn, how much of it is shaded, and phones sharing one"
        onClick={() => setOpen((o) => !o)}
      >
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

function DotsKey({
  layers,
  error,
  siteColors,
  underDates,
}: {
  layers: readonly SiteDotLayer[];
  error: string;
  siteColors: Readonly<Record<string, string>>;
  /** With the header put away the key sits under the dates box. */
  underDates: boolean;
}) {
  if (layers.length === 0 && !error) return null;
  const title = [
    "Which color is which carrier's towers. Drag to move it; right-click for its position.",
    ...layers.map((l) => `${carrierName(l.carrier)}: ${l.from}`),
  ].join("\n");
  return (
    <MapLegendBox
      id="cellular-site-dots"
      className={`map-legend cellular-dots-key${underDates ? " cellular-dots-key-under-dates" : ""}`}
      title={title}
      label="cell site key"
    >
      <ul className="legend-entries">
        {layers.map((layer) => (
          <li key={layer.carrier} className="legend-entry">
            <span className="cellular-swatch" style={{ background: dotColor(layer.carrier, siteColors) }} aria-hidden="true" />
            <span className="legend-label">{`${carrierName(layer.carrier)} Towers`}</span>
          </li>
        ))}
      </ul>
      {layers.some((l) => l.more) && <p className={`cellular-dots-more ${SCREENSHOT_EXCLUDE}`}>Zoom in to see them all</p>}
      {error && <p role="alert">{error}</p>}
    </MapLegendBox>
  );
}

function SourcesColumn({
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

/** A small set of radio choices in the side column, each with its hover text. */
function ChoiceGroup<T extends string>(props: {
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
