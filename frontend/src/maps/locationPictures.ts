// Pictures of mapped points, fetched a few at a time: the addresses as they
// come, handed to the map together at most every 120 ms so that many pictures
// arriving at once redraw it once; a picture that fails marked unavailable, and
// one fresh fetch for a picture that breaks while shown.
import { useEffect, useRef, useState } from "react";

export type PictureState = { state: "loading" } | { state: "ready"; url: string } | { state: "unavailable" };

export interface PictureSource {
  key: string;
  /** Gives the picture's address, or null when it has none; `fresh` asks for a new one. */
  loadImage: (fresh?: boolean) => Promise<string | null>;
}

/** Pictures fetched at once on a location map. */
export const PICTURES_AT_ONCE = 4;
/** Plate-read pictures fetched at once on a map of reads. */
export const READ_PICTURES_AT_ONCE = 6;
/** The shortest time between two batches of pictures handed to the map. */
export const PICTURE_BATCH_MS = 120;

/** Collects picture states and hands them on together, at most once every `everyMs`. */
export function pictureBatcher(apply: (batch: ReadonlyMap<string, PictureState>) => void, everyMs = PICTURE_BATCH_MS) {
  let pending = new Map<string, PictureState>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last = -Infinity;
  const flush = () => {
    timer = null;
    last = Date.now();
    const batch = pending;
    pending = new Map();
    apply(batch);
  };
  return {
    put(key: string, state: PictureState) {
      pending.set(key, state);
      if (timer === null) timer = setTimeout(flush, Math.max(0, last + everyMs - Date.now()));
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending = new Map();
    },
  };
}

export function usePictures(sources: readonly PictureSource[], atOnce = PICTURES_AT_ONCE) {
  const [pictures, setPictures] = useState<ReadonlyMap<string, PictureState>>(new Map());
  const started = useRef(new Set<string>());
  const retried = useRef(new Set<string>());
  const running = useRef(0);
  const queue = useRef<Array<{ source: PictureSource; fresh: boolean }>>([]);
  const alive = useRef(true);
  const batches = useRef<ReturnType<typeof pictureBatcher> | null>(null);
  batches.current ??= pictureBatcher((batch) =>
    setPictures((all) => {
      const next = new Map(all);
      for (const [key, state] of batch) next.set(key, state);
      return next;
    }),
  );
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      batches.current?.cancel();
    };
  }, []);

  const set = (key: string, state: PictureState) => batches.current!.put(key, state);

  const pump = () => {
    while (running.current < atOnce && queue.current.length > 0) {
      const { source, fresh } = queue.current.shift()!;
      running.current += 1;
      source
        .loadImage(fresh)
        .then(
          (url) => alive.current && set(source.key, url ? { state: "ready", url } : { state: "unavailable" }),
          () => alive.current && set(source.key, { state: "unavailable" }),
        )
        .finally(() => {
          running.current -= 1;
          if (alive.current) pump();
        });
    }
  };

  const keys = sources.map((s) => s.key).join("\n");
  useEffect(() => {
    for (const source of sources) {
      if (started.current.has(source.key)) continue;
      started.current.add(source.key);
      set(source.key, { state: "loading" });
      queue.current.push({ source, fresh: false });
    }
    pump();
    // The keys stand for the sources.
  }, [keys]); // eslint-disable-line react-hooks/exhaustive-deps

  /** A shown picture broke: fetched again fresh once, then unavailable. */
  const broke = (key: string) => {
    const source = sources.find((s) => s.key === key);
    if (!source || retried.current.has(key)) return set(key, { state: "unavailable" });
    retried.current.add(key);
    set(key, { state: "loading" });
    queue.current.push({ source, fresh: true });
    pump();
  };

  return { pictures, broke };
}
