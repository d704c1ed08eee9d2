// The map window's header: its title, subject and summary over the window's own
// buttons, the header's font and colour menu, and the editor that rewords it.
import { useState, type CSSProperties, type MouseEvent, type ReactNode, type RefObject } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { THEME_REQUEST } from "../storage/settings";
import { boxColorStyle, type BoxColors } from "./colors";
import { BoxColorsSection, FontStepper, MapMenu } from "./MapMenu";
import { SCREENSHOT_EXCLUDE } from "./mapScreenshot";
import type { PictureShape } from "./mapSettings";

export interface HeaderOverrides {
  title?: string;
  subject?: string;
  summary?: string;
}

export const HEADER_FONT_STANDARD = 26;

const SHAPES: Array<[PictureShape, string, string]> = [
  ["full", "Full", "The window as large as it goes, for working. A screenshot is the window as it is."],
  ["16:9", "16:9", "The window is a 16:9 widescreen slide, and so is the screenshot."],
  ["4:3", "4:3", "The window is a 4:3 standard slide, and so is the screenshot."],
];

export type Theme = "light" | "dark";

export const currentTheme = (): Theme => (document.body.classList.contains("theme-light") ? "light" : "dark");

export function MapHeader({
  headerRef,
  summaryRef,
  lines,
  summary,
  font,
  colors,
  onContextMenu,
  timeZone,
  controls,
  onEdit,
  theme,
  onTheme,
  shape,
  onShape,
  actions,
}: {
  headerRef: RefObject<HTMLElement | null>;
  summaryRef: RefObject<HTMLDivElement | null>;
  lines: { title: string; subject: string };
  summary: ReactNode;
  font: number;
  colors: BoxColors;
  onContextMenu: (e: MouseEvent) => void;
  timeZone?: { value: string; options: Array<{ value: string; label: string }>; onChange: (value: string) => void };
  /** The caller's buttons, before the header's own. */
  controls: ReactNode;
  onEdit: () => void;
  theme: Theme;
  onTheme: (next: Theme) => void;
  shape: PictureShape;
  onShape: (next: PictureShape) => void;
  /** The buttons after the header's own: quick actions, Screenshot and Close. */
  actions: ReactNode;
}) {
  const headerStyle = {
    ...boxColorStyle(colors),
    "--header-scale": String(font / HEADER_FONT_STANDARD),
  } as CSSProperties;
  return (
    <header className="map-header" ref={headerRef} style={headerStyle} onContextMenu={onContextMenu}>
      <div className="map-header-lines">
        {lines.title && <h2 className="map-title">{lines.title}</h2>}
        {lines.subject && <div className="map-subject">{lines.subject}</div>}
        {summary !== undefined && summary !== "" && (
          <div className="map-summary" ref={summaryRef}>
            {summary}
          </div>
        )}
      </div>
      <div className={`map-header-controls ${SCREENSHOT_EXCLUDE}`}>
        {timeZone && timeZone.options.length > 0 && (
          <label className="map-time-zone">
            Display Timezone
            <select value={timeZone.value} onChange={(e) => timeZone.onChange(e.target.value)}>
              {timeZone.options.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
        )}
        {controls}
        <button type="button" title="Reword the header for a screenshot" onClick={onEdit}>
          Edit Header
        </button>
        <button
          type="button"
          onClick={() => {
            const next = theme === "dark" ? "light" : "dark";
            onTheme(next);
            window.dispatchEvent(new CustomEvent(THEME_REQUEST, { detail: next }));
          }}
        >
          {theme === "dark" ? "Light" : "Dark"}
        </button>
        <div className="map-shapes" role="group" aria-label="Window shape">
          {SHAPES.map(([value, label, title]) => (
            <button key={value} type="button" title={title} aria-pressed={shape === value} onClick={() => onShape(value)}>
              {label}
            </button>
          ))}
        </div>
        {actions}
      </div>
    </header>
  );
}

/** The header's right-click menu: its font size and colours. */
export function HeaderMenu({
  at,
  font,
  onFont,
  colors,
  onColors,
}: {
  at: { left: number; top: number };
  font: number;
  onFont: (size: number) => void;
  colors: BoxColors;
  onColors: (colors: BoxColors) => void;
}) {
  return (
    <MapMenu at={at} boxId="header" label="Header menu" className="map-frame-menu">
      <FontStepper
        label="Header font size"
        size={font}
        min={14}
        max={48}
        onSize={onFont}
        standard={HEADER_FONT_STANDARD}
        resetTitle="Put the header back at its own size"
        onReset={() => onFont(HEADER_FONT_STANDARD)}
      />
      <BoxColorsSection id="header" label="header" colors={colors} onColors={onColors} />
    </MapMenu>
  );
}

export function HeaderEditor({
  lines,
  own,
  overrides,
  onChange,
  onDone,
}: {
  lines: Required<HeaderOverrides>;
  own: Required<HeaderOverrides>;
  overrides: HeaderOverrides;
  onChange: (o: HeaderOverrides) => void;
  onDone: () => void;
}) {
  const [draft, setDraft] = useState(lines);
  const fields: Array<[keyof HeaderOverrides, string, string]> = [
    ["title", "Title", "No title"],
    ["subject", "Subject", "Who or what the map is of"],
    ["summary", "Summary", "What the map shows"],
  ];
  const set = (field: keyof HeaderOverrides, value: string) => {
    const next = { ...draft, [field]: value };
    setDraft(next);
    const changed: HeaderOverrides = { ...overrides };
    // A line set back to the map's own text is no override.
    if (value === own[field]) delete changed[field];
    else changed[field] = value;
    onChange(changed);
  };
  const differs = Object.keys(overrides).length > 0;
  return (
    <Modal label="Edit Header" className="map-header-editor" onEscape={onDone}>
      <h2>Edit Header</h2>
      {fields.map(([field, label, placeholder]) => (
        <label key={field} className="map-header-field">
          {label}
          <input value={draft[field]} placeholder={placeholder} onChange={(e) => set(field, e.target.value)} />
        </label>
      ))}
      <p className="dialog-note">A line left empty is left out.</p>
      <div className="dialog-buttons">
        {differs && (
          <button
            type="button"
            className="secondary"
            title="Put the header back as the map wrote it"
            onClick={() => {
              onChange({});
              setDraft(own);
            }}
          >
            Reset Header
          </button>
        )}
        <button type="button" className="primary" onClick={onDone}>
          Done
        </button>
      </div>
    </Modal>
  );
}
