// The case's places on a map: their placemarkers and callouts, the place
// menu, moving a place by dragging it, and the place editor.
import L from "leaflet";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { Marker, Tooltip } from "react-leaflet";
import { caseStore, CASE_STATE_CHANGED } from "../storage/caseStore";
import { readSetting, writeSetting } from "../storage/settings";
import { mapKeys } from "./mapSettings";
import { MapLegendBox } from "./MapLegendBox";
import { MapCallout, placedOn, type CalloutApi } from "./callouts/MapCallout";
import { MapMenu } from "./MapMenu";
import { PlaceEditor, Placemarker } from "./PlaceEditor";
import { PLACE_MENU, placeMenu } from "./frameGeometry";
import { SCREENSHOT_EXCLUDE } from "./mapScreenshot";
import { displayName, newPlace, placeFrom, placemarkerSvg, placeTooltip, readPlaces, shapeOf, writePlaces, type Place } from "./places";
import { useEscape } from "../ui/escape";

export interface PlacesApi {
  places: Place[];
  addPlace: (at: { latitude: number; longitude: number; name?: string; address?: string }, done?: (place: Place) => void) => void;
  editPlace: (id: string, done?: (place: Place) => void) => void;
  openPlaceMenu: (id: string, x: number, y: number) => void;
  createPlace: (at: { latitude: number; longitude: number; name?: string; address?: string }) => Place;
  updatePlace: (id: string, changes: Partial<Place>) => void;
  removePlace: (id: string) => void;
}

export const placeCalloutKey = (id: string) => `place:${id}`;

function placeIcon(place: Place): L.DivIcon {
  const shape = shapeOf(place.icon);
  return L.divIcon({
    // The picture is built with every text in it escaped.
    html: placemarkerSvg(place, place.size),
    className: "map-placemarker",
    iconSize: [place.size, place.size],
    iconAnchor: [shape.anchor[0] * place.size, shape.anchor[1] * place.size],
  });
}

/** On this computer when chosen here, else as the case keeps it. */
function readLocationsLegend(placesKey: string): boolean {
  const machine = readSetting(mapKeys.locationsLegend);
  if (machine === "1" || machine === "0") return machine === "1";
  return caseStore.get(`${placesKey}:locations-legend`) === "1";
}

function writeLocationsLegend(placesKey: string, on: boolean): void {
  writeSetting(mapKeys.locationsLegend, on ? "1" : "0");
  if (on) caseStore.set(`${placesKey}:locations-legend`, "1");
  else caseStore.remove(`${placesKey}:locations-legend`);
}

export interface PlaceToggle {
  ids: ReadonlySet<string>;
  hidden: ReadonlySet<string>;
  onToggle: (id: string) => void;
}

function LocationsLegend({ places, map, toggle, onPutBack }: { places: readonly Place[]; map: L.Map; toggle?: PlaceToggle; onPutBack: () => void }) {
  const bounds = map.getBounds();
  const listed = places
    .filter((p) => bounds.contains([p.latitude, p.longitude]))
    .map((p) => ({ place: p, name: displayName(p).name }))
    .sort((a, b) => a.name.localeCompare(b.name));
  if (listed.length === 0) return null;
  return (
    <MapLegendBox
      id="places"
      className="map-legend map-legend-places"
      legendFont
      label="locations legend"
      menu={(close) => (
        <button
          type="button"
          role="menuitem"
          onClick={() => {
            onPutBack();
            close();
          }}
        >
          Put Labels Back on the Map
        </button>
      )}
    >
      <div className="map-legend-title">Locations</div>
      <ul className="legend-entries">
        {listed.map(({ place, name }) => {
          const icon = <Placemarker place={place} size={24} />;
          if (!toggle?.ids.has(place.id))
            return (
              <li key={place.id} className="legend-entry">
                {icon}
                <span className="legend-label">{name}</span>
              </li>
            );
          const hidden = toggle.hidden.has(place.id);
          return (
            <li key={place.id}>
              <button
                type="button"
                className={`legend-entry${hidden ? " legend-entry-hidden" : ""}`}
                aria-pressed={!hidden}
                title={hidden ? "Show this location's records on the map" : "Hide this location's records on the map"}
                onClick={() => toggle.onToggle(place.id)}
              >
                {icon}
                <span className="legend-label">{name}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </MapLegendBox>
  );
}

interface Editing {
  place: Place;
  isNew: boolean;
  done?: (place: Place) => void;
}

export function useMapPlaces({
  map,
  placesKey,
  hiddenIds,
  threeD,
  areaSize,
  toggle,
}: {
  map: L.Map | null;
  placesKey: string;
  hiddenIds?: ReadonlySet<string>;
  threeD: boolean;
  areaSize: { width: number; height: number };
  toggle?: PlaceToggle;
}) {
  const [legendOn, setLegendOn] = useState(() => readLocationsLegend(placesKey));
  const chooseLegend = (on: boolean) => {
    setLegendOn(on);
    writeLocationsLegend(placesKey, on);
  };
  const [places, setPlaces] = useState<Place[]>(() => readPlaces(placesKey));
  const [editing, setEditing] = useState<Editing | null>(null);
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [moving, setMoving] = useState<string | null>(null);

  useEffect(() => {
    setPlaces(readPlaces(placesKey));
    const reread = () => setPlaces(readPlaces(placesKey));
    window.addEventListener(CASE_STATE_CHANGED, reread);
    return () => window.removeEventListener(CASE_STATE_CHANGED, reread);
  }, [placesKey]);

  const store = (next: Place[]) => {
    setPlaces(next);
    writePlaces(next, placesKey);
  };

  useEffect(() => {
    if (!menu) return;
    const close = (e: PointerEvent) => {
      if (!(e.target instanceof Element && e.target.closest(".map-place-menu"))) setMenu(null);
    };
    window.addEventListener("pointerdown", close, true);
    return () => window.removeEventListener("pointerdown", close, true);
  }, [menu]);
  useEscape(Boolean(moving || menu) && (() => (menu ? setMenu(null) : setMoving(null))));

  const shown = useMemo(() => places.filter((p) => !hiddenIds?.has(p.id)), [places, hiddenIds]);
  // One icon per look of a place, so that a redraw of the map keeps the marker's picture.
  const icons = useMemo(() => new Map(places.map((p) => [p.id, placeIcon(p)])), [places]);
  const labelled = legendOn ? [] : shown.filter((p) => p.label.trim() !== "" || p.name);
  const withCallout = threeD ? [] : labelled;

  const api: PlacesApi = {
    places,
    addPlace: (at, done) => setEditing({ place: newPlace(at.latitude, at.longitude, { name: at.name, address: at.address }), isNew: true, done }),
    editPlace: (id, done) => {
      const place = places.find((p) => p.id === id);
      if (place) setEditing({ place, isNew: false, done });
    },
    openPlaceMenu: (id, x, y) => setMenu({ id, x, y }),
    createPlace: (at) => {
      const place = newPlace(at.latitude, at.longitude);
      if (at.name?.trim()) place.name = at.name.trim();
      if (at.address) place.address = at.address;
      store([...readPlaces(placesKey), place]);
      return place;
    },
    updatePlace: (id, changes) => store(places.map((p) => (p.id === id ? (placeFrom({ ...p, ...changes, id }) ?? p) : p))),
    removePlace: (id) => store(places.filter((p) => p.id !== id)),
  };

  const containerPointOf = (e: L.LeafletMouseEvent) => ({ x: e.containerPoint.x, y: e.containerPoint.y });

  const layers = map && (
    <>
      {shown.map((p) => (
        <Marker
          key={`${p.id}:${moving === p.id ? "moving" : "still"}`}
          position={[p.latitude, p.longitude]}
          icon={icons.get(p.id)!}
          draggable={moving === p.id}
          zIndexOffset={1000}
          eventHandlers={{
            click: () => {
              if (!moving) api.editPlace(p.id);
            },
            contextmenu: (e) => {
              L.DomEvent.stopPropagation(e);
              e.originalEvent.preventDefault();
              setMenu({ id: p.id, ...containerPointOf(e) });
            },
            dragend: (e) => {
              const at = (e.target as L.Marker).getLatLng();
              setMoving(null);
              store(places.map((q) => (q.id === p.id ? { ...q, latitude: at.lat, longitude: L.Util.wrapNum(at.lng, [-180, 180], true) } : q)));
            },
          }}
        >
          <Tooltip direction="top" offset={[0, -p.size * shapeOf(p.icon).anchor[1]]}>
            {placeTooltip(p, moving === p.id)}
          </Tooltip>
        </Marker>
      ))}
    </>
  );

  const callouts = (cApi: CalloutApi): ReactNode =>
    withCallout.map((p, i) => {
      const { name, second } = displayName(p);
      const calloutKey = placeCalloutKey(p.id);
      return (
        <MapCallout
          key={calloutKey}
          {...placedOn(cApi, calloutKey, i)}
          showConnector={cApi.connectorsVisible && p.connector}
          fontSize={p.labelSize}
          accentColor={p.color}
          anchorClearance={{ width: p.size, height: p.size }}
          title="Drag to reposition. Right-click to edit or move this place."
          className="map-place-callout"
          onContextMenu={(e) => {
            e.preventDefault();
            const r = map?.getContainer().getBoundingClientRect();
            setMenu({ id: p.id, x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) });
          }}
        >
          <strong>{name}</strong>
          {second && <div>{second}</div>}
        </MapCallout>
      );
    });

  const menuPlace = menu ? places.find((p) => p.id === menu.id) : undefined;
  const movingPlace = moving ? places.find((p) => p.id === moving) : undefined;

  const overlay = (
    <>
      {legendOn && map && !threeD && <LocationsLegend places={shown} map={map} toggle={toggle} onPutBack={() => chooseLegend(false)} />}
      {menu && menuPlace && (
        <MapMenu at={placeMenu(menu.x, menu.y, PLACE_MENU, areaSize)} boxId="place" label="Place menu" className="map-frame-menu map-place-menu">
          <div className="map-menu-section" role="group">
            <div className="map-menu-heading">{displayName(menuPlace).name}</div>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                api.editPlace(menuPlace.id);
              }}
            >
              Edit Place…
            </button>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                setMoving(menuPlace.id);
              }}
            >
              Drag to New Location
            </button>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                api.removePlace(menuPlace.id);
              }}
            >
              Remove Place
            </button>
          </div>
        </MapMenu>
      )}
      {movingPlace && (
        <div className={`map-top-notice map-obstacle ${SCREENSHOT_EXCLUDE}`} role="status">
          <span>{`Drag ${movingPlace.label.trim() ? `"${movingPlace.label.trim()}"` : "the placemarker"} to its new location.`}</span>
          <button type="button" onClick={() => setMoving(null)}>
            Cancel
          </button>
        </div>
      )}
      {editing && (
        <PlaceEditor
          place={editing.place}
          isNew={editing.isNew}
          others={places.filter((p) => p.id !== editing.place.id).length}
          onCancel={() => setEditing(null)}
          onRemove={() => {
            api.removePlace(editing.place.id);
            setEditing(null);
          }}
          onSave={(saved, toAll) => {
            const sizes = { letterSize: saved.letterSize, size: saved.size, labelSize: saved.labelSize };
            const rest = places.filter((p) => p.id !== saved.id).map((p) => (toAll ? { ...p, ...sizes } : p));
            const at = places.findIndex((p) => p.id === saved.id);
            store(at < 0 ? [...rest, saved] : [...rest.slice(0, at), saved, ...rest.slice(at)]);
            setEditing(null);
            editing.done?.(saved);
          }}
        />
      )}
    </>
  );

  return {
    api,
    shown,
    /** The map menu's "Use Locations Legend", while there are places and the legend is off. */
    onUseLegend: places.length > 0 && !legendOn ? () => chooseLegend(true) : undefined,
    moving: moving !== null,
    layers,
    callouts,
    overlay,
    anchorPoints: withCallout.map((p) => ({ key: placeCalloutKey(p.id), latitude: p.latitude, longitude: p.longitude })),
    calloutKeys: withCallout.map((p) => placeCalloutKey(p.id)),
    /** The places that carry their label (in the 3D view too). */
    labelledIds: labelled.map((p) => p.id).join("\n"),
  };
}
