// Sections of the cellular map's side column beyond its list of numbers and
// views: the numbers' colour menus, the case's places in folders, the other
// location sources brought onto the map, and the analysis and associates
// controls.
import { useEffect, useState, type DragEvent, type MouseEvent as ReactMouseEvent } from "react";
import { ColorPicker } from "../../maps/ColorPicker";
import type { PlacesApi } from "../../maps/MapPlaces";
import { displayName, PLACES_KEY, readFolders, writeFolders, type PlaceFolder } from "../../maps/places";
import { CASE_STATE_CHANGED } from "../../storage/caseStore";
import { confirm } from "../../ui/confirm";
import { useEscape } from "../../ui/escape";
import { addressesToFind } from "../analytics/associates";
import { normaliseNumber, type CellularPerson } from "../model/cellularBase";
import { DEFAULT_RATINGS, ratingChoices } from "./otherSources";
import type { AssociatesState } from "../analytics/useAssociates";
import type { SourcesState } from "./useOtherSources";
import "./cellularSide.css";

/** "New Folder", then "New Folder 2", "New Folder 3"… past the names the case has. */
export function newFolderName(taken: readonly string[]): string {
  const names = new Set(taken.map((n) => n.trim().toLowerCase()));
  if (!names.has("new folder")) return "New Folder";
  let n = 2;
  while (names.has(`new folder ${n}`)) n++;
  return `New Folder ${n}`;
}

export const deleteFolderText = (name: string, count: number): string =>
  count === 0 ? `${name} is deleted.` : `${name} is deleted, and the ${count === 1 ? "1 location in it is" : `${count} locations in it are`} deleted from the case: off every map.`;

const newFolderId = () => `folder-${Date.now().toString(36)}${Math.floor(Math.random() * 36 ** 4).toString(36)}`;

function useFolders(): [PlaceFolder[], (next: PlaceFolder[]) => void] {
  const [folders, setFolders] = useState(() => readFolders(PLACES_KEY));
  useEffect(() => {
    const reread = () => setFolders(readFolders(PLACES_KEY));
    window.addEventListener(CASE_STATE_CHANGED, reread);
    return () => window.removeEventListener(CASE_STATE_CHANGED, reread);
  }, []);
  const store = (next: PlaceFolder[]) => {
    setFolders(next);
    writeFolders(next, PLACES_KEY);
  };
  return [folders, store];
}

type Menu = { x: number; y: number; folder?: PlaceFolder };

/** The case's places, grouped in the case's folders: a click leaves one off this map, a right-click edits it. */
export function LocationsSection({ api, hidden, onHidden }: { api: PlacesApi; hidden: ReadonlySet<string>; onHidden: (next: ReadonlySet<string>) => void }) {
  const [folders, setFolders] = useFolders();
  const [menu, setMenu] = useState<Menu | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  useEscape(renaming !== null && (() => setRenaming(null)));
  const openMenu = (event: ReactMouseEvent, folder?: PlaceFolder) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, folder });
  };
  const known = new Set(folders.map((f) => f.id));
  const loose = api.places.filter((p) => !p.folder || !known.has(p.folder));
  const inFolder = (id: string) => api.places.filter((p) => p.folder === id);
  const addFolder = () => {
    const folder = { id: newFolderId(), name: newFolderName(folders.map((f) => f.name)), open: true };
    setFolders([...folders, folder]);
    setRenaming({ id: folder.id, name: folder.name });
  };
  const setShown = (ids: readonly string[], shown: boolean) => onHidden(new Set(shown ? [...hidden].filter((id) => !ids.includes(id)) : [...hidden, ...ids]));
  const drop = (folder: string | undefined) => (event: DragEvent) => {
    const id = event.dataTransfer.getData("application/x-zarvo-place");
    if (!id) return;
    event.preventDefault();
    api.updatePlace(id, { folder });
  };
  const allowDrop = (event: DragEvent) => {
    if (event.dataTransfer.types.includes("application/x-zarvo-place")) event.preventDefault();
  };
  const placeList = (places: typeof api.places) => (
    <ul>
      {places.map((place) => {
        const off = hidden.has(place.id);
        return (
          <li key={place.id}>
            <button
              type="button"
              draggable
              aria-pressed={!off}
              title={`${off ? "Left off this map: click to show it" : "Click to leave it off this map"}. Right-click to edit it; drag it into a folder.`}
              onDragStart={(e) => {
                e.dataTransfer.setData("application/x-zarvo-place", place.id);
                e.dataTransfer.effectAllowed = "move";
              }}
              onClick={() => setShown([place.id], off)}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                api.editPlace(place.id);
              }}
            >
              <span className="cellular-swatch" style={{ background: place.color }} aria-hidden="true" />
              {displayName(place).name}
            </button>
          </li>
        );
      })}
    </ul>
  );
  const item = (label: string, run: () => void) => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        setMenu(null);
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <div className="cellular-locations" onContextMenu={(e) => openMenu(e)}>
      {api.places.length === 0 && folders.length === 0 && (
        <p className="cellular-side-note">No locations yet. Right-click the map to add one, or right-click Locations to add a folder.</p>
      )}
      {folders.map((folder) => {
        const places = inFolder(folder.id);
        return (
          <div key={folder.id} className="cellular-folder" role="group" aria-label={folder.name} onDragOver={allowDrop} onDrop={drop(folder.id)}>
            {renaming?.id === folder.id ? (
              <input
                aria-label="Folder name"
                value={renaming.name}
                autoFocus
                onChange={(e) => setRenaming({ id: folder.id, name: e.target.value })}
                onBlur={() => {
                  const name = renaming.name.trim();
                  if (name) setFolders(folders.map((f) => (f.id === folder.id ? { ...f, name } : f)));
                  setRenaming(null);
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter") e.currentTarget.blur();
                }}
              />
            ) : (
              <button
                type="button"
                className="cellular-folder-heading"
                aria-expanded={folder.open}
                title="Right-click for the folder's menu"
                onClick={() => setFolders(folders.map((f) => (f.id === folder.id ? { ...f, open: !f.open } : f)))}
                onContextMenu={(e) => openMenu(e, folder)}
              >
                {folder.name}
              </button>
            )}
            {folder.open && (places.length === 0 ? <p className="cellular-side-note">Empty: drag locations here.</p> : placeList(places))}
          </div>
        );
      })}
      {loose.length > 0 && (
        <div className="cellular-folder" role="group" aria-label="Not in a folder" onDragOver={allowDrop} onDrop={drop(undefined)}>
          {folders.length > 0 && <h5>Not in a folder</h5>}
          {placeList(loose)}
        </div>
      )}
      {menu && (
        <div
          className="cellular-context-menu"
          role="menu"
          aria-label={menu.folder ? menu.folder.name : "Locations"}
          style={{ position: "fixed", left: menu.x, top: menu.y }}
          onMouseLeave={() => setMenu(null)}
        >
          {menu.folder && (
            <>
              {item("Rename Folder", () => setRenaming({ id: menu.folder!.id, name: menu.folder!.name }))}
              {item("Show All on Map", () =>
                setShown(
                  inFolder(menu.folder!.id).map((p) => p.id),
                  true,
                ),
              )}
              {item("Hide All on Map", () =>
                setShown(
                  inFolder(menu.folder!.id).map((p) => p.id),
                  false,
                ),
              )}
              {item("Delete Folder and Its Locations…", () => {
                const folder = menu.folder!;
                const places = inFolder(folder.id);
                void confirm(deleteFolderText(folder.name, places.length), { title: "Delete this folder?", okLabel: "Delete" }).then((ok) => {
                  if (!ok) return;
                  for (const place of places) api.removePlace(place.id);
                  setFolders(readFolders(PLACES_KEY).filter((f) => f.id !== folder.id));
                });
              })}
            </>
          )}
          {item("Add Folder", addFolder)}
        </div>
      )}
    </div>
  );
}

/** A number's swatch: split corner to corner when its precision locations are drawn in a colour of their own. */
export function numberSwatch(records: string, precision: string | undefined): string {
  return precision && precision.toLowerCase() !== records.toLowerCase() ? `linear-gradient(135deg, ${records} 50%, ${precision} 50%)` : records;
}

/** A number's colours: its records', and its precision locations' (with estimates) when they differ. */
export function NumberColorMenu(props: {
  title: string;
  color: string;
  precisionColor?: string;
  onColor: (color: string) => void;
  onPrecisionColor: (color: string | undefined) => void;
}) {
  const name = `Colors: ${props.title}`;
  return (
    <div className="cellular-color-menu" role="group" aria-label={name}>
      <strong>{name}</strong>
      <span>Records</span>
      <ColorPicker value={props.color} label={`Records of ${props.title}`} onCommit={props.onColor} />
      <span>Precision locations</span>
      <ColorPicker value={props.precisionColor ?? props.color} label={`Precision locations of ${props.title}`} onCommit={props.onPrecisionColor} />
      {props.precisionColor && (
        <button type="button" onClick={() => props.onPrecisionColor(undefined)}>
          Precision Locations Same as Records
        </button>
      )}
    </div>
  );
}

/** Callout lines of other sources' points that can be left out. */
export const POINT_CALLOUT_OPTIONS = ["Radius", "Database", "Lat/Long", "Source"] as const;
export type PointCalloutOption = (typeof POINT_CALLOUT_OPTIONS)[number];

export function OtherSourcesSection(props: {
  sources: readonly CellularPerson[];
  brought: ReadonlySet<string>;
  state: SourcesState;
  onToggle: (key: string) => void;
  ratingsOn: ReadonlySet<string>;
  onRating: (rating: string) => void;
  onMostReliable: () => void;
  calloutOff: ReadonlySet<string>;
  onCalloutOption: (option: PointCalloutOption) => void;
}) {
  const note =
    props.state === "none"
      ? "Open the map from a profile to bring in the case's other locations."
      : props.sources.length === 0 && props.state === "read"
        ? "No other located records in this case."
        : "";
  // The points of the rated sources brought in, and how many of them their rating leaves out.
  const rated = props.sources.filter((s) => props.brought.has(s.key) && s.source?.rated).flatMap((s) => s.events);
  const hidden = rated.filter((e) => !props.ratingsOn.has(e.rating ?? "")).length;
  return (
    <>
      <h4>{`Other Location Sources (${props.sources.length})`}</h4>
      {note && <p className="cellular-side-note">{note}</p>}
      {props.sources.length > 0 && (
        <ul>
          {props.sources.map((source) => {
            const on = props.brought.has(source.key);
            return (
              <li key={source.key}>
                <button
                  type="button"
                  aria-pressed={on}
                  title={on ? "In the table and on the map: click to leave it out" : "Left out: click to bring its records into the table, to map"}
                  onClick={() => props.onToggle(source.key)}
                >
                  <span className="cellular-swatch" style={{ background: source.color }} aria-hidden="true" />
                  {`${source.label} (${source.events.length.toLocaleString()})`}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {props.state === "slow" && <p className="cellular-side-note">Still reading photos and calendars...</p>}
      {rated.length > 0 && (
        <fieldset className="cellular-callout-options">
          <legend>Ratings shown</legend>
          {ratingChoices(rated).map(({ rating, label, count, explanation }) => (
            <label
              key={label}
              title={`${count.toLocaleString()} location${count === 1 ? "" : "s"}. ${explanation ? `${explanation} ` : ""}Sources with no ratings, such as plate readers, stay in the table.`}
            >
              <input type="checkbox" checked={props.ratingsOn.has(rating)} onChange={() => props.onRating(rating)} />
              {`${label} (${count.toLocaleString()})`}
            </label>
          ))}
          {hidden > 0 && <span className="cellular-side-note">{`${hidden.toLocaleString()} hidden`}</span>}
          {[...props.ratingsOn].some((r) => r !== DEFAULT_RATINGS[0]) && (
            <button type="button" title="Show only the most reliable locations" onClick={props.onMostReliable}>
              Most Reliable only
            </button>
          )}
        </fieldset>
      )}
      {props.sources.length > 0 && (
        <fieldset className="cellular-callout-options">
          <legend>Point callouts</legend>
          {POINT_CALLOUT_OPTIONS.map((option) => (
            <label key={option}>
              <input type="checkbox" checked={!props.calloutOff.has(option)} onChange={() => props.onCalloutOption(option)} />
              {option}
            </label>
          ))}
        </fieldset>
      )}
    </>
  );
}

/** The analysis tools over the loaded records. */
export function AnalyticsSection(props: {
  onContactFrequency: () => void;
  onCommunicationSummary: () => void;
  onTowerFrequency: () => void;
  onTopTowers: () => void;
  topTowersOpen: boolean;
}) {
  const tool = (name: string, title: string, run: () => void, pressed?: boolean) => (
    <button type="button" aria-pressed={pressed} title={title} onClick={run}>
      {name}
    </button>
  );
  return (
    <div className="cellular-side-buttons">
      {tool("Contact Frequency", "Every number each target was in contact with, and how often", props.onContactFrequency)}
      {tool("Communication Summary", "What passed between the parties you choose, drawn as a diagram with arrows", props.onCommunicationSummary)}
      {tool("Tower Frequency", "The towers the records used, most used first", props.onTowerFrequency)}
      {tool("Top Towers on Map", "The most used sectors ranked and drawn on the map", props.onTopTowers, props.topTowersOpen)}
    </div>
  );
}

const counted = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** The associates' numbers and addresses placed, finding the rest, naming the numbers and the proximity dialog. */
export function AssociatesSection(props: { associates: AssociatesState; toName: number; onShown: (shown: boolean) => void; onName: () => void; onProximity: () => void }) {
  const a = props.associates;
  const numbers = new Set(a.entries.map((e) => normaliseNumber(e.associate.number) || e.associate.number)).size;
  const vendors = [...new Set(a.files.map((f) => f.vendor).filter(Boolean))].join(", ");
  return (
    <>
      <p className="cellular-side-note">
        {`${counted(numbers, "number", "numbers")} from ${vendors ? `${vendors} ` : ""}${a.files.length === 1 ? "batch search" : "batch searches"}; ${counted(a.places.length, "address", "addresses")} placed`}
      </p>
      <label>
        <input type="checkbox" checked={a.shown} onChange={(e) => props.onShown(e.target.checked)} />
        Show on map
      </label>
      <div className="cellular-side-buttons">
        {a.toFind > 0 ? (
          <button type="button" disabled={a.busy} onClick={() => void a.find(false, true)}>
            {`Find ${counted(a.toFind, "Address", "Addresses")}`}
          </button>
        ) : (
          a.failed > 0 && (
            <button type="button" disabled={a.busy} title="Ask again for the addresses that could not be placed" onClick={() => void a.find(true, true)}>
              {`Try ${a.failed.toLocaleString("en-US")} Again`}
            </button>
          )
        )}
        {props.toName > 0 && (
          <button type="button" title="Names from the files for the numbers you have not named; your names stay" onClick={props.onName}>
            {`Name ${counted(props.toName, "Number", "Numbers")}`}
          </button>
        )}
        <button type="button" onClick={props.onProximity}>
          Associate Proximity
        </button>
      </div>
      {a.status && (
        <p className="cellular-side-note" role="status">
          {a.status}
        </p>
      )}
    </>
  );
}

/** Each batch-search file among the other location sources: a click shows or hides its houses; its swatch chooses their colour. */
export function AssociateFiles({
  associates: a,
  onToggle,
  onColor,
}: {
  associates: AssociatesState;
  onToggle: (profileKey: string) => void;
  onColor: (profileKey: string, color: string | undefined) => void;
}) {
  const [coloring, setColoring] = useState<string | null>(null);
  if (a.files.length === 0) return null;
  return (
    <ul aria-label="Batch searches">
      {a.files.map((file) => {
        const on = !a.hiddenFiles.includes(file.profileKey);
        const entries = a.entries.filter((e) => e.profileKey === file.profileKey);
        const placed = a.places.filter((p) => p.profileKey === file.profileKey).length;
        const toFind = addressesToFind(entries, a.geocodes, false).length;
        const name = `${file.vendor || "Vendor"} batch search`;
        const color = a.colors.get(file.profileKey);
        return (
          <li key={file.profileKey} className="cellular-number-row">
            <button
              type="button"
              className="cellular-swatch-button"
              aria-label={`Colors: ${name}`}
              aria-expanded={coloring === file.profileKey}
              title={`The color of ${name}'s houses`}
              onClick={() => setColoring((c) => (c === file.profileKey ? null : file.profileKey))}
            >
              <span className="cellular-swatch" style={{ background: color }} aria-hidden="true" />
            </button>
            <button
              type="button"
              aria-pressed={on}
              title={on ? "Its houses are on the map: click to hide them" : "Its houses are hidden: click to show them"}
              onClick={() => onToggle(file.profileKey)}
            >
              {`${name} (${placed.toLocaleString("en-US")} placed${toFind > 0 ? `, ${toFind.toLocaleString("en-US")} to find` : ""})`}
            </button>
            {coloring === file.profileKey && (
              <div className="cellular-color-menu" role="group" aria-label={`Colors: ${name}`}>
                <strong>{`Colors: ${name}`}</strong>
                <span>Houses</span>
                <ColorPicker value={color ?? "#0d9488"} label={`Houses of ${name}`} onCommit={(c) => onColor(file.profileKey, c)} />
                <button type="button" onClick={() => onColor(file.profileKey, undefined)}>
                  Reset to Default Color
                </button>
              </div>
            )}
          </li>
        );
      })}
    </ul>
  );
}
