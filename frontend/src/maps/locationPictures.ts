// Pictures of mapped points, fetched a few at a time: each point's picture
// address as it comes, a picture that fails marked unavailable, and one fresh
// fetch for a picture that breaks while shown.
import { useEffect, useRef, useState } from "react";

export type PictureState = { state: "loading" } | { state: "ready"; url: string } | { state: "unavailable" };

export interface PictureSource {
  key: string;
  /** Gives the picture's address, or null when it has none; `fresh` asks for a new one. */
  loadImage: (fresh?: boolean) => Promise<string | null>;
}

/** Pictures fetched at once on a location map. */
export const PICTURES_AT_ONCE = 4;

export function usePictures(sources: readonly PictureSource[], atOnce = PICTURES_AT_ONCE) {
  const [pictures, setPictures] = useState<ReadonlyMap<string, PictureState>>(new Map());
  const started = useRef(new Set<string>());
  const retried = useRef(new Set<string>());
  const running = useRef(0);
  const queue = useRef<Array<{ source: PictureSource; fresh: boolean }>>([]);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const set = (key: string, state: PictureState) =>
    setPictures((all) => {
      const next = new Map(all);
      next.set(key, state);
      return next;
    });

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
