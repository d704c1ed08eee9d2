// The Modify Sector dialog: the direction, beam, length and inset of the
// cells drawn on one sector, saved as the case's own values for those cells.
import { useId, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import type { SectorOverride } from "../model/cellGeometry";
import { cellLabel, isFiniteNumber } from "../model/cellularRecords";
import { overrideOf, startFields, startTicked, type SectorFields } from "./modifySector";
import type { SectorDrawing } from "./sectorLayers";

interface ModifySectorDialogProps {
  drawing: SectorDrawing;
  cells: readonly string[];
  overrides: Readonly<Record<string, SectorOverride>>;
  onSave: (cells: string[], override: SectorOverride) => void;
  onReset: (cells: string[]) => void;
  onCancel: () => void;
}

const FIELDS: Array<{ key: keyof SectorFields; label: string; min: number; max: number; step: number }> = [
  { key: "azimuth", label: "Azimuth (degrees)", min: 0, max: 359, step: 1 },
  { key: "beamwidth", label: "Beamwidth (degrees, 360 for a circle)", min: 1, max: 360, step: 1 },
  { key: "armMiles", label: "Size: arm length (mi)", min: 0.05, max: 20, step: 0.05 },
  { key: "insetPercent", label: "Inset (% of the arm)", min: 0, max: 100, step: 5 },
];

export function ModifySectorDialog({ drawing, cells, overrides, onSave, onReset, onCancel }: ModifySectorDialogProps) {
  const titleId = useId();
  const [fields, setFields] = useState(() => startFields(drawing));
  const [ticked, setTicked] = useState<string[]>(() => startTicked(cells, drawing, overrides));
  const override = overrideOf(fields);
  const { place } = drawing;
  const given = `The carrier gives azimuth ${isFiniteNumber(place.azimuth) ? `${place.azimuth}°` : "none"}${isFiniteNumber(place.beamwidth) ? ` and beamwidth ${place.beamwidth}°` : ""}.`;
  return (
    <Modal labelledBy={titleId} className="modify-sector" onEscape={onCancel}>
      <h2 id={titleId}>{`Modify Sector ${cellLabel(drawing.cell, place)}`}</h2>
      <p className="dialog-note">{`${place.site_name ? `${place.site_name}. ` : ""}${given} Changes are kept with the case.`}</p>
      <div className="modify-sector-fields">
        {FIELDS.map((field) => (
          <label key={field.key}>
            <span>{field.label}</span>
            <input
              type="number"
              min={field.min}
              max={field.max}
              step={field.step}
              value={fields[field.key]}
              onChange={(e) => setFields((f) => ({ ...f, [field.key]: e.target.value }))}
            />
          </label>
        ))}
      </div>
      {cells.length > 1 && (
        <fieldset className="modify-sector-cells">
          <legend>Cells drawn on this sector</legend>
          <div>
            <button type="button" onClick={() => setTicked([])}>
              None
            </button>
            <button type="button" onClick={() => setTicked([...cells])}>
              All
            </button>
          </div>
          {cells.map((cell) => (
            <label key={cell}>
              <input type="checkbox" checked={ticked.includes(cell)} onChange={(e) => setTicked((t) => (e.target.checked ? [...t, cell] : t.filter((c) => c !== cell)))} />
              {`${cellLabel(cell, place)}${overrides[cell] ? " (modified)" : ""}`}
            </label>
          ))}
        </fieldset>
      )}
      <div className="dialog-buttons">
        <button type="button" disabled={ticked.length === 0} onClick={() => onReset(ticked)}>
          Reset to Default
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!override || ticked.length === 0} onClick={() => override && onSave(ticked, override)}>
          {cells.length > 1 ? `Save to ${ticked.length} Cell${ticked.length === 1 ? "" : "s"}` : "Save"}
        </button>
      </div>
    </Modal>
  );
}
