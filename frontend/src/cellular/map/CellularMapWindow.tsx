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
import { useMemo } from "react";
import { recordsSpan } from "../analytics/contactFlows";

export default function CellularMapWindow(props: CellularMapWindowProps) {
  const map = useCellularMapState(props);
  const span = useMemo(() => recordsSpan(map.people, props.timeZone), [map.people, props.timeZone]);

  const views = (
    <ViewsSection
      views={map.settings.views}
      perspectives={map.settings.perspectives}
      held={map.viewHeld}
      onOpenView={map.openSaved}
      onDeleteView={(id) => map.change({ views: map.settings.views.filter((v) => v.id !== id) })}
      onOpenPerspective={(p) => {
        map.setViewHeld(true);
        map.setMoveTo({ center: p.center, zoom: p.zoom, nonce: Date.now() });
      }}
      onDeletePerspective={(id) => map.change({ perspectives: map.settings.perspectives.filter((p) => p.id !== id) })}
      onSavePerspective={() => map.setNaming("perspective")}
      onHold={() => map.setViewHeld((h) => !h)}
    />
  );

  return (
    <>
      <MapFrame
        modalClassName="cellular-map-window"
        title={map.title}
        subjectLine={map.subject}
        headerStartsHidden={map.header === "box"}
        summary={map.summary}
        timeZone={{ value: props.timeZone, options: props.timeZoneOptions, onChange: props.onTimeZoneChange }}
        screenshot={{ name: "Cellular", kind: "cellular map", savedMessage: "Cellular map screenshot saved successfully." }}
        positions={[...map.sitePositions, ...map.pointPositions, ...map.top.positions]}
        fitViewPositions={[...map.sitePositions, ...map.pointPositions, ...map.top.positions]}
        anchorPoints={map.calloutAnchors}
        calloutKeys={map.openCalloutKeys}
        hiddenPlaceIds={map.hiddenPlaces}
        holdView={map.viewHeld || map.slider.open}
        moveTo={map.moveTo}
        closeOnBackdrop={false}
        labels={{
          closed: map.sites.length - map.openedSites.length,
          someClosed: map.openedSites.length < map.sites.length,
          canShowAll: map.sites.length <= 40,
          onShowAll: () => map.setOpenSites(new Set(map.sites.map((s) => s.key))),
          onCloseAll: () => map.setOpenSites(new Set()),
        }}
        view3d={map.top.scene}
        threeDOn={map.top.threeD}
        onThreeDOn={map.top.setThreeD}
        heat={map.heat}
        heatOn={map.heatOn}
        onHeatOn={map.setHeatOn}
        heatMenu={
          <HeatChoices
            choices={map.heatOffered}
            on={map.heatOn}
            mode={map.heatMode}
            from={map.heatFrom}
            period={map.heatPeriod}
            span={span}
            onMode={(mode) => {
              map.setHeatOn(mode !== null);
              map.setHeatNow(mode === TOWER_FREQUENCY_HEAT.value ? mode : null);
              if (mode && mode !== TOWER_FREQUENCY_HEAT.value) map.change({ heatMode: mode });
            }}
            onFrom={map.setHeatFrom}
            onPeriod={map.setHeatPeriod}
          />
        }
        quickActions={
          <button type="button" aria-pressed={map.slider.open} title={map.slider.open ? CLOSE_TITLE : OPEN_TITLE} onClick={map.slider.toggle}>
            Time Slider
          </button>
        }
        saveMap={() => (
          <button type="button" title="Names this map and keeps it with the case, on the Views list and the sidebar's Saved Maps" onClick={() => map.setNaming("map")}>
            Save Map
          </button>
        )}
        legend={
          map.mappedPeople.length > 0
            ? {
                entries: map.mappedPeople.map((p) => ({
                  key: p.key,
                  label: p.source ? p.label : map.legendTitle(p),
                  detail: p.source ? sourceName(p.source.provider) : carrierName(p.carrier),
                  symbol: p.source ? (isPlateReader(p.source.provider) ? ("camera" as const) : ("square" as const)) : ("sector" as const),
                  color: p.color,
                  positions: map.legendPositions(p),
                })),
                hidden: map.hidden,
                onToggle: (key) => map.setHidden((h) => toggled(h, key)),
                onColor: {
                  get: (key) => map.people.find((p) => p.key === key)?.color ?? PALETTE[0],
                  set: (key, color) => map.change({ colors: { ...map.settings.colors, [key]: color } }),
                },
              }
            : undefined
        }
        sidePanel={(api) =>
          // The area search's centre choices are the places this map shows.
          (
            (map.mapApi.current = api),
            (
              <section className="cellular-side" aria-label="Cellular map column">
                {map.sharedLines.length > 0 && (
                  <div className="cellular-shared" role="note" title="The same SIM or phone was used on both numbers: each number stays its own profile">
                    <strong>⚠ Shared SIM or phone</strong>
                    {map.sharedLines.map((line) => (
                      <p key={line}>{line}</p>
                    ))}
                  </div>
                )}
                {map.listReview.banners}
                <SideSection title="Sources" open={map.sideOpen} onToggle={map.toggleSide}>
                  <SourcesColumn
                    people={map.people}
                    hidden={map.hidden}
                    names={map.settings.names}
                    onToggle={(key) => map.setHidden((h) => toggled(h, key))}
                    onName={(person) => map.setManaging({ asked: normaliseNumber(person.number) })}
                    precisionColors={map.settings.precisionColors}
                    onColor={(key, color) => map.change({ colors: withKeyColor(map.settings.colors, key, color) })}
                    onPrecisionColor={(key, color) => map.change({ precisionColors: withKeyColor(map.settings.precisionColors, key, color) })}
                  />
                  <OtherSourcesSection
                    sources={map.others.sources}
                    brought={new Set(map.settings.otherSources)}
                    state={map.others.state}
                    onToggle={(key) => map.change({ otherSources: toggledList(map.settings.otherSources, key) })}
                    ratingsOn={map.ratingsOn}
                    onRating={(rating: string) => map.change({ ratingsOn: toggledList(map.ratingsList, rating) })}
                    onMostReliable={() => map.change({ ratingsOn: [...DEFAULT_RATINGS] })}
                    calloutOff={map.pointCalloutOff}
                    onCalloutOption={(option) => map.change({ pointCallout: toggledList([...map.pointCalloutOff], option) })}
                  />
                  <AssociateFiles
                    associates={map.associates}
                    onToggle={(key) => map.change({ associateFilesHidden: toggledList(map.associates.hiddenFiles, key) })}
                    onColor={(key, color) => map.change({ associateColors: withKeyColor(map.associates.chosenColors, key, color) })}
                  />
                </SideSection>
                <SideSection title="Locations" open={map.sideOpen} onToggle={map.toggleSide}>
                  <LocationsSection api={api} hidden={map.hiddenPlaces} onHidden={(next) => map.change({ hiddenPlaces: [...next] })} />
                </SideSection>
                <SideSection title="Views" open={map.sideOpen} onToggle={map.toggleSide}>
                  {views}
                </SideSection>
                <SideSection title="Map options" open={map.sideOpen} onToggle={map.toggleSide}>
                  <DotsSection
                    choices={map.dotChoices}
                    withRecords={map.carriersWithRecords}
                    chosen={map.chosenCarriers}
                    auto={map.dotsAuto}
                    siteColors={map.settings.siteColors}
                    onColor={(carrier, color) => map.change({ siteColors: withKeyColor(map.settings.siteColors, carrier, color) })}
                    onAuto={map.chooseAuto}
                    onCarrier={map.chooseCarrier}
                  />
                  <RenderingOptions
                    armMetres={map.settings.armMetres}
                    inset={map.settings.inset}
                    phoneSteps={map.settings.phoneSteps}
                    numberColor={map.settings.numberColor}
                    onChange={(next) => map.change(next)}
                  />
                  <MapChoices
                    handovers={map.handovers}
                    onHandovers={map.chooseHandovers}
                    header={map.header}
                    onHeader={(value) => {
                      map.chooseHeader(value);
                      api.setHeaderShown(value !== "box");
                    }}
                  />
                </SideSection>
                <SideSection title="Analytics" open={map.sideOpen} onToggle={map.toggleSide}>
                  <AnalyticsSection
                    onContactFrequency={() => map.setAnalysis({ kind: "contacts" })}
                    onCommunicationSummary={() => map.openSummary(false)}
                    onTowerFrequency={() => map.setTowerDialog(true)}
                    onTopTowers={() => map.showTopTowers(map.top.scope ? null : SHOWN_NUMBERS_SCOPE)}
                    topTowersOpen={map.top.scope !== null}
                  />
                  {map.top.scope && map.top.rows && (
                    <TopTowersPanel
                      key={map.top.scope.label}
                      label={map.top.scope.label}
                      rows={map.top.rows}
                      ticked={map.top.ticked}
                      onTicked={map.top.setTicked}
                      summary={map.top.summary}
                      threeD={map.top.threeD}
                      onThreeD={map.top.setThreeD}
                    />
                  )}
                </SideSection>
                {map.hasAssociates && (
                  <SideSection title="Associates" open={map.sideOpen} onToggle={map.toggleSide}>
                    <AssociatesSection
                      associates={map.associates}
                      toName={Object.keys(map.namesToAdd).length}
                      onShown={(shown) => map.change({ associatesShown: shown })}
                      onName={() => {
                        const names = { ...map.settings.names, ...map.namesToAdd };
                        map.change({ names });
                        announceNames(names);
                      }}
                      onProximity={() => map.setProximity(true)}
                    />
                  </SideSection>
                )}
                <SideSection title="Other" open={map.sideOpen} onToggle={map.toggleSide}>
                  <button type="button" onClick={() => map.setManaging({})}>
                    Manage Names
                  </button>
                  <button type="button" onClick={() => map.listReview.openLists()}>
                    {`Cell Site Lists${map.loaded.lists.length > 0 ? ` (${map.loaded.lists.length})` : ""}`}
                  </button>
                  <button type="button" onClick={() => map.listReview.openReview()}>
                    Cell Site Review
                  </button>
                  <button type="button" onClick={() => map.setReviewing(true)}>
                    Prep for Peer Review
                  </button>
                </SideSection>
              </section>
            )
          )
        }
        sidePanelWidth={{ key: "cellular", standard: 280 }}
        bottomPanel={
          <CellularTable
            open={map.tableOpen}
            onToggle={() => map.setTableOpen((o) => !o)}
            height={map.tableHeight}
            onHeight={map.setTableHeight}
            rows={map.rows}
            listed={map.areaResult?.rows ?? map.listed}
            listNotice={map.areaResult?.notice}
            filters={map.columnFilters}
            onFilters={map.setColumnFilters}
            towers={map.towers}
            mapped={map.mapped}
            noAzimuthCells={map.noAzimuthCells}
            handovers={map.handovers}
            picks={map.picks}
            onPicks={(key, next) => {
              map.setPicks((current) => new Map(current).set(key, next));
              if (next.length === 0) map.setMapped((m) => new Set([...m].filter((k) => k !== key)));
              else if (!map.mapped.has(key)) void map.mapRecords([key]);
            }}
            kinds={map.kinds}
            onKinds={map.setKinds}
            locations={map.locations}
            showIms={map.showIms}
            onShowIms={map.setShowIms}
            mappableOnly={map.mappableOnly}
            onMappableOnly={map.setMappableOnly}
            hideTa0={map.hideTa0}
            onHideTa0={map.setHideTa0}
            period={map.period}
            span={span}
            onPeriod={map.setPeriod}
            durationStyle={map.settings.durationStyle}
            formatTime={props.formatTimestamp}
            zone={{ value: props.timeZone, options: props.timeZoneOptions, onChange: props.onTimeZoneChange }}
            names={map.settings.showNames ? map.settings.names : {}}
            nameColors={map.tableColors}
            onTick={(key, on) => (on ? void map.mapRecords([key]) : map.setMapped((m) => new Set([...m].filter((k) => k !== key))))}
            onMapRows={(listedRows) => {
              const keys = rowsToMapAll(listedRows);
              if (keys.length === 0) map.setHint("Nothing to map: the records have no cell site.");
              void map.mapRecords(keys);
            }}
            onUnmap={(keys) => {
              const gone = new Set(keys);
              map.setMapped((m) => new Set([...m].filter((k) => !gone.has(k))));
            }}
            onClear={() => {
              map.setSavedCircle(undefined);
              map.setMapped(new Set());
              map.setPicks(new Map());
              map.setOpenSites(new Set());
              map.setFixMapped(new Set());
              map.setOpenCallouts(new Set());
            }}
            onSummarizeMapped={() => map.openSummary(true)}
            onFocus={map.focusRow}
            estimates={map.fixMapped}
            onEstimates={(keys, on) => {
              const changed = new Set(keys);
              map.setFixMapped((f) => (on ? new Set([...f, ...keys]) : new Set([...f].filter((k) => !changed.has(k)))));
            }}
            onEstimateFocus={map.focusEstimate}
            onRowMenu={map.openRowMenu}
            notice={map.hint}
            onNotice={map.setHint}
            loading={map.loading ? `Reading records: ${map.loading.done} of ${map.loading.total} numbers...` : ""}
            error={map.errorLine}
            empty={
              map.noRecords
                ? "No carrier records yet: drag a carrier's return (AT&T, T-Mobile, Verizon, Boost Mobile, Digicel, Flow) onto the map to read it here, or a cell site list to add it to the database."
                : ""
            }
          />
        }
        mapMenu={(point, close) => (
          <MapMenu
            close={close}
            onArea={() => map.startArea(point)}
            choices={map.dotChoices}
            withRecords={map.carriersWithRecords}
            chosen={map.chosenCarriers}
            auto={map.dotsAuto}
            onAuto={map.chooseAuto}
            onCarrier={map.chooseCarrier}
            onOff={() => {
              map.chooseAuto(false);
              map.change({ siteCarriers: [] });
            }}
          />
        )}
        mapLayers={() => (
          <>
            <MapGrab into={map.leaflet} />
            {map.areaCircle && <AreaCircleLayer circle={map.areaCircle} onLabelAt={(at) => (map.areaLabelAt.current = at)} />}
            <CellSiteDots
              folder={map.dbFolder}
              requests={map.dotRequests}
              people={map.people}
              siteColors={map.settings.siteColors}
              onLayers={(layers, error) => map.setDots({ layers, error })}
            />
            <AssociateHouses
              places={map.associates.visible}
              colorOf={map.associates.colorOf}
              onToggle={(key) => map.setOpenHouses((open) => toggled(open, key))}
              menu={map.houseMenu}
              onMenu={map.setHouseMenu}
              settings={map.settings}
              change={map.change}
              calloutSize={map.houseTextSize}
              connectorsShown={map.associateConnectors}
              onConnectorsShown={(shown) => map.change({ hiddenConnectors: withConnectorsShown(map.settings, ASSOCIATE_CONNECTORS, shown) })}
            />
            <PointLayers
              estimates={map.estimates}
              points={map.points}
              hiddenRadii={map.hiddenRadii}
              timeText={map.pointTime}
              onToggleCallout={map.toggleCallout}
              onHiddenRadii={map.setHiddenRadii}
              hiddenConnectors={map.hiddenConnectors}
              onConnectorsShown={(provider, shown) => map.change({ hiddenConnectors: withConnectorsShown(map.settings, provider, shown) })}
              shown={map.slider.drawn ? map.slider.shown : undefined}
            />
            {!map.taHeat && (
              <CellularLayers
                sites={map.drawnSites}
                drawings={map.drawings}
                arcs={map.arcs}
                overrides={map.settings.overrides}
                numberSize={map.settings.numberSize}
                numberColor={map.settings.numberColor}
                onModify={(drawing, cells) => map.setModifying({ drawing, cells })}
                onReset={(cells) => map.change({ overrides: withOverrides(map.settings.overrides, cells) })}
                onNumberColor={(color) => map.change({ numberColor: color })}
                onSiteClick={(key) => map.setOpenSites((open) => toggled(open, key))}
                shown={map.slider.drawn ? map.slider.shown : undefined}
              />
            )}
            <TopTowersLayer rows={map.top.drawn} options={map.layerOptions} onToggle={map.top.toggleOpen} />
          </>
        )}
        callouts={(api) => (
          <>
            <SiteCallouts
              api={api}
              sites={map.drawnSites}
              people={map.people}
              mapped={map.onMap}
              held={map.held}
              open={map.sitesOpen}
              onOpen={map.setOpenSites}
              settings={map.settings}
              change={map.change}
              formatTimestamp={props.formatTimestamp}
              timeZone={props.timeZone}
              connectorsShown={map.connectorsShown}
              onConnectorsShown={(shown) => map.change({ hiddenConnectors: withConnectorsShown(map.settings, "cellular", shown) })}
              onNotice={map.setHint}
              restored={map.restored}
              onOffset={(key, offset) => (map.calloutOffsets.current = { ...map.calloutOffsets.current, [key]: offset })}
              onUntick={(keys) => map.setMapped((m) => new Set([...m].filter((k) => !keys.includes(k))))}
            />
            <PointCallouts
              api={api}
              open={map.calloutsOpen}
              estimates={map.estimates}
              points={map.points}
              timeText={map.pointTime}
              calloutOff={map.pointCalloutOff}
              hiddenConnectors={map.hiddenConnectors}
              onClose={map.toggleCallout}
            />
            {!api.threeD && <TopTowerCallouts api={api} rows={map.top.drawn} open={map.top.open} summary={map.top.summary} onClose={map.top.toggleOpen} />}
            <AssociateCallouts
              api={api}
              open={map.openHouses}
              places={map.associates.visible}
              colorOf={map.associates.colorOf}
              people={map.people}
              title={(p) => personTitle(p, map.settings.names)}
              formatTime={props.formatTimestamp}
              settings={map.settings}
              calloutSize={map.houseTextSize}
              connectorsShown={map.associateConnectors}
              onMenu={map.setHouseMenu}
              onClose={(key) => map.setOpenHouses((open) => toggled(open, key))}
            />
            {map.header === "box" && map.dates && (
              <MapLegendBox
                id="cellular-dates"
                className="map-legend cellular-dates-box"
                title="The dates and times of what is mapped. Drag to move it; right-click for its type size, colors and position."
                label="dates box"
              >
                {map.dates}
              </MapLegendBox>
            )}
            {map.areaCircle && <AreaNote />}
            {map.area && map.areaResult && map.leaflet.current && (
              <AreaSearchPanel
                host={map.leaflet.current.getContainer()}
                area={map.area}
                result={map.areaResult}
                onArea={map.setArea}
                places={(map.mapApi.current?.places ?? []).filter((p) => !map.hiddenPlaces.has(p.id))}
                onZoomTo={(centre, radius) => map.leaflet.current?.fitBounds(circleBounds(centre, 1.2 * radius), { maxZoom: 17, animate: false })}
                formatTime={props.formatTimestamp}
                title={(p) => (p.source ? p.label : personTitle(p, map.settings.names))}
                names={map.settings.showNames ? new Map(Object.entries(map.settings.names)) : undefined}
                onPutBack={() => {
                  const before = map.area?.before;
                  if (before) {
                    map.setMapped(new Set(before.mapped));
                    map.setFixMapped(new Set(before.fixMapped));
                  }
                  map.setArea(null);
                }}
                onClose={() => map.setArea(null)}
              />
            )}
            <DotsKey layers={map.dots.layers} error={map.dots.error} siteColors={map.settings.siteColors} underDates={map.header === "box"} />
            {map.listReview.messageBox}
          </>
        )}
        overMap={map.slider.bar}
        onClose={props.onClose}
      />
      {map.naming && (
        <NameDialog
          title={map.naming === "map" ? "Name this map" : "Name this perspective"}
          taken={(map.naming === "map" ? map.settings.views : map.settings.perspectives).map((v) => v.name)}
          kind={map.naming}
          placeholder={map.naming === "map" ? "Morning of the robbery, Two phones together..." : "Downtown, Along the highway..."}
          onCancel={() => map.setNaming(null)}
          onSave={(name) => {
            const view = map.currentView();
            map.setNaming(null);
            if (map.naming === "perspective") {
              map.change({ perspectives: saveByName(map.settings.perspectives, perspectiveOf(name, view)).list });
              return;
            }
            const state = {
              mapped: [...map.mapped],
              kinds: [...map.kinds],
              showIms: map.showIms,
              from: map.period.from,
              to: map.period.to,
              calloutOffsets: map.calloutOffsets.current,
              openSites: [...map.openSites],
              held: [...map.held],
              fixes: [...map.fixMapped],
              openFixes: [...map.openCallouts].filter((k) => k.startsWith(fixCalloutKey(""))),
              openPoints: [...map.openCallouts].filter((k) => k.startsWith(pointCalloutKey(""))),
              hiddenRadii: [...map.hiddenRadii],
              ratingsOn: [...map.ratingsList],
              handovers: map.handovers,
              cellPicks: Object.fromEntries([...map.picks].filter(([key]) => map.mapped.has(key)).map(([key, p]) => [key, [...p]])),
              ...(map.areaCircle ? { areaCircle: { ...map.areaCircle, ...(map.areaLabelAt.current ? { labelAt: map.areaLabelAt.current } : {}) } } : {}),
            };
            map.change({ views: saveByName(map.settings.views, savedMapOf(name, view, state)).list });
          }}
        />
      )}
      {map.reviewing && (
        <PeerReview
          views={map.settings.views}
          skipped={Array.isArray(map.settings.peerReviewSkip) ? map.settings.peerReviewSkip.filter((id): id is string => typeof id === "string") : []}
          onSkipped={(ids) => map.change({ peerReviewSkip: ids })}
          people={map.people}
          lists={map.loaded.lists}
          places={readPlaces().filter((p) => !map.hiddenPlaces.has(p.id))}
          names={map.settings.names}
          folder={map.dbFolder}
          formatTime={props.formatTimestamp}
          zoneLabel={props.timeZoneOptions.find((o) => o.value === props.timeZone)?.label ?? props.timeZone}
          onClose={() => map.setReviewing(false)}
        />
      )}
      {map.managing && (
        <ManageNames
          people={map.people}
          names={map.settings.names}
          nameColors={map.settings.nameColors}
          nameInLegend={map.settings.nameInLegend}
          showNames={map.settings.showNames}
          asked={map.managing.asked}
          onCancel={() => map.setManaging(null)}
          onSave={(saved) => {
            map.setManaging(null);
            map.change(saved);
            announceNames(saved.names);
          }}
        />
      )}
      {map.listReview.dialog}
      {map.modifying && (
        <ModifySectorDialog
          drawing={map.modifying.drawing}
          cells={map.modifying.cells}
          overrides={map.settings.overrides}
          onCancel={() => map.setModifying(null)}
          onSave={(cells, override) => {
            map.setModifying(null);
            map.change({ overrides: withOverrides(map.settings.overrides, cells, override) });
          }}
          onReset={(cells) => {
            map.setModifying(null);
            map.change({ overrides: withOverrides(map.settings.overrides, cells) });
          }}
        />
      )}
      {map.taZeroNotice && (
        <TaZeroNotice
          onClose={(acknowledged) => {
            map.setTaZeroNotice(false);
            if (acknowledged) map.change({ ta0Acknowledged: true });
          }}
        />
      )}
      {map.towerDialog && (
        <TowerFrequencyDialog
          people={map.people}
          names={map.settings.names}
          handovers={map.handovers}
          zone={props.timeZone}
          formatTime={props.formatTimestamp}
          onShowOnMap={(scope) => {
            map.setTowerDialog(false);
            map.showTopTowers(scope);
          }}
          onShowHeat={(uses) => {
            map.setTowerDialog(false);
            map.setTowerHeat(uses);
            map.setHeatNow(TOWER_FREQUENCY_HEAT.value);
            map.setHeatOn(true);
          }}
          onClose={() => map.setTowerDialog(false)}
        />
      )}
      {map.analysis?.kind === "contacts" && <ContactFrequencyDialog people={map.targets} names={map.settings.names} zone={props.timeZone} onClose={() => map.setAnalysis(null)} />}
      {map.analysis?.kind === "summary" && (
        <CommunicationSummaryDialog people={map.targets} names={map.settings.names} zone={props.timeZone} start={map.analysis.start} onClose={() => map.setAnalysis(null)} />
      )}
      {map.proximity && (
        <AssociateProximityDialog
          places={map.associates.places}
          people={map.shownPeople}
          options={map.proximityOptions}
          formatTime={props.formatTimestamp}
          onRow={(place) => {
            map.setProximity(false);
            map.showHouse(place);
          }}
          onClose={() => map.setProximity(false)}
        />
      )}
      {map.rowMenu.element}
      {map.notice && <DevelopmentNotice onClose={() => map.setNotice(false)} />}
    </>
  );
}
