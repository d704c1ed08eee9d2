// The trip maps' playback: a cursor over a route's points that a timer moves
// on, paused by the slider, and started again from the first point when play
// is pressed at the last.

import { useCallback, useEffect, useRef, useState } from "react";
import { playbackTick, TICK_MS } from "./onstarTrips";

export interface Playback {
  cursor: number;
  playing: boolean;
  /** Play, or pause while playing; from the last point it starts again at the first. */
  toggle: () => void;
  /** The slider: moves the cursor and pauses. */
  seek: (index: number) => void;
  pause: () => void;
}

function useCursor(count: number) {
  const [cursor, setCursor] = useState(0);
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    setCursor((c) => Math.min(c, Math.max(0, count - 1)));
    if (count < 2) setPlaying(false);
  }, [count]);
  return { cursor, setCursor, playing, setPlaying };
}

/** One point every `stepMs` milliseconds, stopping at the last. */
export function useStepPlayback(count: number, stepMs: number): Playback {
  const { cursor, setCursor, playing, setPlaying } = useCursor(count);
  useEffect(() => {
    if (!playing) return;
    const timer = setInterval(() => {
      setCursor((c) => {
        const next = Math.min(c + 1, count - 1);
        if (next >= count - 1) setPlaying(false);
        return next;
      });
    }, stepMs);
    return () => clearInterval(timer);
  }, [playing, stepMs, count, setCursor, setPlaying]);
  const toggle = useCallback(() => {
    if (count < 2) return;
    if (playing) return setPlaying(false);
    setCursor((c) => (c >= count - 1 ? 0 : c));
    setPlaying(true);
  }, [count, playing, setCursor, setPlaying]);
  const seek = useCallback(
    (index: number) => {
      setPlaying(false);
      setCursor(Math.max(0, Math.min(count - 1, index)));
    },
    [count, setCursor, setPlaying],
  );
  return { cursor, playing, toggle, seek, pause: () => setPlaying(false) };
}

/** Real-time playback over fix times: a tick every 50 ms moves the clock by the elapsed time times the speed. */
export function useClockPlayback(times: Float64Array, speed: number): Playback & { clock: number } {
  const count = times.length;
  const { cursor, setCursor, playing, setPlaying } = useCursor(count);
  const state = useRef({ cursor: 0, clock: times[0] ?? 0 });
  const [clock, setClock] = useState(times[0] ?? 0);
  useEffect(() => {
    state.current = { cursor: 0, clock: times[0] ?? 0 };
    setCursor(0);
    setClock(times[0] ?? 0);
  }, [times, setCursor]);
  useEffect(() => {
    if (!playing) return;
    let last = Date.now();
    const timer = setInterval(() => {
      const now = Date.now();
      const next = playbackTick(times, state.current, now - last, speed);
      last = now;
      state.current = next;
      setCursor(next.cursor);
      setClock(next.clock);
      if (next.cursor >= times.length - 1) setPlaying(false);
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [playing, speed, times, setCursor, setPlaying]);
  const toggle = useCallback(() => {
    if (count < 2) return;
    if (playing) return setPlaying(false);
    if (state.current.cursor >= count - 1) {
      state.current = { cursor: 0, clock: times[0] };
      setCursor(0);
      setClock(times[0]);
    }
    setPlaying(true);
  }, [count, playing, times, setCursor, setPlaying]);
  const seek = useCallback(
    (index: number) => {
      setPlaying(false);
      const i = Math.max(0, Math.min(count - 1, index));
      state.current = { cursor: i, clock: times[i] ?? 0 };
      setCursor(i);
      setClock(times[i] ?? 0);
    },
    [count, times, setCursor, setPlaying],
  );
  return { cursor, playing, toggle, seek, pause: () => setPlaying(false), clock };
}
