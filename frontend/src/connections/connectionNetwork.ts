// The network of shared evidence: each shared identifier a pill, each profile
// a box, a line from an identifier to every profile that holds it; its
// placement (two columns about a lone identifier, else a force layout that is
// the same for the same list and canvas), the place of a node's details box,
// and the texts copied from it.
import type { ProfileRef } from "../model/types";
import { plural } from "../exports/exportChoices";
import { matchedOn } from "./connectionsTable";
import { longDuration, operatorCaution, profileKey, ipUseCount, ipUseSummary, utcStamp, type ListedConnection } from "./sharedIps";

export interface IdentifierNode {
  kind: "identifier";
  id: string;
  label: string;
  degree: number;
  connection: ListedConnection;
}

export interface ProfileNode {
  kind: "profile";
  id: string;
  label: string;
  degree: number;
  ref: ProfileRef;
}

export type NetworkNode = IdentifierNode | ProfileNode;

export interface NetworkEdge {
  id: string;
  source: string;
  target: string;
  ip: boolean;
}

export interface NetworkGraph {
  nodes: NetworkNode[];
  edges: NetworkEdge[];
  /** Each provider's colour, by provider key. */
  colours: Map<string, string>;
}

export const PROVIDER_COLOURS = ["#3b82f6", "#ec4899", "#22c55e", "#f59e0b", "#8b5cf6", "#ef4444", "#14b8a6", "#84cc16", "#f97316", "#94a3b8"];

/** The name an account goes by: its display name, else its id with the id's label. */
export const accountName = (ref: ProfileRef) => ref.displayName || `${ref.profileIdLabel} ${ref.profileId}`;

export const profileNodeId = (ref: ProfileRef) => `profile:${ref.provider}:${ref.profileId}`;

export function networkGraph(connections: readonly ListedConnection[]): NetworkGraph {
  const profiles = new Map<string, ProfileNode>();
  const identifiers: IdentifierNode[] = [];
  const edges: NetworkEdge[] = [];
  for (const connection of connections) {
    const id = `identifier:${connection.id}`;
    identifiers.push({ kind: "identifier", id, label: `${connection.value} (${connection.profileRefs.length})`, degree: connection.profileRefs.length, connection });
    for (const ref of connection.profileRefs) {
      const pid = profileNodeId(ref);
      const node = profiles.get(pid) ?? { kind: "profile", id: pid, label: accountName(ref), degree: 0, ref };
      node.degree++;
      profiles.set(pid, node);
      edges.push({ id: `${id}__${pid}`, source: id, target: pid, ip: connection.type === "ip" });
    }
  }
  const nodes: NetworkNode[] = [...identifiers, ...profiles.values()].sort((a, b) => b.degree - a.degree || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const providers = [...new Set([...profiles.values()].map((p) => p.ref.provider))].sort();
  const colours = new Map(providers.map((provider, at) => [provider, PROVIDER_COLOURS[at % PROVIDER_COLOURS.length]]));
  return { nodes, edges, colours };
}

export interface Point {
  x: number;
  y: number;
}

const ITERATIONS = 400;

/** The width a node keeps clear of others. */
function repulsionWidth(node: NetworkNode): number {
  const length = node.kind === "profile" ? Math.max(node.label.length, node.ref.providerLabel.length) : node.label.length;
  return Math.min(240, 40 + 7 * length);
}

/** A lone identifier in the upper middle, its profiles dealt into a left and a right column. */
function columnsLayout(graph: NetworkGraph, identifier: IdentifierNode, W: number, H: number): Map<string, Point> {
  const at = new Map<string, Point>();
  const Y = Math.round(0.36 * H);
  at.set(identifier.id, { x: W / 2, y: Y });
  const ids = identifier.connection.profileRefs.map(profileNodeId);
  const columns = [ids.filter((_, n) => n % 2 === 0), ids.filter((_, n) => n % 2 === 1)];
  const xs = [Math.max(130, 0.16 * W), Math.min(W - 130, 0.84 * W)];
  columns.forEach((column, side) => {
    const n = column.length;
    if (n === 0) return;
    const s = Math.min(64, (H - 60) / n);
    const first = Math.max(30 + s / 2, Math.min(Y - ((n - 1) * s) / 2, H - 30 - s / 2 - (n - 1) * s));
    column.forEach((id, row) => at.set(id, { x: xs[side], y: first + row * s }));
  });
  for (const node of graph.nodes) if (!at.has(node.id)) at.set(node.id, { x: W / 2, y: Y });
  return at;
}

/** Where each node is drawn on a canvas of W × H; the same for the same graph and size. */
export function layoutNetwork(graph: NetworkGraph, W: number, H: number): Map<string, Point> {
  const identifiers = graph.nodes.filter((n): n is IdentifierNode => n.kind === "identifier");
  if (identifiers.length === 1) return columnsLayout(graph, identifiers[0], W, H);
  const n = graph.nodes.length;
  const cx = W / 2;
  const cy = H / 2;
  const R = 0.4 * Math.min(W, H);
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  graph.nodes.forEach((node, j) => {
    const r = node.kind === "profile" ? R : 0.45 * R;
    xs[j] = cx + r * Math.cos((2 * Math.PI * j) / n);
    ys[j] = cy + r * Math.sin((2 * Math.PI * j) / n);
  });
  if (n >= 2) {
    const index = new Map(graph.nodes.map((node, j) => [node.id, j]));
    const links = graph.edges.map((e) => [index.get(e.source)!, index.get(e.target)!] as const);
    const widths = Float64Array.from(graph.nodes, repulsionWidth);
    const k = Math.max(150, 0.75 * Math.sqrt((W * H) / n));
    const dispX = new Float64Array(n);
    const dispY = new Float64Array(n);
    for (let t = 0; t < ITERATIONS; t++) {
      const cooling = 1 - t / ITERATIONS;
      dispX.fill(0);
      dispY.fill(0);
      for (let i = 0; i < n; i++) {
        for (let j = i + 1; j < n; j++) {
          let dx = xs[i] - xs[j];
          let dy = 2 * (ys[i] - ys[j]);
          let d2 = dx * dx + dy * dy;
          if (d2 < 1e-4) {
            dx = 0.01 * (i - j);
            dy = 0.01;
            d2 = dx * dx + dy * dy;
          }
          // A force of reach² / d along (dx, dy) / d.
          const reach = Math.max(k, (widths[i] + widths[j]) / 2);
          const scale = (reach * reach) / d2;
          const fx = dx * scale;
          const fy = dy * scale;
          dispX[i] += fx;
          dispY[i] += fy;
          dispX[j] -= fx;
          dispY[j] -= fy;
        }
      }
      for (const [a, b] of links) {
        const dx = xs[a] - xs[b];
        const dy = ys[a] - ys[b];
        const d = Math.max(0.01, Math.sqrt(dx * dx + dy * dy));
        const force = (d * d) / k;
        const fx = (dx / d) * force;
        const fy = (dy / d) * force;
        dispX[a] -= fx;
        dispY[a] -= fy;
        dispX[b] += fx;
        dispY[b] += fy;
      }
      const limit = Math.max(1, 0.5 * k * cooling);
      for (let i = 0; i < n; i++) {
        dispX[i] += (cx - xs[i]) * 0.02 * k;
        dispY[i] += (cy - ys[i]) * 0.02 * k;
        const length = Math.sqrt(dispX[i] * dispX[i] + dispY[i] * dispY[i]);
        if (length === 0) continue;
        const step = Math.min(length, limit);
        xs[i] += (dispX[i] / length) * step;
        ys[i] += (dispY[i] / length) * step;
      }
    }
  }
  // Fitted to the canvas, leaving room for the boxes at the sides and the pills above and below.
  let minX = Infinity,
    maxX = -Infinity,
    minY = Infinity,
    maxY = -Infinity;
  for (let j = 0; j < n; j++) {
    minX = Math.min(minX, xs[j]);
    maxX = Math.max(maxX, xs[j]);
    minY = Math.min(minY, ys[j]);
    maxY = Math.max(maxY, ys[j]);
  }
  const scale = Math.min((W - 260) / Math.max(1, maxX - minX), (H - 100) / Math.max(1, maxY - minY), 1.4);
  const midX = (minX + maxX) / 2;
  const midY = (minY + maxY) / 2;
  return new Map(graph.nodes.map((node, j) => [node.id, { x: cx + (xs[j] - midX) * scale, y: cy + (ys[j] - midY) * scale }]));
}

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;

/** The zoom after a wheel turn of `deltaY`, kept between 25 % and 400 %. */
export const wheelZoom = (zoom: number, deltaY: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom * Math.exp(-0.0015 * deltaY)));

export const PILL_HEIGHT = 44;
export const BOX_HEIGHT = 42;

export const shownValue = (value: string) => (value.length > 46 ? `${value.slice(0, 45)}…` : value);
export const pillWidth = (value: string) => Math.max(120, 8.1 * shownValue(value).length + 44);
export const boxWidth = (node: ProfileNode) => Math.max(110, Math.min(240, Math.max(7.2 * node.label.length, 6.2 * node.ref.providerLabel.length) + 34));
export const nodeWidth = (node: NetworkNode) => (node.kind === "identifier" ? pillWidth(node.connection.value) : boxWidth(node));

export const DETAILS_WIDTH = 340;

export interface DetailsPlace {
  left: number;
  top: number;
  maxHeight: number;
}

/**
 * Where a node's details box goes on a drawing of W × H (node in the
 * drawing's screen units): below the node when it fits, else above, else
 * beside it, and always 8 px inside the drawing.
 */
export function detailsPlace(node: { x: number; y: number; halfWidth: number; kind: NetworkNode["kind"]; rows: number }, zoom: number, W: number, H: number): DetailsPlace {
  const h = Math.min(H - 16, (node.kind === "identifier" ? 215 : 120) + 62 * node.rows);
  let left = node.x - DETAILS_WIDTH / 2;
  let top: number;
  if (node.y + 30 + h <= H - 8) top = node.y + 30;
  else if (node.y - 30 - h >= 8) top = node.y - 30 - h;
  else {
    const reach = node.halfWidth * zoom + 14;
    left = node.x + reach;
    if (left + DETAILS_WIDTH > W) left = node.x - reach - DETAILS_WIDTH;
    top = node.y - h / 2;
  }
  return clampDetails(left, top, h, W, H);
}

/** A details box kept 8 px inside the drawing; its height runs to 8 px above the bottom. */
export function clampDetails(left: number, top: number, h: number, W: number, H: number): DetailsPlace {
  const l = Math.max(8, Math.min(left, W - DETAILS_WIDTH - 8));
  const t = Math.max(8, Math.min(top, H - h - 8));
  return { left: l, top: t, maxHeight: H - 8 - t };
}

/** "A, B and C" */
function spoken(items: readonly string[]): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

function refsByKey(connection: ListedConnection): Map<string, ProfileRef> {
  return new Map(connection.profileRefs.map((ref) => [profileKey(ref), ref]));
}

/** The sentence on the two closest uses by different accounts, or "" when nothing is known of them. */
export function closestSentence(connection: ListedConnection): string {
  const ip = connection.ip;
  if (!ip || ip.closestGapSeconds === null) return "";
  const refs = refsByKey(connection);
  const name = (key: string) => {
    const ref = refs.get(key);
    return ref ? accountName(ref) : key;
  };
  if (!ip.closest) return `The closest uses by two different accounts were ${longDuration(ip.closestGapSeconds)} apart.`;
  const { firstKey, firstTime, secondKey, secondTime } = ip.closest;
  if (ip.closestGapSeconds < 1) return `${name(firstKey)} and ${name(secondKey)} both used it at ${utcStamp(firstTime)}.`;
  return `The closest uses by two different accounts were ${longDuration(ip.closestGapSeconds)} apart: ${name(firstKey)} at ${utcStamp(firstTime)} and ${name(secondKey)} at ${utcStamp(secondTime)}.`;
}

const operatorText = (connection: ListedConnection) =>
  connection.ip?.operator ? `${connection.ip.operator}${connection.ip.operatorKind ? ` (${connection.ip.operatorKind})` : ""}` : "";

export const connectionCaution = (connection: ListedConnection) => operatorCaution(connection.ip?.operatorKind ?? "");

/** The text "Copy" puts on the clipboard for one identifier: the accounts that held it and, for an IP, every use listed. */
export function identifierCopyText(connection: ListedConnection): string {
  const lines = [`${connection.label}: ${connection.value}`];
  const operator = operatorText(connection);
  if (operator) lines.push(`Network operator: ${operator}`);
  const uses = connection.ip?.uses ?? {};
  const accounts = connection.profileRefs.map((ref) => {
    const u = uses[profileKey(ref)];
    return u ? `${accountName(ref)} (${ref.providerLabel}, ${ipUseCount(u.count)})` : `${accountName(ref)} (${ref.providerLabel})`;
  });
  const closest = closestSentence(connection);
  lines.push("", `Seen in ${plural(connection.profileRefs.length, "account", "accounts")}: ${spoken(accounts)}.${closest ? ` ${closest}` : ""}`);
  const caution = connectionCaution(connection);
  if (caution) lines.push(`Note: ${caution}`);
  for (const ref of connection.profileRefs) {
    const u = uses[profileKey(ref)];
    if (!u) continue;
    lines.push("", `${accountName(ref)} - ${ref.providerLabel} - ${ipUseCount(u.count)}`);
    for (const use of u.listed) lines.push(`  ${use.time === null ? "Undated" : utcStamp(use.time)}  ${use.source}`.trimEnd());
    if (u.listed.length < u.count) lines.push(`  (first ${u.listed.length.toLocaleString("en-US")} of ${u.count.toLocaleString("en-US")} listed)`);
  }
  return lines.join("\n");
}

interface SummaryBlock {
  heading: string;
  lines: string[];
}

interface Summary {
  title: string;
  overview: string;
  generated: string;
  notes: string[];
  blocks: SummaryBlock[];
  accounts: string[];
}

const accountWithProvider = (ref: ProfileRef) => `${accountName(ref)} (${ref.providerLabel})`;

function summaryOf(title: string, connections: readonly ListedConnection[], now: Date): Summary {
  const accounts = new Map<string, { ref: ProfileRef; connectors: string[] }>();
  for (const c of connections)
    for (const ref of c.profileRefs) {
      const entry = accounts.get(profileKey(ref)) ?? { ref, connectors: [] };
      entry.connectors.push(`${matchedOn(c.label)} ${c.value}`);
      accounts.set(profileKey(ref), entry);
    }
  const providers = new Set([...accounts.values()].map((a) => a.ref.provider));
  const n = connections.length;
  const overview = `${plural(n, "shared identifier", "shared identifiers")} ${n === 1 ? "links" : "link"} ${plural(accounts.size, "account", "accounts")} across ${plural(providers.size, "provider", "providers")}.`;
  const notes = connections.flatMap((c) => {
    const caution = connectionCaution(c);
    return caution ? [`${c.label} ${c.value}${c.ip?.operator ? ` (${c.ip.operator})` : ""}: ${caution}`] : [];
  });
  const blocks = connections.map((c) => {
    const lines = [`Links ${plural(c.profileRefs.length, "account", "accounts")}: ${spoken(c.profileRefs.map(accountWithProvider))}.`];
    if (c.ip) {
      const operator = operatorText(c);
      if (operator) lines.push(`Network operator: ${operator}.`);
      const closest = closestSentence(c);
      if (closest) lines.push(closest);
      for (const ref of c.profileRefs) {
        const u = c.ip.uses[profileKey(ref)];
        if (u) lines.push(`${accountWithProvider(ref)}: ${ipUseSummary(u)}.`);
      }
    }
    return { heading: `${c.label}: ${c.value}`, lines };
  });
  const accountLines = [...accounts.values()]
    .map((a) => ({ n: a.connectors.length, text: `${accountWithProvider(a.ref)}: ${plural(a.connectors.length, "connector", "connectors")} (${a.connectors.join("; ")})` }))
    .sort((a, b) => b.n - a.n || (a.text < b.text ? -1 : a.text > b.text ? 1 : 0))
    .map((a) => a.text);
  return { title, overview, generated: `Generated ${utcStamp(now.getTime() / 1000)}.`, notes, blocks, accounts: accountLines };
}

/** Each connection written out, to paste below the picture. */
export function summaryText(title: string, connections: readonly ListedConnection[], now = new Date()): string {
  const s = summaryOf(title, connections, now);
  const lines = [s.title, s.overview, s.generated, ""];
  if (s.notes.length > 0) lines.push("Notes", ...s.notes.map((note) => `  ! ${note}`), "");
  for (const block of s.blocks) lines.push(block.heading, ...block.lines.map((line) => `  - ${line}`), "");
  lines.push("Accounts", ...s.accounts.map((line) => `  - ${line}`));
  return lines.join("\n");
}

export const escapeHtml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

const FONT = 'style="font-family:Aptos,Calibri,sans-serif"';
const RED = 'style="font-family:Aptos,Calibri,sans-serif;color:#c00000"';

/** The summary as HTML for documents that keep formatting. */
export function summaryHtml(title: string, connections: readonly ListedConnection[], now = new Date()): string {
  const s = summaryOf(title, connections, now);
  const list = (items: readonly string[], style = FONT) => `<ul ${FONT}>${items.map((item) => `<li ${style}>${escapeHtml(item)}</li>`).join("")}</ul>`;
  const parts = [`<h2 ${FONT}>${escapeHtml(s.title)}</h2>`, `<p ${FONT}>${escapeHtml(s.overview)}<br ${FONT}><em ${FONT}>${escapeHtml(s.generated)}</em></p>`];
  if (s.notes.length > 0) parts.push(`<p ${FONT}><strong ${FONT}>Notes</strong></p>`, list(s.notes, RED));
  for (const block of s.blocks) parts.push(`<p ${FONT}><strong ${FONT}>${escapeHtml(block.heading)}</strong></p>`, list(block.lines));
  parts.push(`<p ${FONT}><strong ${FONT}>Accounts</strong></p>`, list(s.accounts));
  return `<div ${FONT}>${parts.join("")}</div>`;
}
