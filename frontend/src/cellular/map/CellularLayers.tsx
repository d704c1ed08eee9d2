// The cellular map's drawn layers inside the map frame: each shown sector
// with its radial edges and its shading (stepped for numbers sharing it, its
// outline broken where timing-advance bands lie), the bands themselves with
// the list of every band under a click, and a numbered badge per tower.
import L from "leaflet";
import { useMemo, useState } from "react";
import { LayerGroup, Marker, Pane, Polygon, Polyline, Popup, Tooltip } from "react-leaflet";
import { useSpreadNumbers } from "./SiteNumberSpread";
import { cellLabel, milesText, recordKey, type TowerSite } from "../model/cellularRecords";
import { bandEdges, bandPolygon, destinationPoint, noAzimuth, sectorPolygon, type LatLon, type SectorOverride } from "../model/cellGeometry";
import { arcPolygon, arcsAt, bandsUnder, stepSpan, type SectorDrawing, type TaArc } from "./sectorLayers";
import { CARRIER_COLOURS } from "../model/cellularBase";
import { strongest } from "./timeSlider/timeSlider";
import { sectorCells, sectorMenuHeading } from "./modifySector";
import { ColorPicker } from "../../maps/ColorPicker";
import { useKeptIcons } from "../../maps/keptIcons";

const NUMBER_COLOUR = "#334155";

// Layers keep their stacking by pane, not by the order React happens to add
// them: a sector mapped after a band would otherwise cover the band and take
// its clicks. Sectors sit just above the overlay pane, the bands above them,
// and the tower numbers in the marker pane above both.
export const SECTOR_PANE = "cellular-sectors";
export const BAND_PANE = "cellular-bands";
const SECTOR_PANE_STYLE = { zIndex: 410 } as const;
const BAND_PANE_STYLE = { zIndex: 420 } as const;
// A menu opened on the map pans it clear of the notices along the map's top (map imagery off, for one).
const MENU_PAN_PADDING = L.point(20, 100);

/**
 * The key of a drawn set: a set that changes is drawn afresh, so that its
 * shapes lie in its own order (later steps and later bands on top) rather
 * than in the order they first came onto the map.
 */
const setKey = (items: ReadonlyArray<{ key: string }>) => items.map((item) => item.key).join("\n");

export function sectorTitle(drawing: SectorDrawing, overrides: Readonly<Record<string, SectorOverride>>): string {
  const label = cellLabel(drawing.cell, drawing.place);
  const direction = noAzimuth(drawing.place, overrides[drawing.cell])
    ? `${label} - no azimuth in the cell site list, drawn as 360°`
    : `${label} - azimuth ${Math.round(drawing.shape.azimuth)}°, ${Math.round(drawing.shape.beamwidth)}°`;
  return `${direction}${drawing.place.site_name ? ` - ${drawing.place.site_name}` : ""}. Right-click to modify.`;
}

export function bandTitle(arc: TaArc): string {
  const records = arc.count > 1 ? `, ${arc.count} records` : "";
  const zero = arc.zero ? ". Timing advance 0 may be unreliable." : "";
  return `Timing advance ${arc.ta} (${milesText(arc.inner)} from the tower)${records}${zero}. Click to list the bands here.`;
}

export const bandEntryText = (arc: TaArc): string =>
  `Timing advance ${arc.ta}: ${milesText(arc.inner)} to ${milesText(arc.outer)} from the tower${arc.zero ? " (TA 0 may be unreliable)" : ""}`;

export const bandsHeading = (count: number): string => (count > 1 ? `${count} timing advance arcs here, the top one first` : "");

function SectorShape({
  drawing,
  bands,
  title,
  fade,
  onMenu,
}: {
  drawing: SectorDrawing;
  bands: readonly TaArc[];
  title: string;
  fade: number;
  onMenu?: (drawing: SectorDrawing, at: LatLon) => void;
}) {
  const { site, shape, color } = drawing;
  const span = stepSpan(drawing);
  const anchor = drawing.insetAt;
  const shading: LatLon[] =
    span.inner > 0 ? bandPolygon(anchor.latitude, anchor.longitude, shape, span.inner, span.outer) : sectorPolygon(anchor.latitude, anchor.longitude, shape, span.outer);
  const edges = drawing.shaded ? bandEdges(anchor.latitude, anchor.longitude, shape, span.inner, span.outer, bands) : [];
  const radials: LatLon[][] =
    shape.beamwidth < 360
      ? [shape.azimuth - shape.beamwidth / 2, shape.azimuth + shape.beamwidth / 2].map((bearing) => [
          [site.latitude, site.longitude],
          destinationPoint(site.latitude, site.longitude, bearing, drawing.armMetres),
        ])
      : [];
  return (
    <>
      {radials.length > 0 && <Polyline positions={radials} pathOptions={{ color, weight: 2, opacity: fade }} interactive={false} />}
      {drawing.shaded && (
        <Polygon
          positions={shading}
          pathOptions={{ stroke: false, fillColor: color, fillOpacity: 0.22 * fade }}
          eventHandlers={{
            contextmenu: (event) => {
              if (!onMenu) return;
              // The sector's own menu, not the map's.
              L.DomEvent.stopPropagation(event);
              event.originalEvent.preventDefault();
              onMenu(drawing, [event.latlng.lat, event.latlng.lng]);
            },
          }}
        >
          <Tooltip sticky>{title}</Tooltip>
        </Polygon>
      )}
      {edges.length > 0 && <Polyline positions={edges} pathOptions={{ color, weight: 2, opacity: fade }} interactive={false} />}
    </>
  );
}

/** The colour of a tower's number: the one chosen for all, else its carrier's, else a neutral one for a tower of several carriers. */
export const siteNumberColor = (site: Pick<TowerSite, "carrier" | "carriers">, colour: string | undefined): string =>
  colour ?? (site.carriers.length > 1 ? NUMBER_COLOUR : (CARRIER_COLOURS[site.carrier] ?? NUMBER_COLOUR));

function numberIcon(number: number, size: number, background: string, offset: { x: number; y: number }): L.DivIcon {
  const badge = document.createElement("span");
  badge.className = "cellular-site-number";
  badge.textContent = String(number);
  badge.style.cssText = `width:${size}px;height:${size}px;line-height:${size}px;font-size:${Math.round(size / 2)}px;background:${background}`;
  return L.divIcon({ html: badge.outerHTML, className: "cellular-site-number-icon", iconSize: [size, size], iconAnchor: [size / 2 - offset.x, size / 2 - offset.y] });
}

export interface CellularLayersProps {
  sites: readonly TowerSite[];
  drawings: readonly SectorDrawing[];
  arcs: readonly TaArc[];
  overrides: Readonly<Record<string, SectorOverride>>;
  numberSize: number;
  numberColor?: string;
  /** Modify Sector… on these cells of the sector clicked. */
  onModify: (drawing: SectorDrawing, cells: string[]) => void;
  /** Reset Sector: the cells back to the carrier's values. */
  onReset: (cells: string[]) => void;
  /** One colour for every tower number, or undefined for each carrier's. */
  onNumberColor: (color: string | undefined) => void;
  /** A click on a tower's number opens or closes its callout. */
  onSiteClick: (siteKey: string) => void;
  /** While the Time Slider plays: record key to opacity, each shape as strong as its strongest record. */
  shown?: ReadonlyMap<string, number>;
}

/** A tower's number stays readable while its records fade. */
const NUMBER_FADE_FLOOR = 0.35;

export function CellularLayers({ sites, drawings, arcs, overrides, numberSize, numberColor, onModify, onReset, onNumberColor, onSiteClick, shown }: CellularLayersProps) {
  const fadeOf = (activities: Parameters<typeof strongest>[0]) => (shown ? strongest(activities, shown) : 1);
  const [numberMenu, setNumberMenu] = useState<LatLon | null>(null);
  const [popup, setPopup] = useState<{ at: LatLon; arcs: TaArc[] } | null>(null);
  const [menu, setMenu] = useState<{ at: LatLon; drawing: SectorDrawing; cells: string[] } | null>(null);
  const sectorsKey = useMemo(() => setKey(drawings), [drawings]);
  const bandsKey = useMemo(() => setKey(arcs), [arcs]);
  const spread = useSpreadNumbers(sites, overrides, numberSize);
  const keptIcon = useKeptIcons();
  const siteIcon = (site: TowerSite) => {
    const offset = spread.get(site.key) ?? { x: 0, y: 0 };
    const background = siteNumberColor(site, numberColor);
    return keptIcon([site.number, numberSize, background, offset.x, offset.y].join("|"), () => numberIcon(site.number, numberSize, background, offset));
  };
  return (
    <>
      <Pane name={SECTOR_PANE} style={SECTOR_PANE_STYLE}>
        <LayerGroup key={sectorsKey}>
          {drawings.map((drawing) => (
            <SectorShape
              key={drawing.key}
              drawing={drawing}
              bands={bandsUnder(drawing, arcs)}
              title={sectorTitle(drawing, overrides)}
              fade={fadeOf(drawing.site.activities.filter((a) => a.cell === drawing.cell && a.person.key === drawing.person.key))}
              onMenu={(clicked, at) => setMenu({ at, drawing: clicked, cells: sectorCells(clicked, drawings) })}
            />
          ))}
        </LayerGroup>
      </Pane>
      <Pane name={BAND_PANE} style={BAND_PANE_STYLE}>
        <LayerGroup key={bandsKey}>
          {arcs.map((arc) => {
            const fade = fadeOf(arc.activities);
            return (
              <Polygon
                key={arc.key}
                positions={arcPolygon(arc)}
                pathOptions={
                  arc.zero
                    ? { color: "#dc2626", weight: 2.5, dashArray: "5 4", fillColor: "#fca5a5", fillOpacity: 0.6 * fade, opacity: fade }
                    : { color: "#0f172a", weight: 1, fillColor: arc.color, fillOpacity: 0.6 * fade, opacity: fade }
                }
                eventHandlers={{
                  click: (event) => {
                    const at: LatLon = [event.latlng.lat, event.latlng.lng];
                    setPopup({ at, arcs: arcsAt(at, arcs) });
                  },
                }}
              >
                <Tooltip sticky>{bandTitle(arc)}</Tooltip>
              </Polygon>
            );
          })}
        </LayerGroup>
      </Pane>
      {popup && popup.arcs.length > 0 && (
        <Popup
          position={popup.at}
          maxWidth={560}
          minWidth={260}
          maxHeight={Math.round(window.innerHeight * 0.55)}
          autoPanPaddingTopLeft={MENU_PAN_PADDING}
          eventHandlers={{ remove: () => setPopup(null) }}
        >
          <div className="cellular-band-popup">
            {bandsHeading(popup.arcs.length) && <strong>{bandsHeading(popup.arcs.length)}</strong>}
            <ol>
              {popup.arcs.map((arc) => (
                <li key={arc.key}>{bandEntryText(arc)}</li>
              ))}
            </ol>
          </div>
        </Popup>
      )}
      {menu && (
        <Popup position={menu.at} minWidth={220} autoPanPaddingTopLeft={MENU_PAN_PADDING} eventHandlers={{ remove: () => setMenu(null) }}>
          <div className="cellular-sector-menu" role="menu" aria-label={sectorMenuHeading(menu.cells, menu.drawing)}>
            <strong>{sectorMenuHeading(menu.cells, menu.drawing)}</strong>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                onModify(menu.drawing, menu.cells);
                setMenu(null);
              }}
            >
              Modify Sector…
            </button>
            {menu.cells.some((cell) => overrides[cell]) && (
              <button
                type="button"
                role="menuitem"
                title="Back to the carrier's azimuth and the map's size and inset"
                onClick={() => {
                  onReset(menu.cells);
                  setMenu(null);
                }}
              >
                {menu.cells.length > 1 ? "Reset Sector (all its cells)" : "Reset Sector"}
              </button>
            )}
          </div>
        </Popup>
      )}
      {numberMenu && (
        <Popup position={numberMenu} minWidth={240} autoPanPaddingTopLeft={MENU_PAN_PADDING} eventHandlers={{ remove: () => setNumberMenu(null) }}>
          <div className="cellular-number-menu" role="group" aria-label="Tower number color">
            <strong>Tower number color</strong>
            <ColorPicker value={numberColor ?? NUMBER_COLOUR} label="Tower number color" onCommit={(c) => onNumberColor(c)} />
            {numberColor && (
              <button type="button" onClick={() => onNumberColor(undefined)}>
                Back to Carrier Colors
              </button>
            )}
            <p className="dialog-note">
              {numberColor ? "Every tower number is in this color." : "Each tower number is in its carrier's color. A color chosen here is every number's."}
            </p>
          </div>
        </Popup>
      )}
      {sites.map((site) => {
        const records = new Set(site.activities.map((a) => recordKey(a.person, a.event))).size;
        return (
          <Marker
            key={site.key}
            position={[site.latitude, site.longitude]}
            icon={siteIcon(site)}
            opacity={shown ? Math.max(NUMBER_FADE_FLOOR, fadeOf(site.activities)) : 1}
            zIndexOffset={1000}
            eventHandlers={{
              click: () => onSiteClick(site.key),
              contextmenu: (event) => {
                L.DomEvent.stopPropagation(event);
                event.originalEvent.preventDefault();
                setNumberMenu([site.latitude, site.longitude]);
              },
            }}
          >
            <Tooltip>
              {records === 0
                ? `Site ${site.number}: its records are listed in Not Mapped.`
                : `Site ${site.number}: ${records} record${records === 1 ? "" : "s"}. Click for its callout; right-click for the tower number color.`}
            </Tooltip>
          </Marker>
        );
      })}
    </>
  );
}
