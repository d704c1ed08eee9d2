// The style editor of the drawing tools and the dialog that edits one shape.
import { Modal } from "../../ui/dialogs/Modal";
import { DRAW_COLORS, DRAW_WIDTHS, isClosed, isLineKind, kindLabel, measurementText, type Drawing, type DrawingKind, type DrawingStyle } from "./drawings";

export function StyleEditor({ style, kind, editing, onChange }: { style: DrawingStyle; kind: DrawingKind | null; editing: boolean; onChange: (style: DrawingStyle) => void }) {
  const set = (change: Partial<DrawingStyle>) => onChange({ ...style, ...change });
  const lineKind = kind === null || isLineKind(kind);
  const closedKind = kind === null || isClosed(kind);
  const fillPercent = Math.round(style.fillOpacity * 100);
  return (
    <div className="map-draw-style">
      <div className="map-draw-row" role="group" aria-label="Color">
        <span>Color</span>
        {DRAW_COLORS.map((c) => (
          <button
            key={c}
            type="button"
            className="map-draw-swatch"
            aria-label={c}
            aria-pressed={style.color.toLowerCase() === c}
            style={{ background: c }}
            onClick={() => set({ color: c })}
          />
        ))}
        <input type="color" aria-label="Any color" title="Any color" value={style.color} onChange={(e) => set({ color: e.target.value })} />
      </div>
      <div className="map-draw-row" role="group" aria-label="Width">
        <span>Width</span>
        {DRAW_WIDTHS.map((w) => (
          <button key={w} type="button" aria-pressed={style.width === w} onClick={() => set({ width: w })}>
            {w}
          </button>
        ))}
      </div>
      <div className="map-draw-row" role="group" aria-label="Line">
        <span>Line</span>
        {(["solid", "dashed", "dotted"] as const).map((dash) => (
          <button key={dash} type="button" aria-pressed={style.dash === dash} onClick={() => set({ dash })}>
            {dash}
          </button>
        ))}
      </div>
      {lineKind && (
        <div className="map-draw-row" role="group" aria-label="Arrowheads">
          {editing && (
            <button type="button" aria-pressed={style.arrowEnds === "none"} onClick={() => set({ arrowEnds: "none" })}>
              None
            </button>
          )}
          <button type="button" aria-label="Arrowhead at the end" aria-pressed={style.arrowEnds === "end"} onClick={() => set({ arrowEnds: "end" })}>
            →
          </button>
          <button type="button" aria-label="Arrowheads at both ends" aria-pressed={style.arrowEnds === "both"} onClick={() => set({ arrowEnds: "both" })}>
            ↔
          </button>
          <button type="button" aria-pressed={style.arrowHead === "filled"} onClick={() => set({ arrowHead: "filled" })}>
            Filled head
          </button>
          <button type="button" aria-pressed={style.arrowHead === "open"} onClick={() => set({ arrowHead: "open" })}>
            Open head
          </button>
        </div>
      )}
      {closedKind && (
        <div className="map-draw-row">
          <label>
            <input type="checkbox" checked={style.fill} onChange={(e) => set({ fill: e.target.checked })} /> Fill shapes
          </label>
          <input
            type="range"
            aria-label="Fill"
            min={5}
            max={80}
            step={5}
            title={`Fill ${fillPercent}%`}
            disabled={!style.fill}
            value={Math.min(80, Math.max(5, fillPercent))}
            onChange={(e) => set({ fillOpacity: Number(e.target.value) / 100 })}
          />
        </div>
      )}
      <div className="map-draw-row">
        <label>
          <input type="checkbox" checked={style.measure} onChange={(e) => set({ measure: e.target.checked })} /> Show measurement
        </label>
        <button type="button" aria-pressed={style.units === "imperial"} onClick={() => set({ units: "imperial" })}>
          ft / mi
        </button>
        <button type="button" aria-pressed={style.units === "metric"} onClick={() => set({ units: "metric" })}>
          m / km
        </button>
      </div>
    </div>
  );
}

export function EditDialog({
  shape,
  onChange,
  onCancel,
  onSave,
  onDelete,
}: {
  shape: Drawing;
  onChange: (d: Drawing) => void;
  onCancel: () => void;
  onSave: () => void;
  onDelete: () => void;
}) {
  const measure = shape.style.measure ? measurementText(shape, shape.style.units) : "";
  return (
    <Modal label={`Edit ${kindLabel(shape.kind).toLowerCase()}`} className="map-drawing-editor" onBackdrop={onCancel} onEscape={onCancel}>
      <div>
        <h2>{`Edit ${kindLabel(shape.kind).toLowerCase()}`}</h2>
        <label className="map-header-field">
          Label
          <input autoFocus value={shape.label} placeholder="None" onChange={(e) => onChange({ ...shape, label: e.target.value })} />
        </label>
        <label className="map-header-field">
          {`Label size ${shape.style.labelSize}px`}
          <input
            type="range"
            min={8}
            max={40}
            value={shape.style.labelSize}
            onChange={(e) => onChange({ ...shape, style: { ...shape.style, labelSize: Number(e.target.value) } })}
          />
        </label>
        {measure && <p className="dialog-note">{measure}</p>}
        <StyleEditor style={shape.style} kind={shape.kind} editing onChange={(style) => onChange({ ...shape, style })} />
        <div className="dialog-buttons">
          <button type="button" className="danger" onClick={onDelete}>
            Delete Shape
          </button>
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={onSave}>
            Save
          </button>
        </div>
      </div>
    </Modal>
  );
}
