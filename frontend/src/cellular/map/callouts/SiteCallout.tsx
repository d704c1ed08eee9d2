// The tower callouts of the cellular map: for each open tower a box tied to
// its badge listing the mapped records that used it, the Not Mapped box of
// ticked records with no cell site, the callout menu with its choices, and the
// Callout Explanation dialog. The boxes themselves are the map frame's.
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { MapCallout, type CalloutApi } from "../../../maps/callouts/MapCallout";
import { CALLOUT_FONT_STANDARD, readCalloutFontDefault, writeCalloutFontDefault } from "../../../maps/mapSettings";
import { SCREENSHOT_EXCLUDE } from "../../../maps/mapScreenshot";
import { useEscape } from "../../../ui/escape";
import { errorText } from "../../../util/errorText";
import { noAzimuth, positionKey } from "../../model/cellGeometry";
import {
  cellLabel,
  compareUtc,
  hasCoordinates,
  isVerizonData,
  mapBasisText,
  networkOf,
  normaliseNumber,
  notMappedEligible,
  recordKey,
  type CellularPerson,
  type TowerSite,
} from "../../model/cellularRecords";
import type { CellularMapSettings } from "../../model/cellularMapSettings";
import {
  CALLOUT_COLUMNS,
  calloutBlocks,
  calloutFootnote,
  calloutParts,
  calloutTitle,
  DEFAULT_CALLOUT_COLUMNS,
  lineText,
  recordTowers,
  VIEW_TITLES,
  type CalloutActivity,
  type CalloutColumn,
  type CalloutOptions,
  type CalloutView,
} from "./calloutLines";
import {
  calloutSettingsOf,
  FONT_LARGEST,
  FONT_SMALLEST,
  movedColumn,
  NOT_MAPPED_KEY,
  NUMBER_LARGEST,
  NUMBER_SMALLEST,
  NUMBER_STANDARD,
  saveMachineColumns,
  withoutColumn,
  type CalloutSettings,
} from "./calloutSettings";
import { slideRows } from "./calloutExplanation";
import { CalloutExplanationDialog } from "./CalloutExplanationDialog";
import { copyRecordLines, readRecordExportConfig, type ExportRow } from "../../table/recordExports";
import { siteNumberColor } from "../CellularLayers";
import "./siteCallout.css";

const NOT_MAPPED_GREY = "#64748b";
const NOT_MAPPED_AT = { x: 40, y: 150 };

export interface SiteCalloutsProps {
  api: CalloutApi;
  sites: readonly TowerSite[];
  people: readonly CellularPerson[];
  mapped: ReadonlySet<string>;
  /** Ticked records put in Not Mapped by hand rather than drawn on their towers. */
  held: ReadonlySet<string>;
  open: ReadonlySet<string>;
  onOpen: (open: Set<string>) => void;
  settings: CellularMapSettings;
  change: (next: Partial<CellularMapSettings>) => void;
  formatTimestamp: (iso: string) => string;
  timeZone: string;
  connectorsShown: boolean;
  onConnectorsShown: (shown: boolean) => void;
  /** A line for the window's notice: copied rows and their failures. */
  onNotice: (text: string) => void;
  /** Takes records off the map: closing the Not Mapped callout unticks its records. */
  onUntick: (keys: string[]) => void;
  /** Where a saved map had its callouts; `nonce` counts the saved maps opened. */
  restored: { offsets: Readonly<Record<string, { x: number; y: number }>>; nonce: number };
  /** Every offset a callout is dragged to, for the next saved map. */
  onOffset: (key: string, offset: { x: number; y: number }) => void;
}

/** The ticked records that have no cell site but may be listed, or that were put in Not Mapped, by time. */
export function notMappedActivities(people: readonly CellularPerson[], mapped: ReadonlySet<string>, held: ReadonlySet<string>): CalloutActivity[] {
  const out: CalloutActivity[] = [];
  for (const person of people)
    for (const event of person.events)
      if (mapped.has(recordKey(person, event)) && (held.has(recordKey(person, event)) || notMappedEligible(person, event)))
        out.push({ person, event, order: 0, carrier: networkOf(person), at: event.start ?? "" });
  return out.sort((a, b) => compareUtc(a.at, b.at));
}

/** The numbers' colours for copied lines: each target's map colour, and the names' colours over them. */
const lineColors = (people: readonly CellularPerson[], nameColors: Readonly<Record<string, string>>): Record<string, string> => ({
  ...Object.fromEntries(people.filter((p) => !p.source && p.number).map((p) => [normaliseNumber(p.number), p.color])),
  ...nameColors,
});

interface Menu {
  key: string;
  x: number;
  y: number;
}

export function SiteCallouts(props: SiteCalloutsProps) {
  const { api, sites, settings, change } = props;
  const cs = calloutSettingsOf(settings);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [explaining, setExplaining] = useState<string | null>(null);
  const towers = useMemo(() => recordTowers(sites), [sites]);
  const names = useMemo(() => (cs.names ? new Map(Object.entries(settings.names)) : undefined), [cs.names, settings.names]);
  const notMapped = useMemo(() => notMappedActivities(props.people, props.mapped, props.held), [props.people, props.mapped, props.held]);
  const options = (key: string): CalloutOptions => ({
    formatTime: props.formatTimestamp,
    durationStyle: cs.durationStyle,
    overrides: settings.overrides,
    names,
    tollMarks: cs.tollNotes[key] !== false,
    towers,
  });
  const callouts: Array<{ key: string; site?: TowerSite; activities: readonly CalloutActivity[] }> = [
    ...sites.filter((s) => props.open.has(s.key)).map((site) => ({ key: site.key, site, activities: site.activities })),
    ...(notMapped.length > 0 ? [{ key: NOT_MAPPED_KEY, activities: notMapped }] : []),
  ];
  const close = (key: string) => {
    if (key === NOT_MAPPED_KEY) props.onUntick(notMapped.map((a) => recordKey(a.person, a.event)));
    else props.onOpen(new Set([...props.open].filter((k) => k !== key)));
  };
  const shown = menu ? callouts.find((c) => c.key === menu.key) : undefined;
  // A saved map's offsets hold until the frame arranges the callouts afresh.
  const restoredAt = useRef({ nonce: 0, frameVersion: 0 });
  if (restoredAt.current.nonce !== props.restored.nonce) restoredAt.current = { nonce: props.restored.nonce, frameVersion: api.arrangedVersion };
  const restoring = props.restored.nonce > 0 && api.arrangedVersion === restoredAt.current.frameVersion;
  const placement = (key: string) => ({
    offset: (restoring ? props.restored.offsets[key] : undefined) ?? api.arrangedOffsets.get(key),
    version: api.arrangedVersion + props.restored.nonce * 1_000_000,
  });
  const apart = Array.isArray(settings.towersApart) ? settings.towersApart.filter((k): k is string => typeof k === "string") : [];
  // A separated tower's key is "<tower key>~<position>"; one whose antennas stand at more than one spot can be separated.
  const separation = (site: TowerSite | undefined) => {
    if (!site) return undefined;
    if (site.key.includes("~")) return { label: "Put Tower Back Together", apart: apart.filter((k) => k !== site.key.split("~")[0]) };
    return new Set(site.activities.flatMap((a) => (hasCoordinates(a.place) ? [positionKey(a.place)] : []))).size > 1
      ? { label: "Separate This Tower", apart: [...apart, site.key] }
      : undefined;
  };
  const explained = explaining ? callouts.find((c) => c.key === explaining) : undefined;

  const copyRows = (activities: readonly CalloutActivity[]) => {
    const rows = new Map<string, ExportRow>();
    for (const a of [...activities].sort((x, y) => compareUtc(x.event.start, y.event.start))) {
      const key = recordKey(a.person, a.event);
      if (!rows.has(key)) rows.set(key, { key, person: a.person, event: a.event });
    }
    const numbers = new Map([...towers].map(([key, list]) => [key, list.map((t) => t.tower)]));
    const lineOptions = {
      zone: props.timeZone,
      formatTime: props.formatTimestamp,
      durationStyle: cs.durationStyle,
      names: settings.names,
      nameColors: lineColors(props.people, settings.nameColors),
      towers: numbers,
    };
    copyRecordLines([...rows.values()], lineOptions, readRecordExportConfig().colorCode).then(
      () => props.onNotice(`Copied ${rows.size} row${rows.size === 1 ? "" : "s"} from the callout as lines of text: paste them into a document.`),
      (error: unknown) => props.onNotice(`The rows could not be copied: ${errorText(error)}`),
    );
  };

  return (
    <>
      {callouts.map((c, i) => (
        <SiteCallout
          key={c.key}
          calloutKey={c.key}
          index={i}
          api={api}
          site={c.site}
          activities={c.activities}
          cs={cs}
          options={options(c.key)}
          numberColor={settings.numberColor}
          placement={placement(c.key)}
          onOffset={(offset) => props.onOffset(c.key, offset)}
          connectorsShown={props.connectorsShown}
          onView={(view) => change({ calloutViews: { ...cs.views, [c.key]: view } })}
          onWidth={(width) => change({ calloutWidths: withEntry(cs.widths, c.key, width) })}
          onHeight={(height) => change({ calloutHeights: withEntry(cs.heights, c.key, height) })}
          onMenu={(x, y) => setMenu({ key: c.key, x, y })}
          onClose={() => close(c.key)}
        />
      ))}
      {menu &&
        shown &&
        createPortal(
          <CalloutMenu
            at={menu}
            callout={shown}
            cs={cs}
            options={options(shown.key)}
            openCount={callouts.length}
            separation={separation(shown.site)}
            connectorsShown={props.connectorsShown}
            change={change}
            onClose={() => setMenu(null)}
            onCopyRows={() => copyRows(shown.activities)}
            onConnectorsShown={props.onConnectorsShown}
            onExplain={() => setExplaining(shown.key)}
            onCloseCallout={() => close(shown.key)}
            onCloseAll={() => {
              props.onOpen(new Set());
              if (notMapped.length > 0) close(NOT_MAPPED_KEY);
            }}
          />,
          document.body,
        )}
      {explained && (
        <CalloutExplanationDialog
          title={explained.site ? calloutTitle(explained.site) : "Not Mapped"}
          tower={explained.site?.number ?? null}
          color={explained.site ? siteNumberColor(explained.site, settings.numberColor) : NOT_MAPPED_GREY}
          rows={slideRows(explained.activities, cs.columns, options(explained.key), cs.separator)}
          zone={props.timeZone}
          durationStyle={cs.durationStyle}
          onClose={() => setExplaining(null)}
        />
      )}
    </>
  );
}

const withEntry = (entries: Readonly<Record<string, number>>, key: string, value: number | null): Record<string, number> => {
  const { [key]: _gone, ...rest } = entries;
  return value === null ? rest : { ...rest, [key]: value };
};

interface SiteCalloutProps {
  calloutKey: string;
  index: number;
  api: CalloutApi;
  site?: TowerSite;
  activities: readonly CalloutActivity[];
  cs: CalloutSettings;
  options: CalloutOptions;
  numberColor?: string;
  /** The offset the frame's arrangement or a saved map gives it, and the version that brings it. */
  placement: { offset?: { x: number; y: number }; version: number };
  onOffset: (offset: { x: number; y: number }) => void;
  connectorsShown: boolean;
  onView: (view: CalloutView) => void;
  onWidth: (width: number | null) => void;
  onHeight: (height: number | null) => void;
  onMenu: (x: number, y: number) => void;
  onClose: () => void;
}

const MORE_TEXTS = ["", "More below", "More above", "More above and below"] as const;

function SiteCallout(p: SiteCalloutProps) {
  const { site, cs, options } = p;
  const key = p.calloutKey;
  const view: CalloutView = site ? (cs.views[key] ?? 1) : 1;
  const color = site ? siteNumberColor(site, p.numberColor) : NOT_MAPPED_GREY;
  const blocks = calloutBlocks({
    activities: p.activities,
    view,
    columns: cs.columns,
    options,
    separator: cs.separator,
    basis: (a) => (isVerizonData(a.person, a.event) ? mapBasisText(a.event, options.formatTime) : undefined),
  });
  const footnote = calloutFootnote(p.activities, view, cs.columns, options.tollMarks);
  const lines = useRef<HTMLDivElement>(null);
  const [more, setMore] = useState(0);
  const measureMore = () => {
    const box = lines.current;
    if (!box) return;
    const above = box.scrollTop > 1 ? 2 : 0;
    const below = box.scrollTop + box.clientHeight < box.scrollHeight - 1 ? 1 : 0;
    setMore(above + below);
  };
  useLayoutEffect(measureMore);
  const firstUse = (cell: string) => site?.activities.find((a) => a.cell === cell);
  const missing = site ? site.cells.filter((cell) => noAzimuth(firstUse(cell)?.place, options.overrides[cell])) : [];
  const siteName = site && cs.showSiteName ? site.activities[0]?.place.site_name : undefined;
  const columns = cs.lineColumns[key] ?? 1;

  return (
    <MapCallout
      calloutKey={key}
      index={p.index}
      anchor={site ? p.api.anchors.get(key) : NOT_MAPPED_AT}
      frameSize={p.api.frameSize}
      room={p.api.calloutRoom}
      arrangedOffset={site ? p.placement.offset : { x: 0, y: 0 }}
      arrangedVersion={site ? p.placement.version : 1}
      onOffset={p.onOffset}
      showConnector={site !== undefined && p.connectorsShown && p.api.connectorsVisible}
      accentColor={color}
      className="site-callout"
      title={
        site
          ? "Drag to reposition. Right-click for its lines, views and sizes."
          : "Records ticked in the table that have no cell site, and those put here from the table's right-click (beside each, the number of its tower). Drag to reposition; close to untick them."
      }
      anchorClearance={{ width: cs.numberSize, height: cs.numberSize }}
      fontSize={cs.fontSizes[key] ?? cs.fontSize}
      width={cs.widths[key] ?? null}
      onWidth={p.onWidth}
      height={cs.heights[key] ?? null}
      onHeight={p.onHeight}
      fitFrame
      onContextMenu={(e) => p.onMenu(e.clientX, e.clientY)}
      onDismiss={p.onClose}
    >
      <div className="site-callout-title" style={{ background: color }}>
        <span>{site ? calloutTitle(site) : "Not Mapped"}</span>
        {missing.length > 0 && (
          <span
            className="site-callout-no-azimuth"
            title={`No azimuth in the cell site list: ${missing.map((c) => cellLabel(c, firstUse(c)?.place, firstUse(c)?.carrier)).join(", ")}. Drawn as 360°. Right-click it on the map to set one.`}
          >
            ⚠ No azimuth
          </span>
        )}
        {siteName && <span className="site-callout-site-name">{siteName}</span>}
        {site && <span className="site-callout-number">{site.number}</span>}
      </div>
      <div className="site-callout-lines" ref={lines} onScroll={measureMore} style={columns > 1 ? { columnCount: columns } : undefined}>
        {blocks.map((block, i) => {
          if (block.kind === "date")
            return (
              <div key={`d${i}`} className="site-callout-date">
                {block.text}
              </div>
            );
          if (block.kind === "heading")
            return (
              <div key={`h${i}`} className="site-callout-heading">
                {block.text}
              </div>
            );
          if (block.kind === "line")
            return (
              <div key={block.key} className="site-callout-line" style={{ color: block.color }} title={block.title}>
                {block.text}
              </div>
            );
          return (
            <div key={block.key} className="site-callout-summary" style={{ color: block.color }} title={block.title}>
              {block.lines.map((line) => (
                <div key={line}>{line}</div>
              ))}
            </div>
          );
        })}
      </div>
      {footnote && <div className="site-callout-footnote">{footnote}</div>}
      {(more > 0 || site) && (
        <div className="site-callout-foot">
          {more > 0 && <span className="site-callout-more">{MORE_TEXTS[more]}</span>}
          {site && (
            <span className={`site-callout-views ${SCREENSHOT_EXCLUDE}`} role="group" aria-label="Callout view">
              {([1, 2, 3] as const).map((n) => (
                <button key={n} type="button" aria-pressed={view === n} aria-label={`View ${n}`} title={VIEW_TITLES[n]} onClick={() => p.onView(n)}>
                  {view === n ? "●" : "○"}
                </button>
              ))}
            </span>
          )}
        </div>
      )}
    </MapCallout>
  );
}

interface CalloutMenuProps {
  at: Menu;
  callout: { key: string; site?: TowerSite; activities: readonly CalloutActivity[] };
  cs: CalloutSettings;
  options: CalloutOptions;
  openCount: number;
  /** Separate This Tower or Put Tower Back Together, with the towers kept apart after it. */
  separation?: { label: string; apart: string[] };
  connectorsShown: boolean;
  change: (next: Partial<CellularMapSettings>) => void;
  onClose: () => void;
  onCopyRows: () => void;
  onConnectorsShown: (shown: boolean) => void;
  onExplain: () => void;
  onCloseCallout: () => void;
  onCloseAll: () => void;
}

const VIEW_ITEMS: ReadonlyArray<[CalloutView, string]> = [
  [1, "Show Each Event"],
  [2, "Show Calls and Texts, Signaling Summed Up"],
  [3, "Show a Summary"],
];

function CalloutMenu(p: CalloutMenuProps) {
  const { cs, callout, change } = p;
  const [modifying, setModifying] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const away = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !ref.current?.contains(e.target)) p.onClose();
    };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  });
  useEscape(p.onClose);
  const run = (action: () => void) => () => {
    action();
    p.onClose();
  };
  const site = callout.site;
  const view = site ? (cs.views[callout.key] ?? 1) : 1;
  const hasToll = callout.activities.some((a) => a.event.other_from);
  const tollShown = cs.tollNotes[callout.key] !== false;
  // Near the window's right edge the submenu opens to the left.
  const leftward = p.at.x + 620 > window.innerWidth;
  const style = { left: Math.min(p.at.x, window.innerWidth - 300), top: Math.min(p.at.y, window.innerHeight - 40) };

  return (
    <div ref={ref} className={`site-callout-menu map-menu ${SCREENSHOT_EXCLUDE}`} role="menu" aria-label="Callout menu" style={style}>
      <button type="button" role="menuitem" title="Copy this callout's records as lines of text under each target's number, to paste into a document" onClick={run(p.onCopyRows)}>
        Copy Rows
      </button>
      <button type="button" role="menuitem" aria-expanded={modifying} onClick={() => setModifying((m) => !m)}>
        Modify Callouts ▸
      </button>
      {modifying && <ModifyCallouts leftward={leftward} calloutKey={callout.key} activities={callout.activities} cs={cs} options={p.options} change={change} />}
      {p.separation && (
        <button
          type="button"
          role="menuitem"
          title={p.separation.label === "Separate This Tower" ? "Antennas within 5 m are treated as one tower. This makes each place its own tower again." : undefined}
          onClick={run(() => change({ towersApart: p.separation!.apart }))}
        >
          {p.separation.label}
        </button>
      )}
      {site && (
        <>
          {VIEW_ITEMS.map(([n, label]) => (
            <button key={n} type="button" role="menuitemradio" aria-checked={view === n} onClick={run(() => change({ calloutViews: { ...cs.views, [callout.key]: n } }))}>
              {label}
            </button>
          ))}
          <div
            className="site-callout-menu-row"
            role="group"
            aria-label="Lines Side by Side"
            title="Flows this callout's lines into columns, so all of it fits on the map and in a picture"
          >
            <span>Lines Side by Side</span>
            {[1, 2, 3, 4, 5, 6].map((n) => (
              <button
                key={n}
                type="button"
                aria-pressed={(cs.lineColumns[callout.key] ?? 1) === n}
                onClick={() => change({ calloutLineColumns: { ...cs.lineColumns, [callout.key]: n } })}
              >
                {n}
              </button>
            ))}
          </div>
        </>
      )}
      <button type="button" role="menuitem" onClick={run(() => p.onConnectorsShown(!p.connectorsShown))}>
        {p.connectorsShown ? "Hide Cellular Connectors" : "Show Cellular Connectors"}
      </button>
      {hasToll && (
        <button
          type="button"
          role="menuitem"
          title="The asterisk on a number taken from another carrier's toll records, and the footnote saying so"
          onClick={run(() => change({ calloutTollNotes: { ...cs.tollNotes, [callout.key]: !tollShown } }))}
        >
          {tollShown ? "Hide Toll Record Note" : "Show Toll Record Note"}
        </button>
      )}
      <button type="button" role="menuitem" title="A 16:9 slide of this callout with one of its lines explained, part by part, for a jury" onClick={run(p.onExplain)}>
        Callout Explanation…
      </button>
      <button type="button" role="menuitem" onClick={run(p.onCloseCallout)}>
        Close This Callout
      </button>
      {p.openCount > 1 && (
        <button type="button" role="menuitem" onClick={run(p.onCloseAll)}>
          Close All Callouts
        </button>
      )}
    </div>
  );
}

export function Stepper(props: { label: string; value: number; least: number; most: number; step?: number; onChange: (n: number) => void }) {
  const step = props.step ?? 1;
  return (
    <div className="site-callout-menu-row" role="group" aria-label={props.label}>
      <span>{props.label}</span>
      <button type="button" aria-label="Smaller" disabled={props.value <= props.least} onClick={() => props.onChange(Math.max(props.least, props.value - step))}>
        −
      </button>
      <button type="button" aria-label="Larger" disabled={props.value >= props.most} onClick={() => props.onChange(Math.min(props.most, props.value + step))}>
        +
      </button>
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="map-menu-section" role="group" aria-label={title}>
      <div className="map-menu-heading">{title}</div>
      {children}
    </div>
  );
}

function ModifyCallouts(p: {
  leftward: boolean;
  calloutKey: string;
  activities: readonly CalloutActivity[];
  cs: CalloutSettings;
  options: CalloutOptions;
  change: (next: Partial<CellularMapSettings>) => void;
}) {
  const { cs, change } = p;
  const [sizeFor, setSizeFor] = useState<"one" | "all">("one");
  const [dragged, setDragged] = useState<CalloutColumn | null>(null);
  const [savedDefault, setSavedDefault] = useState(readCalloutFontDefault);
  // The columns chosen here go with this computer, for every case.
  const setColumns = (columns: CalloutColumn[] | null) => {
    saveMachineColumns(columns);
    change({ columns: columns ?? [...DEFAULT_CALLOUT_COLUMNS] });
  };
  const sample = (cs.columns.includes("handover") ? p.activities.find((a) => a.order > 0) : undefined) ?? p.activities.find((a) => a.event.kind !== "ta");
  const preview = sample ? lineText(calloutParts(cs.columns, sample, p.options), cs.separator) : "Open a callout to see a line from it here.";
  const size = sizeFor === "one" ? (cs.fontSizes[p.calloutKey] ?? cs.fontSize) : cs.fontSize;
  const setSize = (n: number) => (sizeFor === "one" ? change({ calloutFontSizes: { ...cs.fontSizes, [p.calloutKey]: n } }) : change({ calloutFontSize: n, calloutFontSizes: {} }));
  const hidden = (Object.keys(CALLOUT_COLUMNS) as CalloutColumn[]).filter((c) => !cs.columns.includes(c));

  return (
    <div className={`site-callout-submenu${p.leftward ? " site-callout-submenu-left" : ""}`} role="group" aria-label="Modify Callouts">
      <Section title="Each line reads">
        <p className="site-callout-preview">{preview}</p>
      </Section>
      <Section title="Show in each line">
        <p className="dialog-note">Drag to reorder (or Alt+Up / Alt+Down). Untick to leave it out.</p>
        <ul className="site-callout-columns">
          {cs.columns.map((column) => (
            <li
              key={column}
              draggable
              onDragStart={() => setDragged(column)}
              onDragOver={(e) => e.preventDefault()}
              onDrop={() => {
                if (!dragged || dragged === column) return;
                const rest = cs.columns.filter((c) => c !== dragged);
                rest.splice(rest.indexOf(column), 0, dragged);
                setColumns(rest);
                setDragged(null);
              }}
              onKeyDown={(e) => {
                if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
                e.preventDefault();
                setColumns(movedColumn(cs.columns, column, e.key === "ArrowUp" ? -1 : 1));
              }}
            >
              <label>
                <input type="checkbox" checked disabled={cs.columns.length <= 1} onChange={() => setColumns(withoutColumn(cs.columns, column))} />
                {CALLOUT_COLUMNS[column]}
              </label>
              <button type="button" aria-label={`Move ${CALLOUT_COLUMNS[column]} up`} onClick={() => setColumns(movedColumn(cs.columns, column, -1))}>
                ▲
              </button>
              <button type="button" aria-label={`Move ${CALLOUT_COLUMNS[column]} down`} onClick={() => setColumns(movedColumn(cs.columns, column, 1))}>
                ▼
              </button>
            </li>
          ))}
        </ul>
        {hidden.length > 0 && (
          <>
            <div className="map-menu-heading">Not shown</div>
            <ul className="site-callout-columns">
              {hidden.map((column) => (
                <li key={column}>
                  <label>
                    <input type="checkbox" checked={false} onChange={() => setColumns([...cs.columns, column])} />
                    {CALLOUT_COLUMNS[column]}
                  </label>
                </li>
              ))}
            </ul>
          </>
        )}
        <button type="button" title="Time, Direction, Type, Other Party, Duration, Azimuth, Distance - in every case" onClick={() => setColumns(null)}>
          Reset Columns to Default
        </button>
      </Section>
      <Section title="Separate columns with">
        {([",", ";"] as const).map((separator) => (
          <label key={separator}>
            <input type="radio" name="callout-separator" checked={cs.separator === separator} onChange={() => change({ calloutSeparator: separator })} />
            {separator === "," ? "Comma ," : "Semicolon ;"}
          </label>
        ))}
      </Section>
      <Section title="Show">
        <label>
          <input type="checkbox" checked={cs.names} onChange={(e) => change({ calloutNames: e.target.checked })} />
          Names beside numbers
        </label>
        <label>
          <input type="checkbox" checked={cs.showSiteName} onChange={(e) => change({ showSiteName: e.target.checked })} />
          Show site name
        </label>
      </Section>
      <Section title="Duration">
        {(["mmss", "seconds"] as const).map((style) => (
          <label key={style}>
            <input type="radio" name="callout-duration" checked={cs.durationStyle === style} onChange={() => change({ durationStyle: style })} />
            {style === "mmss" ? "mm:ss" : "Seconds"}
          </label>
        ))}
      </Section>
      <Section title="Sizes">
        <Stepper
          label={`Site number size (${cs.numberSize}px)`}
          value={cs.numberSize}
          least={NUMBER_SMALLEST}
          most={NUMBER_LARGEST}
          step={2}
          onChange={(n) => change({ numberSize: n })}
        />
        <div className="site-callout-menu-row" role="group" aria-label="Callout text size for">
          <span>Callout text size for</span>
          {(["one", "all"] as const).map((choice) => (
            <label key={choice}>
              <input type="radio" name="callout-size-for" checked={sizeFor === choice} onChange={() => setSizeFor(choice)} />
              {choice === "one" ? "This one" : "All"}
            </label>
          ))}
        </div>
        <Stepper label={`Callout text size (${size}px)`} value={size} least={FONT_SMALLEST} most={FONT_LARGEST} onChange={setSize} />
        {size !== savedDefault && (
          <button
            type="button"
            title="Callouts start at this size in cases that have no size of their own, and on the maps opened after, on this computer"
            onClick={() => {
              writeCalloutFontDefault(size);
              setSavedDefault(size);
            }}
          >
            {`Save ${size}px as Default`}
          </button>
        )}
        {savedDefault !== CALLOUT_FONT_STANDARD && (
          <button
            type="button"
            onClick={() => {
              writeCalloutFontDefault(CALLOUT_FONT_STANDARD);
              setSavedDefault(CALLOUT_FONT_STANDARD);
            }}
          >
            {`Reset to Zarvo Standard (${CALLOUT_FONT_STANDARD}px)`}
          </button>
        )}
        <button type="button" onClick={() => change({ calloutFontSize: undefined, calloutFontSizes: {}, numberSize: NUMBER_STANDARD })}>
          Reset Sizes to Default
        </button>
      </Section>
    </div>
  );
}
