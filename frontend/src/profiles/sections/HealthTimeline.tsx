// The health timeline above the "Health Activity" group: a bar chart of one
// measure that drills from months to days to hours.

import { useMemo, useState, type KeyboardEvent } from "react";
import { MONTH_NAMES } from "../../model/dateText";
import {
  axisMaximum,
  barPath,
  barShapes,
  dayTitle,
  labelEvery,
  levelBars,
  MEASURES,
  offeredMeasures,
  placeHealthRows,
  PLOT,
  valueText,
  type Level,
  type MeasureKey,
} from "./healthTimeline";

export const HEALTH_NOTE = "Times are in the case's time zone, placed by the hour each Health record began. The counts say what the phone recorded, not who was carrying it.";

const gridValue = (value: number) => value.toLocaleString("en-US", { maximumFractionDigits: 2 });

export function HealthTimeline({ rows, zone }: { rows: readonly Record<string, unknown>[]; zone: string }) {
  const placed = useMemo(() => placeHealthRows(rows, zone), [rows, zone]);
  const offered = useMemo(() => offeredMeasures(placed), [placed]);
  const [chosen, setChosen] = useState<MeasureKey>("steps");
  const [level, setLevel] = useState<Level>({ kind: "months" });
  const [hover, setHover] = useState<number | null>(null);
  const measureKey = offered.includes(chosen) ? chosen : offered[0];
  const bars = useMemo(() => (measureKey ? levelBars(placed, measureKey, level) : []), [placed, measureKey, level]);
  if (!measureKey || bars.length === 0) return null;
  const measure = MEASURES.find((entry) => entry.key === measureKey)!;
  const maximum = axisMaximum(Math.max(...bars.map((bar) => bar.value)));
  const shapes = barShapes(bars, maximum);
  const every = labelEvery(bars.length);
  const tall = PLOT.height - PLOT.top - PLOT.bottom;
  const heading =
    level.kind === "months"
      ? `${measure.label} by month`
      : level.kind === "month"
        ? `${measure.label} by day, ${MONTH_NAMES[level.month - 1]} ${level.year}`
        : `${measure.label} by hour, ${dayTitle(level.year, level.month, level.day)}`;
  const drill = (next: Level | undefined) => {
    if (!next) return;
    setLevel(next);
    setHover(null);
  };
  const onKey = (event: KeyboardEvent, next: Level | undefined) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    drill(next);
  };
  const hovered = hover !== null ? bars[hover] : undefined;

  return (
    <div className="health-timeline" role="group" aria-label="Health timeline">
      <div className="table-controls">
        <label className="header-filter">
          <span>What to show</span>
          <select
            aria-label="What to show"
            value={measureKey}
            onChange={(event) => {
              setChosen(event.target.value as MeasureKey);
              setHover(null);
            }}
          >
            {offered.map((key) => (
              <option key={key} value={key}>
                {MEASURES.find((entry) => entry.key === key)!.label}
              </option>
            ))}
          </select>
        </label>
        {level.kind !== "months" && (
          <button type="button" className="link-button" onClick={() => drill({ kind: "months" })}>
            All months
          </button>
        )}
        {level.kind === "day" && (
          <button type="button" className="link-button" onClick={() => drill({ kind: "month", year: level.year, month: level.month })}>
            {`${MONTH_NAMES[level.month - 1]} ${level.year}`}
          </button>
        )}
      </div>
      <h4>{heading}</h4>
      <p className="health-hover" role="status">
        {hovered
          ? [hovered.title, valueText(hovered.value, measure.unit), hovered.drill ? (hovered.drill.kind === "month" ? "Click for its days" : "Click for its hours") : ""]
              .filter(Boolean)
              .join(" · ")
          : " "}
      </p>
      <svg viewBox={`0 0 ${PLOT.width} ${PLOT.height}`} width={PLOT.width} height={PLOT.height} role="img" aria-label={heading}>
        {[0, maximum / 2, maximum].map((value) => {
          const y = PLOT.top + tall - (value / maximum) * tall;
          return (
            <g key={value} className="grid-line">
              <line x1={PLOT.left} x2={PLOT.width - PLOT.right} y1={y} y2={y} stroke="currentColor" strokeOpacity={0.2} />
              <text x={PLOT.left - 6} y={y + 4} textAnchor="end" fontSize={11} fill="currentColor">
                {gridValue(value)}
              </text>
            </g>
          );
        })}
        {bars.map((bar, i) => {
          const shape = shapes[i];
          const title = `${bar.title}\n${valueText(bar.value, measure.unit)}${bar.drill ? `\n${bar.drill.kind === "month" ? "Click for its days" : "Click for its hours"}` : ""}`;
          return (
            <g
              key={bar.title}
              className={bar.drill ? "health-bar drillable" : "health-bar"}
              tabIndex={0}
              role={bar.drill ? "button" : undefined}
              aria-label={`${bar.title}: ${valueText(bar.value, measure.unit)}`}
              onMouseEnter={() => setHover(i)}
              onMouseLeave={() => setHover((held) => (held === i ? null : held))}
              onFocus={() => setHover(i)}
              onBlur={() => setHover((held) => (held === i ? null : held))}
              onClick={() => drill(bar.drill)}
              onKeyDown={(event) => onKey(event, bar.drill)}
            >
              <title>{title}</title>
              {/* The whole slot answers the pointer, also over an empty bar. */}
              <rect x={shape.x} y={PLOT.top} width={shape.width} height={tall} fill="transparent" />
              {shape.height > 0 && <path d={barPath(shape)} fill={hover === i ? "#3b82c4" : "#5b9bd5"} />}
              {i % every === 0 && (
                <text x={shape.x + shape.width / 2} y={PLOT.height - PLOT.bottom + 16} textAnchor="middle" fontSize={11} fill="currentColor">
                  {bar.label}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      <p className="dialog-note">{HEALTH_NOTE}</p>
    </div>
  );
}
