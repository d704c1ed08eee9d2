// The cellular map's notices (timing advance 0, the analysis in development) and the key
// box naming the carriers of the cell-site dots.
import { useState } from "react";
import { SCREENSHOT_EXCLUDE } from "../../maps/mapScreenshot";
import { Modal } from "../../ui/dialogs/Modal";
import { MapLegendBox } from "../../maps/MapLegendBox";
import { carrierName } from "../model/cellularBase";
import { dotColor, type SiteDotLayer } from "./cellSiteDots";
import { dismissDevelopmentNotice } from "../model/cellularMapSettings";

export function TaZeroNotice({ onClose }: { onClose: (acknowledged: boolean) => void }) {
  return (
    <Modal labelledBy="cellular-ta-zero-title" className="cellular-ta-zero-notice" onEscape={() => onClose(false)}>
      <h2 id="cellular-ta-zero-title">Timing advance 0 may be unreliable</h2>
      <p>
        Some of these records have a timing advance of 0. That can mean the phone was right at the tower, or that no real measurement was taken. Bands for timing advance 0 are
        drawn in red and dashed so they stand apart.
      </p>
      <div className="dialog-actions">
        <button type="button" onClick={() => onClose(false)}>
          Remind Me Next Time
        </button>
        <button type="button" onClick={() => onClose(true)}>
          I Understand
        </button>
      </div>
    </Modal>
  );
}

export function DotsKey({
  layers,
  error,
  siteColors,
  underDates,
}: {
  layers: readonly SiteDotLayer[];
  error: string;
  siteColors: Readonly<Record<string, string>>;
  /** With the header put away the key sits under the dates box. */
  underDates: boolean;
}) {
  if (layers.length === 0 && !error) return null;
  const title = ["Which color is which carrier's towers. Drag to move it; right-click for its position.", ...layers.map((l) => `${carrierName(l.carrier)}: ${l.from}`)].join("\n");
  return (
    <MapLegendBox id="cellular-site-dots" className={`map-legend cellular-dots-key${underDates ? " cellular-dots-key-under-dates" : ""}`} title={title} label="cell site key">
      <ul className="legend-entries">
        {layers.map((layer) => (
          <li key={layer.carrier} className="legend-entry">
            <span className="cellular-swatch" style={{ background: dotColor(layer.carrier, siteColors) }} aria-hidden="true" />
            <span className="legend-label">{`${carrierName(layer.carrier)} Towers`}</span>
          </li>
        ))}
      </ul>
      {layers.some((l) => l.more) && <p className={`cellular-dots-more ${SCREENSHOT_EXCLUDE}`}>Zoom in to see them all</p>}
      {error && <p role="alert">{error}</p>}
    </MapLegendBox>
  );
}

export function DevelopmentNotice({ onClose }: { onClose: () => void }) {
  const [forGood, setForGood] = useState(false);
  const close = () => {
    if (forGood) dismissDevelopmentNotice();
    onClose();
  };
  return (
    <Modal labelledBy="cellular-development-title" className="cellular-development-notice" onEscape={close}>
      <h2 id="cellular-development-title">Cellular analysis is in development</h2>
      <p>
        Every effort is made to make sure cellular analysis and Tower Dump &amp; Area Search work properly, but they are still in development. Review the carrier's raw records,
        rely on your training, and consult experts to confirm the accuracy of any result before relying on it.
      </p>
      <label>
        <input type="checkbox" checked={forGood} onChange={(e) => setForGood(e.target.checked)} />
        Don't show this again
      </label>
      <div className="dialog-actions">
        <button type="button" onClick={close}>
          I Understand
        </button>
      </div>
    </Modal>
  );
}
