// Ruff over the Python files named on the command line, through its
// WebAssembly build (the npm package pinned in frontend/package.json), with
// the settings of ruff.toml at the top of the tree.
//   node scripts/lint/ruff.mjs check FILE...    lint findings, one a line
//   node scripts/lint/ruff.mjs format FILE...   names the files the formatter would change
//   node scripts/lint/ruff.mjs --fix FILE...    rewrites them as the formatter has them
// Exits 1 when there is a finding or a file to format, 2 when a file cannot be
// read or parsed (named, with its reason; the other files are still checked).
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const top = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const require = createRequire(join(top, "frontend", "package.json"));
const { Workspace, PositionEncoding } = require("@astral-sh/ruff-wasm-nodejs");
const { parse } = require("smol-toml");

const [mode, ...files] = process.argv.slice(2);
if (!["check", "format", "--fix"].includes(mode)) {
  console.error("usage: ruff.mjs check|format|--fix FILE...");
  process.exit(2);
}
const settings = parse(readFileSync(join(top, "ruff.toml"), "utf8"));
const workspace = new Workspace(settings, PositionEncoding.Utf32);

let status = 0;
for (const file of files) {
  let text;
  try {
    text = readFileSync(file, "utf8");
    if (mode === "check") {
      for (const d of workspace.check(text)) {
        const where = `${file}:${d.start_location.row}:${d.start_location.column}`;
        console.log(`${where}: ${d.code ?? "syntax"} ${d.message}`);
        status ||= 1;
      }
      continue;
    }
    const formatted = workspace.format(text);
    if (formatted === text) continue;
    if (mode === "--fix") {
      writeFileSync(file, formatted);
    } else {
      console.log(`${file}: not formatted`);
      status ||= 1;
    }
  } catch (error) {
    console.error(`${file}: ${text === undefined ? "cannot be read" : "cannot be parsed"}: ${error.message ?? error}`);
    status = 2;
  }
}
process.exit(status);
