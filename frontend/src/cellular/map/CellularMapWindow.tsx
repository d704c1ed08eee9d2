// The cellular map: carriers' records of the case's numbers read into people,
// their cells placed from the cell-site database's lists and the returns, the
// records listed under the map and the ticked ones drawn on their towers.
import MapFrame from "../../maps/MapFrame";
import { NameDialog } from "../../ui/dialogs/NameDialog";
import { MapLegendBox } from "../../maps/MapLegendBox";
import { carrierName, normaliseNumber } from "../model/cellularBase";
import { CellularTable } from "../table/CellularTable";
import { CellularLayers } from "./CellularLayers";
import { TOWER_FREQUENCY_HEAT } from "./heatModes";
import { HeatChoices } from "./HeatChoices";
import { PointCallouts, PointLayers } from "./PointLayers";
import { fixCalloutKey, pointCalloutKey } from "./pointLayers";
import { AnalyticsSection, AssociateFiles, AssociatesSection, LocationsSection, OtherSourcesSection } from "./SideSections";
import { ASSOCIATE_CONNECTORS, AssociateCallouts, AssociateHouses } from "../analytics/AssociateLayers";
import { AssociateProximityDialog } from "../analytics/AssociateProximityDialog";
import { DEFAULT_RATINGS, isPlateReader, sourceName } from "./otherSources";
import { CellSiteDots } from "./CellSiteDots";
import { announceNames, personTitle } from "../model/cellularNames";
import { perspectiveOf, saveByName, savedMapOf } from "./cellularViews";
import { ManageNames } from "./ManageNames";
import { PeerReview } from "../review/PeerReviewDialog";
import { readPlaces } from "../../maps/places";
import { ModifySectorDialog } from "./ModifySectorDialog";
import { withOverrides } from "./modifySector";
import { withConnectorsShown, withKeyColor } from "../model/cellularMapSettings";
import { PALETTE, rowsToMapAll } from "../model/mapRecords";
import { SiteCallouts } from "./callouts/SiteCallout";
import { SHOWN_NUMBERS_SCOPE, TowerFrequencyDialog } from "../analytics/TowerFrequencyDialog";
import { TopTowerCallouts, TopTowersLayer, TopTowersPanel } from "../analytics/TopTowers";
import { ContactFrequencyDialog } from "../analytics/ContactFrequencyDialog";
import { CommunicationSummaryDialog } from "../analytics/CommunicationSummaryDialog";
import { OPEN_TITLE } from "./timeSlider/useTimeSlider";
import { CLOSE_TITLE } from "../../maps/timeSlider/PlaybackBar";
import { AreaSearchPanel } from "../analytics/AreaSearchPanel";
import { AreaCircleLayer, AreaNote } from "../analytics/AreaCircle";
import { circleBounds } from "../analytics/areaSearch";
import { toggled } from "../../util/sets";
import { toggledList, useCellularMapState, type CellularMapWindowProps } from "./useCellularMapState";
import { MapGrab } from "./MapGrab";
import { DevelopmentNotice, DotsKey, TaZeroNotice } from "./MapNotices";
import { DotsSection, RenderingOptions, SideSection, SourcesColumn, ViewsSection } from "./SideColumn";
import { MapChoices, MapMenu } from "./MapMenus";
import "./cellularMap.css";

export default function CellularMapWindow(props: CellularMapWindowProps) {
  const {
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
  } = useCellularMapState(props);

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
              <MapChoices
                handovers={handovers}
                onHandovers={chooseHandovers}
                header={header}
                onHeader={(value) => {
                  chooseHeader(value);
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
            onRowMenu={openRowMenu}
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
          <MapMenu
            close={close}
            onArea={() => startArea(point)}
            choices={dotChoices}
            withRecords={carriersWithRecords}
            chosen={chosenCarriers}
            auto={dotsAuto}
            onAuto={chooseAuto}
            onCarrier={chooseCarrier}
            onOff={() => {
              chooseAuto(false);
              change({ siteCarriers: [] });
            }}
          />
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
      {rowMenu.element}
      {notice && <DevelopmentNotice onClose={() => setNotice(false)} />}
    </>
  );
}
