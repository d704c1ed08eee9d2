// Adding or editing a place: found by its street address (through the
// geocoder, with Map Access) or by a latitude and longitude, then named,
// labelled and given a placemarker.
import { useRef, useState } from "react";
import { confirm } from "../ui/confirm";
import { Modal } from "../ui/dialogs/Modal";
import { describeFailure, invokeJson } from "../shell";
import { openMapAccessPrompt, useMapAccess } from "./mapAccess";
import { validLatLng } from "./mapSettings";
import {
  clampSize,
  coordText,
  ORIGINAL_SIZES,
  parseLatLng,
  PLACE_COLORS,
  placemarkerSvg,
  SHAPES,
  SIZE_RANGES,
  shapeOf,
  writeSizeDefaults,
  type Place,
  type PlaceSizes,
} from "./places";

interface GeocodeAnswer {
  ok: boolean;
  error?: string;
  latitude?: number;
  longitude?: number;
  label?: string;
  displayName?: string;
  dropped?: string[];
  streetOnly?: boolean;
}

const NOT_FOUND = "No place was found for that address. Try adding the city and state, or enter its latitude and longitude.";

/** A placemarker picture as an image, so that nothing in it is read as markup of the page. */
export function Placemarker({ place, size }: { place: Pick<Place, "icon" | "color" | "letters" | "letterFont" | "letterSize">; size: number }) {
  return <img className="placemarker-preview" alt="" width={size} height={size} src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(placemarkerSvg(place, size))}`} />;
}

function droppedText(parts: readonly string[]): string {
  const quoted = parts.map((p) => `"${p}"`).join(", ");
  return ` Found without ${quoted}: OpenStreetMap did not know the address with ${parts.length === 1 ? "it" : "them"}.`;
}

function SizeField({ field, label, unit, value, onValue }: { field: keyof PlaceSizes; label: string; unit: string; value: number; onValue: (n: number) => void }) {
  const [min, max] = SIZE_RANGES[field];
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text !== null) onValue(clampSize(field, Number(text), value));
    setText(null);
  };
  return (
    <label className="place-size">
      <span>{`${label}${unit}`}</span>
      <input type="range" aria-label={label} min={min} max={max} value={value} onChange={(e) => onValue(Number(e.target.value))} />
      <input
        type="text"
        inputMode="numeric"
        aria-label={`${label} number`}
        title={`${min} to ${max}`}
        value={text ?? String(value)}
        onChange={(e) => {
          setText(e.target.value);
          const n = Number(e.target.value);
          if (/^\d+$/.test(e.target.value) && n >= min && n <= max) onValue(n);
        }}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            commit();
          }
        }}
      />
    </label>
  );
}

export interface PlaceEditorProps {
  place: Place;
  isNew: boolean;
  /** How many other places the case has. */
  others: number;
  onSave: (place: Place, applySizesToAll: boolean) => void;
  onRemove?: () => void;
  onCancel: () => void;
}

export function PlaceEditor({ place: start, isNew, others, onSave, onRemove, onCancel }: PlaceEditorProps) {
  const allowed = useMapAccess();
  const [place, setPlace] = useState<Place>(start);
  const hasPosition = validLatLng(start.latitude, start.longitude);
  const [mode, setMode] = useState<"address" | "latlng">(isNew || start.address || !hasPosition ? "address" : "latlng");
  const [address, setAddress] = useState(start.address ?? "");
  const [latText, setLatText] = useState(hasPosition ? coordText(start.latitude) : "");
  const [lonText, setLonText] = useState(hasPosition ? coordText(start.longitude) : "");
  const [finding, setFinding] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const [sizeNote, setSizeNote] = useState("Make default uses these three sizes for new places. Reset returns them to the original sizes.");
  const [defaultSaved, setDefaultSaved] = useState(false);
  const filledLabel = useRef<string | null>(null);
  const startSizes = useRef<PlaceSizes>({ letterSize: start.letterSize, size: start.size, labelSize: start.labelSize });

  const latitude = Number(latText);
  const longitude = Number(lonText);
  const positioned = latText.trim() !== "" && lonText.trim() !== "" && validLatLng(latitude, longitude);
  const set = (change: Partial<Place>) => setPlace((p) => ({ ...p, ...change }));
  const setPosition = (lat: number, lon: number) => {
    setLatText(coordText(lat));
    setLonText(coordText(lon));
  };

  const find = async () => {
    const text = address.trim();
    const pair = parseLatLng(text);
    if (pair) {
      setPosition(pair.latitude, pair.longitude);
      setMessage({ text: "Read as latitude and longitude.", error: false });
      return;
    }
    setFinding(true);
    setMessage(null);
    const stillEarlier = positioned ? " The position below is still the earlier one, not this address." : "";
    try {
      const answer = await invokeJson<GeocodeAnswer>("geocode_address", { address: text });
      if (!answer.ok || typeof answer.latitude !== "number" || typeof answer.longitude !== "number") {
        setMessage({ text: `${answer.error || NOT_FOUND}${stillEarlier}`, error: true });
        return;
      }
      setPosition(answer.latitude, answer.longitude);
      const filled = answer.label || answer.displayName || text;
      setPlace((p) => {
        const label = p.label === "" || p.label === filledLabel.current ? filled : p.label;
        return { ...p, address: text, label };
      });
      filledLabel.current = filled;
      let note = answer.displayName || "Found.";
      if (answer.dropped && answer.dropped.length > 0) note += droppedText(answer.dropped);
      if (answer.streetOnly) note += " Only the street was found, not this building: check the pin and move it if needed.";
      setMessage({ text: note, error: false });
    } catch (error) {
      setMessage({ text: `${describeFailure(error) || NOT_FOUND}${stillEarlier}`, error: true });
    } finally {
      setFinding(false);
    }
  };

  const pastePair = (text: string) => {
    const pair = parseLatLng(text);
    if (!pair) return false;
    setPosition(pair.latitude, pair.longitude);
    return true;
  };

  const save = async () => {
    if (!positioned) return;
    const name = place.name?.trim() ?? "";
    const saved: Place = {
      ...place,
      latitude,
      longitude,
      letters: [...place.letters].slice(0, 4).join(""),
      label: place.label.trim(),
    };
    if (name) saved.name = name;
    else delete saved.name;
    const s = startSizes.current;
    const sizesChanged = saved.letterSize !== s.letterSize || saved.size !== s.size || saved.labelSize !== s.labelSize;
    let toAll = false;
    if (others > 0 && sizesChanged)
      toAll = await confirm(
        `Letter size ${saved.letterSize}, placemarker size ${saved.size} px and label size ${saved.labelSize} px would be set on the other ${others} placemarker${others === 1 ? "" : "s"} too. Their shapes, colors, letters and labels are not changed.`,
        { title: "Apply to all existing placemarkers?", okLabel: "Apply to All", cancelLabel: "Only This One" },
      );
    onSave(saved, toAll);
  };

  const shape = shapeOf(place.icon);
  const connectorTitle = !place.label.trim()
    ? "A place with no label has no connector line"
    : place.connector
      ? "The connector line is shown. Click to hide it."
      : "The connector line is hidden. Click to show it.";

  return (
    <Modal label={isNew ? "Add a place" : "Edit place"} className="place-editor" onEscape={onCancel}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
        onContextMenu={(e) => e.stopPropagation()}
      >
        <h2>{isNew ? "Add a place" : "Edit place"}</h2>
        <div className="place-mode" role="radiogroup" aria-label="Find the place by">
          <span>Find the place by</span>
          <label>
            <input type="radio" name="place-mode" checked={mode === "address"} onChange={() => setMode("address")} /> Street address
          </label>
          <label>
            <input type="radio" name="place-mode" checked={mode === "latlng"} onChange={() => setMode("latlng")} /> Lat / Long
          </label>
        </div>
        {mode === "address" ? (
          <div className="place-address">
            <div className="place-row">
              <input
                aria-label="Street address"
                placeholder="100 Main Street, Springfield, IL"
                value={address}
                onChange={(e) => setAddress(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && allowed && address.trim()) {
                    e.preventDefault();
                    void find();
                  }
                }}
              />
              <button type="button" disabled={!allowed || !address.trim() || finding} onClick={() => void find()}>
                {finding ? "Finding…" : "Find"}
              </button>
            </div>
            {allowed ? (
              <p className="dialog-note">
                Finding an address sends it to OpenStreetMap's lookup service. A latitude and longitude are sent only when you choose Get address on the map.
              </p>
            ) : (
              <p className="dialog-note">
                Finding an address sends it to OpenStreetMap, so it needs Map Access.{" "}
                <button type="button" className="link" onClick={openMapAccessPrompt}>
                  Allow maps…
                </button>{" "}
                or enter the latitude and longitude instead.
              </p>
            )}
          </div>
        ) : (
          <div className="place-row">
            <label>
              Latitude
              <input
                inputMode="decimal"
                placeholder="40.7128"
                value={latText}
                onChange={(e) => setLatText(e.target.value)}
                onPaste={(e) => {
                  if (pastePair(e.clipboardData.getData("text"))) e.preventDefault();
                }}
              />
            </label>
            <label>
              Longitude
              <input
                inputMode="decimal"
                placeholder="-74.0060"
                value={lonText}
                onChange={(e) => setLonText(e.target.value)}
                onPaste={(e) => {
                  if (pastePair(e.clipboardData.getData("text"))) e.preventDefault();
                }}
              />
            </label>
          </div>
        )}
        {message && (
          <p className={message.error ? "dialog-error" : "dialog-note"} role="status">
            {message.text}
          </p>
        )}
        <p className={positioned ? "dialog-note place-position" : "dialog-error place-position"}>
          {positioned ? `Position: ${coordText(latitude)}, ${coordText(longitude)}` : "No position yet."}
        </p>
        <label className="map-header-field">
          Name
          <input placeholder="A proper name for it, such as Walmart (optional)" value={place.name ?? ""} onChange={(e) => set({ name: e.target.value })} />
        </label>
        <div className="place-row">
          <label className="map-header-field">
            Label
            <input placeholder="Shown in a callout beside the placemarker (optional)" value={place.label} onChange={(e) => set({ label: e.target.value })} />
          </label>
          <button type="button" disabled={!place.label.trim()} title={connectorTitle} onClick={() => set({ connector: !place.connector })}>
            {place.connector ? "Hide Connector" : "Show Connector"}
          </button>
        </div>
        <div className="place-design">
          <Placemarker place={place} size={72} />
          <div>
            <div className="place-row" role="group" aria-label="Shape">
              {SHAPES.map((s) => (
                <button
                  key={s.icon}
                  type="button"
                  className="place-shape"
                  title={`${s.name}${s.letters ? "" : " (no letters)"}`}
                  aria-label={s.name}
                  aria-pressed={place.icon === s.icon}
                  onClick={() => set({ icon: s.icon })}
                >
                  <Placemarker place={{ ...place, icon: s.icon, letterSize: Math.min(18, place.letterSize) }} size={34} />
                </button>
              ))}
            </div>
            <div className="place-row" role="group" aria-label="Color">
              {PLACE_COLORS.map((c) => (
                <button
                  key={c}
                  type="button"
                  className="map-draw-swatch"
                  aria-label={c}
                  aria-pressed={place.color === c}
                  style={{ background: c }}
                  onClick={() => set({ color: c })}
                />
              ))}
              <input type="color" aria-label="Any color" title="Any color" value={place.color} onChange={(e) => set({ color: e.target.value })} />
            </div>
            <div className="place-row">
              <label>
                Letters
                <input
                  maxLength={4}
                  placeholder={shape.letters ? "CS" : "Not on this shape"}
                  disabled={!shape.letters}
                  value={shape.letters ? place.letters : ""}
                  onChange={(e) => set({ letters: e.target.value })}
                />
              </label>
              <label>
                Font
                <select value={place.letterFont} onChange={(e) => set({ letterFont: e.target.value as Place["letterFont"] })}>
                  <option value="sans">Sans serif</option>
                  <option value="serif">Serif</option>
                  <option value="mono">Monospace</option>
                </select>
              </label>
            </div>
          </div>
        </div>
        <SizeField field="letterSize" label="Letter size" unit="" value={place.letterSize} onValue={(letterSize) => set({ letterSize })} />
        <SizeField field="size" label="Placemarker size" unit=" (px)" value={place.size} onValue={(size) => set({ size })} />
        <SizeField field="labelSize" label="Label size" unit=" (px)" value={place.labelSize} onValue={(labelSize) => set({ labelSize })} />
        <div className="place-row">
          <button
            type="button"
            title="New places start at these three sizes, on this computer"
            onClick={() => {
              writeSizeDefaults({ letterSize: place.letterSize, size: place.size, labelSize: place.labelSize });
              setDefaultSaved(true);
              setSizeNote("New places will start at these three sizes.");
            }}
          >
            {defaultSaved ? "Saved as default" : "Make default"}
          </button>
          <button
            type="button"
            title="Letter size 18, placemarker size 44 px, label size 13 px"
            onClick={() => {
              writeSizeDefaults(null);
              set(ORIGINAL_SIZES);
              setDefaultSaved(false);
              setSizeNote("Back to the original sizes: 18, 44 px and 13 px. New places start there again.");
            }}
          >
            Reset to Original Default
          </button>
        </div>
        <p className="dialog-note">{sizeNote}</p>
        <div className="dialog-buttons">
          {!isNew && onRemove && (
            <button type="button" className="danger" onClick={onRemove}>
              Remove Place
            </button>
          )}
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={!positioned}>
            {isNew ? "Add Place" : "Save"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
