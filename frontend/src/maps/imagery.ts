// Which zoom level of the imagery service a wanted tile is drawn from. Where
// the finest pictures stop, a coarser ancestor tile is enlarged; the service's
// tile maps (availability of 32 x 32 tiles per answer) say where pictures are.

export const BLOCK = 32;
/** Below this zoom every tile is drawn from its own level, and no tile map is asked for. */
export const FALLBACK_FROM_ZOOM = 14;
export const DEEPEST_FALLBACK = 6;

export interface TileMap {
  left: number;
  top: number;
  width: number;
  height: number;
  data: number[];
}

/** A tile-map answer the level choice can read, or null. */
export function readTileMap(value: unknown): TileMap | null {
  if (typeof value !== "object" || value === null) return null;
  const { valid, location, data } = value as Record<string, unknown>;
  if (valid === undefined || typeof location !== "object" || location === null || !Array.isArray(data)) return null;
  const { left, top, width, height } = location as Record<string, unknown>;
  if (![left, top, width, height].every((n) => typeof n === "number" && Number.isFinite(n))) return null;
  return { left: left as number, top: top as number, width: width as number, height: height as number, data: data as number[] };
}

/** True: the tile has a picture; false: it has none; null: not known. */
export function tileAvailability(map: TileMap | null, x: number, y: number): boolean | null {
  if (!map) return null;
  if (x < map.left || y < map.top || x >= map.left + map.width || y >= map.top + map.height) return null;
  const value = map.data[(y - map.top) * map.width + (x - map.left)];
  if (typeof value !== "number") return null;
  return value !== 0;
}

/** The whole answer: null for an answer that is not OK or not a tile map; a rejection for a failed request. */
export type FetchTileMap = (url: string) => Promise<TileMap | null>;

export const fetchTileMapOverHttp: FetchTileMap = async (url) => {
  const response = await fetch(url);
  if (!response.ok) return null;
  try {
    return readTileMap(await response.json());
  } catch {
    return null;
  }
};

export interface LevelChoice {
  /** The level the picture comes from. */
  level: number;
  /** The ancestor tile at that level. */
  x: number;
  y: number;
}

/**
 * The tile maps of one imagery service, one request per level and block for
 * the page's life (shared by the tiles that ask at the same time); a request
 * that failed is forgotten, so a later tile asks again.
 */
export class ImageryLevels {
  private readonly cache = new Map<string, Promise<TileMap | null>>();

  constructor(
    private readonly service: string,
    private readonly fetchTileMap: FetchTileMap = fetchTileMapOverHttp,
  ) {}

  tileUrl(z: number, x: number, y: number): string {
    return `${this.service}/tile/${z}/${y}/${x}`;
  }

  private tileMap(level: number, x: number, y: number): Promise<TileMap | null> {
    const top = Math.floor(y / BLOCK) * BLOCK;
    const left = Math.floor(x / BLOCK) * BLOCK;
    const key = `${level}/${top}/${left}`;
    let answer = this.cache.get(key);
    if (!answer) {
      answer = this.fetchTileMap(`${this.service}/tilemap/${level}/${top}/${left}/${BLOCK}/${BLOCK}`).catch(() => {
        this.cache.delete(key);
        return null;
      });
      this.cache.set(key, answer);
    }
    return answer;
  }

  async choose(z: number, x: number, y: number): Promise<LevelChoice> {
    if (z < FALLBACK_FROM_ZOOM) return { level: z, x, y };
    for (let level = z; level >= Math.max(z - DEEPEST_FALLBACK, 0); level--) {
      const scale = 2 ** (z - level);
      const ax = Math.floor(x / scale);
      const ay = Math.floor(y / scale);
      if (tileAvailability(await this.tileMap(level, ax, ay), ax, ay) !== false) return { level, x: ax, y: ay };
    }
    return { level: z, x, y };
  }
}

/**
 * Where the ancestor's picture sits inside a wanted tile of `tileSize`: the
 * picture is enlarged by 2^(z - level) and shifted so its matching piece fills the tile.
 */
export function piecePlacement(z: number, x: number, y: number, level: number, tileSize = 256) {
  const scale = 2 ** (z - level);
  return {
    size: tileSize * scale,
    left: -((x % scale) * tileSize) || 0,
    top: -((y % scale) * tileSize) || 0,
  };
}

const ADDRESS = /^zarvo-imagery:\/\/(\d+)\/(\d+)\/(\d+)$/;

export function parseImageryAddress(address: string): { z: number; x: number; y: number } {
  const match = ADDRESS.exec(address);
  if (!match) throw new Error(`Not a satellite tile address: ${address}`);
  return { z: Number(match[1]), x: Number(match[2]), y: Number(match[3]) };
}

/**
 * The picture of a "zarvo-imagery://z/x/y" tile for the GL views: the service's
 * own bytes at the tile's level, else the matching piece of the coarser
 * picture, enlarged to 256 x 256.
 */
export async function loadImageryTile(levels: ImageryLevels, address: string, signal?: AbortSignal): Promise<ArrayBuffer> {
  const { z, x, y } = parseImageryAddress(address);
  const choice = await levels.choose(z, x, y);
  const response = await fetch(levels.tileUrl(choice.level, choice.x, choice.y), { signal });
  if (!response.ok) throw new Error(`The satellite picture could not be loaded (${response.status}).`);
  if (choice.level === z) return response.arrayBuffer();
  const scale = 2 ** (z - choice.level);
  const side = 256 / scale;
  const picture = await createImageBitmap(await response.blob());
  const canvas = new OffscreenCanvas(256, 256);
  const context = canvas.getContext("2d")!;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(picture, (x % scale) * side, (y % scale) * side, side, side, 0, 0, 256, 256);
  picture.close();
  return (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer();
}
