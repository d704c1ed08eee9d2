// Build tool: the street map's icon sprite. Every icon is drawn here as SVG
// (points of interest as pictograms on a round chip in their category's
// colour, road shields of one to five characters, the town spot, the capital
// star and the one-way arrow), laid out on one sheet, and rasterised with
// rsvg-convert at one and two pixels per unit, with the index the map library
// reads ("light.json", "light@2x.json").
//
// usage: node make_sprite.mjs OUT_DIR
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [outDir] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: node make_sprite.mjs OUT_DIR");
  process.exit(2);
}

// Category colours of the chips.
const GREEN = "#3a8d5c";
const BLUE = "#3d68c9";
const VIOLET = "#6d5f95";
const TEAL = "#2a8eb7";
const ORANGE = "#c8701b";
const PINK = "#c4579f";

// Pictograms in a 24-unit box, drawn in white on the chip.
const POIS = {
  aerodrome: [BLUE, "M12 3l2 6 7 3v2l-7-1-1 5 3 2v1l-4-1-4 1v-1l3-2-1-5-7 1v-2l7-3z"],
  animal: [GREEN, "M7 9a2 2 0 1 1 0.1 0M17 9a2 2 0 1 1 0.1 0M10 6a2 2 0 1 1 0.1 0M14 6a2 2 0 1 1 0.1 0M8 17c0-4 3-6 4-6s4 2 4 6c0 2-2 2-4 1-2 1-4 1-4-1z"],
  artwork: [PINK, "M12 4a8 8 0 1 0 0 16c2 0 2-2 1-3s0-3 2-3h2a3 3 0 0 0 3-3c0-4-4-7-8-7zM8 11a1.5 1.5 0 1 1 .1 0M11 8a1.5 1.5 0 1 1 .1 0M15 8a1.5 1.5 0 1 1 .1 0"],
  attraction: [PINK, "M12 3l2.6 5.6 6 .7-4.5 4.1 1.2 6-5.3-3-5.3 3 1.2-6L3.4 9.3l6-.7z"],
  bar: [ORANGE, "M5 5h14l-6 7v6h3v2H8v-2h3v-6z"],
  beach: [GREEN, "M4 19h16v1H4zM12 5c-4 0-7 3-7 5h14c0-2-3-5-7-5zM11.5 10h1v9h-1z"],
  beauty: [TEAL, "M9 3h3v6H9zM8 10h5v10H8zM15 6l4 2-1 1.5-4-2z"],
  bench: [GREEN, "M4 9h16v2H4zM4 13h16v2H4zM6 15h2v4H6zM16 15h2v4h-2z"],
  books: [TEAL, "M5 5h5c1 0 2 1 2 2v12c0-1-1-2-2-2H5zM19 5h-5c-1 0-2 1-2 2v12c0-1 1-2 2-2h5z"],
  building: [VIOLET, "M6 4h12v16h-4v-4h-4v4H6zM8 6v2h2V6zm6 0v2h2V6zM8 10v2h2v-2zm6 0v2h2v-2z"],
  bus_stop: [BLUE, "M6 4h12c1 0 2 1 2 2v10h-1v2h-3v-2H8v2H5v-2H4V6c0-1 1-2 2-2zM6 7v4h12V7zM7 13a1 1 0 1 0 .1 0M17 13a1 1 0 1 0 .1 0"],
  cafe: [ORANGE, "M5 8h11v5a5 5 0 0 1-5 5h-1a5 5 0 0 1-5-5zM16 9h1a3 3 0 0 1 0 6h-1v-2h1a1 1 0 0 0 0-2h-1zM4 19h14v1H4z"],
  clothes: [TEAL, "M8 4l4 2 4-2 5 4-3 3-2-1v10H8V10l-2 1-3-3z"],
  convenience: [TEAL, "M5 8h14l-1 11H6zM9 8a3 3 0 0 1 6 0h-1.5a1.5 1.5 0 0 0-3 0z"],
  drinking_water: [VIOLET, "M12 3c3 5 6 8 6 11a6 6 0 0 1-12 0c0-3 3-6 6-11z"],
  electronics: [TEAL, "M4 5h16v11H4zM6 7v7h12V7zM9 18h6v2H9z"],
  fast_food: [ORANGE, "M5 11a7 5 0 0 1 14 0zM5 13h14v2H5zM6 17h12a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2z"],
  ferry_terminal: [BLUE, "M11 4h2v3h4v5l3 1-3 6H7l-3-6 3-1V7h4zM9 9v2.5l3-1 3 1V9z"],
  forest: [GREEN, "M12 3l6 8h-3l4 5h-6v4h-2v-4H5l4-5H6z"],
  garden: [GREEN, "M12 10a3 3 0 1 1 0.1 0M12 4a2.5 2.5 0 1 1 .1 0M11 12h2v8h-2zM7 15c2 0 4 1 4 3-2 0-4-1-4-3zM17 15c-2 0-4 1-4 3 2 0 4-1 4-3z"],
  library: [VIOLET, "M4 6h3v13H4zM8 6h3v13H8zM13 6.5l3-1 3.5 12.5-3 1z"],
  marina: [BLUE, "M11 3h2v12h-2zM12 4l6 9h-6zM4 16h16l-2 3H6z"],
  museum: [PINK, "M12 3l9 4v2H3V7zM5 10h2v7H5zM9 10h2v7H9zM13 10h2v7h-2zM17 10h2v7h-2zM3 18h18v2H3z"],
  park: [GREEN, "M12 3a6 6 0 0 1 6 6c0 3-3 6-5 6v5h-2v-5c-2 0-5-3-5-6a6 6 0 0 1 6-6z"],
  peak: [GREEN, "M3 19l6-10 3 4 3-7 6 13z"],
  post_office: [VIOLET, "M4 6h16v12H4zM5 7l7 6 7-6v1.5l-7 6-7-6z"],
  restaurant: [ORANGE, "M7 3h1v6h1V3h1v6h1V3h1v7c0 1-1 2-2 2v8H8v-8c-1 0-2-1-2-2V3zM15 3c2 0 3 2 3 6v3h-1v8h-2z"],
  school: [VIOLET, "M12 4l10 5-10 5L2 9zM6 12v4c2 2 10 2 12 0v-4l-6 3zM20 10h1v6h-1z"],
  stadium: [VIOLET, "M12 6c5 0 9 2 9 5v3c0 3-4 5-9 5s-9-2-9-5v-3c0-3 4-5 9-5zm0 2c-4 0-7 1.5-7 3s3 3 7 3 7-1.5 7-3-3-3-7-3z"],
  supermarket: [TEAL, "M3 5h3l2 9h10l2-7H7.5L7 5zM9 17a1.5 1.5 0 1 0 .1 0M16 17a1.5 1.5 0 1 0 .1 0"],
  theatre: [PINK, "M4 4h8v6a4 4 0 0 1-8 0zM6 7h1v1H6zm3 0h1v1H9zM12 9h8v6a4 4 0 0 1-8 0z"],
  toilets: [VIOLET, "M7 4a2 2 0 1 1 .1 0M5 7h4v6H8v6H6v-6H5zM17 4a2 2 0 1 1 .1 0M15 7h4l1 7h-2v5h-2v-5h-2z"],
  university: [VIOLET, "M12 3l10 4v1H2V7zM4 9h2v8H4zM9 9h2v8H9zM13 9h2v8h-2zM18 9h2v8h-2zM2 18h20v2H2z"],
  zoo: [GREEN, "M6 8a2 2 0 1 1 .1 0M18 8a2 2 0 1 1 .1 0M12 7c4 0 6 4 6 7s-3 5-6 5-6-2-6-5 2-7 6-7z"],
  train_station: [BLUE, "M7 3h10c1 0 2 1 2 2v9c0 1-1 2-2 2l2 3h-2l-2-3H9l-2 3H5l2-3c-1 0-2-1-2-2V5c0-1 1-2 2-2zM7 5v5h10V5zM8 12a1 1 0 1 0 .1 0M16 12a1 1 0 1 0 .1 0"],
};

const icons = [];

for (const [name, [colour, path]] of Object.entries(POIS))
  icons.push({
    name,
    width: 19,
    height: 19,
    svg: `<circle cx="12" cy="12" r="11" fill="${colour}" stroke="#ffffff" stroke-width="1.5"/><path d="${path}" fill="#ffffff" transform="translate(3 3) scale(0.75)"/>`,
    box: 24,
  });

// Road shields: a shape per family, as wide as its characters need.
const SHIELDS = {
  "US:I": (w) =>
    `<path d="M1 3c3 0 ${w / 2 - 1}-1 ${w / 2 - 1}-2c0 1 ${w / 2 - 2} 2 ${w / 2 - 1} 2v6c0 4-${w / 4} 7-${w / 2 - 1} 8c-${w / 4 - 1}-1-${w / 2 - 1}-4-${w / 2 - 1}-8z" fill="#2d5fb8" stroke="#ffffff" stroke-width="1"/><rect x="1.5" y="2" width="${w - 3}" height="3" fill="#c8302c"/>`,
  "NL:S-road": (w) => `<rect x="0.5" y="0.5" width="${w - 1}" height="17" rx="2" fill="#e0872e" stroke="#ffffff" stroke-width="1"/>`,
  generic_shield: (w) => `<rect x="0.5" y="0.5" width="${w - 1}" height="17" rx="3" fill="#ffffff" stroke="#8a8075" stroke-width="1"/>`,
};
for (const [family, draw] of Object.entries(SHIELDS))
  for (let chars = 1; chars <= 5; chars++) {
    const width = 10 + chars * 6;
    icons.push({ name: `${family}-${chars}char`, width, height: 18, svg: draw(width), box: null });
  }

icons.push({ name: "townspot", width: 9, height: 9, svg: `<circle cx="4.5" cy="4.5" r="3.5" fill="#ffffff" stroke="#3d362f" stroke-width="1.6"/>`, box: null });
icons.push({
  name: "capital",
  width: 13,
  height: 13,
  svg: `<circle cx="6.5" cy="6.5" r="6" fill="#ffffff" stroke="#3d362f" stroke-width="1"/><path d="M6.5 2l1.3 2.9 3.1.3-2.3 2.1.7 3.1-2.8-1.6-2.8 1.6.7-3.1-2.3-2.1 3.1-.3z" fill="#3d362f"/>`,
  box: null,
});
icons.push({ name: "arrow", width: 10, height: 10, svg: `<path d="M2 2l6 3-6 3 1.5-3z" fill="#8a8075"/>`, box: null });

if (icons.length !== 53) throw new Error(`the sprite has ${icons.length} icons, not 53`);

// Shelf packing on a sheet 256 units wide, one unit apart.
const SHEET = 256;
let x = 0;
let y = 0;
let shelf = 0;
for (const icon of icons) {
  if (x + icon.width > SHEET) {
    x = 0;
    y += shelf + 1;
    shelf = 0;
  }
  icon.x = x;
  icon.y = y;
  x += icon.width + 1;
  shelf = Math.max(shelf, icon.height);
}
const height = y + shelf;

const sheet = [
  `<svg xmlns="http://www.w3.org/2000/svg" width="${SHEET}" height="${height}" viewBox="0 0 ${SHEET} ${height}">`,
  ...icons.map((i) => `<svg x="${i.x}" y="${i.y}" width="${i.width}" height="${i.height}" viewBox="0 0 ${i.box ?? i.width} ${i.box ?? i.height}">${i.svg}</svg>`),
  "</svg>",
].join("\n");

mkdirSync(outDir, { recursive: true });
const sheetPath = join(outDir, "light.svg");
writeFileSync(sheetPath, sheet);
for (const [ratio, suffix] of [
  [1, ""],
  [2, "@2x"],
]) {
  execFileSync("rsvg-convert", ["--zoom", String(ratio), "--format", "png", "--output", join(outDir, `light${suffix}.png`), sheetPath]);
  const index = Object.fromEntries(icons.map((i) => [i.name, { x: i.x * ratio, y: i.y * ratio, width: i.width * ratio, height: i.height * ratio, pixelRatio: ratio }]));
  writeFileSync(join(outDir, `light${suffix}.json`), JSON.stringify(index));
}
execFileSync("rm", ["-f", sheetPath]);
writeFileSync(
  join(outDir, "LICENSE.md"),
  "# The street map's icons\n\nDrawn for Zarvo as SVG and rasterised when Zarvo is built; they are part of Zarvo and shipped under its terms.\n",
);
