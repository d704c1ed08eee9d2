// The accounts legend: one toggle per party with points in the current view,
// with its symbol, name and count; its menu names and colours a party.
import type L from "leaflet";
import { useMemo, useState } from "react";
import { ColorPicker } from "./ColorPicker";
import { needsOutline } from "./colors";
import type { LatLngPair } from "./frameGeometry";
import { MapLegendBox } from "./MapLegendBox";

export type LegendSymbol = "dot" | "square" | "sector" | "camera";

export interface LegendEntry {
  key: string;
  label: string;
  detail?: string;
  symbol: LegendSymbol;
  color: string;
  positions?: LatLngPair[];
}

interface ByKey<T> {
  get: (key: string) => T;
  set: (key: string, value: T) => void;
}

export interface LegendInput {
  entries: LegendEntry[];
  hidden: ReadonlySet<string>;
  onToggle: (key: string) => void;
  counts?: Record<string, number>;
  onName?: ByKey<string | null>;
  onDefaultName?: ByKey<boolean>;
  onColor?: ByKey<string>;
}

export function LegendChip({ symbol, color }: { symbol: LegendSymbol; color: string }) {
  const outline = needsOutline(color) ? " legend-chip-outlined" : "";
  if (symbol === "sector" || symbol === "camera")
    return (
      <svg className={`legend-chip legend-chip-${symbol}${outline}`} viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
        {symbol === "sector" ? (
          <path d="M8 14 L2 3 A 8 8 0 0 1 14 3 Z" fill={color} />
        ) : (
          <path d="M2 5h3l1.5-2h3L11 5h3v8H2z M8 6.5a2.75 2.75 0 1 0 0.01 0" fill="none" stroke={color} strokeWidth="1.5" />
        )}
      </svg>
    );
  return <span className={`legend-chip legend-chip-${symbol}${outline}`} style={{ background: color }} aria-hidden="true" />;
}

function NameForm({ name, onName }: { name: string | null; onName: (n: string | null) => void }) {
  const [text, setText] = useState(name ?? "");
  return (
    <form
      className="map-menu-section legend-name-form"
      onSubmit={(e) => {
        e.preventDefault();
        onName(text.trim() || null);
      }}
    >
      <label>
        Name
        <input value={text} placeholder="A. Smith" onChange={(e) => setText(e.target.value)} />
      </label>
      <button type="submit">Save Name</button>
      {name && (
        <button type="button" onClick={() => onName(null)}>
          Remove Name
        </button>
      )}
    </form>
  );
}

export function AccountsLegend({ legend, map, viewVersion }: { legend: LegendInput; map: L.Map; viewVersion: number }) {
  const [menuKey, setMenuKey] = useState<string | null>(null);
  const visible = useMemo(() => {
    const bounds = map.getBounds();
    return legend.entries.filter((e) => !e.positions?.length || e.positions.some(([lat, lon]) => bounds.contains([lat, lon])));
    // viewVersion stands for every move of the map.
  }, [legend.entries, map, viewVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  if (visible.length === 0) return null;
  const entry = legend.entries.find((e) => e.key === menuKey);

  return (
    <MapLegendBox
      id="accounts"
      className="map-legend map-legend-accounts"
      legendFont
      menu={(close) =>
        entry && (
          <>
            {legend.onName && (
              <NameForm
                name={legend.onName.get(entry.key)}
                onName={(n) => {
                  legend.onName!.set(entry.key, n);
                  close();
                }}
              />
            )}
            {legend.onDefaultName && (
              <label className="map-menu-check" title="Show the number or account the entry was named from, beside the name given">
                <input type="checkbox" checked={legend.onDefaultName.get(entry.key)} onChange={(e) => legend.onDefaultName!.set(entry.key, e.target.checked)} />
                Default name
              </label>
            )}
            {legend.onColor && (
              <div className="map-menu-section" title="The color of this party's records on the map, in the legend and in the table">
                <div className="map-menu-heading">Color</div>
                <ColorPicker value={legend.onColor.get(entry.key)} label="Color" onCommit={(c) => legend.onColor!.set(entry.key, c)} />
              </div>
            )}
          </>
        )
      }
    >
      <ul className="legend-entries">
        {visible.map((e) => {
          const hidden = legend.hidden.has(e.key);
          return (
            <li key={e.key}>
              <button
                type="button"
                className={`legend-entry${hidden ? " legend-entry-hidden" : ""}`}
                aria-pressed={!hidden}
                title={hidden ? "Show this account's points" : "Hide this account's points"}
                onClick={() => legend.onToggle(e.key)}
                onContextMenu={() => setMenuKey(e.key)}
              >
                <LegendChip symbol={e.symbol} color={e.color} />
                <span className="legend-label">{e.label}</span>
                {e.detail && <span className="legend-detail">{e.detail}</span>}
                {legend.counts?.[e.key] !== undefined && <span className="legend-count">{legend.counts[e.key].toLocaleString()}</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </MapLegendBox>
  );
}
