// The cellular map window's state: the people read, the settings kept, the records listed,
// ticked and drawn, and what each control of the window does to them.
import { toggled } from "../../util/sets";
import type L from "leaflet";
import { useEffect, useMemo, useRef, useState } from "react";
import type { CaseFile, Profile } from "../../model/types";
import type { LatLngPair } from "../../maps/frameGeometry";
import { readSetting, writeSetting } from "../../storage/settings";
import { CASE_STATE_CHANGED } from "../../storage/caseStore";
import { listenFileDrops } from "../../shell";
import { NO_IMPORT_HINT, readingHint } from "./mapDrops";
import { sortDroppedPaths } from "../cellSiteDb/cellSiteDatabase";
import { confirm } from "../../ui/confirm";
import { errorText } from "../../util/errorText";
import { carrierName, normaliseNumber, type CellularPerson } from "../model/cellularBase";
import { buildTowerSites, hasEstimate, mappable, notMappedEligible, placedCells, recordKey, towerKeyOf, type Handovers } from "../model/cellularRecords";
import { applyFilters, locationButton, readTableHeight, towerNumbersOf, type ColumnFilters } from "../table/cellularTable";
import { noAzimuth } from "../model/cellGeometry";
import { sectorDrawings, taArcs } from "./sectorLayers";
import { heatChoices, heatInputOf, heatRecords, type HeatFrom } from "./heatModes";
import { estimatesOf, fixCalloutKey, pointCalloutKey, sourcePointsOf, type MapPoint } from "./pointLayers";
import { rowMenuItems } from "./RecordRowMenu";
import type { PointCalloutOption } from "./SideSections";
import { useOtherSources } from "./useOtherSources";
import { useAssociates } from "../analytics/useAssociates";
import { namesFromFiles, type AssociatePlace } from "../analytics/associates";
import { ASSOCIATE_CONNECTORS, houseCalloutKey } from "../analytics/AssociateLayers";
import { calloutSettingsOf } from "./callouts/calloutSettings";
import { ALL_RATINGS, DEFAULT_RATINGS } from "./otherSources";
import type { DotRequest } from "./CellSiteDots";
import { chooseDotList, dotCarriers, mappedNetworks, mappedTime, type SiteDotLayer } from "./cellSiteDots";
import { NAMES_CHANGED, personTitle } from "../model/cellularNames";
import { viewStateOf, type CalloutOffset } from "./cellularViews";
import { sharedBannerLines } from "../section/sharedHardware";
import { mappedDatesText, readHeaderOption, writeHeaderOption, type HeaderOption } from "./mapHeader";
import type { SectorDrawing } from "./sectorLayers";
import {
  developmentNoticeDismissed,
  hiddenConnectorKinds,
  readCellularMapSettings,
  machineKeys,
  writeCellularMapSettings,
  type CellularMapSettings,
  type SavedCellularMap,
} from "../model/cellularMapSettings";
import { readCellSiteDbSettings } from "../model/cellPlacement";
import { listSettingsOf } from "../review/cellSiteReview";
import { useCellSiteReview } from "../review/useCellSiteReview";
import { DEFAULT_KINDS, filterRows, focusOf, focusKeys, MAP_CONFIRM_ABOVE, mapConfirmText, newTaZero, unmappedCount, type MapRow } from "../model/mapRecords";
import type { TowerScope } from "../analytics/TowerFrequencyDialog";
import type { TowerUse } from "../analytics/towerUse";
import { useTopTowers } from "../analytics/useTopTowers";
import { summaryStart, type SummaryStart } from "../analytics/CommunicationSummaryDialog";
import { useTimeSlider } from "./timeSlider/useTimeSlider";
import { newestShown } from "./timeSlider/timeSlider";
import { useFollowRecords } from "./timeSlider/useFollowRecords";
import { areaTicks, useAreaResult } from "../analytics/AreaSearchPanel";
import { areaFilterState, readAreaDefaults, type AreaCircleShape, type AreaSearch } from "../analytics/areaSearch";
import type { MapApi } from "../../maps/MapFrame";
import type { MoveTo } from "../../maps/mapFit";
import { useCellularPeople } from "./useCellularPeople";
import { useRowMenu } from "./MapMenus";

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

export const toggledList = <T extends string>(list: readonly T[], key: T): T[] => (list.includes(key) ? list.filter((k) => k !== key) : [...list, key]);

/** For this long after a focus on one number, each of its towers that appears opens its callout. */
const FOCUS_OPENS_MS = 8000;

/** The keys whose records the table lists (the same set when all are). */
function listedOnly(keys: ReadonlySet<string>, listed: ReadonlySet<string>, recordOf: (key: string) => string = (key) => key): ReadonlySet<string> {
  return [...keys].every((k) => listed.has(recordOf(k))) ? keys : new Set([...keys].filter((k) => listed.has(recordOf(k))));
}

/** The cellular map window's state: its settings, the people read, what is listed, ticked and drawn, and its handlers. */
export function useCellularMapState(props: CellularMapWindowProps) {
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
  const rowMenu = useRowMenu();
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
  const [moveTo, setMoveTo] = useState<MoveTo | null>(null);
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
    area && areaResult
      ? { latitude: area.centre.latitude, longitude: area.centre.longitude, radius: area.radius, unit: area.unit, searched: areaResult.searchedText }
      : savedCircle;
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
  // The layer's options are a new object each drawing: the lists name the settings in them.
  const drawings = useMemo(
    () => sectorDrawings(drawnSites, people, layerOptions),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [drawnSites, people, settings.overrides, settings.armMetres, settings.inset, settings.phoneSteps],
  );
  const arcs = useMemo(
    () => taArcs(drawnSites, layerOptions),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [drawnSites, settings.overrides, settings.armMetres, settings.inset],
  );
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
  // Read again each time the lists are loaded, as they may have moved the folder.
  const dbFolder = useMemo(
    () => readCellSiteDbSettings().folder,
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [loaded.lists],
  );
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
  const openSummary = (mappedParties: boolean) => setAnalysis({ kind: "summary", start: summaryStart(people, new Set([...mapped, ...fixMapped]), props.timeZone, mappedParties) });

  const chooseHandovers = (value: Handovers) => {
    setHandovers(value);
    writeSetting(machineKeys.handovers, value);
  };
  const chooseHeader = (value: HeaderOption) => {
    setHeader(value);
    writeHeaderOption(value);
  };
  // Events in This Area at a point of the map, put back to what was mapped before the first search.
  const startArea = (point: LatLngPair) => {
    const centre = { latitude: point[0], longitude: point[1] };
    const defaults = readAreaDefaults();
    setSavedCircle(undefined);
    areaLabelAt.current = undefined;
    setArea({ centre, origin: centre, ...defaults, groups: [], before: area?.before ?? { mapped: [...mapped], fixMapped: [...fixMapped] }, anyway: false });
  };
  const openRowMenu = (row: MapRow, at: { x: number; y: number }) =>
    rowMenu.open(
      at,
      rowMenuItems(row, held, new Map(Object.entries(settings.names)), {
        name: (number) => setManaging({ asked: number }),
        hold: (key, on) => {
          setHeld((h) => (on ? new Set([...h, key]) : new Set([...h].filter((k) => k !== key))));
          if (on) void mapRecords([key]);
        },
      }),
    );

  return {
    settings,
    loaded,
    loading,
    others,
    people,
    notice,
    setNotice,
    hidden,
    setHidden,
    setMapped,
    picks,
    setPicks,
    handovers,
    columnFilters,
    setColumnFilters,
    mappableOnly,
    setMappableOnly,
    hideTa0,
    setHideTa0,
    tableOpen,
    setTableOpen,
    tableHeight,
    setTableHeight,
    openSites,
    setOpenSites,
    held,
    setFixMapped,
    openCallouts,
    setOpenCallouts,
    hiddenRadii,
    setHiddenRadii,
    rowMenu,
    heatPeriod,
    setHeatPeriod,
    kinds,
    setKinds,
    showIms,
    setShowIms,
    period,
    setPeriod,
    viewHeld,
    setViewHeld,
    hint,
    setHint,
    naming,
    setNaming,
    managing,
    setManaging,
    reviewing,
    setReviewing,
    taZeroNotice,
    setTaZeroNotice,
    modifying,
    setModifying,
    moveTo,
    setMoveTo,
    dotsAuto,
    dots,
    setDots,
    header,
    sideOpen,
    analysis,
    setAnalysis,
    toggleSide,
    heatOn,
    setHeatOn,
    heatFrom,
    setHeatFrom,
    setTowerHeat,
    setHeatNow,
    towerDialog,
    setTowerDialog,
    area,
    setArea,
    setSavedCircle,
    mapApi,
    calloutOffsets,
    restored,
    leaflet,
    change,
    associates,
    openHouses,
    setOpenHouses,
    houseMenu,
    setHouseMenu,
    proximity,
    setProximity,
    ratingsList,
    ratingsOn,
    rows,
    listed,
    mapped,
    fixMapped,
    slider,
    onMap,
    areaResult,
    areaCircle,
    areaLabelAt,
    mapRecords,
    openSaved,
    currentView,
    sites,
    towers,
    noAzimuthCells,
    sitesOpen,
    openedSites,
    hiddenConnectors,
    connectorsShown,
    drawnSites,
    layerOptions,
    drawings,
    arcs,
    estimates,
    points,
    calloutsOpen,
    pointTime,
    toggleCallout,
    heatOffered,
    heatMode,
    heat,
    taHeat,
    top,
    showTopTowers,
    dotChoices,
    chosenCarriers,
    dotRequests,
    carriersWithRecords,
    chooseAuto,
    chooseCarrier,
    dbFolder,
    listReview,
    mappedPeople,
    pointPositions,
    sitePositions,
    legendPositions,
    calloutAnchors,
    pointCalloutOff,
    hasAssociates,
    openCalloutKeys,
    associateConnectors,
    houseTextSize,
    namesToAdd,
    shownPeople,
    proximityOptions,
    showHouse,
    hiddenPlaces,
    focusEstimate,
    focusRow,
    dates,
    title,
    subject,
    legendTitle,
    summary,
    errorLine,
    sharedLines,
    noRecords,
    locations,
    tableColors,
    targets,
    openSummary,
    chooseHandovers,
    chooseHeader,
    startArea,
    openRowMenu,
  };
}
