// The heat map over any map: a canvas in its own pane above the tiles,
// redrawn when a move ends and on resize, hidden while a zoom runs; and the
// map window's heat: what it draws, whether it is on, and where it turns white.
import L from "leaflet";
import { useEffect, useMemo, useRef, useState } from "react";
import { boxRadius, CELL, heatPicture, pointPeak, saturationClamp, shapeKernelRadius, shapePeak } from "./heat";
import type { LatLngPair } from "../frameGeometry";
import { readHeatSaturation } from "../mapSettings";

export interface HeatInput {
  points: Array<{ latitude: number; longitude: number; weight?: number }>;
  shapes?: Array<{ positions: Array<[number, number]>; weight?: number }>;
  radius?: number;
  saturation?: number;
}

const PANE = "zarvo-heat";
const DEFAULT_RADIUS = 24;

export class HeatOverlay {
  private readonly canvas = document.createElement("canvas");
  private pointPeakCache: { key: string; peak: number } | null = null;
  private shapePeakCache: number | null = null;
  private peakShown = 1;

  constructor(
    private readonly map: L.Map,
    private input: HeatInput,
    private saturation: number,
    private readonly onPeak: (peak: number) => void,
  ) {
    const pane = map.getPane(PANE) ?? map.createPane(PANE);
    pane.style.zIndex = "450";
    pane.style.pointerEvents = "none";
    this.canvas.className = "map-heat-canvas";
    pane.appendChild(this.canvas);
    map.on("moveend resize", this.redraw);
    map.on("zoomstart", this.hide);
    this.redraw();
  }

  setInput(input: HeatInput, saturation: number): void {
    if (input !== this.input) {
      this.pointPeakCache = null;
      this.shapePeakCache = null;
    }
    this.input = input;
    this.saturation = saturation;
    this.redraw();
  }

  remove(): void {
    this.map.off("moveend resize", this.redraw);
    this.map.off("zoomstart", this.hide);
    this.canvas.remove();
  }

  private hide = () => {
    this.canvas.style.visibility = "hidden";
  };

  /** The kernel's radius in pixels: with shapes, what 60 m span at the map's centre. */
  private kernelRadius(): number {
    if (!this.input.shapes?.length) return (this.input.radius ?? DEFAULT_RADIUS) / 2;
    const size = this.map.getSize();
    const middle = L.point(size.x / 2, size.y / 2);
    const metres = this.map.distance(this.map.containerPointToLatLng(middle), this.map.containerPointToLatLng(middle.add([100, 0])));
    return shapeKernelRadius(metres || 1);
  }

  private peak(r: number): number {
    const shapes = this.input.shapes ?? [];
    if (shapes.length) {
      if (this.shapePeakCache === null) {
        // Web Mercator units: the world at zoom 0.
        const world = shapes.map((s) => ({
          points: s.positions.map(([lat, lon]) => this.map.project([lat, lon], 0)),
          weight: s.weight ?? 1,
        }));
        this.shapePeakCache = shapePeak(world);
      }
      return this.shapePeakCache;
    }
    const zoom = this.map.getZoom();
    const key = `${zoom}|${r}`;
    if (this.pointPeakCache?.key !== key) {
      const world = this.input.points.map((p) => {
        const at = this.map.project([p.latitude, p.longitude], zoom);
        return { x: at.x, y: at.y, weight: p.weight ?? 1 };
      });
      this.pointPeakCache = { key, peak: pointPeak(world, r) };
    }
    return this.pointPeakCache.peak;
  }

  redraw = () => {
    const size = this.map.getSize();
    const f = boxRadius(this.kernelRadius());
    const peak = this.peak(f);
    if (peak !== this.peakShown) {
      this.peakShown = peak;
      this.onPeak(peak);
    }
    const toScreen = (lat: number, lon: number) => this.map.latLngToContainerPoint([lat, lon]);
    const points = this.input.points.map((p) => {
      const at = toScreen(p.latitude, p.longitude);
      return { x: at.x, y: at.y, weight: p.weight ?? 1 };
    });
    const shapes = (this.input.shapes ?? [])
      .filter((s) => s.positions.length >= 3)
      .map((s) => ({ points: s.positions.map(([lat, lon]) => toScreen(lat, lon)), weight: s.weight ?? 1 }));
    const picture = heatPicture(size.x, size.y, points, shapes, f, peak * saturationClamp(this.saturation));

    const cells = document.createElement("canvas");
    cells.width = picture.cols;
    cells.height = picture.rows;
    cells.getContext("2d")!.putImageData(new ImageData(picture.rgba as Uint8ClampedArray<ArrayBuffer>, picture.cols, picture.rows), 0, 0);
    this.canvas.width = size.x;
    this.canvas.height = size.y;
    const context = this.canvas.getContext("2d")!;
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.clearRect(0, 0, size.x, size.y);
    context.drawImage(cells, 0, 0, picture.cols * CELL, picture.rows * CELL);
    L.DomUtil.setPosition(this.canvas, this.map.containerPointToLayerPoint([0, 0]));
    this.canvas.style.visibility = "visible";
  };
}

/**
 * The heat of a map window: the caller's heat input, else its positions once there are two; on or off as the caller
 * says, else as the user toggles it.
 */
export function useMapHeat({
  map,
  heat,
  positions,
  heatOn: givenOn,
  onHeatOn,
}: {
  map: L.Map | null;
  heat?: HeatInput;
  positions: LatLngPair[];
  heatOn?: boolean;
  onHeatOn?: (on: boolean) => void;
}) {
  const [ownHeatOn, setOwnHeatOn] = useState(false);
  const [saturation, setSaturation] = useState(readHeatSaturation);
  const [heatPeak, setHeatPeak] = useState(1);
  const heatInput: HeatInput | null = useMemo(() => {
    if (heat) return heat;
    if (positions.length > 1) return { points: positions.map(([latitude, longitude]) => ({ latitude, longitude })) };
    return null;
  }, [heat, positions]);
  const heatOn = givenOn ?? ownHeatOn;
  const setHeatOn = onHeatOn ?? setOwnHeatOn;
  const overlay = useRef<HeatOverlay | null>(null);
  useEffect(() => {
    if (!map || !heatOn || !heatInput) return;
    overlay.current = new HeatOverlay(map, heatInput, saturation, setHeatPeak);
    return () => {
      overlay.current?.remove();
      overlay.current = null;
    };
    // Later changes of the data or saturation go to the overlay itself.
  }, [map, heatOn, heatInput === null]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (heatInput) overlay.current?.setInput(heatInput, saturation);
  }, [heatInput, saturation]);
  return { heatInput, heatOn, setHeatOn, saturation, setSaturation, heatPeak };
}
