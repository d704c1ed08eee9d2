// A date field (or a date and a time) with a calendar the page draws itself:
// it opens on the field's date, else on the span of what the field filters,
// and offers only the days inside that span. The engine's own picker opens on
// today and lets any day be picked whatever the field's bounds.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useEscape } from "./escape";
import { TimeInput } from "./dialogs/TimeInput";
import { readTypedTime, timeDisplay, timeValue } from "./dialogs/timeText";

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
const WEEKDAYS = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];
const EDGE = 8;

const two = (n: number) => String(n).padStart(2, "0");
const dayText = (year: number, month: number, day: number) => `${year}-${two(month + 1)}-${two(day)}`;

/** The day (YYYY-MM-DD) a value or bound begins with, or "". */
export const dayOf = (value: string | undefined): string => (value && /^\d{4}-\d{2}-\d{2}/.test(value) ? value.slice(0, 10) : "");

/** A typed date, as YYYY-MM-DD: "2023-03-02" or "3/2/2023"; null when it is no day of the calendar. */
export function readTypedDate(text: string): string | null {
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text.trim());
  const us = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(text.trim());
  const [year, month, day] = iso ? [iso[1], iso[2], iso[3]].map(Number) : us ? [us[3], us[1], us[2]].map(Number) : [NaN, NaN, NaN];
  if (!Number.isInteger(year) || month < 1 || month > 12 || day < 1) return null;
  if (day > new Date(Date.UTC(year, month, 0)).getUTCDate()) return null;
  return dayText(year, month - 1, day);
}

/** The field's text for a value: "MM/DD/YYYY", with " hh:mm:ss AM" for a date and time. */
export function fieldText(value: string, withTime: boolean, withSeconds: boolean): string {
  const day = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  if (!day) return "";
  const date = `${day[2]}/${day[3]}/${day[1]}`;
  if (!withTime) return date;
  const clock = timeDisplay(value.slice(11, 19), withSeconds);
  return clock ? `${date} ${clock}` : date;
}

/**
 * A typed value: a date, and for a date and time the time after it (a "T" or a
 * blank between them; midnight when none is typed). Null when it cannot be read.
 */
export function readTypedValue(text: string, withTime: boolean, withSeconds: boolean): string | null {
  const trimmed = text.trim();
  const cut = trimmed.search(/[T ]/);
  const date = readTypedDate(cut < 0 ? trimmed : trimmed.slice(0, cut));
  if (!date) return null;
  if (!withTime) return cut < 0 ? date : null;
  const clock = cut < 0 ? { hours: 0, minutes: 0, seconds: 0 } : readTypedTime(trimmed.slice(cut + 1));
  return clock ? `${date}T${timeValue(clock, withSeconds)}` : null;
}

/** The month (year and 0-based month) a calendar opens on: the value's, else the span's chosen end, else today's. */
export function openingMonth(value: string, near: string): { year: number; month: number } {
  const day = dayOf(value) || dayOf(near);
  if (day) return { year: Number(day.slice(0, 4)), month: Number(day.slice(5, 7)) - 1 };
  const today = new Date();
  return { year: today.getFullYear(), month: today.getMonth() };
}

/** The weeks of a month, each seven days (0 where the day belongs to the month before or after). */
export function monthWeeks(year: number, month: number): number[][] {
  const first = new Date(Date.UTC(year, month, 1)).getUTCDay();
  const length = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  const cells = [...Array(first).fill(0), ...Array.from({ length }, (_, i) => i + 1)];
  while (cells.length % 7) cells.push(0);
  return Array.from({ length: cells.length / 7 }, (_, w) => cells.slice(w * 7, w * 7 + 7));
}

/** The buttons under a date's chooser: Clear, Cancel, and OK where the choice takes more than a click on a day. */
export function DateChoiceButtons({ onClear, onCancel, onOk, okDisabled }: { onClear: () => void; onCancel: () => void; onOk?: () => void; okDisabled?: boolean }) {
  return (
    <div className="dialog-buttons">
      <button type="button" onClick={onClear}>
        Clear
      </button>
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
      {onOk && (
        <button type="button" className="primary" disabled={okDisabled} onClick={onOk}>
          OK
        </button>
      )}
    </div>
  );
}

interface CalendarProps {
  label: string;
  value: string;
  min: string;
  max: string;
  near: string;
  withTime: boolean;
  withSeconds: boolean;
  anchor: HTMLElement;
  onDone: (value: string | null) => void;
}

function Calendar({ label, value, min, max, near, withTime, withSeconds, anchor, onDone }: CalendarProps) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(() => openingMonth(value, near));
  const [picked, setPicked] = useState(() => dayOf(value));
  const [time, setTime] = useState(() => (withTime ? value.slice(11, 19) : ""));
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useEscape(() => onDone(null));

  useLayoutEffect(() => {
    const measure = () => {
      const field = anchor.getBoundingClientRect();
      const own = box.current!.getBoundingClientRect();
      const left = Math.max(EDGE, Math.min(field.left, window.innerWidth - EDGE - own.width));
      const below = field.bottom + 4;
      const top = below + own.height <= window.innerHeight - EDGE ? below : Math.max(EDGE, field.top - 4 - own.height);
      setPlace({ left, top });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [anchor, shown]);

  // A press anywhere else closes the calendar without a change.
  useEffect(() => {
    const away = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!box.current?.contains(target) && !anchor.parentElement?.contains(target)) onDone(null);
    };
    document.addEventListener("mousedown", away, true);
    return () => document.removeEventListener("mousedown", away, true);
  }, [anchor, onDone]);

  const minDay = dayOf(min);
  const maxDay = dayOf(max);
  const outside = (day: string) => (minDay !== "" && day < minDay) || (maxDay !== "" && day > maxDay);
  const monthKey = (year: number, month: number) => `${year}-${two(month + 1)}`;
  const step = (by: number) =>
    setShown(({ year, month }) => {
      const at = year * 12 + month + by;
      return { year: Math.floor(at / 12), month: ((at % 12) + 12) % 12 };
    });
  const shownKey = monthKey(shown.year, shown.month);
  const earlier = !minDay || minDay.slice(0, 7) < shownKey;
  const later = !maxDay || maxDay.slice(0, 7) > shownKey;
  const finish = (day: string, clock: string) => onDone(withTime ? `${day}T${clock || (withSeconds ? "00:00:00" : "00:00")}` : day);

  return createPortal(
    <div
      ref={box}
      role="dialog"
      aria-labelledby={titleId}
      className="date-calendar"
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: "hidden" }}
    >
      <div className="date-calendar-head">
        <button type="button" aria-label="Previous month" disabled={!earlier} onClick={() => step(-1)}>
          ‹
        </button>
        <h3 id={titleId} aria-live="polite">{`${MONTHS[shown.month]} ${shown.year}`}</h3>
        <button type="button" aria-label="Next month" disabled={!later} onClick={() => step(1)}>
          ›
        </button>
      </div>
      <table className="date-calendar-days" aria-label={`${label}: ${MONTHS[shown.month]} ${shown.year}`}>
        <thead>
          <tr>
            {WEEKDAYS.map((name) => (
              <th key={name} scope="col">
                {name}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {monthWeeks(shown.year, shown.month).map((week, w) => (
            <tr key={w}>
              {week.map((day, d) => {
                if (!day) return <td key={d} />;
                const text = dayText(shown.year, shown.month, day);
                return (
                  <td key={d}>
                    <button
                      type="button"
                      data-day={text}
                      aria-label={`${MONTHS[shown.month]} ${day}, ${shown.year}`}
                      aria-pressed={text === picked}
                      disabled={outside(text)}
                      onClick={() => (withTime ? setPicked(text) : finish(text, ""))}
                    >
                      {day}
                    </button>
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
      {withTime && (
        <label className="date-calendar-time">
          Time <TimeInput aria-label={`${label}: time`} withSeconds={withSeconds} value={time} onChange={setTime} />
        </label>
      )}
      <DateChoiceButtons onClear={() => onDone("")} onCancel={() => onDone(null)} onOk={withTime ? () => finish(picked, time) : undefined} okDisabled={!picked} />
    </div>,
    document.body,
  );
}

export interface DateFieldProps {
  /** YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS] with a time; "" while none is set. */
  value: string;
  onChange: (value: string) => void;
  "aria-label": string;
  /** The span of what the field filters (its first and last day count); days outside it cannot be picked. */
  min?: string;
  max?: string;
  /** Where in the span the calendar opens while the field is empty: its first day (a From) or its last (a To). */
  opensAt?: "min" | "max";
  /** A date and a time, to the minute or to the second. */
  time?: "minutes" | "seconds";
  disabled?: boolean;
  title?: string;
  /** The field takes the focus as it is first shown. */
  autoFocus?: boolean;
}

export function DateField({ value, onChange, min = "", max = "", opensAt = "min", time, disabled, title, autoFocus, "aria-label": label }: DateFieldProps) {
  const withTime = time !== undefined;
  const withSeconds = time === "seconds";
  const [text, setText] = useState(() => fieldText(value, withTime, withSeconds));
  const [editing, setEditing] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const [open, setOpen] = useState<HTMLElement | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const opener = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!editing) setText(fieldText(value, withTime, withSeconds));
  }, [value, withTime, withSeconds, editing]);
  useEffect(() => {
    if (disabled) setOpen(null);
  }, [disabled]);

  const settle = () => {
    setEditing(false);
    setInvalid(false);
    setText(fieldText(value, withTime, withSeconds));
  };

  return (
    <span className={disabled ? "date-field disabled" : "date-field"} title={title}>
      <input
        ref={field}
        type="text"
        aria-label={label}
        aria-invalid={invalid || undefined}
        className={invalid ? "invalid" : undefined}
        placeholder={withTime ? (withSeconds ? "mm/dd/yyyy hh:mm:ss AM" : "mm/dd/yyyy hh:mm AM") : "mm/dd/yyyy"}
        value={text}
        disabled={disabled}
        autoFocus={autoFocus}
        onFocus={() => setEditing(true)}
        onBlur={settle}
        onKeyDown={(event) => {
          if (event.key === "Enter") settle();
          if (event.key === "ArrowDown" && event.altKey) {
            event.preventDefault();
            setOpen(event.currentTarget);
          }
        }}
        onChange={(event) => {
          const typed = event.target.value;
          setEditing(true);
          setText(typed);
          if (typed.trim() === "") {
            setInvalid(false);
            onChange("");
            return;
          }
          const read = readTypedValue(typed, withTime, withSeconds);
          setInvalid(read === null);
          if (read !== null) onChange(read);
        }}
      />
      <button
        ref={opener}
        type="button"
        className="date-field-open"
        aria-label="Calendar"
        aria-expanded={open !== null}
        title={`Choose ${label} on a calendar`}
        disabled={disabled}
        onClick={() => setOpen((shown) => (shown ? null : field.current))}
      >
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <rect x="1.5" y="3" width="13" height="11.5" rx="1.5" fill="none" stroke="currentColor" />
          <path d="M1.5 6.5h13M5 1.5v3M11 1.5v3" stroke="currentColor" />
        </svg>
      </button>
      {open && (
        <Calendar
          label={label}
          value={value}
          min={min}
          max={max}
          near={opensAt === "max" ? max || min : min || max}
          withTime={withTime}
          withSeconds={withSeconds}
          anchor={open}
          onDone={(next) => {
            setOpen(null);
            opener.current?.focus();
            if (next !== null) onChange(next);
          }}
        />
      )}
    </span>
  );
}

/** A period's two date-and-time fields ("YYYY-MM-DDTHH:MM:SS" in the case's zone), each bounded by the span of the records it filters. */
export function PeriodFields({
  period,
  onPeriod,
  span,
  words = ["From", "To"],
}: {
  period: { from: string; to: string };
  onPeriod: (period: { from: string; to: string }) => void;
  span?: { min: string; max: string };
  words?: [string, string];
}) {
  return (
    <>
      <label>
        <span>{words[0]}</span>
        <DateField time="seconds" aria-label={words[0]} min={span?.min} max={span?.max} value={period.from} onChange={(from) => onPeriod({ ...period, from })} />
      </label>
      <label>
        <span>{words[1]}</span>
        <DateField time="seconds" aria-label={words[1]} min={span?.min} max={span?.max} opensAt="max" value={period.to} onChange={(to) => onPeriod({ ...period, to })} />
      </label>
    </>
  );
}
