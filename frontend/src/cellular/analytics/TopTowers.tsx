// Top Towers on Map: the most used sectors ranked in the side column, the
// ticked ones drawn on the map in their rank's colour with a "#N" badge above
// every other marker, and each badge's summary callout.
import L from "leaflet";
import { useState } from "react";
import { Marker, Pane, Polygon, Tooltip } from "react-leaflet";
import { MapCallout, placedOn, type CalloutApi } from "../../maps/callouts/MapCallout";
import { useKeptIcons } from "../../maps/keptIcons";
import type { SectorOptions } from "../map/sectorLayers";
import { badgeAt, badgeTitle, drawnCells, drawnPolygon, rankedName, rankedTitle, type RankedTower } from "./towerUse";
import { plural } from "../../util/plural";

/** Rows listed at a time. */
export const ROWS_AT_A_TIME = 15;
const TICK_CHOICES = [3, 5, 10];

// Above the map's own sectors and bands, so the ranked ones take their clicks; under the points.
const TOP_PANE = "cellular-top-towers";
const TOP_PANE_STYLE = { zIndex: 425 } as const;
// The badges stand above the tower numbers and every other marker.
const BADGE_Z = 100000;
const BADGE_SIZE: [number, number] = [44, 22];

export const topCalloutKey = (rowKey: string): string => `top:${rowKey}`;

export function TopTowersPanel(props: {
  label: string;
  rows: readonly RankedTower[];
  ticked: ReadonlySet<string>;
  onTicked: (next: ReadonlySet<string>) => void;
  summary: (row: RankedTower) => string[];
  threeD: boolean;
  onThreeD: (on: boolean) => void;
}) {
  const [listed, setListed] = useState(ROWS_AT_A_TIME);
  const { rows, ticked } = props;
  const tickFirst = (n: number) => props.onTicked(new Set(rows.slice(0, n).map((r) => r.use.key)));
  const more = rows.length - listed;
  return (
    <div className="top-towers" role="group" aria-label="Top Towers on Map">
      <h4>Top Towers on Map</h4>
      <p className="cellular-side-note">{props.label}</p>
      {rows.length === 0 ? (
        <p className="cellular-side-note">No records with a placed tower.</p>
      ) : (
        <>
          <div className="top-towers-ticks">
            {TICK_CHOICES.map((n) => (
              <button key={n} type="button" onClick={() => tickFirst(n)}>
                {`Top ${n}`}
              </button>
            ))}
            <button type="button" onClick={() => props.onTicked(new Set())}>
              None
            </button>
            <button
              type="button"
              aria-pressed={props.threeD}
              title="The ticked towers raised in 3D on a tilted map, as tall and as red as they are used"
              onClick={() => props.onThreeD(!props.threeD)}
            >
              3D
            </button>
          </div>
          <ul className="top-towers-list">
            {rows.slice(0, listed).map((row) => (
              <li key={row.use.key} title={[rankedTitle(row), ...props.summary(row)].join("\n")}>
                <label>
                  <input
                    type="checkbox"
                    checked={ticked.has(row.use.key)}
                    onChange={() => {
                      const next = new Set(ticked);
                      if (next.has(row.use.key)) next.delete(row.use.key);
                      else next.add(row.use.key);
                      props.onTicked(next);
                    }}
                  />
                  <span className="top-towers-rank" style={{ background: row.color }}>{`#${row.rank}`}</span>
                  <span className="top-towers-name">{rankedName(row.use)}</span>
                  <span className="top-towers-total">{row.use.total.toLocaleString()}</span>
                </label>
              </li>
            ))}
          </ul>
          {more > 0 && (
            <button type="button" onClick={() => setListed((n) => n + ROWS_AT_A_TIME)}>
              {`Show More (${more.toLocaleString()} more)`}
            </button>
          )}
        </>
      )}
    </div>
  );
}

function badgeIcon(row: RankedTower): L.DivIcon {
  const badge = document.createElement("span");
  badge.className = "top-tower-badge";
  badge.textContent = `#${row.rank}`;
  badge.style.background = row.color;
  return L.divIcon({ html: badge.outerHTML, className: "top-tower-badge-icon", iconSize: BADGE_SIZE, iconAnchor: [BADGE_SIZE[0] / 2, BADGE_SIZE[1] / 2] });
}

/** The ticked rows on the map: their sectors in their colour and a badge each; a click toggles its summary. */
export function TopTowersLayer({ rows, options, onToggle }: { rows: readonly RankedTower[]; options: SectorOptions; onToggle: (rowKey: string) => void }) {
  const keptIcon = useKeptIcons();
  return (
    <>
      <Pane name={TOP_PANE} style={TOP_PANE_STYLE}>
        {rows.flatMap((row) =>
          drawnCells(row.use, options).map((drawn) => (
            <Polygon
              key={`${row.use.key}|${drawn.cell}`}
              positions={drawnPolygon(drawn)}
              pathOptions={{ color: row.color, weight: 2, fillColor: row.color, fillOpacity: 0.35 }}
              eventHandlers={{ click: () => onToggle(row.use.key) }}
            >
              <Tooltip sticky>{`#${row.rank} most used: ${plural(row.use.total, "record")}. Click for its summary`}</Tooltip>
            </Polygon>
          )),
        )}
      </Pane>
      {rows.map((row) => (
        <Marker
          key={row.use.key}
          position={badgeAt(row.use, options)}
          icon={keptIcon(`${row.rank}|${row.color}`, () => badgeIcon(row))}
          zIndexOffset={BADGE_Z}
          eventHandlers={{ click: () => onToggle(row.use.key) }}
        >
          <Tooltip>{badgeTitle(row)}</Tooltip>
        </Marker>
      ))}
    </>
  );
}

/** The open summaries of ranked rows: the title in the row's colour, then its lines. */
export function TopTowerCallouts({
  api,
  rows,
  open,
  summary,
  onClose,
}: {
  api: CalloutApi;
  rows: readonly RankedTower[];
  open: ReadonlySet<string>;
  summary: (row: RankedTower) => string[];
  onClose: (rowKey: string) => void;
}) {
  const shown = rows.filter((row) => open.has(row.use.key));
  return (
    <>
      {shown.map((row, i) => {
        const key = topCalloutKey(row.use.key);
        return (
          <MapCallout
            key={key}
            {...placedOn(api, key, i)}
            showConnector={api.connectorsVisible}
            fontSize={api.labelFontSize}
            className="top-tower-callout"
            accentColor={row.color}
            title="Drag to reposition."
            onDismiss={() => onClose(row.use.key)}
          >
            <strong style={{ color: row.color }}>{rankedTitle(row)}</strong>
            {summary(row).map((line, n) => (
              <div key={n}>{line}</div>
            ))}
          </MapCallout>
        );
      })}
    </>
  );
}
