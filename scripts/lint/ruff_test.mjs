// Tests of ruff.mjs on small Python files written for each case, with the
// tree's own ruff.toml.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const runner = join(dirname(fileURLToPath(import.meta.url)), "ruff.mjs");

function folder(t, files) {
  const dir = mkdtempSync(join(tmpdir(), "ruff-runner-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return dir;
}

function ruff(mode, dir, names) {
  const run = spawnSync(process.execPath, [runner, mode, ...names.map((name) => join(dir, name))], { encoding: "utf8" });
  return { status: run.status, out: run.stdout.replaceAll(dir + "/", ""), err: run.stderr.replaceAll(dir + "/", "") };
}

// A call of 119 characters: within the tree's line length, so the formatter
// leaves it on one line (under its own default it would be split).
const LONG = `print("${"x".repeat(50)}", "${"y".repeat(56)}")\n`;

test("findings are named by file, line and rule; clean files pass", (t) => {
  const dir = folder(t, {
    "clean.py": "import os\n\nprint(os.sep)\n",
    "unused.py": "import os\n\n\ndef f():\n    x = 1\n    return undefined_name\n",
    "style.py": "f = lambda: 0\nl = [1]\n",
  });
  assert.deepEqual(ruff("check", dir, ["clean.py", "style.py"]), { status: 0, out: "", err: "" });
  const found = ruff("check", dir, ["unused.py", "clean.py"]);
  assert.equal(found.status, 1);
  assert.deepEqual(found.out.trim().split("\n").sort(), [
    "unused.py:1:8: F401 `os` imported but unused",
    "unused.py:5:5: F841 Local variable `x` is assigned to but never used",
    "unused.py:6:12: F821 Undefined name `undefined_name`",
  ]);
});

test("format names the files it would change, and --fix rewrites only those", (t) => {
  assert.equal(LONG.length, 120);
  const dir = folder(t, { "messy.py": "x = {  'a':1 }\n", "tidy.py": 'x = {"a": 1}\n' + LONG });
  assert.deepEqual(ruff("format", dir, ["messy.py", "tidy.py"]), { status: 1, out: "messy.py: not formatted\n", err: "" });
  assert.equal(ruff("--fix", dir, ["messy.py", "tidy.py"]).status, 0);
  assert.equal(readFileSync(join(dir, "messy.py"), "utf8"), 'x = {"a": 1}\n');
  assert.deepEqual(ruff("format", dir, ["messy.py", "tidy.py"]), { status: 0, out: "", err: "" });
});

test("a file that cannot be read or parsed is named with why, and the others are still checked", (t) => {
  const dir = folder(t, { "broken.py": "def f(:\n", "messy.py": "x = {  'a':1 }\n" });
  const formatted = ruff("format", dir, ["broken.py", "missing.py", "messy.py"]);
  assert.equal(formatted.status, 2);
  assert.equal(formatted.out, "messy.py: not formatted\n");
  assert.match(formatted.err, /^broken\.py: cannot be parsed: .+\nmissing\.py: cannot be read: ENOENT.*\n$/);
  const checked = ruff("check", dir, ["broken.py", "messy.py"]);
  assert.equal(checked.status, 1);
  assert.match(checked.out, /^broken\.py:1:7: invalid-syntax /);
  assert.equal(ruff("bogus", dir, []).status, 2);
});
