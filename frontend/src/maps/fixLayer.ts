// Many small circles on one canvas: the geofence review's fixes. Each fix is
// projected once; a redraw (after the view settles) only scales those world
// positions, and each style's circle is drawn once and stamped at its fixes,
// so a hundred thousand fixes cost one pass rather than one layer or one
// path each. The fix under the pointer is found through a grid of the drawn
// positions.
import L from "leaflet";

export interface FixStyle {
  color: string;
  radius: number;
  weight: number;
  fillOpacity: number;
  opacity: number;
}

export interface DrawnFix {
  lat: number;
  lon: number;
  /** Fixes of one style object share one drawn circle; later styles are drawn over earlier ones. */
  style: FixStyle;
}

export interface FixLayerHandlers {
  /** The tooltip's lines for the fix at this index. */
  tooltip?: (index: number) => string[];
  onClick?: (index: number) => void;
}

/** The canvas reaches this share of the view beyond each side, so a short pan needs no redraw first. */
const PADDING = 0.3;
const CELL = 16;
const MAX_LAT = 85.0511287798;

/** Web Mercator at zoom 0 (a 256 px world), as the map's own projection has it. */
function worldOf(fixes: readonly DrawnFix[]): Float64Array {
  const world = new Float64Array(fixes.length * 2);
  for (let i = 0; i < fixes.length; i++) {
    const lat = Math.max(-MAX_LAT, Math.min(MAX_LAT, fixes[i].lat)) * (Math.PI / 180);
    world[2 * i] = ((fixes[i].lon + 180) / 360) * 256;
    world[2 * i + 1] = (0.5 - Math.log(Math.tan(Math.PI / 4 + lat / 2)) / (2 * Math.PI)) * 256;
  }
  return world;
}

const sprites = new WeakMap<FixStyle, { ratio: number; canvas: HTMLCanvasElement }>();

/** One fix of a style drawn once, at the screen's pixel ratio, to be stamped at every fix of that style. */
function spriteOf(style: FixStyle, ratio: number): HTMLCanvasElement {
  const kept = sprites.get(style);
  if (kept && kept.ratio === ratio) return kept.canvas;
  const reach = style.radius + style.weight / 2 + 1;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = Math.ceil(reach * 2 * ratio);
  const context = canvas.getContext("2d")!;
  context.scale(ratio, ratio);
  const middle = canvas.width / ratio / 2;
  context.beginPath();
  context.arc(middle, middle, style.radius, 0, Math.PI * 2);
  if (style.fillOpacity > 0) {
    context.globalAlpha = style.fillOpacity;
    context.fillStyle = style.color;
    context.fill();
  }
  if (style.weight > 0 && style.opacity > 0) {
    context.globalAlpha = style.opacity;
    context.strokeStyle = style.color;
    context.lineWidth = style.weight;
    context.stroke();
  }
  sprites.set(style, { ratio, canvas });
  return canvas;
}

export class FixLayer extends L.Layer {
  private fixes: readonly DrawnFix[];
  private world: Float64Array;
  private readonly handlers: FixLayerHandlers;
  private canvas: HTMLCanvasElement | null = null;
  private topLeft = L.point(0, 0);
  /** Where the canvas's corner lies and the zoom it was drawn at, for scaling it while the map zooms. */
  private topLeftLatLng = L.latLng(0, 0);
  private drawnZoom = 0;
  /** Canvas positions of the drawn fixes and the grid cells that hold them. */
  private drawnX = new Float32Array(0);
  private drawnY = new Float32Array(0);
  private grid = new Map<number, number[]>();
  private tip: L.Tooltip | null = null;
  private hovered = -1;

  constructor(fixes: readonly DrawnFix[], handlers: FixLayerHandlers = {}, options?: L.LayerOptions) {
    super();
    L.Util.setOptions(this, options);
    this.fixes = fixes;
    this.world = worldOf(fixes);
    this.handlers = handlers;
  }

  setFixes(fixes: readonly DrawnFix[]): void {
    const moved = fixes.length !== this.fixes.length || fixes.some((f, i) => f.lat !== this.fixes[i].lat || f.lon !== this.fixes[i].lon);
    this.fixes = fixes;
    if (moved) this.world = worldOf(fixes);
    this.draw();
  }

  onAdd(map: L.Map): this {
    const canvas = L.DomUtil.create("canvas", "leaflet-zoom-animated geofence-fix-canvas");
    canvas.style.pointerEvents = "none";
    this.getPane()!.appendChild(canvas);
    this.canvas = canvas;
    map.on("moveend zoomend resize viewreset", this.draw, this);
    map.on("zoomanim", this.onZoomAnim, this);
    map.on("mousemove", this.onMove, this);
    map.on("click", this.onMapClick, this);
    map.on("mouseout", this.hideTip, this);
    this.draw();
    return this;
  }

  onRemove(map: L.Map): this {
    map.off("moveend zoomend resize viewreset", this.draw, this);
    map.off("zoomanim", this.onZoomAnim, this);
    map.off("mousemove", this.onMove, this);
    map.off("click", this.onMapClick, this);
    map.off("mouseout", this.hideTip, this);
    this.hideTip();
    this.canvas?.remove();
    this.canvas = null;
    return this;
  }

  /** Draws every fix in the padded view, one path per style. */
  draw(): void {
    const map = this._map;
    const canvas = this.canvas;
    if (!map || !canvas) return;
    const size = map.getSize();
    const pad = size.multiplyBy(PADDING).round();
    const width = size.x + 2 * pad.x;
    const height = size.y + 2 * pad.y;
    const ratio = window.devicePixelRatio || 1;
    this.topLeft = map.containerPointToLayerPoint(pad.multiplyBy(-1)).round();
    L.DomUtil.setPosition(canvas, this.topLeft);
    this.topLeftLatLng = map.layerPointToLatLng(this.topLeft);
    this.drawnZoom = map.getZoom();
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    const context = canvas.getContext("2d");
    if (!context) return;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);

    const scale = map.options.crs!.scale(map.getZoom()) / 256;
    const origin = map.getPixelOrigin();
    const offsetX = -origin.x - this.topLeft.x;
    const offsetY = -origin.y - this.topLeft.y;
    const count = this.fixes.length;
    const xs = new Float32Array(count);
    const ys = new Float32Array(count);
    const groups = new Map<FixStyle, number[]>();
    const grid = new Map<number, number[]>();
    for (let i = 0; i < count; i++) {
      const x = this.world[2 * i] * scale + offsetX;
      const y = this.world[2 * i + 1] * scale + offsetY;
      xs[i] = x;
      ys[i] = y;
      const style = this.fixes[i].style;
      const reach = style.radius + style.weight;
      if (x < -reach || y < -reach || x > width + reach || y > height + reach) continue;
      let group = groups.get(style);
      if (!group) groups.set(style, (group = []));
      group.push(i);
      const cell = Math.floor(x / CELL) * 65536 + Math.floor(y / CELL);
      let members = grid.get(cell);
      if (!members) grid.set(cell, (members = []));
      members.push(i);
    }
    for (const [style, members] of groups) {
      const sprite = spriteOf(style, ratio);
      const half = sprite.width / ratio / 2;
      const side = sprite.width / ratio;
      for (const i of members) context.drawImage(sprite, Math.round((xs[i] - half) * ratio) / ratio, Math.round((ys[i] - half) * ratio) / ratio, side, side);
    }
    this.drawnX = xs;
    this.drawnY = ys;
    this.grid = grid;
  }

  /** The drawn fix nearest a point of the map's container, within its own circle. */
  fixAt(container: L.Point): number {
    const map = this._map;
    if (!map) return -1;
    const p = map.containerPointToLayerPoint(container).subtract(this.topLeft);
    const cx = Math.floor(p.x / CELL);
    const cy = Math.floor(p.y / CELL);
    let best = -1;
    let bestDistance = Infinity;
    for (let dx = -1; dx <= 1; dx++)
      for (let dy = -1; dy <= 1; dy++)
        for (const i of this.grid.get((cx + dx) * 65536 + (cy + dy)) ?? []) {
          const d = Math.hypot(this.drawnX[i] - p.x, this.drawnY[i] - p.y);
          const reach = this.fixes[i].style.radius + this.fixes[i].style.weight + 2;
          // The last drawn wins a tie: it lies on top.
          if (d <= reach && d <= bestDistance) {
            best = i;
            bestDistance = d;
          }
        }
    return best;
  }

  /** While the map zooms the drawn canvas is scaled about its corner, as the map's own layers are, until the redraw. */
  private onZoomAnim(event: L.ZoomAnimEvent): void {
    const map = this._map as L.Map & { _latLngToNewLayerPoint: (at: L.LatLng, zoom: number, center: L.LatLng) => L.Point };
    if (!this.canvas) return;
    const offset = map._latLngToNewLayerPoint(this.topLeftLatLng, event.zoom, event.center);
    L.DomUtil.setTransform(this.canvas, offset, map.getZoomScale(event.zoom, this.drawnZoom));
  }

  private onMove(event: L.LeafletMouseEvent): void {
    const map = this._map;
    const index = this.fixAt(event.containerPoint);
    map.getContainer().style.cursor = index >= 0 && this.handlers.onClick ? "pointer" : "";
    if (index === this.hovered) return;
    this.hovered = index;
    if (index < 0 || !this.handlers.tooltip) return this.hideTip();
    const content = document.createElement("div");
    // Texts from the return are set as text, never read as markup.
    for (const line of this.handlers.tooltip(index)) content.appendChild(document.createElement("div")).textContent = line;
    const fix = this.fixes[index];
    this.tip ??= L.tooltip({ direction: "top", offset: [0, -6], className: "geofence-fix-tip" });
    this.tip.setLatLng([fix.lat, fix.lon]).setContent(content);
    map.openTooltip(this.tip);
  }

  private onMapClick(event: L.LeafletMouseEvent): void {
    const index = this.fixAt(event.containerPoint);
    if (index >= 0) this.handlers.onClick?.(index);
  }

  private hideTip(): void {
    this.hovered = -1;
    if (this.tip && this._map) this._map.closeTooltip(this.tip);
    if (this._map) this._map.getContainer().style.cursor = "";
  }
}
