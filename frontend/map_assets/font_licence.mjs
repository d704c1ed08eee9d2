// Build tool: the fonts' licence text, "OFL.txt", taken from the copyright
// file of Debian's Noto font package the glyphs are made from.
//
// usage: node font_licence.mjs COPYRIGHT_FILE OUT_FILE
import { readFileSync, writeFileSync } from "node:fs";

const [copyright, out] = process.argv.slice(2);
if (!copyright || !out) {
  console.error("usage: node font_licence.mjs COPYRIGHT_FILE OUT_FILE");
  process.exit(2);
}
// A machine-readable copyright file: "License: OFL-1.1" then the text, each line
// indented by one space, blank lines written as " .".
const lines = readFileSync(copyright, "utf8").split("\n");
const start = lines.findIndex((l) => l === "License: OFL-1.1");
if (start < 0) {
  console.error(`${copyright} holds no OFL-1.1 licence text`);
  process.exit(1);
}
const text = [];
for (const line of lines.slice(start + 1)) {
  if (!line.startsWith(" ")) break;
  text.push(line === " ." ? "" : line.slice(1));
}
writeFileSync(out, `SIL Open Font License, Version 1.1 (the Noto fonts)\n\n${text.join("\n")}\n`);
