// The connection network in its dialog: the drawing with its zoom, pan, drag
// and selection, a node's details box, and the copies of the diagram as a
// picture or a written summary.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { useEscape } from "../../ui/escape";
import { SidebarMenu, type MenuAt } from "../sidebar/SidebarMenu";
import { matchedOn, NETWORK_LIMIT } from "../../connections/connectionsTable";
import {
  BOX_HEIGHT,
  boxWidth,
  clampDetails,
  connectionCaution,
  detailsPlace,
  DETAILS_WIDTH,
  identifierCopyText,
  layoutNetwork,
  networkGraph,
  nodeWidth,
  PILL_HEIGHT,
  pillWidth,
  shownValue,
  wheelZoom,
  type NetworkGraph,
  type NetworkNode,
  type Point,
} from "../../connections/connectionNetwork";
import { copyNetworkPicture, copyNetworkSummary, PICTURE_EXCLUDE, type CopyChoice } from "../../connections/networkCopy";
import { profileKey, shortDuration, ipUseSummary, type ListedConnection } from "../../connections/sharedIps";

const MIN_WIDTH = 420;

/** The drawing's width: its container's, at least 420 px, followed on resize. */
function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(MIN_WIDTH);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setWidth(Math.max(MIN_WIDTH, Math.round(element.clientWidth)));
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [ref]);
  return width;
}

interface Press {
  startX: number;
  startY: number;
  moved: number;
  node: string | null;
  /** The pan or the node's position when the press began. */
  origin: Point;
}

const neighbours = (graph: NetworkGraph, id: string) => new Set(graph.edges.flatMap((e) => (e.source === id ? [e.target] : e.target === id ? [e.source] : [])));

export function NetworkDiagram({ connections, height }: { connections: ListedConnection[]; height: number }) {
  const canvasRef = useRef<HTMLDivElement>(null);
  const W = useWidth(canvasRef);
  const H = height;
  const graph = useMemo(() => networkGraph(connections), [connections]);
  const layout = useMemo(() => layoutNetwork(graph, W, H), [graph, W, H]);
  const [moved, setMoved] = useState<Map<string, Point>>(new Map());
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState<Point>({ x: 0, y: 0 });
  const [selected, setSelected] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [boxAt, setBoxAt] = useState<Point | null>(null);
  const press = useRef<Press | null>(null);
  const svgRef = useRef<SVGSVGElement>(null);

  useEffect(() => {
    setMoved(new Map());
    setSelected(null);
  }, [layout]);
  useEffect(() => setBoxAt(null), [selected]);
  // Only the selection goes; the dialog stays open.
  useEscape(selected !== null && (() => setSelected(null)));

  const at = (id: string) => moved.get(id) ?? layout.get(id) ?? { x: 0, y: 0 };
  const byId = useMemo(() => new Map(graph.nodes.map((n) => [n.id, n])), [graph]);
  const near = selected ? neighbours(graph, selected) : null;
  const dim = (id: string) => !!near && id !== selected && !near.has(id);

  const local = (event: { clientX: number; clientY: number }) => {
    const r = svgRef.current!.getBoundingClientRect();
    return { x: event.clientX - r.left, y: event.clientY - r.top };
  };

  // Wheel zoom about the pointer; the listener is not passive so that the dialog does not scroll.
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const p = local(event);
      setZoom((z) => {
        const next = wheelZoom(z, event.deltaY);
        setPan((old) => ({ x: p.x - ((p.x - old.x) * next) / z, y: p.y - ((p.y - old.y) * next) / z }));
        return next;
      });
    };
    svg.addEventListener("wheel", onWheel, { passive: false });
    return () => svg.removeEventListener("wheel", onWheel);
  }, []);

  const onPointerDown = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.button !== 0) return;
    const node = (event.target as Element).closest<SVGGElement>("[data-node]")?.dataset.node ?? null;
    press.current = { startX: event.clientX, startY: event.clientY, moved: 0, node, origin: node ? at(node) : pan };
    svgRef.current?.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<SVGSVGElement>) => {
    const p = press.current;
    if (!p) return;
    const dx = event.clientX - p.startX;
    const dy = event.clientY - p.startY;
    p.moved = Math.max(p.moved, Math.hypot(dx, dy));
    if (p.moved < 4) return;
    if (!p.node) {
      setPan({ x: p.origin.x + dx, y: p.origin.y + dy });
      return;
    }
    const node = byId.get(p.node)!;
    const half = nodeWidth(node) / 2 + 4;
    // Kept inside what is visible, in drawing coordinates.
    const left = -pan.x / zoom;
    const top = -pan.y / zoom;
    const x = Math.min(Math.max(p.origin.x + dx / zoom, left + half), left + W / zoom - half);
    const y = Math.min(Math.max(p.origin.y + dy / zoom, top + 26), top + H / zoom - 26);
    setMoved((old) => new Map(old).set(p.node!, { x, y }));
  };
  const onPointerUp = () => {
    const p = press.current;
    press.current = null;
    if (!p || p.moved >= 4) return;
    setSelected((old) => (p.node && old !== p.node ? p.node : null));
  };
  const reset = () => {
    setMoved(new Map());
    setSelected(null);
    setZoom(1);
    setPan({ x: 0, y: 0 });
  };

  const providerLabels = new Map(graph.nodes.flatMap((n) => (n.kind === "profile" ? [[n.ref.provider, n.ref.providerLabel] as const] : [])));
  const providers = [...graph.colours].map(([provider, colour]) => ({ provider, colour, label: providerLabels.get(provider) ?? provider }));
  const identifierCount = connections.length;
  const chosen = selected ? byId.get(selected) : undefined;

  return (
    <>
      <div ref={canvasRef} className="network-canvas" style={{ height: H }}>
        <svg
          ref={svgRef}
          width={W}
          height={H}
          role="img"
          aria-label={`Diagram of ${identifierCount.toLocaleString("en-US")} shared identifiers and the profiles they link`}
          className="network-svg"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onContextMenu={(event) => {
            event.preventDefault();
            setMenu({ x: event.clientX, y: event.clientY });
          }}
        >
          <g transform={`translate(${pan.x} ${pan.y}) scale(${zoom})`}>
            {graph.edges.map((edge) => {
              const a = at(edge.source);
              const b = at(edge.target);
              const faded = !!near && edge.source !== selected && edge.target !== selected;
              return (
                <line key={edge.id} className={edge.ip ? "network-edge ip" : "network-edge"} data-edge={edge.id} x1={a.x} y1={a.y} x2={b.x} y2={b.y} opacity={faded ? 0.12 : 1} />
              );
            })}
            {graph.nodes.map((node) => {
              const p = at(node.id);
              const faded = dim(node.id);
              if (node.kind === "identifier") {
                const w = pillWidth(node.connection.value);
                const ip = node.connection.type === "ip";
                return (
                  <g
                    key={node.id}
                    data-node={node.id}
                    className={`network-pill${ip ? " ip" : ""}${selected === node.id ? " selected" : ""}`}
                    transform={`translate(${p.x} ${p.y})`}
                    opacity={faded ? 0.2 : 1}
                  >
                    <title>{`${node.connection.label}: ${node.connection.value}\nShared by ${node.degree} profiles`}</title>
                    <rect x={-w / 2} y={-PILL_HEIGHT / 2} width={w} height={PILL_HEIGHT} rx={PILL_HEIGHT / 2} />
                    <text className="network-pill-kind" y={-5} textAnchor="middle">
                      {matchedOn(node.connection.label).toUpperCase()}
                    </text>
                    <text className="network-pill-value" y={12} textAnchor="middle">
                      {shownValue(node.connection.value)}
                    </text>
                  </g>
                );
              }
              const w = boxWidth(node);
              const name = node.label.length > 30 ? `${node.label.slice(0, 29)}…` : node.label;
              return (
                <g
                  key={node.id}
                  data-node={node.id}
                  className={`network-box${selected === node.id ? " selected" : ""}`}
                  transform={`translate(${p.x} ${p.y})`}
                  opacity={faded ? 0.2 : 1}
                >
                  <title>{`${node.ref.providerLabel}: ${node.label}`}</title>
                  <rect x={-w / 2} y={-BOX_HEIGHT / 2} width={w} height={BOX_HEIGHT} rx={8} />
                  <rect className="network-stripe" x={-w / 2} y={-BOX_HEIGHT / 2} width={6} height={BOX_HEIGHT} style={{ fill: graph.colours.get(node.ref.provider) }} />
                  <text className="network-box-name" x={-w / 2 + 14} y={-3}>
                    {name}
                  </text>
                  <text className="network-box-provider" x={-w / 2 + 14} y={13}>
                    {node.ref.providerLabel}
                  </text>
                </g>
              );
            })}
          </g>
        </svg>
        <div className="network-legend">
          {providers.map((p) => (
            <span key={p.provider} className="network-legend-item">
              <span className="network-legend-swatch" style={{ background: p.colour }} />
              {p.label}
            </span>
          ))}
          <span className="network-legend-item">
            <span className="network-legend-line" /> Identity
          </span>
          <span className="network-legend-item">
            <span className="network-legend-line ip" /> IP address
          </span>
          {zoom !== 1 && <span className="network-zoom">{`${Math.round(zoom * 100)}%`}</span>}
        </div>
        {chosen && (
          <NodeDetails
            key={chosen.id}
            node={chosen}
            graph={graph}
            place={(() => {
              const p = at(chosen.id);
              const screen = { x: p.x * zoom + pan.x, y: p.y * zoom + pan.y };
              if (boxAt) return clampDetails(boxAt.x, boxAt.y, 60, W, H);
              return detailsPlace({ ...screen, halfWidth: nodeWidth(chosen) / 2, kind: chosen.kind, rows: chosen.degree }, zoom, W, H);
            })()}
            onSelect={setSelected}
            onClose={() => setSelected(null)}
            onMove={setBoxAt}
          />
        )}
        {menu && <SidebarMenu at={menu} label="Network" items={[{ label: "Reset view", run: reset }]} onClose={() => setMenu(null)} />}
      </div>
      <p className={`network-hint ${PICTURE_EXCLUDE}`}>
        Click an identifier or a profile for details. Drag to rearrange, scroll to zoom, drag the background to pan; right click to reset.
      </p>
    </>
  );
}

function CopyButton({ text, label, title }: { text: string; label: string; title: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1400);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button
      type="button"
      title={title}
      onClick={() =>
        void navigator.clipboard.writeText(text).then(
          () => setCopied(true),
          () => {},
        )
      }
    >
      {copied ? "Copied" : label}
    </button>
  );
}

function NodeDetails({
  node,
  graph,
  place,
  onSelect,
  onClose,
  onMove,
}: {
  node: NetworkNode;
  graph: NetworkGraph;
  place: { left: number; top: number; maxHeight: number };
  onSelect: (id: string) => void;
  onClose: () => void;
  onMove: (at: Point) => void;
}) {
  const drag = useRef<{ x: number; y: number; left: number; top: number } | null>(null);
  const handle = {
    onPointerDown: (e: ReactPointerEvent<HTMLSpanElement>) => {
      drag.current = { x: e.clientX, y: e.clientY, left: place.left, top: place.top };
      e.currentTarget.setPointerCapture?.(e.pointerId);
    },
    onPointerMove: (e: ReactPointerEvent<HTMLSpanElement>) => {
      const d = drag.current;
      if (d) onMove({ x: d.left + e.clientX - d.x, y: d.top + e.clientY - d.y });
    },
    onPointerUp: () => {
      drag.current = null;
    },
  };
  const c = node.kind === "identifier" ? node.connection : null;
  const caution = c ? connectionCaution(c) : "";
  return (
    <div
      className="network-details"
      role="dialog"
      aria-label={`Details of ${node.kind === "identifier" ? node.connection.value : node.label}`}
      style={{ left: place.left, top: place.top, maxHeight: place.maxHeight, width: DETAILS_WIDTH }}
    >
      <div className="network-details-bar">
        <span className="network-details-handle" title="Drag to move" {...handle}>
          ⠿
        </span>
        <button type="button" aria-label="Close details" onClick={onClose}>
          ×
        </button>
      </div>
      {c ? (
        <>
          <div className="kicker">{c.label}</div>
          <strong className="network-details-value">{c.value}</strong>
          <p>{`Shared by ${c.profileRefs.length} profiles`}</p>
          {c.ip?.operator && <p>{c.ip.operatorKind ? `${c.ip.operator} · ${c.ip.operatorKind}` : c.ip.operator}</p>}
          {c.ip && c.ip.closestGapSeconds !== null && <p>{`Closest use by two profiles: ${shortDuration(c.ip.closestGapSeconds)} apart`}</p>}
          {caution && <p className="network-caution">{caution}</p>}
          <ul className="network-details-list">
            {c.profileRefs.map((ref) => {
              const uses = c.ip?.uses[profileKey(ref)];
              const id = `profile:${ref.provider}:${ref.profileId}`;
              return (
                <li key={id}>
                  <button type="button" onClick={() => onSelect(id)}>
                    <span className="network-legend-swatch" style={{ background: graph.colours.get(ref.provider) }} />
                    {ref.displayName || `${ref.profileIdLabel} ${ref.profileId}`}
                  </button>
                  <span className="dialog-note">{uses ? `${ref.providerLabel} · ${ipUseSummary(uses)}` : ref.providerLabel}</span>
                </li>
              );
            })}
          </ul>
          {c.type === "ip" ? (
            <CopyButton text={identifierCopyText(c)} label="Copy with all uses" title="Copy the address, a summary, and every use by each account with its date and time" />
          ) : (
            <CopyButton text={identifierCopyText(c)} label="Copy" title="Copy the identifier and the accounts it was seen in" />
          )}
        </>
      ) : (
        node.kind === "profile" && (
          <>
            <div className="kicker">{node.ref.providerLabel}</div>
            <strong className="network-details-value">{node.label}</strong>
            <p>{`Shares ${node.degree} identifier${node.degree === 1 ? "" : "s"} with other profiles`}</p>
            <ul className="network-details-list">
              {graph.edges
                .filter((e) => e.target === node.id)
                .map((e) => {
                  const pill = graph.nodes.find((n) => n.id === e.source);
                  if (pill?.kind !== "identifier") return null;
                  return (
                    <li key={pill.id}>
                      <button type="button" onClick={() => onSelect(pill.id)}>
                        {pill.connection.value}
                      </button>
                      <span className="dialog-note">{`${pill.connection.label} · ${pill.degree} profiles`}</span>
                    </li>
                  );
                })}
            </ul>
          </>
        )
      )}
    </div>
  );
}

const COPY_CHOICES: { choice: CopyChoice; title: string }[] = [
  { choice: "Connections 16:9", title: "The diagram as a picture for a widescreen slide" },
  { choice: "Connections 4:3", title: "The diagram as a picture for a standard slide" },
  { choice: "Connections, Exact Size", title: "The diagram as a picture, at the size it is on screen" },
  { choice: "Summary", title: "Each connection written out, to paste below the picture" },
];

export function NetworkDialog({ title, subtitle, connections, onClose }: { title: string; subtitle: string; connections: ListedConnection[]; onClose: () => void }) {
  const [fullscreen, setFullscreen] = useState(false);
  const [windowHeight, setWindowHeight] = useState(window.innerHeight);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [copyState, setCopyState] = useState<{ label: string; error?: string } | null>(null);
  const diagramRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onResize = () => setWindowHeight(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  useEffect(() => {
    if (!copyState || copyState.label === "Copying…") return;
    const timer = setTimeout(() => setCopyState(null), 1800);
    return () => clearTimeout(timer);
  }, [copyState]);
  const height = fullscreen ? Math.max(380, windowHeight - 170) : Math.max(380, Math.min(760, Math.round(0.66 * windowHeight)));
  const drawable = connections.length <= NETWORK_LIMIT;
  const copy = (choice: CopyChoice) => {
    setCopyState({ label: "Copying…" });
    const dialog = diagramRef.current?.closest(".modal");
    const background = dialog ? getComputedStyle(dialog).backgroundColor : "";
    const work = choice === "Summary" ? copyNetworkSummary(title, connections) : copyNetworkPicture(diagramRef.current, choice, background);
    void work.then(
      () => setCopyState({ label: `${choice} copied` }),
      (error: unknown) => setCopyState({ label: "Copy failed", error: error instanceof Error ? error.message : String(error) }),
    );
  };
  return (
    <>
      <Modal labelledBy="network-title" onBackdrop={onClose} onEscape={onClose} className={fullscreen ? "network-dialog fullscreen" : "network-dialog"}>
        <div className="network-head">
          <div>
            <h2 id="network-title">{title}</h2>
            <p className="dialog-note">{subtitle}</p>
          </div>
          <div className="network-actions">
            {drawable && (
              <button
                type="button"
                title="Copy the diagram as a picture, or a written summary of its connections"
                disabled={copyState?.label === "Copying…"}
                onClick={(e) => {
                  const r = e.currentTarget.getBoundingClientRect();
                  setMenu({ x: r.left, y: r.bottom + 4 });
                }}
              >
                {copyState?.label ?? "Copy ▾"}
              </button>
            )}
            {copyState?.error && <span className="dialog-error">{copyState.error}</span>}
            <button type="button" onClick={() => setFullscreen((f) => !f)}>
              {fullscreen ? "Collapse" : "Fullscreen"}
            </button>
            <button type="button" onClick={onClose}>
              Close
            </button>
          </div>
        </div>
        {drawable ? (
          <div ref={diagramRef} className="network-diagram">
            <NetworkDiagram connections={connections} height={height} />
          </div>
        ) : (
          <p>{`${connections.length.toLocaleString("en-US")} shared identifiers is more than the network view can draw. Filter the list to ${NETWORK_LIMIT} or fewer and try again.`}</p>
        )}
      </Modal>
      {menu && (
        <SidebarMenu
          at={menu}
          label="Copy"
          items={COPY_CHOICES.map(({ choice, title: hint }) => ({ label: choice, title: hint, run: () => copy(choice) }))}
          onClose={() => setMenu(null)}
        />
      )}
    </>
  );
}
