// The colour choice of every map box: five named swatches, the recent colours,
// a hex field and a spectrum. A swatch, a recent colour or a valid hex commits
// at once; spectrum moves preview and commit when the drag ends, and any
// pending preview commits 250 ms after the last change.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { hexToHsv, hsvToHex, NAMED_SWATCHES, parseHex, readRecentColors, rememberColor } from "./colors";

interface ColorPickerProps {
  value: string;
  label: string;
  onPreview?: (colour: string) => void;
  onCommit: (colour: string) => void;
}

const PENDING_MS = 250;

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const field = document.createElement("textarea");
    field.value = text;
    document.body.appendChild(field);
    field.select();
    document.execCommand("copy");
    field.remove();
  }
}

export function ColorPicker({ value, label, onPreview, onCommit }: ColorPickerProps) {
  const [recent, setRecent] = useState(readRecentColors);
  const [text, setText] = useState(value);
  const [copied, setCopied] = useState(false);
  const [spectrum, setSpectrum] = useState(false);
  const [hsv, setHsv] = useState(() => hexToHsv(value));
  const pending = useRef<{ colour: string; timer: ReturnType<typeof setTimeout> } | null>(null);

  useEffect(() => setText(value), [value]);
  useEffect(
    () => () => {
      if (pending.current) clearTimeout(pending.current.timer);
    },
    [],
  );

  const commit = (colour: string) => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
    setText(colour);
    setRecent(rememberColor(colour));
    onCommit(colour);
  };

  const preview = (colour: string) => {
    setText(colour);
    onPreview?.(colour);
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = { colour, timer: setTimeout(() => commit(colour), PENDING_MS) };
  };

  const enterHex = () => {
    const hex = parseHex(text);
    if (hex) commit(hex);
    else setText(value);
  };

  const pick = (event: PointerEvent<HTMLDivElement>, part: "square" | "hue", done: boolean) => {
    const r = event.currentTarget.getBoundingClientRect();
    const fx = Math.min(1, Math.max(0, (event.clientX - r.left) / r.width));
    const fy = Math.min(1, Math.max(0, (event.clientY - r.top) / r.height));
    const next = part === "square" ? { ...hsv, saturation: fx, value: 1 - fy } : { ...hsv, hue: Math.min(359.9, fy * 360) };
    setHsv(next);
    const colour = hsvToHex(next.hue, next.saturation, next.value);
    if (done) commit(colour);
    else preview(colour);
  };

  const dragHandlers = (part: "square" | "hue") => ({
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => {
      e.currentTarget.setPointerCapture(e.pointerId);
      pick(e, part, false);
    },
    onPointerMove: (e: PointerEvent<HTMLDivElement>) => {
      if (e.currentTarget.hasPointerCapture(e.pointerId)) pick(e, part, false);
    },
    onPointerUp: (e: PointerEvent<HTMLDivElement>) => pick(e, part, true),
  });

  return (
    <div className="color-picker" aria-label={label} role="group">
      <div className="color-swatches">
        {NAMED_SWATCHES.map((s) => (
          <button key={s.value} type="button" className="color-swatch" style={{ background: s.value }} aria-label={s.name} title={s.name} onClick={() => commit(s.value)} />
        ))}
      </div>
      {recent.length > 0 && (
        <div className="color-swatches" aria-label="Recent">
          <span className="color-row-label">Recent</span>
          {recent.map((c) => (
            <button key={c} type="button" className="color-swatch" style={{ background: c }} aria-label={c} title={c} onClick={() => commit(c)} />
          ))}
        </div>
      )}
      <div className="color-hex">
        <input
          aria-label="Hex color"
          title="The color as one hex value: copy it to give another source the same color, or paste one here"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={enterHex}
          onKeyDown={(e) => {
            if (e.key === "Enter") enterHex();
          }}
        />
        <button
          type="button"
          title={`Copy ${value}`}
          onClick={() => {
            void copyText(value).then(() => {
              setCopied(true);
              setTimeout(() => setCopied(false), 1200);
            });
          }}
        >
          {copied ? "Copied" : "Copy"}
        </button>
        <button type="button" title="Pick any color from a spectrum" aria-pressed={spectrum} onClick={() => setSpectrum((s) => !s)}>
          Spectrum
        </button>
      </div>
      {spectrum && (
        <div className="color-spectrum">
          <div
            className="color-square"
            aria-label="Saturation and brightness"
            style={{ background: `linear-gradient(to top, #000, transparent), linear-gradient(to right, #fff, ${hsvToHex(hsv.hue, 1, 1)})` }}
            {...dragHandlers("square")}
          />
          <div className="color-hue" aria-label="Hue" {...dragHandlers("hue")} />
        </div>
      )}
    </div>
  );
}
