// The Time Slider's bar: plays records onto a map in time order, or lets the
// user drag through them, and tells the map which are on it and how faded.
// The map that holds it draws what it reports; the bar keeps only its clock.
import { useEffect, useMemo, useRef, useState } from "react";
import { SCREENSHOT_EXCLUDE } from "../mapScreenshot";
import {
  advance,
  FADES,
  fadeText,
  normaliseItems,
  shownAt,
  shownSignature,
  sliderRange,
  SLIDER_STEP_MS,
  SPEEDS,
  speedText,
  stepBack,
  stepOn,
  TICK_MS,
  type PlaybackGroup,
  type PlaybackItem,
  type PlaybackSettings,
} from "./playback";
import "./playbackBar.css";

export const CLOSE_TITLE = "Close the Time Slider: the map shows the records ticked again";

export interface PlaybackBarProps {
  items: readonly PlaybackItem[];
  /** The latest end, and the longest item's span in milliseconds. */
  end: number;
  longest: number;
  /** The time to resume at, kept from the last opening. */
  startAt?: number;
  playing: boolean;
  settings: PlaybackSettings;
  groups: readonly PlaybackGroup[];
  timeText: (ms: number) => string;
  /** Record key to opacity, whenever what is on the map changes. */
  onShown: (shown: ReadonlyMap<string, number>) => void;
  onTime: (t: number) => void;
  onPlaying: (playing: boolean) => void;
  onSettings: (settings: PlaybackSettings) => void;
  onGroup: (id: string, on: boolean) => void;
  onClose: () => void;
  offersOnlyTicked?: boolean;
  offersCallouts?: boolean;
  closeTitle?: string;
}

export function PlaybackBar(props: PlaybackBarProps) {
  const { settings, offersOnlyTicked = true, offersCallouts = true } = props;
  const { end, longest } = props;
  const items = useMemo(() => normaliseItems(props.items), [props.items]);
  const range = sliderRange(items, end);
  const empty = items.length === 0;
  const [t, setT] = useState(() => props.startAt ?? range.min);
  const speed = SPEEDS[settings.rateIndex];
  const fade = FADES[settings.fadeIndex];

  // A time kept from before that lies outside these items starts at the first of them.
  const inRange = t >= range.min && t <= range.max;
  useEffect(() => {
    if (!empty && !inRange) setT(range.min);
  }, [empty, inRange, range.min]);

  const shown = useMemo(() => (empty ? new Map<string, number>() : shownAt(items, t, fade, longest)), [items, t, fade, longest, empty]);
  const signature = useRef<string | null>(null);
  const onShown = useRef(props.onShown);
  onShown.current = props.onShown;
  useEffect(() => {
    const next = shownSignature(shown);
    if (next === signature.current) return;
    signature.current = next;
    onShown.current(shown);
  }, [shown]);
  const onTime = useRef(props.onTime);
  onTime.current = props.onTime;
  // Braced: what a window's callback answers is no clean-up for React to call.
  useEffect(() => {
    onTime.current(t);
  }, [t]);

  // The clock moves by the real time elapsed, so a slow tick does not slow the records' time.
  const live = useRef({ items, t, speed, fade, longest, end, skipQuiet: settings.skipQuiet, onPlaying: props.onPlaying });
  live.current = { items, t, speed, fade, longest, end, skipQuiet: settings.skipQuiet, onPlaying: props.onPlaying };
  useEffect(() => {
    if (!props.playing || empty) return;
    let last = Date.now();
    const timer = setInterval(() => {
      const now = Date.now();
      const s = live.current;
      // What shows now is read afresh: two ticks may come before the bar draws again.
      const nothingShown = s.skipQuiet && shownAt(s.items, s.t, s.fade, s.longest, true).size === 0;
      const next = advance(s.items, s.t, now - last, s.speed, { skipQuiet: s.skipQuiet, nothingShown, end: s.end });
      last = now;
      s.t = next;
      setT(next);
      if (next >= s.end) s.onPlaying(false);
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [props.playing, empty]);

  const goTo = (time: number) => {
    props.onPlaying(false);
    setT(time);
  };
  const play = () => {
    if (props.playing) return props.onPlaying(false);
    if (t >= end) setT(range.min);
    props.onPlaying(true);
  };
  const [optionsOpen, setOptionsOpen] = useState(false);
  const change = (next: Partial<PlaybackSettings>) => props.onSettings({ ...settings, ...next });

  return (
    <div className="playback-bar map-obstacle map-foot-bar" role="region" aria-label="Time Slider">
      {optionsOpen && (
        <div className={`playback-options ${SCREENSHOT_EXCLUDE}`} role="group" aria-label="Time Slider options">
          {(props.groups.length > 0 || offersOnlyTicked) && (
            <fieldset>
              <legend>Records</legend>
              {props.groups.length === 0 ? (
                <p className="playback-note">The table shows no records that map.</p>
              ) : (
                props.groups.map((group) => (
                  <label key={group.id} title={`Animate the ${group.label} records the table shows`}>
                    <input type="checkbox" checked={group.on} onChange={(e) => props.onGroup(group.id, e.target.checked)} />
                    {group.color && <span className="playback-dot" style={{ background: group.color }} aria-hidden="true" />}
                    {`${group.label} (${group.count})`}
                  </label>
                ))
              )}
              {offersOnlyTicked && (
                <label title="Animate only the records ticked in the table, not every record it shows">
                  <input type="checkbox" checked={settings.onlyTicked} onChange={(e) => change({ onlyTicked: e.target.checked })} />
                  Only ticked
                </label>
              )}
            </fieldset>
          )}
          <fieldset>
            <legend>The map while playing</legend>
            <label title="The map moves to each record as it comes on, when it is out of view">
              <input type="radio" name="playback-follow" checked={settings.follow} onChange={() => change({ follow: true })} />
              Follow records
            </label>
            <label title="The map stays where you put it">
              <input type="radio" name="playback-follow" checked={!settings.follow} onChange={() => change({ follow: false })} />
              Keep map still
            </label>
          </fieldset>
          <label className="playback-range" title="How fast playback goes: one second of playback is this much of the records' time">
            <span>Speed</span>
            <input type="range" min={0} max={SPEEDS.length - 1} step={1} value={settings.rateIndex} onChange={(e) => change({ rateIndex: Number(e.target.value) })} />
            <span>{speedText(speed)}</span>
          </label>
          <label className="playback-range" title="How long a record stays on the map after it ends, fading as it goes">
            <span>Fade</span>
            <input type="range" min={0} max={FADES.length - 1} step={1} value={settings.fadeIndex} onChange={(e) => change({ fadeIndex: Number(e.target.value) })} />
            <span>{fadeText(fade, speed)}</span>
          </label>
          <label title="When nothing is on the map and the next record is more than two seconds of playback away, go straight to it">
            <input type="checkbox" checked={settings.skipQuiet} onChange={(e) => change({ skipQuiet: e.target.checked })} />
            Skip quiet stretches
          </label>
          {offersCallouts && (
            <label title="Open each tower's, point's and precision location's callout while its records are on the map">
              <input type="checkbox" checked={settings.callouts} onChange={(e) => change({ callouts: e.target.checked })} />
              Open callouts
            </label>
          )}
        </div>
      )}
      <div className="playback-row">
        <div className={`playback-buttons ${SCREENSHOT_EXCLUDE}`}>
          <button type="button" title="Back to the record before" aria-label="Back to the record before" disabled={empty} onClick={() => goTo(stepBack(items, t))}>
            ◀◀
          </button>
          <button type="button" className="playback-play" disabled={empty} onClick={play}>
            {props.playing ? "Pause" : "Play"}
          </button>
          <button type="button" title="On to the next record" aria-label="On to the next record" disabled={empty} onClick={() => goTo(stepOn(items, t))}>
            ▶▶
          </button>
        </div>
        <span className="playback-time" aria-live="off">
          {empty ? "No records to play" : props.timeText(t)}
        </span>
        <input
          className={`playback-slider ${SCREENSHOT_EXCLUDE}`}
          type="range"
          aria-label="Time"
          disabled={empty}
          min={range.min}
          max={range.max}
          step={SLIDER_STEP_MS}
          value={empty ? range.min : Math.min(t, range.max)}
          onChange={(e) => goTo(Number(e.target.value))}
        />
        <span className={`playback-count ${SCREENSHOT_EXCLUDE}`}>{`${shown.size} of ${items.length} on the map`}</span>
        <div className={`playback-buttons ${SCREENSHOT_EXCLUDE}`}>
          <button type="button" aria-expanded={optionsOpen} onClick={() => setOptionsOpen((o) => !o)}>
            Options
          </button>
          <button type="button" title={props.closeTitle ?? CLOSE_TITLE} onClick={props.onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
