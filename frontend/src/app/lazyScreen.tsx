import { lazy, Suspense, type ComponentType } from "react";

/**
 * A screen that lives in its own script chunk, fetched the first time it is
 * drawn (the build preloads the chunk's own imports and style sheets first,
 * once per page). Nothing is drawn in its place meanwhile; a chunk that fails
 * to load fails the drawing, which the crash screen catches.
 */
export function lazyScreen<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): ComponentType<P> {
  const Screen = lazy(load);
  return function ChunkScreen(props: P) {
    return (
      <Suspense fallback={null}>
        <Screen {...props} />
      </Suspense>
    );
  };
}
