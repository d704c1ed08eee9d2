// The case map: a map of the case's own places and drawings, opened new or as
// one of the case maps saved on the sidebar's Maps card, and saved under a name.
import { useEffect, useState } from "react";
import { NameDialog } from "../ui/dialogs/NameDialog";
import MapFrame from "./MapFrame";
import { caseMapDrawings, readCaseMaps, saveCaseMapAs, UNSAVED_MAP_DRAWINGS, updateCaseMap, type CaseMap } from "./savedMaps";
import type { Scene3D } from "./scene3d";

// The case map raises nothing of its own in 3D: its places and base map only.
const EMPTY_SCENE: Scene3D = { columns: [], badges: [], details: {} };

const NOTE = "Listed on the Maps card in the sidebar and saved with the case: the view as it is now, and the shapes drawn on it.";

export interface CaseMapWindowProps {
  /** A saved case map's id; null for a new map. */
  mapId: string | null;
  caseName: string;
  onClose: () => void;
}

export default function CaseMapWindow({ mapId, caseName, onClose }: CaseMapWindowProps) {
  const [saved, setSaved] = useState<CaseMap | null>(() => readCaseMaps().find((m) => m.id === mapId) ?? null);
  const [naming, setNaming] = useState<"new" | "copy" | null>(null);
  const [justSaved, setJustSaved] = useState(false);

  useEffect(() => {
    if (!justSaved) return;
    const timer = setTimeout(() => setJustSaved(false), 2000);
    return () => clearTimeout(timer);
  }, [justSaved]);

  const drawings = saved ? caseMapDrawings(saved.id) : UNSAVED_MAP_DRAWINGS;
  const name = saved?.name ?? "Map";

  return (
    <MapFrame
      // A map saved under another name is another window: its held view and drawings start afresh.
      key={saved?.id ?? "unsaved"}
      title={name}
      subjectLine={caseName}
      screenshot={{ name, kind: "map", savedMessage: "Map screenshot saved." }}
      drawingsKind={drawings}
      startView={saved ? { center: saved.center, zoom: saved.zoom } : undefined}
      holdView={saved !== null}
      addPlaceButton
      view3d={EMPTY_SCENE}
      closeOnBackdrop={false}
      saveMap={(currentView) => (
        <>
          {saved ? (
            <>
              <button
                type="button"
                title="Keeps the view as it is now for this map. Its shapes are kept as they are drawn."
                onClick={() => {
                  const view = currentView();
                  const next = updateCaseMap(saved.id, { center: view.center, zoom: view.zoom });
                  if (next) setSaved(next);
                  setJustSaved(true);
                }}
              >
                {justSaved ? "Saved" : "Save Map"}
              </button>
              <button type="button" title="Another map on the Maps card, from this one as it is now" onClick={() => setNaming("copy")}>
                Save as New…
              </button>
            </>
          ) : (
            <button type="button" title="Names this map and puts it on the Maps card in the sidebar, with its view and the shapes drawn on it" onClick={() => setNaming("new")}>
              Save Map…
            </button>
          )}
          {naming && (
            <NameDialog
              title={naming === "new" ? "Save Map" : "Save as a new map"}
              note={NOTE}
              initialName={naming === "copy" && saved ? `${saved.name} (copy)` : ""}
              taken={readCaseMaps().map((m) => m.name)}
              onCancel={() => setNaming(null)}
              onSave={(chosen) => {
                const view = currentView();
                setNaming(null);
                setSaved(saveCaseMapAs(chosen, view.center, view.zoom, drawings));
              }}
            />
          )}
        </>
      )}
      onClose={onClose}
    />
  );
}
