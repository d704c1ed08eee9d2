// The Time Slider as the cellular map holds it: open or closed, its settings
// on this computer, its time kept between openings, and what it has on the
// map now, split into the records drawn on cells and the estimates drawn.
import { useCallback, useMemo, useRef, useState } from "react";
import type { MapRow } from "../../model/mapRecords";
import { PlaybackBar } from "../../../maps/timeSlider/PlaybackBar";
import { CELLULAR_PLAYBACK_KEY, readPlaybackSettings, withGroup, writePlaybackSettings, type PlaybackSettings } from "../../../maps/timeSlider/playback";
import { playbackRecords, shownOf } from "./timeSlider";

export const OPEN_TITLE = "Play the table's records onto the map in time order, or drag through them";

export interface TimeSlider {
  open: boolean;
  toggle: () => void;
  settings: PlaybackSettings;
  /** Record key to opacity of what the slider has on the map; empty while closed. */
  shown: ReadonlyMap<string, number>;
  /** While open, the records drawn on their cells (or as points) and the estimates drawn, in place of the ticked ones. */
  drawn: { mapped: ReadonlySet<string>; fixes: ReadonlySet<string> } | null;
  bar: React.ReactNode;
}

export function useTimeSlider(rows: readonly MapRow[], mapped: ReadonlySet<string>, fixMapped: ReadonlySet<string>, timeText: (ms: number) => string): TimeSlider {
  const [open, setOpen] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [settings, setSettings] = useState(() => readPlaybackSettings(CELLULAR_PLAYBACK_KEY));
  const [shown, setShown] = useState<ReadonlyMap<string, number>>(new Map());
  // Closing keeps the time for the next opening.
  const time = useRef<number | undefined>(undefined);
  const change = useCallback((next: PlaybackSettings) => {
    setSettings(next);
    writePlaybackSettings(CELLULAR_PLAYBACK_KEY, next);
  }, []);
  const records = useMemo(
    () => (open ? playbackRecords(rows, settings, { mapped, fixMapped }) : null),
    [open, rows, settings.onlyTicked, settings.off, settings.on, mapped, fixMapped], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const drawn = useMemo(() => (records ? { mapped: shownOf(records.cells, shown), fixes: shownOf(records.fixes, shown) } : null), [records, shown]);
  const close = () => {
    setOpen(false);
    setPlaying(false);
    setShown(new Map());
  };
  const bar = records && (
    <PlaybackBar
      items={records.items}
      end={records.end}
      longest={records.longest}
      startAt={time.current}
      playing={playing}
      settings={settings}
      groups={records.groups}
      timeText={timeText}
      onShown={setShown}
      onTime={(t) => (time.current = t)}
      onPlaying={setPlaying}
      onSettings={change}
      onGroup={(id, on) => change(withGroup(settings, id, on))}
      onClose={close}
    />
  );
  return { open, toggle: () => (open ? close() : setOpen(true)), settings, shown, drawn, bar };
}
