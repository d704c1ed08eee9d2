// The one map window every map opens in: its header and window shape, the
// base map with its controls, the right-click menus, the legends, the heat
// map, the callouts' layout and the caller's side and bottom panels.
import L from "leaflet";
import "leaflet/dist/leaflet.css";
import "./maps.css";
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from "react";
import { MapContainer, ScaleControl } from "react-leaflet";
import { Modal } from "../ui/dialogs/Modal";
import { NoticeDialog, type Notice } from "../ui/dialogs/NoticeDialog";
import { describeFailure, sendDiagnostic } from "../shell";
import { THEME_REQUEST } from "../storage/settings";
import { autoArrange, type Point, type Size } from "./autoArrange";
import { baseLayer, BASE_MAPS } from "./baseLayers";
import { fitSides, mapObstacles, topNoticeReach, type BoxPlace } from "./boxGeometry";
import { fitKey, HEADER_MENU, mapMenuHeight, MAP_MENU_WIDTH, placeMenu, SHAPE_RATIO, slideSize, type LatLngPair } from "./frameGeometry";
import { HeatControl } from "./HeatControl";
import { HeatOverlay, type HeatInput } from "./heatLayer";
import type { CalloutApi } from "./MapCallout";
import { MapBoxContext } from "./MapLegendBox";
import { AccountsLegend, type LegendInput } from "./AccountsLegend";
import { MapFrameMenu, MapSection, type ItemMenu } from "./MapFrameMenu";
import { useMapDrawings } from "./drawing/MapDrawings";
import { useMapPlaces, type PlacesApi, type PlaceToggle } from "./MapPlaces";
import { PLACES_KEY } from "./places";
import { openMapAccessPrompt, useMapAccess } from "./mapAccess";
import { saveMapScreenshot, screenshotInProgress, SCREENSHOT_EXCLUDE } from "./mapScreenshot";
import {
  CALLOUT_FONT_DEFAULT_CHANGED,
  readCalloutFontDefault,
  readDefaultCenter,
  readHeatSaturation,
  readMapServices,
  readMapStyle,
  readPictureShape,
  readSatelliteStreetNames,
  readStreetTilesPath,
  validLatLng,
  writeMapStyle,
  writePictureShape,
  writeSatelliteStreetNames,
  type MapStyle,
  type PictureShape,
} from "./mapSettings";
import { BoxColorsSection, FontStepper, MapMenu } from "./MapMenu";
import { boxColorStyle, readBoxColors, type BoxColors } from "./colors";
import { useSideColumn, SIDE_GRIP_TITLE } from "./sideColumn";
import type { Scene3D } from "./scene3d";
import type { View3DOperations } from "./Map3DView";
import { useEscape } from "../ui/escape";

const Map3DView = lazy(() => import("./Map3DView"));

export interface MapApi extends PlacesApi {
  headerShown: boolean;
  setHeaderShown: (shown: boolean) => void;
}

export interface HeaderOverrides {
  title?: string;
  subject?: string;
  summary?: string;
}

export interface MapFrameProps {
  title?: string;
  subjectLine?: string;
  summary?: ReactNode;
  timeZone?: { value: string; options: Array<{ value: string; label: string }>; onChange: (value: string) => void };
  modalClassName?: string;
  frameClassName?: string;
  screenshot?: { name: string; timestamp?: string; kind?: string; savedMessage?: string };
  headerControls?: ReactNode;
  quickActions?: ReactNode;
  optionsBar?: ReactNode;
  positions?: LatLngPair[];
  anchorPoints?: Array<{ key: string; latitude: number; longitude: number }>;
  calloutKeys?: string[];
  labels?: { closed: number; someClosed: boolean; canShowAll: boolean; onShowAll: () => void; onCloseAll: () => void };
  menuDisabled?: boolean;
  legend?: LegendInput;
  itemMenu?: (key: string) => ItemMenu | null;
  mapMenu?: (point: LatLngPair, close: () => void) => ReactNode;
  removed?: { count: number; onRestore: () => void };
  mapLayers?: (api: CalloutApi) => ReactNode;
  callouts?: (api: CalloutApi) => ReactNode;
  /** Over the foot of the map, above its movable boxes, and in its pictures: a player's bar. */
  overMap?: ReactNode;
  holdView?: boolean;
  /** Each new value fits the view to the positions again, as when they change (a new answer to show under a panel that took room). */
  refit?: number;
  extraFitPositions?: LatLngPair[];
  fitViewPositions?: LatLngPair[];
  fitViewWhenEmpty?: LatLngPair[];
  arrangeKey?: string;
  closeOnBackdrop?: boolean;
  bottomPanel?: ReactNode | ((api: MapApi) => ReactNode);
  sidePanel?: (api: MapApi) => ReactNode;
  sidePanelWidth?: { key: string; standard: number };
  startView?: { center: LatLngPair; zoom: number };
  startHeader?: HeaderOverrides;
  headerStartsHidden?: boolean;
  compactHeader?: ReactNode;
  startPictureShape?: PictureShape;
  rearrangeOnResize?: boolean;
  heat?: HeatInput;
  heatOn?: boolean;
  onHeatOn?: (on: boolean) => void;
  heatMenu?: ReactNode;
  /** A 3D scene: the map offers its 3D view. */
  view3d?: Scene3D;
  threeDOn?: boolean;
  onThreeDOn?: (on: boolean) => void;
  /** Which drawing set the map shows; the screenshot's kind unless given. */
  drawingsKind?: string;
  /** The case's places shown on this map; the case-wide list unless given. */
  placesKey?: string;
  hiddenPlaceIds?: ReadonlySet<string>;
  /** Places listed in the locations legend as toggles of their records. */
  placeToggle?: PlaceToggle;
  addPlaceButton?: boolean;
  /** The Save Map buttons, given the map's view as it is now. */
  saveMap?: (currentView: () => { center: [number, number]; zoom: number }) => ReactNode;
  onClose: () => void;
}

const SHAPES: Array<[PictureShape, string, string]> = [
  ["full", "Full", "The window as large as it goes, for working. A screenshot is the window as it is."],
  ["16:9", "16:9", "The window is a 16:9 widescreen slide, and so is the screenshot."],
  ["4:3", "4:3", "The window is a 4:3 standard slide, and so is the screenshot."],
];

const WINDOW_MARGIN = 24;
const AUTO_ARRANGE_MOST = 150;
const HEADER_FONT_STANDARD = 26;

const validPairs = (list: readonly LatLngPair[]) => list.filter(([lat, lon]) => validLatLng(lat, lon));

function screenAnchors(map: L.Map, points: ReadonlyArray<{ key: string; latitude: number; longitude: number }>) {
  const out = new Map<string, Point>();
  for (const a of points) {
    if (!validLatLng(a.latitude, a.longitude)) continue;
    const p = map.latLngToContainerPoint([a.latitude, a.longitude]);
    out.set(a.key, { x: p.x, y: p.y });
  }
  return out;
}

type MenuState =
  | { kind: "map"; x: number; y: number; itemKey?: string; point: LatLngPair }
  | { kind: "header"; x: number; y: number };

const currentTheme = () => (document.body.classList.contains("theme-light") ? "light" : "dark");

export default function MapFrame(props: MapFrameProps) {
  const {
    positions = [],
    anchorPoints = [],
    calloutKeys = [],
    onClose,
    sidePanel,
    optionsBar,
    bottomPanel,
  } = props;
  const allowed = useMapAccess();
  const services = useMemo(readMapServices, []);
  // The 3D view, when the map has a scene; its zoom and fit operations while it shows.
  const [ownThreeD, setOwnThreeD] = useState(false);
  const threeD = props.view3d !== undefined && (props.threeDOn ?? ownThreeD);
  const setThreeD = (on: boolean) => {
    if (props.threeDOn === undefined) setOwnThreeD(on);
    props.onThreeDOn?.(on);
  };
  const view3dOps = useRef<View3DOperations | null>(null);
  const [map, setMap] = useState<L.Map | null>(null);
  // The 3D view starts where the flat map is at the moment it is switched on.
  const [threeDStart, setThreeDStart] = useState<{ center: LatLngPair; zoom: number } | null>(null);
  useEffect(() => {
    if (!threeD || !map) return setThreeDStart(null);
    const c = map.getCenter();
    setThreeDStart({ center: [c.lat, c.lng], zoom: map.getZoom() });
  }, [threeD, map]);
  const [style, setStyle] = useState<MapStyle>(readMapStyle);
  const [shape, setShapeState] = useState<PictureShape>(() => props.startPictureShape ?? readPictureShape());
  const [full, setFull] = useState(false);
  const [headerShown, setHeaderShown] = useState(!props.headerStartsHidden);
  const [overrides, setOverrides] = useState<HeaderOverrides>(props.startHeader ?? {});
  const [editingHeader, setEditingHeader] = useState(false);
  const [headerFont, setHeaderFont] = useState(HEADER_FONT_STANDARD);
  const [headerColors, setHeaderColors] = useState<BoxColors>(() => readBoxColors("header"));
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [saving, setSaving] = useState(false);
  const [frameSize, setFrameSize] = useState<Size>({ width: 0, height: 0 });
  const [viewVersion, setViewVersion] = useState(0);
  const [arranged, setArranged] = useState<{ offsets: ReadonlyMap<string, Point>; version: number }>({
    offsets: new Map(),
    version: 0,
  });
  const [arrangeState, setArrangeState] = useState<"none" | "waiting" | "arranged" | "skipped">("none");
  const [connectorsVisible, setConnectorsVisible] = useState(true);
  const [calloutDefault, setCalloutDefault] = useState(readCalloutFontDefault);
  const [labelFontSize, setLabelFontSize] = useState(() => Math.min(28, readCalloutFontDefault()));
  const [boxPlaces, setBoxPlaces] = useState<ReadonlyMap<string, BoxPlace>>(new Map());
  const [ownHeatOn, setOwnHeatOn] = useState(false);
  const [saturation, setSaturation] = useState(readHeatSaturation);
  const [heatPeak, setHeatPeak] = useState(1);
  const [slide, setSlide] = useState<{ width: number; mapHeight: number } | null>(null);
  const [theme, setTheme] = useState(currentTheme);

  const windowRef = useRef<HTMLDivElement>(null);
  const pictureRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const bottomRef = useRef<HTMLDivElement>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const summaryRef = useRef<HTMLDivElement>(null);
  const lastRightClick = useRef<{ point: LatLngPair; at: number } | null>(null);
  const mapMoving = useRef(false);
  const draggedSince = useRef(false);

  const placeState = useMapPlaces({
    map,
    placesKey: props.placesKey ?? PLACES_KEY,
    hiddenIds: props.hiddenPlaceIds,
    threeD,
    areaSize: frameSize,
    toggle: props.placeToggle,
  });
  const mapApi: MapApi = { headerShown, setHeaderShown, ...placeState.api };
  const placeAnchors = placeState.anchorPoints;
  const allAnchorPoints = useMemo(
    () => [...anchorPoints, ...placeAnchors],
    // The place anchors stand for the places shown with a callout.
    [anchorPoints, JSON.stringify(placeAnchors)], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const allCalloutKeys = useMemo(
    () => [...calloutKeys, ...placeState.calloutKeys],
    [calloutKeys, placeState.calloutKeys.join("\n")], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const side = useSideColumn(sidePanel !== undefined && !full, props.sidePanelWidth);

  const setShape = (next: PictureShape) => {
    setShapeState(next);
    writePictureShape(next);
  };

  // ---- the window shape

  const measureSlide = useCallback(() => {
    if (shape === "full" || screenshotInProgress()) {
      if (shape === "full") setSlide(null);
      return;
    }
    const picture = pictureRef.current;
    if (!picture) return;
    const header = headerRef.current?.offsetHeight ?? 0;
    const bar = (barRef.current?.offsetHeight ?? 0) + (bottomRef.current?.offsetHeight ?? 0);
    const border = picture.offsetHeight - picture.clientHeight;
    setSlide(
      slideSize(SHAPE_RATIO[shape], {
        availableWidth: window.innerWidth - 2 * WINDOW_MARGIN - side.width,
        availableHeight: window.innerHeight - 2 * WINDOW_MARGIN,
        barHeight: bar,
        headerHeight: header,
        border,
      }),
    );
  }, [shape, side.width]);

  useLayoutEffect(() => {
    measureSlide();
    const watch = new ResizeObserver(measureSlide);
    for (const el of [headerRef.current, barRef.current, bottomRef.current, side.ref.current]) if (el) watch.observe(el);
    window.addEventListener("resize", measureSlide);
    return () => {
      watch.disconnect();
      window.removeEventListener("resize", measureSlide);
    };
  }, [measureSlide, headerShown, full, side.ref]);

  // ---- the map area's size and the anchors' screen points

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const watch = new ResizeObserver(() => {
      setFrameSize({ width: area.clientWidth, height: area.clientHeight });
      map?.invalidateSize({ pan: false });
    });
    watch.observe(area);
    return () => watch.disconnect();
  }, [map]);

  // The foot of the map that a bar over it takes (its top to the map's bottom): callouts stand above it, and fits keep clear of it.
  const [footHeight, setFootHeight] = useState(0);
  const footNow = useRef(0);
  footNow.current = footHeight;
  const barOver = Boolean(props.overMap);
  useLayoutEffect(() => {
    const area = areaRef.current;
    setFootHeight(0);
    if (!area || !barOver) return;
    const bars = () => [...area.querySelectorAll<HTMLElement>(":scope > .map-foot-bar")];
    const measure = () => {
      const tops = bars().map((bar) => bar.getBoundingClientRect().top);
      setFootHeight(tops.length === 0 ? 0 : Math.max(0, area.getBoundingClientRect().bottom - Math.min(...tops)));
    };
    const watch = new ResizeObserver(measure);
    for (const bar of bars()) watch.observe(bar);
    watch.observe(area);
    return () => watch.disconnect();
  }, [barOver]);

  useEffect(() => {
    if (!map) return;
    let frame = 0;
    const moved = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setViewVersion((v) => v + 1));
    };
    const duringCapture = () => {
      if (!screenshotInProgress()) return;
      const c = map.getCenter();
      sendDiagnostic({
        phase: "mapMovedDuringCapture",
        zoom: map.getZoom(),
        center: [Number(c.lat.toFixed(5)), Number(c.lng.toFixed(5))],
        stack: new Error().stack ?? "",
      });
    };
    const rightClick = (e: L.LeafletMouseEvent) => {
      e.originalEvent.preventDefault();
      lastRightClick.current = { point: [e.latlng.lat, e.latlng.lng], at: Date.now() };
      if (!props.menuDisabled) openMapMenu(e.containerPoint.x, e.containerPoint.y);
    };
    const startMoving = () => {
      mapMoving.current = true;
    };
    const stopMoving = () => {
      mapMoving.current = false;
    };
    map.on("movestart zoomstart", startMoving);
    map.on("moveend zoomend", stopMoving);
    map.on("move zoom viewreset resize", moved);
    map.on("move", duringCapture);
    map.on("contextmenu", rightClick);
    return () => {
      cancelAnimationFrame(frame);
      map.off("movestart zoomstart", startMoving);
      map.off("moveend zoomend", stopMoving);
      map.off("move zoom viewreset resize", moved);
      map.off("move", duringCapture);
      map.off("contextmenu", rightClick);
    };
    // openMapMenu reads only refs and the map.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map, props.menuDisabled]);

  const anchors = useMemo(
    () => (map && frameSize.width > 0 ? screenAnchors(map, allAnchorPoints) : new Map<string, Point>()),
    // viewVersion stands for every move of the map.
    [map, allAnchorPoints, frameSize, viewVersion], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // ---- base map

  const [streetNames, setStreetNames] = useState(readSatelliteStreetNames);
  const [streetsFailure, setStreetsFailure] = useState<string | null>(null);
  const localStreets = readStreetTilesPath() !== null;
  // Zarvo Streets: whole, or its names over the pictures. A local street-map file needs no Map Access.
  const streets = style === "zarvo" ? (allowed || localStreets ? "full" : null) : style === "satellite" && streetNames && allowed ? "names" : null;
  useEffect(() => {
    if (!map) return;
    setStreetsFailure(null);
    const layer = baseLayer(style, allowed, services);
    layer?.addTo(map);
    let gone = false;
    let streetLayer: L.Layer | null = null;
    if (streets)
      void import("./streets/ZarvoStreetsLayer")
        .then((m) => m.zarvoStreetsLayer(map, streets === "names"))
        .then((made) => {
          if (gone) return;
          streetLayer = made;
          made.addTo(map);
        })
        .catch((error) => {
          if (!gone) setStreetsFailure(describeFailure(error));
        });
    return () => {
      gone = true;
      layer?.remove();
      streetLayer?.remove();
    };
  }, [map, style, allowed, services, streets]);

  const chooseStyle = (next: MapStyle) => {
    setStyle(next);
    writeMapStyle(next);
  };

  // ---- drawings

  const mapSection = (point: LatLngPair, close: () => void) => (
    <MapSection
      point={point}
      allowed={allowed}
      mapMenu={props.mapMenu}
      removed={props.removed}
      onAddPlace={(at) => placeState.api.addPlace({ latitude: at[0], longitude: at[1] })}
      onUseLocationsLegend={placeState.onUseLegend}
      onClose={close}
    />
  );
  const labelledPlaces = useMemo(() => new Set(placeState.labelledIds ? placeState.labelledIds.split("\n") : []), [placeState.labelledIds]);
  const drawings = useMapDrawings(map, props.drawingsKind ?? props.screenshot?.kind ?? "map", threeD, areaRef, mapSection);

  // ---- fitting the view

  // The places join the fit, except while one is being dragged to a new place.
  const placePairs = useRef<LatLngPair[]>([]);
  if (!placeState.moving) placePairs.current = placeState.shown.map((p) => [p.latitude, p.longitude] as const);
  const placeFitKey = fitKey(placePairs.current);
  const fitList = useMemo(
    () => validPairs([...positions, ...placePairs.current]),
    [positions, placeFitKey], // eslint-disable-line react-hooks/exhaustive-deps
  );
  // Hashed once per list: a playback re-renders the frame many times a second over the same positions.
  const key = useMemo(() => fitKey(fitList), [fitList]);
  const fittedOnce = useRef(false);
  useEffect(() => {
    if (!map) return;
    const timer = setTimeout(() => {
      map.invalidateSize({ pan: false });
      if (props.holdView || fitList.length === 0) return;
      if (screenshotInProgress()) {
        sendDiagnostic({ phase: "mapFitSkippedDuringCapture", points: fitList.length });
        return;
      }
      if (fitList.length === 1) {
        const [only] = fitList;
        if (!fittedOnce.current) map.setView(only as [number, number], 15);
        else map.setView(only as [number, number], map.getZoom(), { animate: true });
      } else {
        map.fitBounds(L.latLngBounds(fitList as [number, number][]), fitSides(footNow.current, topNoticeReach(areaRef.current)));
      }
      fittedOnce.current = true;
    }, 70);
    return () => clearTimeout(timer);
    // The key stands for the list.
  }, [map, key, shape, props.holdView, props.refit]); // eslint-disable-line react-hooks/exhaustive-deps

  const fitToView = () => {
    if (!map) return;
    const fit3d = view3dOps.current;
    const chosen = props.fitViewPositions ? [...props.fitViewPositions, ...placePairs.current] : fitList;
    let list = validPairs([...chosen, ...(props.extraFitPositions ?? [])]);
    if (list.length === 0) list = validPairs(props.fitViewWhenEmpty ?? []);
    if (list.length === 0) return;
    if (fit3d) return fit3d.fit(list);
    if (list.length === 1) map.setView(list[0] as [number, number], Math.max(map.getZoom(), 15));
    else
      map.fitBounds(L.latLngBounds(list as [number, number][]), {
        ...fitSides(footNow.current, topNoticeReach(areaRef.current)),
        maxZoom: 17,
        animate: true,
      });
  };

  // ---- callouts: Auto Arrange and its trigger

  const latest = useRef({ map, anchorPoints: allAnchorPoints, frameSize, calloutKeys: allCalloutKeys });
  latest.current = { map, anchorPoints: allAnchorPoints, frameSize, calloutKeys: allCalloutKeys };

  const arrange = useCallback(() => {
    const area = areaRef.current;
    if (!area) return;
    const sizes = new Map<string, Size>();
    for (const el of area.querySelectorAll<HTMLElement>("[data-callout-key]"))
      sizes.set(el.dataset.calloutKey!, { width: el.offsetWidth, height: el.offsetHeight });
    // Where the points are now, not at the last drawing.
    const { map: shown, anchorPoints: points, frameSize: size, calloutKeys: keys } = latest.current;
    if (!shown) return;
    const result = autoArrange({ keys, anchors: screenAnchors(shown, points), area: size, sizes, ...mapObstacles(area) });
    draggedSince.current = false;
    setArranged((a) => ({ offsets: result.offsets, version: a.version + 1 }));
  }, []);

  const arrangedKeys = useRef(new Set<string>());
  const { arrangeKey } = props;
  useEffect(() => {
    if (arrangeKey === undefined || !map || arrangedKeys.current.has(arrangeKey)) return;
    if (allCalloutKeys.length > AUTO_ARRANGE_MOST) {
      setArrangeState("skipped");
      return;
    }
    setArrangeState("waiting");
    const began = Date.now();
    let timer: ReturnType<typeof setTimeout>;
    // Callouts are placed where their points are once the map stands still.
    const ready = () => {
      const area = areaRef.current;
      if (!area || mapMoving.current) return false;
      const { map: shown, anchorPoints: points, frameSize: size, calloutKeys: keys } = latest.current;
      if (!shown) return false;
      const now = screenAnchors(shown, points);
      for (const k of keys) {
        const p = now.get(k);
        if (!p || p.x < 0 || p.y < 0 || p.x > size.width || p.y > size.height) return false;
      }
      const boxes = area.querySelectorAll<HTMLElement>("[data-callout-key]");
      if (boxes.length < keys.length) return false;
      for (const box of boxes) {
        if (box.querySelector("[data-loading]")) return false;
        for (const img of box.querySelectorAll("img")) if (!img.complete) return false;
      }
      return true;
    };
    const attempt = () => {
      if (ready() || Date.now() - began >= 4000) {
        arrangedKeys.current.add(arrangeKey);
        arrange();
        setArrangeState("arranged");
      } else timer = setTimeout(attempt, 200);
    };
    timer = setTimeout(attempt, 180);
    return () => clearTimeout(timer);
  }, [arrangeKey, map, allCalloutKeys.length, arrange]);

  const lastArea = useRef<Size | null>(null);
  useEffect(() => {
    if (!props.rearrangeOnResize || frameSize.width === 0) return;
    const before = lastArea.current;
    lastArea.current = frameSize;
    if (!before || (Math.abs(before.width - frameSize.width) < 24 && Math.abs(before.height - frameSize.height) < 24)) return;
    const timer = setTimeout(() => {
      if (!draggedSince.current && !screenshotInProgress()) arrange();
    }, 350);
    return () => clearTimeout(timer);
  }, [frameSize, props.rearrangeOnResize, arrange]);

  useEffect(() => {
    const onDefault = () => {
      const next = readCalloutFontDefault();
      setCalloutDefault(next);
      setLabelFontSize(Math.min(28, next));
    };
    window.addEventListener(CALLOUT_FONT_DEFAULT_CHANGED, onDefault);
    return () => window.removeEventListener(CALLOUT_FONT_DEFAULT_CHANGED, onDefault);
  }, []);

  // ---- menus

  const openMapMenu = (x: number, y: number, itemKey?: string) => {
    if (!map) return;
    const recent = lastRightClick.current;
    const point: LatLngPair =
      recent && Date.now() - recent.at <= 500
        ? recent.point
        : (() => {
            const at = map.containerPointToLatLng([x, y]);
            return [at.lat, at.lng] as const;
          })();
    setMenu({ kind: "map", x, y, itemKey, point });
  };

  const calloutRoom = useMemo(() => ({ width: frameSize.width, height: frameSize.height - footHeight }), [frameSize, footHeight]);
  const calloutApi: CalloutApi = {
    anchors,
    frameSize,
    calloutRoom,
    arrangedOffsets: arranged.offsets,
    arrangedVersion: arranged.version,
    connectorsVisible,
    labelFontSize,
    openMenu: (x, y, itemKey) => {
      const r = areaRef.current?.getBoundingClientRect();
      openMapMenu(x - (r?.left ?? 0), y - (r?.top ?? 0), itemKey);
    },
    arrange,
    threeD,
  };

  useEscape((menu || full) && (() => (menu ? setMenu(null) : setFull(false))));

  useEffect(() => {
    if (!menu) return;
    const close = (e: PointerEvent) => {
      if (!(e.target instanceof Element) || !e.target.closest(".map-frame-menu")) setMenu(null);
    };
    window.addEventListener("pointerdown", close, true);
    return () => window.removeEventListener("pointerdown", close, true);
  }, [menu]);

  // ---- heat

  const heatInput: HeatInput | null = useMemo(() => {
    if (props.heat) return props.heat;
    if (positions.length > 1) return { points: positions.map(([latitude, longitude]) => ({ latitude, longitude })) };
    return null;
  }, [props.heat, positions]);
  const heatOn = props.heatOn ?? ownHeatOn;
  const setHeatOn = props.onHeatOn ?? setOwnHeatOn;
  const overlay = useRef<HeatOverlay | null>(null);
  useEffect(() => {
    if (!map || !heatOn || !heatInput) return;
    overlay.current = new HeatOverlay(map, heatInput, saturation, setHeatPeak);
    return () => {
      overlay.current?.remove();
      overlay.current = null;
    };
    // Later changes of the data or saturation go to the overlay itself.
  }, [map, heatOn, heatInput === null]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (heatInput) overlay.current?.setInput(heatInput, saturation);
  }, [heatInput, saturation]);

  // ---- screenshot

  const takeScreenshot = async () => {
    const picture = pictureRef.current;
    if (!picture || saving) return;
    setSaving(true);
    try {
      const base = props.screenshot?.name ?? overrides.title ?? props.title ?? "Map";
      const name = props.screenshot?.timestamp ? `${base} ${props.screenshot.timestamp}` : base;
      const saved = await saveMapScreenshot(picture, name);
      if (saved.path) {
        const blank = saved.blankTiles ? `\n\n${saved.blankTiles} map tile(s) had not loaded yet and show blank.` : "";
        setNotice({ title: "Screenshot Saved", message: `${props.screenshot?.savedMessage ?? `Saved to ${saved.path}.`}${blank}` });
      }
    } catch (error) {
      setNotice({ title: "Screenshot Failed", message: describeFailure(error) });
    } finally {
      setSaving(false);
    }
  };

  // ---- drawing

  const closeOrLeaveFull = () => (full ? setFull(false) : onClose());
  const lines = {
    title: overrides.title ?? props.title ?? "",
    subject: overrides.subject ?? props.subjectLine ?? "",
  };
  const summaryLine = overrides.summary !== undefined ? overrides.summary : props.summary;
  const center = props.startView?.center ?? fitList[0] ?? ([readDefaultCenter().latitude, readDefaultCenter().longitude] as const);
  const zoom = props.startView?.zoom ?? 13;
  const showHeatControl = heatInput !== null && (props.heat !== undefined || positions.length > 1);

  const screenshotButton = (
    <button type="button" onClick={() => void takeScreenshot()} disabled={saving}>
      {saving ? "Saving..." : "Screenshot"}
    </button>
  );
  const closeButton = (
    <button type="button" onClick={closeOrLeaveFull} title={full ? "Close full screen: back to the map with its table" : undefined}>
      Close
    </button>
  );

  const headerStyle = {
    ...boxColorStyle(headerColors),
    "--header-scale": String(headerFont / HEADER_FONT_STANDARD),
  } as CSSProperties;

  const windowStyle: CSSProperties = slide ? { width: slide.width + side.width } : {};
  const areaStyle: CSSProperties = slide ? { height: slide.mapHeight, flex: "none" } : {};
  const bottom = typeof bottomPanel === "function" ? bottomPanel(mapApi) : bottomPanel;

  return (
    <Modal
      label={lines.title || "Map"}
      className={`map-window map-shape-${shape === "full" ? "full" : "slide"}${full ? " map-full" : ""}${props.modalClassName ? ` ${props.modalClassName}` : ""}`}
      onBackdrop={props.closeOnBackdrop === false ? undefined : onClose}
    >
      <MapBoxContext.Provider
        value={{
          places: boxPlaces,
          setPlace: (id, place) =>
            setBoxPlaces((all) => {
              const next = new Map(all);
              if (place) next.set(id, place);
              else next.delete(id);
              return next;
            }),
          textScale: Number(getComputedStyle(document.body).getPropertyValue("--text-scale")) || 1,
        }}
      >
        <div className="map-window-inner" ref={windowRef} style={windowStyle}>
          {side.shown && (
            <aside className="map-side" ref={side.ref} style={{ width: side.width }}>
              <div className="map-side-content" ref={side.contentRef}>
                {sidePanel?.(mapApi)}
              </div>
              <div className="map-side-grip" title={SIDE_GRIP_TITLE} {...side.gripHandlers} />
            </aside>
          )}
          <div className="map-column">
            <div className="map-picture" ref={pictureRef}>
              {headerShown ? (
                <header
                  className="map-header"
                  ref={headerRef}
                  style={headerStyle}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    const r = pictureRef.current!.getBoundingClientRect();
                    setMenu({ kind: "header", x: e.clientX - r.left, y: e.clientY - r.top });
                  }}
                >
                  <div className="map-header-lines">
                    {lines.title && <h2 className="map-title">{lines.title}</h2>}
                    {lines.subject && <div className="map-subject">{lines.subject}</div>}
                    {summaryLine !== undefined && summaryLine !== "" && (
                      <div className="map-summary" ref={summaryRef}>
                        {summaryLine}
                      </div>
                    )}
                  </div>
                  <div className={`map-header-controls ${SCREENSHOT_EXCLUDE}`}>
                    {props.timeZone && props.timeZone.options.length > 0 && (
                      <label className="map-time-zone">
                        Display Timezone
                        <select value={props.timeZone.value} onChange={(e) => props.timeZone!.onChange(e.target.value)}>
                          {props.timeZone.options.map((o) => (
                            <option key={o.value} value={o.value}>
                              {o.label}
                            </option>
                          ))}
                        </select>
                      </label>
                    )}
                    {props.headerControls}
                    {props.saveMap && map && props.saveMap(() => ({ center: [map.getCenter().lat, map.getCenter().lng], zoom: map.getZoom() }))}
                    {props.addPlaceButton && (
                      <button type="button" onClick={() => placeState.api.addPlace({ latitude: NaN, longitude: NaN })}>
                        Add a Place…
                      </button>
                    )}
                    <button type="button" title="Reword the header for a screenshot" onClick={() => setEditingHeader(true)}>
                      Edit Header
                    </button>
                    <button
                      type="button"
                      onClick={() => {
                        const next = theme === "dark" ? "light" : "dark";
                        setTheme(next);
                        window.dispatchEvent(new CustomEvent(THEME_REQUEST, { detail: next }));
                      }}
                    >
                      {theme === "dark" ? "Light" : "Dark"}
                    </button>
                    <div className="map-shapes" role="group" aria-label="Window shape">
                      {SHAPES.map(([value, label, title]) => (
                        <button key={value} type="button" title={title} aria-pressed={shape === value} onClick={() => setShape(value)}>
                          {label}
                        </button>
                      ))}
                    </div>
                    {props.quickActions}
                    {screenshotButton}
                    {closeButton}
                  </div>
                </header>
              ) : (
                props.compactHeader
              )}
              {optionsBar && !full && (
                <div className={`map-options ${SCREENSHOT_EXCLUDE}`} ref={barRef}>
                  {optionsBar}
                </div>
              )}
              <div
                className={`map-area${allowed ? "" : " map-plain"}${props.frameClassName ? ` ${props.frameClassName}` : ""}`}
                ref={areaRef}
                style={areaStyle}
                data-arrange={arrangeState}
                data-arranged-version={arranged.version}
              >
                <MapContainer
                  ref={setMap}
                  className="map-leaflet"
                  center={center as [number, number]}
                  zoom={zoom}
                  maxZoom={20}
                  zoomSnap={0.25}
                  zoomDelta={0.25}
                  wheelPxPerZoomLevel={180}
                  scrollWheelZoom
                  zoomControl={false}
                  attributionControl
                >
                  <ScaleControl position="bottomright" metric={false} imperial />
                  {map && props.mapLayers?.(calloutApi)}
                  {placeState.layers}
                  {drawings.layers}
                </MapContainer>
                {!allowed && !(style === "zarvo" && localStreets) && (
                  <div
                    className={`map-access-note map-obstacle ${SCREENSHOT_EXCLUDE}`}
                    onClick={(e) => e.stopPropagation()}
                    onWheel={(e) => e.stopPropagation()}
                    onPointerDown={(e) => e.stopPropagation()}
                    onDoubleClick={(e) => e.stopPropagation()}
                  >
                    <span>Map imagery is off, so no map server is contacted. Points are placed on a plain background.</span>
                    <button type="button" onClick={openMapAccessPrompt}>
                      Allow maps…
                    </button>
                  </div>
                )}
                {streetsFailure && (
                  <div className={`map-streets-failure map-obstacle ${SCREENSHOT_EXCLUDE}`} role="status">
                    {`Zarvo Streets could not be read: ${streetsFailure}`}
                  </div>
                )}
                {threeD && props.view3d && threeDStart && (
                  <Suspense fallback={<div className="map-3d map-3d-opening">Opening the 3D view...</div>}>
                    <Map3DView
                      scene={props.view3d}
                      places={placeState.shown}
                      labelled={labelledPlaces}
                      baseMap={style}
                      streetNames={streetNames}
                      allowed={allowed}
                      localStreets={localStreets}
                      center={threeDStart.center}
                      zoom={threeDStart.zoom}
                      onView={(center, zoom) => map?.setView(center as [number, number], zoom, { animate: false })}
                      onReady={(ops) => (view3dOps.current = ops)}
                    />
                  </Suspense>
                )}
                <div className="map-overlay">
                  {map && props.callouts?.(calloutApi)}
                  {map && placeState.callouts(calloutApi)}
                </div>
                {drawings.overlay}
                {placeState.overlay}
                {props.legend && map && <AccountsLegend legend={props.legend} map={map} viewVersion={viewVersion} />}
                {props.overMap}
                <MapControls
                  full={full}
                  onFull={() => setFull((f) => !f)}
                  onFit={fitToView}
                  style={style}
                  onStyle={chooseStyle}
                  onZoom={(by) => {
                    const ops = view3dOps.current;
                    if (ops) (by > 0 ? ops.zoomIn : ops.zoomOut)();
                    else if (by > 0) map?.zoomIn(1);
                    else map?.zoomOut(1);
                  }}
                  threeD={
                    props.view3d ? (
                      <button
                        type="button"
                        aria-label="3D"
                        aria-pressed={threeD}
                        title={threeD ? "Back to the flat map" : "3D: the map tilted, with its columns raised"}
                        onClick={() => setThreeD(!threeD)}
                      >
                        3D
                      </button>
                    ) : null
                  }
                  streetNames={streetNames}
                  onStreetNames={(on) => {
                    setStreetNames(on);
                    writeSatelliteStreetNames(on);
                  }}
                  heat={
                    showHeatControl ? (
                      <HeatControl
                        on={heatOn}
                        onOn={setHeatOn}
                        menu={props.heatMenu}
                        saturation={saturation}
                        onSaturation={setSaturation}
                        shapes={(props.heat?.shapes?.length ?? 0) > 0}
                        peak={heatPeak}
                      />
                    ) : null
                  }
                  draw={drawings.control}
                />
                <button
                  type="button"
                  className={`map-header-toggle map-obstacle ${SCREENSHOT_EXCLUDE}`}
                  onClick={() => setHeaderShown((s) => !s)}
                >
                  {headerShown ? "Collapse header" : "Expand header"}
                </button>
                {!headerShown && !props.compactHeader && (
                  <div className={`map-floating map-obstacle ${SCREENSHOT_EXCLUDE}`}>
                    {props.quickActions}
                    {screenshotButton}
                    {closeButton}
                  </div>
                )}
                {menu?.kind === "map" && (
                  <MapFrameMenu
                    at={placeMenu(
                      menu.x,
                      menu.y,
                      {
                        width: MAP_MENU_WIDTH,
                        height: mapMenuHeight(Boolean(menu.itemKey && props.itemMenu), Boolean(props.removed?.count)),
                      },
                      frameSize,
                    )}
                    areaWidth={frameSize.width}
                    point={menu.point}
                    item={menu.itemKey && props.itemMenu ? props.itemMenu(menu.itemKey) : null}
                    mapMenu={props.mapMenu}
                    removed={props.removed}
                    labels={props.labels}
                    hasCallouts={allCalloutKeys.length > 0}
                    onAddPlace={(point) => placeState.api.addPlace({ latitude: point[0], longitude: point[1] })}
                    onUseLocationsLegend={placeState.onUseLegend}
                    onArrange={arrange}
                    connectorsVisible={connectorsVisible}
                    onConnectors={setConnectorsVisible}
                    fontSize={labelFontSize}
                    onFontSize={setLabelFontSize}
                    fontDefault={calloutDefault}
                    onFontDefault={setCalloutDefault}
                    allowed={allowed}
                    onClose={() => setMenu(null)}
                  />
                )}
              </div>
            </div>
            {bottom && !full && (
              <div className="map-bottom" ref={bottomRef}>
                {bottom}
              </div>
            )}
          </div>
          {menu?.kind === "header" && (
            <MapMenu
              at={placeMenu(menu.x, menu.y, HEADER_MENU, {
                width: pictureRef.current?.offsetWidth ?? 0,
                height: pictureRef.current?.offsetHeight ?? 0,
              })}
              boxId="header"
              label="Header menu"
              className="map-frame-menu"
            >
              <FontStepper
                label="Header font size"
                size={headerFont}
                min={14}
                max={48}
                onSize={setHeaderFont}
                standard={HEADER_FONT_STANDARD}
                resetTitle="Put the header back at its own size"
                onReset={() => setHeaderFont(HEADER_FONT_STANDARD)}
              />
              <BoxColorsSection id="header" label="header" colors={headerColors} onColors={setHeaderColors} />
            </MapMenu>
          )}
        </div>
        {editingHeader && (
          <HeaderEditor
            lines={{
              title: lines.title,
              subject: lines.subject,
              summary: overrides.summary ?? summaryRef.current?.textContent ?? (typeof props.summary === "string" ? props.summary : ""),
            }}
            own={{
              title: props.title ?? "",
              subject: props.subjectLine ?? "",
              summary: typeof props.summary === "string" ? props.summary : (summaryRef.current?.textContent ?? ""),
            }}
            overrides={overrides}
            onChange={setOverrides}
            onDone={() => setEditingHeader(false)}
          />
        )}
        {notice && <NoticeDialog notice={notice} onClose={() => setNotice(null)} />}
      </MapBoxContext.Provider>
    </Modal>
  );
}

function MapControls({
  full,
  onFull,
  onFit,
  style,
  onStyle,
  onZoom,
  threeD,
  streetNames,
  onStreetNames,
  heat,
  draw,
}: {
  full: boolean;
  onFull: () => void;
  onFit: () => void;
  style: MapStyle;
  onStyle: (s: MapStyle) => void;
  onZoom: (by: 1 | -1) => void;
  threeD: ReactNode;
  streetNames: boolean;
  onStreetNames: (on: boolean) => void;
  heat: ReactNode;
  draw: ReactNode;
}) {
  const [styleMenu, setStyleMenu] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!styleMenu) return;
    const close = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !menuRef.current?.contains(e.target)) setStyleMenu(false);
    };
    window.addEventListener("pointerdown", close, true);
    return () => window.removeEventListener("pointerdown", close, true);
  }, [styleMenu]);
  const current = BASE_MAPS.find((b) => b.value === style)!;
  return (
    <div
      className={`map-controls map-obstacle ${SCREENSHOT_EXCLUDE}`}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <button type="button" aria-label="Zoom in" title="Zoom in" onClick={() => onZoom(1)}>
        +
      </button>
      <button type="button" aria-label="Zoom out" title="Zoom out" onClick={() => onZoom(-1)}>
        −
      </button>
      <button type="button" aria-label="Fit to view" title="Fit to view: everything on the map" onClick={onFit}>
        ⤢
      </button>
      <button
        type="button"
        aria-label="Full map"
        aria-pressed={full}
        title={full ? "Back to the options and the table (Esc)" : "Full map: put the options and the table away while you arrange the map"}
        onClick={onFull}
      >
        <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.6">
          {full ? (
            <path d="M6 2v4H2M10 2v4h4M6 14v-4H2M10 14v-4h4" />
          ) : (
            <path d="M2 6V2h4M14 6V2h-4M2 10v4h4M14 10v4h-4" />
          )}
        </svg>
      </button>
      <div className="map-control-menu" ref={menuRef}>
        <button type="button" aria-label="Map style" title={`Map style: ${current.label}`} aria-expanded={styleMenu} onClick={() => setStyleMenu((o) => !o)}>
          ▤
        </button>
        {styleMenu && (
          <div role="menu" aria-label="Map style" className="map-style-menu">
            {BASE_MAPS.map((b) => (
              <button
                key={b.value}
                type="button"
                role="menuitemradio"
                aria-checked={style === b.value}
                title={b.title}
                onClick={() => {
                  onStyle(b.value);
                  setStyleMenu(false);
                }}
              >
                {b.label}
              </button>
            ))}
            {style === "satellite" && (
              <label title="The streets' and places' names from Zarvo Streets, over the picture (from Zarvo's map server)">
                <input type="checkbox" checked={streetNames} onChange={(e) => onStreetNames(e.target.checked)} /> Street names
              </label>
            )}
          </div>
        )}
      </div>
      {heat}
      {threeD}
      {draw}
    </div>
  );
}

function HeaderEditor({
  lines,
  own,
  overrides,
  onChange,
  onDone,
}: {
  lines: Required<HeaderOverrides>;
  own: Required<HeaderOverrides>;
  overrides: HeaderOverrides;
  onChange: (o: HeaderOverrides) => void;
  onDone: () => void;
}) {
  const [draft, setDraft] = useState(lines);
  const fields: Array<[keyof HeaderOverrides, string, string]> = [
    ["title", "Title", "No title"],
    ["subject", "Subject", "Who or what the map is of"],
    ["summary", "Summary", "What the map shows"],
  ];
  const set = (field: keyof HeaderOverrides, value: string) => {
    const next = { ...draft, [field]: value };
    setDraft(next);
    const changed: HeaderOverrides = { ...overrides };
    // A line set back to the map's own text is no override.
    if (value === own[field]) delete changed[field];
    else changed[field] = value;
    onChange(changed);
  };
  const differs = Object.keys(overrides).length > 0;
  return (
    <Modal label="Edit Header" className="map-header-editor">
      <h2>Edit Header</h2>
      {fields.map(([field, label, placeholder]) => (
        <label key={field} className="map-header-field">
          {label}
          <input value={draft[field]} placeholder={placeholder} onChange={(e) => set(field, e.target.value)} />
        </label>
      ))}
      <p className="dialog-note">A line left empty is left out.</p>
      <div className="dialog-buttons">
        {differs && (
          <button
            type="button"
            className="secondary"
            title="Put the header back as the map wrote it"
            onClick={() => {
              onChange({});
              setDraft(own);
            }}
          >
            Reset Header
          </button>
        )}
        <button type="button" className="primary" onClick={onDone}>
          Done
        </button>
      </div>
    </Modal>
  );
}
