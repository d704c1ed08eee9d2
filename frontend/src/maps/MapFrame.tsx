// The one map window every map opens in: its header and window shape, the
// base map with its controls, the right-click menus, the legends, the heat
// map, the callouts' layout and the caller's side and bottom panels.
import L from "leaflet";
import "leaflet/dist/leaflet.css";
import "./maps.css";
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { MapContainer, ScaleControl } from "react-leaflet";
import { Modal } from "../ui/dialogs/Modal";
import { NoticeDialog } from "../ui/dialogs/NoticeDialog";
import { sendDiagnostic } from "../shell";
import type { Point } from "./callouts/autoArrange";
import { useBaseMap } from "./baseMap";
import type { BoxPlace } from "./boxGeometry";
import { screenAnchors, useCalloutArrange } from "./callouts/calloutArrange";
import { HEADER_MENU, mapMenuHeight, MAP_MENU_WIDTH, placeMenu, type LatLngPair } from "./frameGeometry";
import { useAreaSize, useFootHeight, useSlide } from "./frameSizes";
import { HeatControl } from "./heat/HeatControl";
import { useMapHeat, type HeatInput } from "./heat/heatLayer";
import type { CalloutApi } from "./callouts/MapCallout";
import { MapBoxContext } from "./MapLegendBox";
import { AccountsLegend, type LegendInput } from "./AccountsLegend";
import { MapControls } from "./MapControls";
import { MapFrameMenu, MapSection, type ItemMenu } from "./MapFrameMenu";
import { currentTheme, HEADER_FONT_STANDARD, HeaderEditor, HeaderMenu, MapHeader, type HeaderOverrides } from "./MapHeader";
import { MapAccessNote, StreetsFailureNote } from "./MapNotices";
import { useMapDrawings } from "./drawing/MapDrawings";
import { useMapPlaces, type PlacesApi, type PlaceToggle } from "./MapPlaces";
import { PLACES_KEY } from "./places";
import { useMapAccess } from "./mapAccess";
import { useMapFit, type MoveTo } from "./mapFit";
import { screenshotInProgress, SCREENSHOT_EXCLUDE, useMapScreenshot } from "./mapScreenshot";
import { CALLOUT_FONT_DEFAULT_CHANGED, readCalloutFontDefault, readDefaultCenter, readPictureShape, writePictureShape, type PictureShape } from "./mapSettings";
import { readBoxColors, type BoxColors } from "./colors";
import { useSideColumn, SIDE_GRIP_TITLE } from "./sideColumn";
import type { Scene3D } from "./scene3d";
import type { View3DOperations } from "./Map3DView";
import { useEscape } from "../ui/escape";

const Map3DView = lazy(() => import("./Map3DView"));

export interface MapApi extends PlacesApi {
  headerShown: boolean;
  setHeaderShown: (shown: boolean) => void;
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
  /** A view asked for: it wins over the fit to records that changed in the same step, held view or not. */
  moveTo?: MoveTo | null;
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

type MenuState = { kind: "map"; x: number; y: number; itemKey?: string; point: LatLngPair } | { kind: "header"; x: number; y: number };

export default function MapFrame(props: MapFrameProps) {
  const { positions = [], anchorPoints = [], calloutKeys = [], onClose, sidePanel, optionsBar, bottomPanel } = props;
  const allowed = useMapAccess();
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
  const [shape, setShapeState] = useState<PictureShape>(() => props.startPictureShape ?? readPictureShape());
  const [full, setFull] = useState(false);
  const [headerShown, setHeaderShown] = useState(!props.headerStartsHidden);
  const [overrides, setOverrides] = useState<HeaderOverrides>(props.startHeader ?? {});
  const [editingHeader, setEditingHeader] = useState(false);
  const [headerFont, setHeaderFont] = useState(HEADER_FONT_STANDARD);
  const [headerColors, setHeaderColors] = useState<BoxColors>(() => readBoxColors("header"));
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [viewVersion, setViewVersion] = useState(0);
  const [connectorsVisible, setConnectorsVisible] = useState(true);
  const [calloutDefault, setCalloutDefault] = useState(readCalloutFontDefault);
  const [labelFontSize, setLabelFontSize] = useState(() => Math.min(28, readCalloutFontDefault()));
  const [boxPlaces, setBoxPlaces] = useState<ReadonlyMap<string, BoxPlace>>(new Map());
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
  const frameSize = useAreaSize(areaRef, map);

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

  // ---- the window's sizes

  const slide = useSlide({
    shape,
    sideWidth: side.width,
    pictureRef,
    headerRef,
    barRef,
    bottomRef,
    sideRef: side.ref,
    headerShown,
    full,
  });
  const { footHeight, footNow } = useFootHeight(areaRef, Boolean(props.overMap));

  // ---- the map's moves and right-clicks, and the anchors' screen points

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

  const { style, chooseStyle, streetNames, chooseStreetNames, streetsFailure, localStreets } = useBaseMap(map, allowed);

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

  const { fitList, fitToView } = useMapFit({
    map,
    positions,
    places: placeState.shown,
    placesMoving: placeState.moving,
    shape,
    holdView: props.holdView,
    refit: props.refit,
    moveTo: props.moveTo,
    fitViewPositions: props.fitViewPositions,
    extraFitPositions: props.extraFitPositions,
    fitViewWhenEmpty: props.fitViewWhenEmpty,
    footNow,
    view3dOps,
  });

  // ---- callouts: Auto Arrange and its trigger, and their font

  const { arranged, arrangeState, arrange } = useCalloutArrange({
    map,
    areaRef,
    anchorPoints: allAnchorPoints,
    frameSize,
    calloutKeys: allCalloutKeys,
    arrangeKey: props.arrangeKey,
    rearrangeOnResize: props.rearrangeOnResize,
    mapMoving,
  });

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
  // A popup on the map (a point's details, a layer's menu) is above the map and closes first.
  const [popupOpen, setPopupOpen] = useState(false);
  useEffect(() => {
    if (!map) return;
    const opened = () => setPopupOpen(true);
    const closed = () => setPopupOpen(false);
    map.on("popupopen", opened);
    map.on("popupclose", closed);
    return () => {
      map.off("popupopen", opened);
      map.off("popupclose", closed);
    };
  }, [map]);
  useEscape(popupOpen && map !== null && (() => map.closePopup()));

  useEffect(() => {
    if (!menu) return;
    const close = (e: PointerEvent) => {
      if (!(e.target instanceof Element) || !e.target.closest(".map-frame-menu")) setMenu(null);
    };
    window.addEventListener("pointerdown", close, true);
    return () => window.removeEventListener("pointerdown", close, true);
  }, [menu]);

  // ---- heat

  const { heatInput, heatOn, setHeatOn, saturation, setSaturation, heatPeak } = useMapHeat({
    map,
    heat: props.heat,
    positions,
    heatOn: props.heatOn,
    onHeatOn: props.onHeatOn,
  });

  // ---- screenshot

  const screenshot = useMapScreenshot(pictureRef, props.screenshot, overrides.title ?? props.title);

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
    <button type="button" onClick={() => void screenshot.take()} disabled={screenshot.saving}>
      {screenshot.saving ? "Saving..." : "Screenshot"}
    </button>
  );
  const closeButton = (
    <button type="button" onClick={closeOrLeaveFull} title={full ? "Close full screen: back to the map with its table" : undefined}>
      Close
    </button>
  );

  const windowStyle: CSSProperties = slide ? { width: slide.width + side.width } : {};
  const areaStyle: CSSProperties = slide ? { height: slide.mapHeight, flex: "none" } : {};
  const bottom = typeof bottomPanel === "function" ? bottomPanel(mapApi) : bottomPanel;

  return (
    <Modal
      label={lines.title || "Map"}
      className={`map-window map-shape-${shape === "full" ? "full" : "slide"}${full ? " map-full" : ""}${props.modalClassName ? ` ${props.modalClassName}` : ""}`}
      onBackdrop={props.closeOnBackdrop === false ? undefined : onClose}
      onEscape={onClose}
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
                <MapHeader
                  headerRef={headerRef}
                  summaryRef={summaryRef}
                  lines={lines}
                  summary={summaryLine}
                  font={headerFont}
                  colors={headerColors}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    const r = pictureRef.current!.getBoundingClientRect();
                    setMenu({ kind: "header", x: e.clientX - r.left, y: e.clientY - r.top });
                  }}
                  timeZone={props.timeZone}
                  controls={
                    <>
                      {props.headerControls}
                      {props.saveMap && map && props.saveMap(() => ({ center: [map.getCenter().lat, map.getCenter().lng], zoom: map.getZoom() }))}
                      {props.addPlaceButton && (
                        <button type="button" onClick={() => placeState.api.addPlace({ latitude: NaN, longitude: NaN })}>
                          Add a Place…
                        </button>
                      )}
                    </>
                  }
                  onEdit={() => setEditingHeader(true)}
                  theme={theme}
                  onTheme={setTheme}
                  shape={shape}
                  onShape={setShape}
                  actions={
                    <>
                      {props.quickActions}
                      {screenshotButton}
                      {closeButton}
                    </>
                  }
                />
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
                {!allowed && !(style === "zarvo" && localStreets) && <MapAccessNote />}
                {streetsFailure && <StreetsFailureNote failure={streetsFailure} />}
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
                  onStreetNames={chooseStreetNames}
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
                <button type="button" className={`map-header-toggle map-obstacle ${SCREENSHOT_EXCLUDE}`} onClick={() => setHeaderShown((s) => !s)}>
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
            <HeaderMenu
              at={placeMenu(menu.x, menu.y, HEADER_MENU, {
                width: pictureRef.current?.offsetWidth ?? 0,
                height: pictureRef.current?.offsetHeight ?? 0,
              })}
              font={headerFont}
              onFont={setHeaderFont}
              colors={headerColors}
              onColors={setHeaderColors}
            />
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
        {screenshot.notice && <NoticeDialog notice={screenshot.notice} onClose={screenshot.closeNotice} />}
      </MapBoxContext.Provider>
    </Modal>
  );
}
