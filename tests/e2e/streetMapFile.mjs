// A small street map made by the tests: vector tiles (MVT) with the basemap's
// layer names, built from a few features given in longitude and latitude,
// and written as a PMTiles file (version 3, no compression) that the program
// serves to the page as a local street-map file.
import { writeFileSync } from "node:fs";

// ---- protocol buffers, as far as vector tiles and the PMTiles directory need them

function varint(n) {
  const out = [];
  let v = BigInt(n);
  do {
    let byte = Number(v & 0x7fn);
    v >>= 7n;
    if (v > 0n) byte |= 0x80;
    out.push(byte);
  } while (v > 0n);
  return out;
}

const zigzag = (n) => (n << 1) ^ (n >> 31);
const key = (field, wire) => varint((field << 3) | wire);
const bytesField = (field, bytes) => [...key(field, 2), ...varint(bytes.length), ...bytes];
const stringField = (field, text) => bytesField(field, [...Buffer.from(text, "utf8")]);
const varintField = (field, n) => [...key(field, 0), ...varint(n)];
const packed = (field, numbers) => bytesField(field, numbers.flatMap(varint));

// ---- one vector tile

const EXTENT = 4096;

/** Web Mercator pixel position of a longitude and latitude inside tile z/x/y, in tile units. */
function tilePoint(z, x, y, [lon, lat]) {
  const n = 2 ** z;
  const s = Math.sin((lat * Math.PI) / 180);
  const wx = ((lon + 180) / 360) * n;
  const wy = (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * n;
  return [Math.round((wx - x) * EXTENT), Math.round((wy - y) * EXTENT)];
}

function geometry(type, rings, z, x, y) {
  const out = [];
  let cx = 0;
  let cy = 0;
  for (const ring of rings) {
    const pts = ring.map((p) => tilePoint(z, x, y, p));
    // A polygon ring repeats no closing point: ClosePath closes it.
    if (type === 3 && pts.length > 1 && pts[0][0] === pts.at(-1)[0] && pts[0][1] === pts.at(-1)[1]) pts.pop();
    pts.forEach(([px, py], i) => {
      if (i === 0) out.push((1 & 7) | (1 << 3));
      else if (i === 1) out.push((2 & 7) | ((pts.length - 1) << 3));
      out.push(zigzag(px - cx), zigzag(py - cy));
      cx = px;
      cy = py;
    });
    if (type === 3) out.push((7 & 7) | (1 << 3));
  }
  return out;
}

function encodeValue(v) {
  if (typeof v === "string") return stringField(1, v);
  if (Number.isInteger(v) && v >= 0) return varintField(5, v);
  if (Number.isInteger(v)) return [...key(6, 0), ...varint(zigzag(v) >>> 0)];
  const b = Buffer.alloc(8);
  b.writeDoubleLE(v);
  return [...key(3, 1), ...b];
}

/** One tile holding every feature, unclipped: the map library clips to the tile itself. */
export function vectorTile(layers, z, x, y) {
  const out = [];
  for (const [name, features] of Object.entries(layers)) {
    const keys = [];
    const values = [];
    const encoded = [];
    for (const f of features) {
      const tags = [];
      for (const [k, v] of Object.entries(f.properties)) {
        let ki = keys.indexOf(k);
        if (ki < 0) ki = keys.push(k) - 1;
        let vi = values.findIndex((w) => w === v);
        if (vi < 0) vi = values.push(v) - 1;
        tags.push(ki, vi);
      }
      const type = { Point: 1, LineString: 2, Polygon: 3 }[f.type];
      const rings = f.type === "Point" ? [[f.coordinates]] : f.type === "LineString" ? [f.coordinates] : f.coordinates;
      encoded.push(bytesField(2, [...packed(2, tags), ...varintField(3, type), ...packed(4, geometry(type, rings, z, x, y))]));
    }
    const layer = [
      ...varintField(15, 2),
      ...stringField(1, name),
      ...encoded.flat(),
      ...keys.flatMap((k) => stringField(3, k)),
      ...values.flatMap((v) => bytesField(4, encodeValue(v))),
      ...varintField(5, EXTENT),
    ];
    out.push(...bytesField(3, layer));
  }
  return Buffer.from(out);
}

// ---- the PMTiles file

/** The Hilbert-curve tile id of PMTiles version 3. */
function tileId(z, x, y) {
  let acc = 0;
  for (let i = 0; i < z; i++) acc += 4 ** i;
  const n = 2 ** z;
  let d = 0;
  let tx = x;
  let ty = y;
  for (let s = n / 2; s >= 1; s /= 2) {
    const rx = (tx & s) > 0 ? 1 : 0;
    const ry = (ty & s) > 0 ? 1 : 0;
    d += s * s * ((3 * rx) ^ ry);
    if (ry === 0) {
      if (rx === 1) {
        tx = s - 1 - tx;
        ty = s - 1 - ty;
      }
      [tx, ty] = [ty, tx];
    }
  }
  return acc + d;
}

function directory(entries) {
  const out = [...varint(entries.length)];
  let last = 0;
  for (const e of entries) {
    out.push(...varint(e.id - last));
    last = e.id;
  }
  for (const e of entries) out.push(...varint(1));
  for (const e of entries) out.push(...varint(e.length));
  entries.forEach((e, i) => {
    const prev = entries[i - 1];
    out.push(...varint(prev && e.offset === prev.offset + prev.length ? 0 : e.offset + 1));
  });
  return Buffer.from(out);
}

const tileOf = (z, lon, lat) => {
  const n = 2 ** z;
  const s = Math.sin((lat * Math.PI) / 180);
  return [Math.floor(((lon + 180) / 360) * n), Math.floor((0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * n)];
};

/**
 * Writes `layers` (layer name to features: `type`, `coordinates` as
 * longitude and latitude, `properties`) as a PMTiles file at `path`, with
 * tiles from `minZoom` to `maxZoom` over `bounds` ([west, south, east, north]).
 */
export function writeStreetMapFile(path, { layers, bounds, minZoom = 10, maxZoom = 15 }) {
  const [west, south, east, north] = bounds;
  const entries = [];
  const datas = [];
  let offset = 0;
  for (let z = minZoom; z <= maxZoom; z++) {
    const [x0, y0] = tileOf(z, west, north);
    const [x1, y1] = tileOf(z, east, south);
    for (let x = x0; x <= x1; x++)
      for (let y = y0; y <= y1; y++) {
        const data = vectorTile(layers, z, x, y);
        entries.push({ id: tileId(z, x, y), offset, length: data.length });
        datas.push(data);
        offset += data.length;
      }
  }
  const order = entries.map((e, i) => [e, datas[i]]).sort((a, b) => a[0].id - b[0].id);
  let at = 0;
  for (const [e, data] of order) {
    e.offset = at;
    at += data.length;
  }
  const root = directory(order.map(([e]) => e));
  const metadata = Buffer.from(JSON.stringify({ vector_layers: Object.keys(layers).map((id) => ({ id, fields: {} })) }));
  const tileData = Buffer.concat(order.map(([, d]) => d));
  const header = Buffer.alloc(127);
  header.write("PMTiles", 0, "ascii");
  header.writeUInt8(3, 7);
  const rootOffset = 127;
  const metaOffset = rootOffset + root.length;
  const dataOffset = metaOffset + metadata.length;
  const u64 = (at, n) => header.writeBigUInt64LE(BigInt(n), at);
  u64(8, rootOffset);
  u64(16, root.length);
  u64(24, metaOffset);
  u64(32, metadata.length);
  u64(40, dataOffset);
  u64(48, 0);
  u64(56, dataOffset);
  u64(64, tileData.length);
  u64(72, order.length);
  u64(80, order.length);
  u64(88, order.length);
  header.writeUInt8(1, 96); // clustered
  header.writeUInt8(1, 97); // directories not compressed
  header.writeUInt8(1, 98); // tiles not compressed
  header.writeUInt8(1, 99); // vector tiles
  header.writeUInt8(minZoom, 100);
  header.writeUInt8(maxZoom, 101);
  const e7 = (at, v) => header.writeInt32LE(Math.round(v * 1e7), at);
  e7(102, west);
  e7(106, south);
  e7(110, east);
  e7(114, north);
  header.writeUInt8(maxZoom, 118);
  e7(119, (west + east) / 2);
  e7(123, (south + north) / 2);
  writeFileSync(path, Buffer.concat([header, root, metadata, tileData]));
  return { tiles: order.length };
}

/** A small town around a point: land, a lake, streets with names, a locality and a named café. */
export function smallTown([lon, lat]) {
  const d = 0.01;
  const box = (w, s, e, n) => [[[w, s], [e, s], [e, n], [w, n], [w, s]]];
  return {
    bounds: [lon - 2 * d, lat - 2 * d, lon + 2 * d, lat + 2 * d],
    layers: {
      earth: [{ type: "Polygon", coordinates: box(lon - 3 * d, lat - 3 * d, lon + 3 * d, lat + 3 * d), properties: { kind: "earth" } }],
      landuse: [{ type: "Polygon", coordinates: box(lon - d, lat + d * 0.2, lon - d * 0.2, lat + d), properties: { kind: "park", min_zoom: 0 } }],
      water: [
        { type: "Polygon", coordinates: box(lon + d * 0.3, lat - d, lon + d, lat - d * 0.3), properties: { kind: "lake", name: "Mirror Lake", min_zoom: 0 } },
      ],
      roads: [
        { type: "LineString", coordinates: [[lon - 2 * d, lat], [lon + 2 * d, lat]], properties: { kind: "major_road", name: "Main Street", min_zoom: 0 } },
        { type: "LineString", coordinates: [[lon, lat - 2 * d], [lon, lat + 2 * d]], properties: { kind: "minor_road", name: "Oak Avenue", min_zoom: 0 } },
        { type: "LineString", coordinates: [[lon - d, lat - d * 0.5], [lon + d, lat - d * 0.5]], properties: { kind: "minor_road", name: "Elm Road", min_zoom: 0 } },
      ],
      places: [{ type: "Point", coordinates: [lon - d * 0.5, lat + d * 0.5], properties: { kind: "locality", name: "Fixture Town", min_zoom: 0, population_rank: 10 } }],
      pois: [{ type: "Point", coordinates: [lon + d * 0.15, lat + d * 0.15], properties: { kind: "cafe", name: "Blue Cup Cafe", min_zoom: 0 } }],
    },
  };
}
