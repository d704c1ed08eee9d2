// The map's right-click menu: the point clicked ("This point"), the place on
// the map ("Map") and every label at once ("All labels").
import { useEffect, useState, type ReactNode } from "react";
import { describeFailure, invokeJson } from "../shell";
import type { ImageAdjustment } from "./boxGeometry";
import { flyoutsLeft, MAP_MENU_WIDTH, type LatLngPair } from "./frameGeometry";
import { openMapAccessPrompt } from "./mapAccess";
import { FontStepper, MapMenu } from "./MapMenu";
import { CALLOUT_FONT_STANDARD, writeCalloutFontDefault } from "./mapSettings";

export interface ItemMenu {
  kind: string;
  title: string;
  open?: { label: string; onOpen: () => void };
  labels?: Array<{ id: string; label: string; checked: boolean }>;
  onToggleLabel?: (id: string) => void;
  custom?: boolean;
  onResetLabels?: () => void;
  image?: {
    adjustment: ImageAdjustment;
    onTurn: (by: 1 | -1) => void;
    onStep: (by: 1 | -1) => void;
    onReset: () => void;
  };
  onClose?: () => void;
  onRemove?: () => void;
}

interface MapFrameMenuProps {
  at: { left: number; top: number };
  areaWidth: number;
  point: LatLngPair;
  item: ItemMenu | null;
  mapMenu?: (point: LatLngPair, close: () => void) => ReactNode;
  removed?: { count: number; onRestore: () => void };
  labels?: { canShowAll: boolean; onShowAll: () => void; onCloseAll: () => void };
  hasCallouts: boolean;
  onAddPlace: (point: LatLngPair) => void;
  onUseLocationsLegend?: () => void;
  onArrange: () => void;
  connectorsVisible: boolean;
  onConnectors: (on: boolean) => void;
  fontSize: number;
  onFontSize: (n: number) => void;
  fontDefault: number;
  onFontDefault: (n: number) => void;
  allowed: boolean;
  onClose: () => void;
}

type Address = { state: "asking" } | { state: "found"; label: string } | { state: "failed"; message: string };

interface ReverseAnswer {
  ok: boolean;
  label?: string;
  displayName?: string;
  distanceMeters?: number;
  error?: string;
}

function GetAddress({ point, allowed }: { point: LatLngPair; allowed: boolean }) {
  const [address, setAddress] = useState<Address | null>(null);
  if (!allowed)
    return (
      <div className="map-menu-note">
        <p>Get address sends this point to OpenStreetMap's lookup service, so it needs Map Access.</p>
        <button type="button" onClick={openMapAccessPrompt}>
          Allow maps...
        </button>
      </div>
    );
  const ask = async () => {
    setAddress({ state: "asking" });
    try {
      const answer = await invokeJson<ReverseAnswer>("reverse_geocode", { latitude: point[0], longitude: point[1] });
      if (answer.ok) setAddress({ state: "found", label: answer.label || answer.displayName || "" });
      else setAddress({ state: "failed", message: answer.error ?? "OpenStreetMap has no address near this point." });
    } catch (error) {
      setAddress({ state: "failed", message: describeFailure(error) });
    }
  };
  return (
    <>
      <button
        type="button"
        role="menuitem"
        title="The street address OpenStreetMap has nearest this point. Sends the point to OpenStreetMap, so it needs Map Access."
        disabled={address?.state === "asking"}
        onClick={() => void ask()}
      >
        Get address
      </button>
      {address && (
        <p className="map-menu-note" role="status">
          {address.state === "asking" ? "Looking up the address..." : address.state === "found" ? address.label : address.message}
        </p>
      )}
    </>
  );
}

function CopyPosition({ point }: { point: LatLngPair }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 700);
    return () => clearTimeout(timer);
  }, [copied]);
  const shown = `${point[0].toFixed(6)}, ${point[1].toFixed(6)}`;
  return (
    <button
      type="button"
      role="menuitem"
      title="Copy this position"
      onClick={() => {
        void navigator.clipboard
          ?.writeText(`${point[0].toFixed(13)}, ${point[1].toFixed(13)}`)
          .then(() => setCopied(true))
          .catch(() => {});
      }}
    >
      {copied ? "Copied" : shown}
    </button>
  );
}

export interface MapSectionProps {
  point: LatLngPair;
  allowed: boolean;
  mapMenu?: (point: LatLngPair, close: () => void) => ReactNode;
  removed?: { count: number; onRestore: () => void };
  onAddPlace: (point: LatLngPair) => void;
  onUseLocationsLegend?: () => void;
  onClose: () => void;
}

/** The "Map" entries for a point of the map: the map menu's and the shape menu's. */
export function MapSection(p: MapSectionProps) {
  const run = (action: () => void) => () => {
    action();
    p.onClose();
  };
  return (
    <div className="map-menu-section" role="group" aria-label="Map">
      <div className="map-menu-heading">Map</div>
      <CopyPosition point={p.point} />
      <button type="button" role="menuitem" onClick={run(() => p.onAddPlace(p.point))}>
        Add a place
      </button>
      <GetAddress point={p.point} allowed={p.allowed} />
      {p.mapMenu?.(p.point, p.onClose)}
      {p.onUseLocationsLegend && (
        <button type="button" role="menuitem" onClick={run(p.onUseLocationsLegend)}>
          Use Locations Legend
        </button>
      )}
      {p.removed && p.removed.count > 0 && (
        <button type="button" role="menuitem" onClick={run(p.removed.onRestore)}>
          {`Restore Removed Points (${p.removed.count.toLocaleString()})`}
        </button>
      )}
    </div>
  );
}

export function MapFrameMenu(p: MapFrameMenuProps) {
  const run = (action: () => void) => () => {
    action();
    p.onClose();
  };
  const item = p.item;
  const left = flyoutsLeft(p.at.left, MAP_MENU_WIDTH, p.areaWidth);
  return (
    <MapMenu at={p.at} boxId="map" label="Map menu" className={`map-frame-menu${left ? " map-flyouts-left" : ""}`}>
      {item && (
        <div className="map-menu-section" role="group" aria-label="This point">
          <div className="map-menu-heading">This point</div>
          <div className="map-menu-title">
            <span className="map-menu-kind">{item.kind}</span> {item.title}
          </div>
          {item.open && (
            <button type="button" role="menuitem" onClick={run(item.open.onOpen)}>
              {item.open.label}
            </button>
          )}
          {item.labels && item.labels.length > 0 && (
            <div className="map-menu-flyout" role="group" aria-label="Add/Remove Labels">
              <div className="map-menu-heading">Add/Remove Labels</div>
              {item.labels.map((l) => (
                <button key={l.id} type="button" role="menuitemcheckbox" aria-checked={l.checked} onClick={() => item.onToggleLabel?.(l.id)}>
                  {l.label}
                </button>
              ))}
              {item.custom && item.onResetLabels && (
                <button type="button" role="menuitem" onClick={item.onResetLabels}>
                  Match Its Category
                </button>
              )}
            </div>
          )}
          {item.image && (
            <div className="map-menu-flyout" role="group" aria-label="Adjust">
              <div className="map-menu-heading">Adjust</div>
              <div className="map-menu-stepper">
                <span>Rotate Image</span>
                <button type="button" aria-label="Rotate left 90°" title="Rotate left 90°" onClick={() => item.image!.onTurn(-1)}>
                  ↺
                </button>
                <button type="button" aria-label="Rotate right 90°" title="Rotate right 90°" onClick={() => item.image!.onTurn(1)}>
                  ↻
                </button>
              </div>
              <div className="map-menu-stepper">
                <span>Image Size</span>
                <button type="button" aria-label="Smaller, this image only" title="Smaller, this image only" onClick={() => item.image!.onStep(-1)}>
                  −
                </button>
                <button type="button" aria-label="Larger, this image only" title="Larger, this image only" onClick={() => item.image!.onStep(1)}>
                  +
                </button>
              </div>
              {(item.image.adjustment.turns || item.image.adjustment.steps) && (
                <button type="button" role="menuitem" onClick={item.image.onReset}>
                  Reset Image
                </button>
              )}
            </div>
          )}
          {item.onClose && (
            <button type="button" role="menuitem" onClick={run(item.onClose)}>
              Close This Label
            </button>
          )}
          {item.onRemove && (
            <button type="button" role="menuitem" title="Take this point off the map, with its label" onClick={run(item.onRemove)}>
              Remove From Map
            </button>
          )}
        </div>
      )}
      <MapSection
        point={p.point}
        allowed={p.allowed}
        mapMenu={p.mapMenu}
        removed={p.removed}
        onAddPlace={p.onAddPlace}
        onUseLocationsLegend={p.onUseLocationsLegend}
        onClose={p.onClose}
      />
      <div className="map-menu-section" role="group" aria-label="All labels">
        <div className="map-menu-heading">All labels</div>
        <button type="button" role="menuitem" disabled={!p.hasCallouts} onClick={run(p.onArrange)}>
          Auto Arrange
        </button>
        {p.labels && (
          <>
            <button type="button" role="menuitem" disabled={!p.labels.canShowAll} onClick={run(p.labels.onShowAll)}>
              Show All
            </button>
            <button type="button" role="menuitem" onClick={run(p.labels.onCloseAll)}>
              Close All
            </button>
          </>
        )}
        <button type="button" role="menuitem" onClick={run(() => p.onConnectors(!p.connectorsVisible))}>
          Show/hide all connectors
        </button>
        <FontStepper
          label="Font size"
          size={p.fontSize}
          min={8}
          max={28}
          onSize={p.onFontSize}
          standard={CALLOUT_FONT_STANDARD}
          saved={{
            size: p.fontDefault,
            title: "Callouts start at this size on the maps opened after, on this computer",
            onSave: () => {
              writeCalloutFontDefault(p.fontSize);
              p.onFontDefault(p.fontSize);
            },
          }}
          resetTitle="The callouts back to Zarvo's standard size, and the default with it"
          onReset={() => {
            writeCalloutFontDefault(CALLOUT_FONT_STANDARD);
            p.onFontDefault(CALLOUT_FONT_STANDARD);
            p.onFontSize(CALLOUT_FONT_STANDARD);
          }}
        />
      </div>
    </MapMenu>
  );
}
