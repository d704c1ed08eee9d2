// The question a map asks before it may load imagery: allowed for this
// session, always, or not now. Drawn by the workspace; any screen opens it
// with the "open the map access prompt" event.
import { useEffect, useId, useState } from "react";
import { Modal, Paragraphs } from "../ui/dialogs/Modal";
import { OPEN_MAP_ACCESS_PROMPT, allowMapsAlways, allowMapsThisSession } from "./mapAccess";

const MESSAGE =
  "Maps load their imagery from OpenStreetMap and Esri. Those requests show those servers the area being viewed, at street level when zoomed in, and come from this computer's internet address.\n\nBe sure your investigation allows this before allowing it. Until then, maps show their points on a plain background and nothing is sent.";

export function MapAccessPrompt() {
  const [open, setOpen] = useState(false);
  const titleId = useId();
  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener(OPEN_MAP_ACCESS_PROMPT, show);
    return () => window.removeEventListener(OPEN_MAP_ACCESS_PROMPT, show);
  }, []);
  if (!open) return null;
  const choose = (allow: () => void) => {
    setOpen(false);
    allow();
  };
  return (
    <Modal labelledBy={titleId} className="map-access-prompt" onEscape={() => setOpen(false)}>
      <h2 id={titleId}>Allow maps?</h2>
      <Paragraphs text={MESSAGE} />
      <div className="dialog-buttons">
        <button type="button" className="secondary" onClick={() => setOpen(false)}>
          Not Now
        </button>
        <button type="button" className="secondary" onClick={() => choose(allowMapsAlways)}>
          Always Allow
        </button>
        <button type="button" className="primary" autoFocus onClick={() => choose(() => allowMapsThisSession(true))}>
          Allow for This Session
        </button>
      </div>
    </Modal>
  );
}
