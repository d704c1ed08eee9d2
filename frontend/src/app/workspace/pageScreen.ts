// What the page shows, kept in the page's session storage: a page that was
// reloaded, or had to be loaded again because its web process failed, comes
// back to the case and the screen it showed. A load after a failure does not
// count as a reload in the page's navigation timing, but the session storage
// outlives the web process, and only a page that went down never said it was
// leaving. A page left on purpose for another address, and a new start of the
// program, start anew.
import type { HeldViews } from "../../model/readerViews";
import { isRecord } from "../../model/values";

const SCREEN_KEY = "zarvo.page-screen.v1";
const LEFT_KEY = "zarvo.page-left.v1";

export interface PageScreen {
  /** The workspace is the Unsaved Workspace on disk, which the page wrote. */
  ownsUnsaved: boolean;
  /** The profile whose page was shown, and its reader's views. */
  profileKey: string | null;
  views: HeldViews | null;
}

function wasReloaded(): boolean {
  try {
    const [navigation] = performance.getEntriesByType("navigation") as PerformanceNavigationTiming[];
    return navigation?.type === "reload";
  } catch {
    return false;
  }
}

// Read once as the page starts: whether the page before it left of its own accord.
const loadedAgain = (() => {
  try {
    const left = sessionStorage.getItem(LEFT_KEY) !== null;
    sessionStorage.removeItem(LEFT_KEY);
    window.addEventListener("pagehide", () => {
      try {
        sessionStorage.setItem(LEFT_KEY, "1");
      } catch {
        // Nothing to keep it in.
      }
    });
    return wasReloaded() || !left;
  } catch {
    return false;
  }
})();

let lastKept = "";

export function keepScreen(screen: PageScreen): void {
  const text = JSON.stringify(screen);
  if (text === lastKept) return;
  lastKept = text;
  try {
    sessionStorage.setItem(SCREEN_KEY, text);
  } catch {
    // Without session storage a reload comes back to the dashboard.
  }
}

function heldViewsOf(value: unknown): HeldViews | null {
  if (!isRecord(value) || !Array.isArray(value.list)) return null;
  const list = value.list.filter(
    (view): view is HeldViews["list"][number] =>
      isRecord(view) && typeof view.id === "string" && typeof view.label === "string" && typeof view.filterKind === "string" && typeof view.filterValue === "string",
  );
  const active = typeof value.active === "string" ? value.active : null;
  return { list, active };
}

/** The screen the page showed before it was loaded again; null when it was opened anew. */
export function screenBeforeReload(): PageScreen | null {
  if (!loadedAgain) return null;
  try {
    const value: unknown = JSON.parse(sessionStorage.getItem(SCREEN_KEY) ?? "null");
    if (!isRecord(value)) return null;
    return {
      ownsUnsaved: value.ownsUnsaved === true,
      profileKey: typeof value.profileKey === "string" ? value.profileKey : null,
      views: heldViewsOf(value.views),
    };
  } catch {
    return null;
  }
}
