// The notes the map shows over itself: that map imagery is off (with the way to
// allow it), and that the street map could not be read.
import { openMapAccessPrompt } from "./mapAccess";
import { SCREENSHOT_EXCLUDE } from "./mapScreenshot";

/** The class of each note over the map's top, which fits keep the records clear of. */
export const TOP_NOTE = "map-top-note";

export function MapAccessNote() {
  return (
    <div
      className={`map-access-note ${TOP_NOTE} map-obstacle ${SCREENSHOT_EXCLUDE}`}
      onClick={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      <span>Map imagery is off, so no map server is contacted. Points are placed on a plain background.</span>
      <button type="button" onClick={openMapAccessPrompt}>
        Allow maps…
      </button>
    </div>
  );
}

export function StreetsFailureNote({ failure }: { failure: string }) {
  return (
    <div className={`map-streets-failure ${TOP_NOTE} map-obstacle ${SCREENSHOT_EXCLUDE}`} role="status">
      {`Zarvo Streets could not be read: ${failure}`}
    </div>
  );
}
