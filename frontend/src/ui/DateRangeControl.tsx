// The sidebar's date range: a Start and an End button, each with its own
// popover for a date and a time in the case zone, and Clear Dates. The date
// field's calendar opens on the span of what the range filters and offers
// only the days inside it.
import { useEffect, useId, useState } from "react";
import { createPortal } from "react-dom";
import { DateChoiceButtons, DateField } from "./DateField";
import { TimeInput } from "./dialogs/TimeInput";
import { dateTimeDisplay } from "./dialogs/timeText";
import { useEscape } from "./escape";

export type Side = "start" | "end";

const POPOVER_MAX = 350;
const POPOVER_MIN = 240;
const EDGE = 8;
const BOTTOM_ROOM = 148;

/** Where the popover goes under its button: inside the window, and never too low to show its buttons. */
export function popoverPlace(button: { left: number; bottom: number; width: number }, window: { width: number; height: number }) {
  const width = Math.max(POPOVER_MIN, Math.min(POPOVER_MAX, window.width - 2 * EDGE));
  const left = Math.max(EDGE, Math.min(button.left, window.width - EDGE - width));
  const top = Math.max(EDGE, Math.min(button.bottom + 4, window.height - BOTTOM_ROOM));
  return { left, top, width };
}

/** The stored text of a popover's answer: a time without seconds gets ":00", an empty one the side's end of day. */
export function boundText(date: string, time: string, side: Side): string {
  if (!date) return "";
  const clock = time ? (time.length === 5 ? `${time}:00` : time) : side === "start" ? "00:00:00" : "23:59:59";
  return `${date}T${clock}`;
}

function shownBound(value: string): string {
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}(?::\d{2})?)$/.exec(value);
  return match ? dateTimeDisplay(match[1], match[2]) || value : value;
}

/** The first and last day (YYYY-MM-DD) of what a range filters. */
export interface DaySpan {
  min: string;
  max: string;
}

interface PopoverProps {
  side: Side;
  value: string;
  spanOf?: () => DaySpan | undefined;
  anchor: HTMLElement;
  onDone: (value: string | null) => void;
}

function DatePopover({ side, value, spanOf, anchor, onDone }: PopoverProps) {
  const [span] = useState(() => spanOf?.());
  const titleId = useId();
  const [date, setDate] = useState(() => value.slice(0, 10));
  const [time, setTime] = useState(() => value.slice(11));
  const [place, setPlace] = useState(() => popoverPlace(anchor.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }));
  useEffect(() => {
    const onResize = () => setPlace(popoverPlace(anchor.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [anchor]);
  const title = side === "start" ? "Start date and time" : "End date and time";
  const ok = () => onDone(boundText(date, time, side));
  useEscape(() => onDone(null));
  return createPortal(
    <div
      role="dialog"
      aria-labelledby={titleId}
      className="date-popover"
      style={{ left: place.left, top: place.top, width: place.width }}
      onKeyDown={(event) => {
        // A key on the date field's calendar, which is drawn outside the popover, is the calendar's.
        if (event.key === "Enter" && event.currentTarget.contains(event.target as Node)) {
          event.preventDefault();
          ok();
        }
      }}
    >
      <h3 id={titleId}>{title}</h3>
      <div className="date-popover-fields">
        <DateField autoFocus aria-label={`${title}: date`} min={span?.min} max={span?.max} opensAt={side === "start" ? "min" : "max"} value={date} onChange={setDate} />
        <TimeInput aria-label={`${title}: time`} value={time} onChange={setTime} />
      </div>
      <DateChoiceButtons onClear={() => onDone("")} onCancel={() => onDone(null)} onOk={ok} />
    </div>,
    document.body,
  );
}

interface DateRangeProps {
  start: string;
  end: string;
  onChange: (side: Side, value: string) => void;
  /** Shown as "Clear Dates" while a bound is set; without it, each bound is cleared on its own. */
  onClear?: () => void;
  /** Raised by Clear Filter elsewhere: any open popover closes. */
  closeSignal?: number;
  /** The group's name. */
  label?: string;
  /** The days the filtered records run from and to, asked as a popover opens. */
  spanOf?: () => DaySpan | undefined;
}

export function DateRangeControl({ start, end, onChange, onClear, closeSignal, label = "Date range", spanOf }: DateRangeProps) {
  const [open, setOpen] = useState<{ side: Side; anchor: HTMLElement } | null>(null);
  useEffect(() => setOpen(null), [closeSignal]);
  const bound = (side: Side, value: string) => {
    const word = side === "start" ? "Start" : "End";
    const what = side === "start" ? "start" : "end";
    return (
      <div className="date-bound">
        <button
          type="button"
          aria-label={`${word}: ${value ? shownBound(value) : "not set"}`}
          title={`Set ${what} date and time`}
          className={value ? "set" : undefined}
          onClick={(event) => setOpen({ side, anchor: event.currentTarget })}
        >
          {value ? shownBound(value) : word}
        </button>
        {value && (
          <button type="button" className="clear-bound" aria-label={`Clear ${what} date and time`} title={`Clear ${what} date and time`} onClick={() => onChange(side, "")}>
            x
          </button>
        )}
      </div>
    );
  };
  return (
    <div className="date-range" role="group" aria-label={label}>
      {bound("start", start)}
      {bound("end", end)}
      {onClear && (start || end) && (
        <button type="button" className="link-button" onClick={onClear}>
          Clear Dates
        </button>
      )}
      {open && (
        <DatePopover
          side={open.side}
          value={open.side === "start" ? start : end}
          spanOf={spanOf}
          anchor={open.anchor}
          onDone={(value) => {
            const side = open.side;
            setOpen(null);
            if (value !== null) onChange(side, value);
          }}
        />
      )}
    </div>
  );
}
