// The associates' houses on the cellular map, in their file's colour (drawn
// hollow where only the street was found), their callouts, and the menu that
// sizes the callouts' text and shows or hides their connectors.
import L from "leaflet";
import { useEffect, useState } from "react";
import { Marker, Pane, Popup, Tooltip } from "react-leaflet";
import { MapCallout, placedOn, type CalloutApi } from "../../maps/callouts/MapCallout";
import { useKeptIcons } from "../../maps/keptIcons";
import { ASSOCIATE_FONT_DEFAULT_CHANGED, readAssociateFontDefault, writeAssociateFontDefault } from "../../maps/mapSettings";
import { houseLines, houseTitle, type AssociatePlace } from "./associates";
import type { CellularPerson } from "../model/cellularBase";
import type { CellularMapSettings } from "../model/cellularMapSettings";
import { FONT_LARGEST, FONT_SMALLEST } from "../map/callouts/calloutSettings";
import { Stepper } from "../map/callouts/SiteCallout";
import "./associates.css";

export const ASSOCIATE_CONNECTORS = "batch_search";
export const houseCalloutKey = (key: string): string => `assoc:${key}`;

const HOUSE_SIZE = 24;
const HOUSE_PANE = "cellular-associates";
const HOUSE_PANE_STYLE = { zIndex: 440 } as const;

function houseIcon(color: string, exact: boolean): L.DivIcon {
  // The colour is one of the palette's or the user's "#rrggbb", never outside text.
  const fill = exact ? color : "#ffffff";
  const html =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${HOUSE_SIZE}" height="${HOUSE_SIZE}" viewBox="0 0 24 24" aria-hidden="true">` +
    `<path d="M12 2 L23 11 H20 V22 H4 V11 H1 Z" fill="${fill}" stroke="${exact ? "#ffffff" : color}" stroke-width="${exact ? 1.5 : 2.5}"${exact ? "" : ' stroke-dasharray="3 2"'}/>` +
    `<rect x="10" y="15" width="4" height="7" fill="${exact ? "#ffffff" : color}"/></svg>`;
  return L.divIcon({
    html,
    className: `cellular-house${exact ? "" : " cellular-house-approximate"}`,
    iconSize: [HOUSE_SIZE, HOUSE_SIZE],
    iconAnchor: [HOUSE_SIZE / 2, HOUSE_SIZE - 2],
  });
}

const numberOr = (value: unknown): number | undefined => (typeof value === "number" && value >= FONT_SMALLEST && value <= FONT_LARGEST ? value : undefined);

/** The machine-wide default of the associates' callouts, following a change made in another window. */
function useAssociateDefault(): number | null {
  const [size, setSize] = useState(readAssociateFontDefault);
  useEffect(() => {
    const reread = () => setSize(readAssociateFontDefault());
    window.addEventListener(ASSOCIATE_FONT_DEFAULT_CHANGED, reread);
    return () => window.removeEventListener(ASSOCIATE_FONT_DEFAULT_CHANGED, reread);
  }, []);
  return size;
}

/** A house callout's text size: its own, else the case's for all of them, else this computer's default, else the callouts'. */
export function houseFontSize(settings: CellularMapSettings, key: string, machine: number | null, callouts: number): number {
  const own =
    typeof settings.associateFontSizes === "object" && settings.associateFontSizes !== null ? numberOr((settings.associateFontSizes as Record<string, unknown>)[key]) : undefined;
  return own ?? numberOr(settings.associateFontSize) ?? machine ?? callouts;
}

export function AssociateHouses(props: {
  places: readonly AssociatePlace[];
  colorOf: (place: AssociatePlace) => string;
  onToggle: (calloutKey: string) => void;
  menu: AssociatePlace | null;
  onMenu: (place: AssociatePlace | null) => void;
  settings: CellularMapSettings;
  change: (next: Partial<CellularMapSettings>) => void;
  calloutSize: number;
  connectorsShown: boolean;
  onConnectorsShown: (shown: boolean) => void;
}) {
  const [sizeFor, setSizeFor] = useState<"one" | "all">("one");
  const machine = useAssociateDefault();
  const { menu, settings, change } = props;
  const ownSizes = (typeof settings.associateFontSizes === "object" && settings.associateFontSizes !== null ? settings.associateFontSizes : {}) as Record<string, number>;
  const size = menu
    ? sizeFor === "one"
      ? houseFontSize(settings, houseCalloutKey(menu.key), machine, props.calloutSize)
      : houseFontSize({ ...settings, associateFontSizes: {} }, "", machine, props.calloutSize)
    : 0;
  const keptIcon = useKeptIcons();
  const setSize = (n: number) =>
    sizeFor === "one" && menu ? change({ associateFontSizes: { ...ownSizes, [houseCalloutKey(menu.key)]: n } }) : change({ associateFontSize: n, associateFontSizes: {} });
  return (
    <Pane name={HOUSE_PANE} style={HOUSE_PANE_STYLE}>
      {props.places.map((place) => (
        <Marker
          key={place.key}
          position={[place.latitude, place.longitude]}
          icon={keptIcon(`${props.colorOf(place)}|${place.exact}`, () => houseIcon(props.colorOf(place), place.exact))}
          eventHandlers={{
            click: () => props.onToggle(houseCalloutKey(place.key)),
            contextmenu: (event) => {
              L.DomEvent.stopPropagation(event);
              event.originalEvent.preventDefault();
              props.onMenu(place);
            },
          }}
        >
          <Tooltip direction="top" offset={[0, -HOUSE_SIZE]}>
            {houseTitle(place)}
          </Tooltip>
        </Marker>
      ))}
      {menu && (
        <Popup pane="popupPane" position={[menu.latitude, menu.longitude]} minWidth={240} eventHandlers={{ remove: () => props.onMenu(null) }}>
          <div className="cellular-point-menu" role="menu" aria-label="Batch Search Callouts">
            <strong>Callout text size</strong>
            <div className="site-callout-menu-row" role="group" aria-label="Callout text size for">
              {(["one", "all"] as const).map((choice) => (
                <label key={choice}>
                  <input type="radio" name="associate-size-for" checked={sizeFor === choice} onChange={() => setSizeFor(choice)} />
                  {choice === "one" ? "This one" : "All Batch Search"}
                </label>
              ))}
            </div>
            <Stepper label={`Callout text size (${size}px)`} value={size} least={FONT_SMALLEST} most={FONT_LARGEST} onChange={setSize} />
            {size !== machine && (
              <button
                type="button"
                role="menuitem"
                title="Batch search callouts start at this size on this computer, in cases without a size of their own"
                onClick={() => writeAssociateFontDefault(size)}
              >
                {`Save ${size}px as Default`}
              </button>
            )}
            {machine !== null && (
              <button type="button" role="menuitem" onClick={() => writeAssociateFontDefault(null)}>
                {`Clear Saved Default (${machine}px)`}
              </button>
            )}
            <button type="button" role="menuitem" onClick={() => change({ associateFontSize: undefined, associateFontSizes: {} })}>
              Reset Sizes in This Case
            </button>
          </div>
          <div className="cellular-point-menu" role="menu" aria-label="Connectors">
            <strong>Connectors</strong>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                props.onConnectorsShown(!props.connectorsShown);
                props.onMenu(null);
              }}
            >
              {`${props.connectorsShown ? "Hide" : "Show"} Batch Search Connectors`}
            </button>
          </div>
        </Popup>
      )}
    </Pane>
  );
}

export function AssociateCallouts(props: {
  api: CalloutApi;
  open: ReadonlySet<string>;
  places: readonly AssociatePlace[];
  colorOf: (place: AssociatePlace) => string;
  people: readonly CellularPerson[];
  title: (person: CellularPerson) => string;
  formatTime: (iso: string) => string;
  settings: CellularMapSettings;
  calloutSize: number;
  connectorsShown: boolean;
  onMenu: (place: AssociatePlace) => void;
  onClose: (calloutKey: string) => void;
}) {
  const machine = useAssociateDefault();
  const { api } = props;
  const shown = props.places.filter((p) => props.open.has(houseCalloutKey(p.key)));
  return (
    <>
      {shown.map((place, i) => {
        const key = houseCalloutKey(place.key);
        const color = props.colorOf(place);
        return (
          <MapCallout
            key={key}
            {...placedOn(api, key, i)}
            showConnector={api.connectorsVisible && props.connectorsShown}
            fontSize={houseFontSize(props.settings, key, machine, props.calloutSize)}
            className="cellular-house-callout"
            accentColor={color}
            title="Drag to reposition. Right-click for its text size and connectors."
            onContextMenu={(event) => {
              event.preventDefault();
              props.onMenu(place);
            }}
            onDismiss={() => props.onClose(key)}
          >
            <strong style={{ color }}>{place.name || place.file || "Associate"}</strong>
            {houseLines(place, props.people, props.title, props.formatTime).map((line, n) => (
              <div key={n}>{line}</div>
            ))}
          </MapCallout>
        );
      })}
    </>
  );
}
