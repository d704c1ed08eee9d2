// A stand-in for the map tile services on 127.0.0.1: street tiles and
// imagery tiles drawn as PNG pictures with their z/x/y written on them,
// imagery tile maps with pictures down to a chosen zoom only, vector street
// tiles when a test gives them, every answer with CORS, and every request
// recorded.
import http from "node:http";
import { crc32, deflateSync } from "node:zlib";

// Three by five pixel digits and a slash.
const GLYPHS = {
  0: "111101101101111",
  1: "010110010010111",
  2: "111001111100111",
  3: "111001111001111",
  4: "101101111001001",
  5: "111100111001111",
  6: "111100111101111",
  7: "111001001001001",
  8: "111101111101111",
  9: "111101111001111",
  "/": "001001010100100",
};

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body) >>> 0);
  return Buffer.concat([length, body, crc]);
}

/** A 256 x 256 PNG in `background` with `text` written across it in black, four pixels per dot. */
export function tilePng(text, background) {
  const size = 256;
  const rgb = Buffer.alloc(size * size * 3);
  for (let i = 0; i < size * size; i++) rgb.set(background, i * 3);
  const dot = 4;
  let x0 = 12;
  for (const ch of text) {
    const glyph = GLYPHS[ch];
    if (!glyph) continue;
    for (let gy = 0; gy < 5; gy++)
      for (let gx = 0; gx < 3; gx++) {
        if (glyph[gy * 3 + gx] !== "1") continue;
        for (let dy = 0; dy < dot; dy++)
          for (let dx = 0; dx < dot; dx++) {
            const px = x0 + gx * dot + dx;
            const py = 12 + gy * dot + dy;
            if (px < size) rgb.set([0, 0, 0], (py * size + px) * 3);
          }
      }
    x0 += 4 * dot;
  }
  // A frame, so tile edges show.
  for (let i = 0; i < size; i++)
    for (const [px, py] of [[i, 0], [0, i]]) rgb.set([90, 90, 90], (py * size + px) * 3);
  const raw = Buffer.alloc(size * (size * 3 + 1));
  for (let y = 0; y < size; y++) rgb.copy(raw, y * (size * 3 + 1) + 1, y * size * 3, (y + 1) * size * 3);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Imagery colours by level, so a test can tell from a picture which level it came from. */
export const LEVEL_COLOURS = { 16: [120, 200, 120], 17: [200, 120, 120], 18: [120, 120, 200] };

/**
 * Starts the stand-in; `finestImagery` is the deepest zoom with pictures;
 * `vectorTile(z, x, y)` gives the street service's tile bytes (or null for none),
 * `addressTile(z, x, y)` its house-number tiles, and `addressSources` the
 * credits of their sources.
 */
export async function startTileServer({ finestImagery = 16, vectorTile = null, addressTile = null, addressSources = [] } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const cors = { "Access-Control-Allow-Origin": "*", "Cache-Control": "no-store" };
    let m = /^\/streets\/(\d+)\/(\d+)\/(\d+)\.png$/.exec(req.url);
    if (m) {
      res.writeHead(200, { ...cors, "Content-Type": "image/png" });
      return res.end(tilePng(`${m[1]}/${m[2]}/${m[3]}`, [238, 232, 214]));
    }
    m = /^\/imagery\/tile\/(\d+)\/(\d+)\/(\d+)$/.exec(req.url);
    if (m) {
      const [z, y, x] = m.slice(1).map(Number);
      res.writeHead(200, { ...cors, "Content-Type": "image/png" });
      return res.end(tilePng(`${z}/${x}/${y}`, LEVEL_COLOURS[z] ?? [160, 160, 160]));
    }
    m = /^\/imagery\/tilemap\/(\d+)\/(\d+)\/(\d+)\/32\/32$/.exec(req.url);
    if (m) {
      const [z, top, left] = m.slice(1).map(Number);
      const has = z <= finestImagery ? 1 : 0;
      res.writeHead(200, { ...cors, "Content-Type": "application/json" });
      return res.end(JSON.stringify({ valid: true, location: { left, top, width: 32, height: 32 }, data: new Array(1024).fill(has) }));
    }
    m = /^\/vector\/v1\/(\d+)\/(\d+)\/(\d+)\.mvt\?c=2$/.exec(req.url);
    const tile = m && vectorTile?.(...m.slice(1).map(Number));
    if (tile) {
      res.writeHead(200, { ...cors, "Content-Type": "application/vnd.mapbox-vector-tile" });
      return res.end(tile);
    }
    m = /^\/vector\/v1\/addresses\/(\d+)\/(\d+)\/(\d+)\.mvt\?c=1$/.exec(req.url);
    const numbers = m && addressTile?.(...m.slice(1).map(Number));
    if (numbers) {
      res.writeHead(200, { ...cors, "Content-Type": "application/vnd.mapbox-vector-tile" });
      return res.end(numbers);
    }
    if (req.url === "/vector/v1/addresses/sources.json") {
      res.writeHead(200, { ...cors, "Content-Type": "application/json" });
      return res.end(JSON.stringify({ sources: addressSources }));
    }
    res.writeHead(404, cors);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    /** The services setting that points the maps here. */
    services: { streets: `${origin}/streets`, imagery: `${origin}/imagery`, vector: `${origin}/vector` },
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
