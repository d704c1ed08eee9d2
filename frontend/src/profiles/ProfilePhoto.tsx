// The hero's profile photo: taken out of the return once, shown small, and
// opened larger on a click, from where the system's viewer can open it; a
// plain silhouette when the return has none.

import { useEffect, useId, useState } from "react";
import { Modal } from "../ui/dialogs/Modal";
import { openMediaWithSystem, openOutcomeText } from "../media/openMedia";
import { photoAddress, type PhotoFile } from "./profilePhoto";

type Shown = { state: "loading" } | { state: "ready"; src: string } | { state: "failed" };

export function ProfilePhoto({ file, emptyText = "Profile photo not provided" }: { file: PhotoFile | undefined; emptyText?: string }) {
  const [shown, setShown] = useState<Shown>({ state: "loading" });
  const [open, setOpen] = useState(false);
  const [opening, setOpening] = useState<"idle" | "opening" | { said: string }>("idle");
  const titleId = useId();
  const key = file ? `${file.localPath}|${file.archiveSource}|${file.archiveMember}` : "";
  useEffect(() => {
    if (!file) return;
    let current = true;
    setShown({ state: "loading" });
    photoAddress(file).then(
      (src) => current && setShown({ state: "ready", src }),
      () => current && setShown({ state: "failed" }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  if (!file) return <div className="hero-photo silhouette" role="img" aria-label={emptyText} title={emptyText} />;
  if (shown.state === "loading") return <div className="hero-photo placeholder">Loading image...</div>;
  if (shown.state === "failed") return <div className="hero-photo placeholder">Image unavailable</div>;
  return (
    <>
      <button type="button" className="hero-photo" title={file.sourceName} onClick={() => setOpen(true)}>
        <img src={shown.src} alt="Profile photo" onError={() => setShown({ state: "failed" })} />
      </button>
      {open && (
        <Modal labelledBy={titleId} onBackdrop={() => setOpen(false)} onEscape={() => setOpen(false)} className="photo-dialog">
          <h2 id={titleId}>Expanded profile photo</h2>
          <img className="expanded-photo" src={shown.src} alt="Expanded profile photo" />
          {typeof opening === "object" && opening.said && <p className="dialog-note">{opening.said}</p>}
          <div className="dialog-buttons">
            <button
              type="button"
              disabled={opening === "opening"}
              title="Open the photo in the system's viewer"
              onClick={() => {
                setOpening("opening");
                const name = file.sourceName || "The profile photo";
                void openMediaWithSystem({ ...file, url: "", name: file.sourceName }).then((outcome) => setOpening({ said: openOutcomeText(name, outcome) }));
              }}
            >
              {opening === "opening" ? "Opening…" : "Open"}
            </button>
            <button type="button" onClick={() => setOpen(false)}>
              Close
            </button>
          </div>
        </Modal>
      )}
    </>
  );
}
