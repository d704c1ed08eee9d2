// A "Saved Maps" list of the sidebar: the case's own maps, or the maps saved
// under one profile. Each opens its map; its menu renames or deletes it.
import { useState, type MouseEvent } from "react";
import { deleteListEntry, renameListEntry, type MapsListEntry } from "../../maps/savedMaps";
import { formatInstantInZone } from "../../model/zones";
import { confirm } from "../../ui/confirm";
import { NameDialog } from "../../ui/dialogs/NameDialog";
import { notInThisVersion } from "../../util/notBuilt";
import { FoldHeading } from "./FoldHeading";
import type { MenuItem } from "./SidebarMenu";

function kindOf(entry: MapsListEntry): string {
  if (entry.kind === "cellular") return "Cellular map";
  if (entry.kind === "map") return "Map";
  return entry.tool === "onstar-trips" ? "Trip map" : "Locations map";
}

function savedText(savedAt: string, zone: string): string {
  const ms = Date.parse(savedAt);
  return Number.isNaN(ms) ? savedAt.slice(0, 10) : formatInstantInZone(ms, zone);
}

export function deleteQuestion(entry: MapsListEntry): string {
  const name = `"${entry.name}"`;
  if (entry.kind === "profile") return `Delete the saved map ${name} and the shapes drawn on it? The records it shows are not touched. This cannot be undone.`;
  const shapes = entry.kind === "map" ? " and the shapes drawn on it" : "";
  return `Delete the map ${name}${shapes}? Places stay on the case's other maps. This cannot be undone.`;
}

interface SavedMapsProps {
  entries: MapsListEntry[];
  zone: string;
  /** Whether the cellular map's saved maps open here. */
  cellularOpens?: boolean;
  onOpen: (entry: MapsListEntry) => void;
  /** After a map is deleted, so an open window on it closes. */
  onDeleted: (entry: MapsListEntry) => void;
  openMenu: (event: MouseEvent, label: string, items: MenuItem[]) => void;
}

export function SavedMaps({ entries, zone, cellularOpens = false, onOpen, onDeleted, openMenu }: SavedMapsProps) {
  const [folded, setFolded] = useState(false);
  const [renaming, setRenaming] = useState<MapsListEntry | null>(null);
  if (entries.length === 0) return null;
  const remove = async (entry: MapsListEntry) => {
    if (!(await confirm(deleteQuestion(entry), { title: "Delete Map?", okLabel: "Delete Map", tone: "danger" }))) return;
    deleteListEntry(entry);
    onDeleted(entry);
  };
  return (
    <section className="saved-maps" aria-label="Saved Maps">
      <FoldHeading name="Saved Maps" count={entries.length} folded={folded} titles={["Hide the saved maps", "Show the saved maps"]} onToggle={() => setFolded((f) => !f)} />
      {!folded && (
        <ul className="profile-list">
          {entries.map((entry) => {
            const cellular = entry.kind === "cellular" && !cellularOpens;
            const where = entry.kind === "cellular" ? " on the cellular map" : entry.kind === "profile" ? " on its profile" : "";
            return (
              <li key={`${entry.kind}:${entry.id}`}>
                <button
                  type="button"
                  className="profile-button"
                  aria-disabled={cellular || undefined}
                  title={cellular ? notInThisVersion("The cellular map") : `Open ${entry.name}${where}. Right-click to rename or delete it.`}
                  onClick={() => !cellular && onOpen(entry)}
                  onContextMenu={(event) =>
                    openMenu(event, `${entry.name} menu`, [
                      { label: "Open Map", disabled: cellular, run: () => onOpen(entry) },
                      { label: "Rename…", run: () => setRenaming(entry) },
                      { label: "Delete Map", danger: true, run: () => void remove(entry) },
                    ])
                  }
                >
                  <span className="profile-label">{entry.name}</span>
                  <span className="profile-id">{`${kindOf(entry)} · saved ${savedText(entry.savedAt, zone)}`}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {renaming && (
        <NameDialog
          title={`Rename ${renaming.name}`}
          initialName={renaming.name}
          onCancel={() => setRenaming(null)}
          onSave={(name) => {
            renameListEntry(renaming, name);
            setRenaming(null);
          }}
        />
      )}
    </section>
  );
}
