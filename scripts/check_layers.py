#!/usr/bin/env python3
"""Checks that the code keeps to its layers; prints each finding as
file:line: what and why, and exits 1 when there is any. The floors are written
once, in docs/architecture.md.

- C++: an `#include "..."` may name a file of its own top folder or of a folder
  on a lower floor. The floors are the rows of the layout table from `app/`
  (the top) down to `platform/`, one folder each; the rows after `platform/`
  (tests, benchmarks, ...) stand outside the floors. A top folder holding C++
  must have a row.
- The front end (frontend/src/): each folder has a row in the front-end table,
  whose floor column names the floors top first (rows of one floor together).
  A module imports from its own floor or a lower one; a folder outside the
  floors (tests, fixtures, benchmarks) from any floor but the top. No module
  reaches itself again through its imports (type-only and dynamic imports
  count, as each is an edge a reader has to follow too).
- The back end (backend/): no Python module reaches itself again through its
  imports, those inside functions included.

Python's standard library only, so that it runs before anything is built.
"""

from __future__ import annotations

import argparse
import ast
import os
import re
import sys
from dataclasses import dataclass
from pathlib import Path

CPP_SUFFIXES = (".cpp", ".cc", ".c", ".hpp", ".h", ".ipp")
FRONT_SUFFIXES = (".ts", ".tsx", ".js", ".jsx", ".mjs")
SKIPPED_DIRS = {"node_modules", "dist", ".git"}
TOP_FLOOR, BOTTOM_FLOOR = "app", "platform"
ARCHITECTURE = Path("docs") / "architecture.md"
OUTSIDE_FLOORS = "outside"


@dataclass(frozen=True)
class Finding:
    path: str
    line: int
    text: str

    def __str__(self) -> str:
        return f"{self.path}:{self.line}: {self.text}"


class LayoutError(Exception):
    pass


def is_build_dir(name: str) -> bool:
    return name == "build" or name.startswith("build-")


def walk(top: Path, suffixes: tuple[str, ...]):
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not is_build_dir(d))
        for name in sorted(files):
            if name.endswith(suffixes):
                yield Path(folder) / name


def line_of(text: str, offset: int) -> int:
    return text.count("\n", 0, offset) + 1


# ---------------------------------------------------------------- the floors

LAYOUT_ROW = re.compile(r"^\|\s*`([^`/]+)/`\s*\|")
FRONT_ROW = re.compile(r"^\|\s*`frontend/src/([^`/]+)/`\s*\|\s*([^|]*?)\s*\|")


def section_of(doc: Path, text: str, heading: str) -> str:
    section = re.search(rf"^## {re.escape(heading)}\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        raise LayoutError(f"{doc}: no '## {heading}' section")
    return section.group(1)


def read_floors(doc: Path) -> tuple[list[str], set[str]]:
    """The floors of the C++ layout table, top first, and every folder with a
    row (the floors and those outside them)."""
    text = section_of(doc, doc.read_text(encoding="utf-8"), "Layout")
    rows = [m.group(1) for line in text.splitlines() if (m := LAYOUT_ROW.match(line))]
    if TOP_FLOOR not in rows or BOTTOM_FLOOR not in rows or rows.index(TOP_FLOOR) > rows.index(BOTTOM_FLOOR):
        raise LayoutError(f"{doc}: the layout table must list `{TOP_FLOOR}/` and, below it, `{BOTTOM_FLOOR}/`")
    floors = rows[rows.index(TOP_FLOOR) : rows.index(BOTTOM_FLOOR) + 1]
    return floors, set(rows)


@dataclass(frozen=True)
class FrontFloors:
    floor_of: dict[str, int]  # folder of frontend/src -> its floor, 0 the top
    names: list[str]  # the floors' names, top first
    outside: set[str]  # folders that stand outside the floors


def read_front_floors(doc: Path) -> FrontFloors:
    """The front end's floors: the folders of the front-end table, each with
    the floor its row names, the floors counted in the order they come."""
    text = section_of(doc, doc.read_text(encoding="utf-8"), "Front end")
    floor_of: dict[str, int] = {}
    names: list[str] = []
    outside: set[str] = set()
    for line in text.splitlines():
        if not (m := FRONT_ROW.match(line)):
            continue
        folder, floor = m.group(1), m.group(2)
        if floor == OUTSIDE_FLOORS:
            outside.add(folder)
            continue
        if floor not in names:
            names.append(floor)
        elif names[-1] != floor:
            raise LayoutError(
                f"{doc}: the rows of the front end's floor '{floor}' must stand together, "
                f"as the table gives the floors in order"
            )
        floor_of[folder] = names.index(floor)
    if not names:
        raise LayoutError(f"{doc}: the front-end table names no floor")
    return FrontFloors(floor_of, names, outside)


CPP_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def check_cpp(root: Path, floors: list[str], listed: set[str]) -> list[Finding]:
    findings = []
    floor_of = {folder: i for i, folder in enumerate(floors)}
    for top in sorted(
        p.name for p in root.iterdir() if p.is_dir() and not p.name.startswith(".") and not is_build_dir(p.name)
    ):
        sources = list(walk(root / top, CPP_SUFFIXES))
        if sources and top not in listed:
            findings.append(Finding(f"{top}/", 1, f"holds C++ but has no row in the layout table of {ARCHITECTURE}"))
        if top not in floor_of:
            continue
        for source in sources:
            text = source.read_text(encoding="utf-8", errors="replace")
            for m in CPP_INCLUDE.finditer(text):
                target = m.group(1).split("/", 1)[0]
                if target in floor_of and floor_of[target] < floor_of[top]:
                    findings.append(
                        Finding(
                            source.relative_to(root).as_posix(),
                            line_of(text, m.start()),
                            f'includes "{m.group(1)}": `{top}/` stands below `{target}/` in the layout table '
                            f"of {ARCHITECTURE}, and a lower folder never reaches up",
                        )
                    )
    return findings


# ---------------------------------------------------------------- the front end


def blank_comments(text: str) -> str:
    """The text with its comments and the text of its template literals
    replaced by spaces (line breaks kept), so that an import written there is
    not read and offsets stay as they were. Strings (which hold the
    specifiers), the ${...} parts of templates and regular expression literals
    are stepped over whole."""
    out = list(text)
    i, n = 0, len(text)
    braces: list[int] = []  # open '{' counts of each template literal's ${ ... } we are inside
    last = ""  # the last significant character outside strings, to tell a regex from a division

    def blank(a: int, b: int) -> None:
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    def skip_template(k: int) -> int:
        """From inside a template literal to just past its end or its next '${'."""
        while k < n:
            if text[k] == "\\":
                k += 2
            elif text[k] == "`":
                return k + 1
            elif text.startswith("${", k):
                braces.append(0)
                return k + 2
            else:
                k += 1
        return k

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c in "'\"":
            k = i + 1
            while k < n and text[k] != c and text[k] != "\n":
                k += 2 if text[k] == "\\" else 1
            i, last = k + 1, "a"
        elif c == "`":
            k = skip_template(i + 1)
            blank(i, k)
            i, last = k, "a"
        elif c == "/" and (not last or last in "(,=:[!&|?{};+-*%~^"):
            k, in_class = i + 1, False
            while k < n and text[k] != "\n" and (in_class or text[k] != "/"):
                if text[k] == "\\":
                    k += 1
                elif text[k] == "[":
                    in_class = True
                elif text[k] == "]":
                    in_class = False
                k += 1
            i, last = k + 1, "a"
        elif braces and c == "{":
            braces[-1] += 1
            i, last = i + 1, c
        elif braces and c == "}":
            if braces[-1] == 0:
                braces.pop()
                k = skip_template(i + 1)
                blank(i, k)
                i, last = k, "a"
            else:
                braces[-1] -= 1
                i, last = i + 1, c
        else:
            if not c.isspace():
                # A word ending in a keyword such as `return` may precede a
                # regex; any other word or closing bracket precedes a division.
                last = c if not (c.isalnum() or c in "_$") else "a"
                if c.isalpha():
                    word = WORD.match(text, i).group(0)
                    if word in (
                        "return",
                        "typeof",
                        "case",
                        "in",
                        "of",
                        "new",
                        "delete",
                        "void",
                        "throw",
                        "yield",
                        "await",
                    ):
                        last = ""
                    i += len(word)
                    continue
            i += 1
    return "".join(out)


# A name as JavaScript spells it, letters of any script included.
WORD = re.compile(r"[\w$]+")

IMPORT_PATTERNS = [
    # import x from '...', import type { X } from '...', export { a } from '...', export * from '...'
    re.compile(r"(?m)^[ \t]*(?:import|export)\b[^;'\"`]*?\bfrom[ \t\n]*(['\"])([^'\"\n]+)\1"),
    # import '...'
    re.compile(r"(?m)^[ \t]*import[ \t]*(['\"])([^'\"\n]+)\1"),
    # import('...'), in code and in types
    re.compile(r"\bimport[ \t\n]*\([ \t\n]*(['\"])([^'\"\n]+)\1"),
]


def imports_of(text: str) -> list[tuple[int, str]]:
    """(line, specifier) of each import and re-export, in the file's order."""
    code = blank_comments(text)
    found = {}
    for pattern in IMPORT_PATTERNS:
        for m in pattern.finditer(code):
            found.setdefault(m.start(2), (line_of(code, m.start(2)), m.group(2)))
    return [found[k] for k in sorted(found)]


def resolve(source: Path, specifier: str) -> Path | None:
    """The module file a relative specifier names, as the bundler finds it;
    None for a package, a non-code file or nothing there."""
    if not specifier.startswith("."):
        return None
    base = (source.parent / specifier.split("?", 1)[0]).resolve()
    candidates = [base]
    stem, ext = os.path.splitext(base.name)
    if ext in (".js", ".jsx", ".mjs"):  # TypeScript names its own sources by their output
        candidates += [base.with_name(stem + ".ts"), base.with_name(stem + ".tsx")]
    candidates += [base.with_name(base.name + s) for s in FRONT_SUFFIXES]
    candidates += [base / ("index" + s) for s in FRONT_SUFFIXES]
    for candidate in candidates:
        if candidate.suffix in FRONT_SUFFIXES and candidate.is_file():
            return candidate
    return None


def check_front_end(root: Path, floors: FrontFloors) -> list[Finding]:
    src = (root / "frontend" / "src").resolve()
    if not src.is_dir():
        return []
    findings = []
    unlisted: set[str] = set()
    graph: dict[Path, list[tuple[Path, int]]] = {}

    def folder_of(path: Path) -> str | None:
        parts = path.relative_to(src).parts
        return parts[0] if len(parts) > 1 else None

    top = floors.names[0]
    for source in walk(src, FRONT_SUFFIXES):
        source = source.resolve()
        edges = graph.setdefault(source, [])
        here = folder_of(source)
        if here is not None and here not in floors.floor_of and here not in floors.outside:
            unlisted.add(here)
        for line, specifier in imports_of(source.read_text(encoding="utf-8", errors="replace")):
            target = resolve(source, specifier)
            if target is None or not target.is_relative_to(src):
                continue
            edges.append((target, line))
            there = folder_of(target)
            if there not in floors.floor_of or there == here:
                continue
            # A folder outside the floors (or a file at the top of src/) builds on any floor but the top.
            floor = floors.floor_of.get(here) if here is not None else None
            if floor is None and floors.floor_of[there] == 0:
                findings.append(
                    Finding(
                        source.relative_to(root).as_posix(),
                        line,
                        f"imports '{specifier}' from `{there}/`, the top floor ({top}) in {ARCHITECTURE}: only "
                        f"its own files build on it; what others share belongs below it",
                    )
                )
            elif floor is not None and floors.floor_of[there] < floor:
                findings.append(
                    Finding(
                        source.relative_to(root).as_posix(),
                        line,
                        f"imports '{specifier}' from `{there}/`: `{here}/` ({floors.names[floor]}) stands below "
                        f"`{there}/` ({floors.names[floors.floor_of[there]]}) in {ARCHITECTURE}, and a lower floor "
                        f"never reaches up",
                    )
                )
    findings = [
        Finding(
            f"frontend/src/{folder}/",
            1,
            f"holds front-end code but has no row in the front-end table of {ARCHITECTURE}",
        )
        for folder in sorted(unlisted)
    ] + findings
    findings += import_circles(root, graph)
    return findings


# ---------------------------------------------------------------- the back end


def _names_type_checking(test: ast.expr) -> bool:
    """Whether an `if` tests `TYPE_CHECKING` (bare or as `typing.TYPE_CHECKING`)."""
    return (isinstance(test, ast.Name) and test.id == "TYPE_CHECKING") or (
        isinstance(test, ast.Attribute) and test.attr == "TYPE_CHECKING"
    )


def python_imports(source: Path, module: str, is_package: bool, modules: dict[str, Path]) -> list[tuple[str, int]]:
    """(module, line) of each module of `modules` that the file's imports load,
    anywhere in the file. Importing a.b.c loads a and a.b first, except the
    packages the importing module stands in, which are loading already."""
    try:
        tree = ast.parse(source.read_text(encoding="utf-8", errors="replace"), filename=str(source))
    except SyntaxError:
        return []
    package = module if is_package else module.rpartition(".")[0]
    own = {package.rsplit(".", k)[0] for k in range(package.count(".") + 1)} if package else set()
    found: list[tuple[str, int]] = []

    def load(name: str, line: int) -> None:
        parts = name.split(".")
        for k in range(1, len(parts) + 1):
            prefix = ".".join(parts[:k])
            if prefix in modules and (k == len(parts) or prefix not in own):
                found.append((prefix, line))

    # Imports under `if TYPE_CHECKING:` are read by type checkers only and
    # never run, so they make no module wait on another.
    for node in ast.walk(tree):
        if isinstance(node, ast.If) and _names_type_checking(node.test):
            node.body = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                load(alias.name, node.lineno)
        elif isinstance(node, ast.ImportFrom):
            if node.level:
                base_parts = package.split(".") if package else []
                if node.level - 1 > len(base_parts):
                    continue
                base = ".".join(base_parts[: len(base_parts) - (node.level - 1)])
                base = ".".join(p for p in (base, node.module or "") if p)
            else:
                base = node.module or ""
            submodules = [f"{base}.{a.name}" for a in node.names if f"{base}.{a.name}" in modules]
            if base and (len(submodules) < len(node.names) or base not in own):
                load(base, node.lineno)
            for name in submodules:
                found.append((name, node.lineno))
    return found


def check_python(root: Path) -> list[Finding]:
    backend = (root / "backend").resolve()
    if not backend.is_dir():
        return []
    modules: dict[str, Path] = {}
    for source in walk(backend, (".py",)):
        parts = source.resolve().relative_to(backend).with_suffix("").parts
        if parts[-1] == "__init__":
            parts = parts[:-1]
        if parts:
            modules[".".join(parts)] = source.resolve()
    graph: dict[Path, list[tuple[Path, int]]] = {}
    for module, source in modules.items():
        is_package = source.name == "__init__.py"
        graph[source] = [(modules[name], line) for name, line in python_imports(source, module, is_package, modules)]
    return import_circles(root, graph)


def import_circles(root: Path, graph: dict[Path, list[tuple[Path, int]]]) -> list[Finding]:
    """One finding per group of modules that reach each other (Tarjan's
    strongly connected components, without recursion), naming one circle
    through the group's first module."""
    index: dict[Path, int] = {}
    low: dict[Path, int] = {}
    on_stack: set[Path] = set()
    stack: list[Path] = []
    groups: list[list[Path]] = []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(graph.get(start, [])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for target, _ in edges:
                if target not in index:
                    index[target] = low[target] = len(index)
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(graph.get(target, []))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1 or any(t == node for t, _ in graph.get(node, [])):
                    groups.append(sorted(group))

    def rel(p: Path) -> str:
        return p.relative_to(root).as_posix()

    findings = []
    for group in sorted(groups):
        members = set(group)
        first = group[0]
        # The shortest way back to the first module inside the group.
        came_from: dict[Path, tuple[Path, int] | None] = {}
        frontier = [(t, first, line) for t, line in graph[first] if t in members]
        circle: list[tuple[Path, int]] = []
        while frontier and not circle:
            following = []
            for node, parent, line in frontier:
                if node in came_from:
                    continue
                came_from[node] = (parent, line)
                if node == first:
                    step = node
                    while True:
                        parent, line = came_from[step]
                        circle.append((parent, line))
                        if parent == first:
                            break
                        step = parent
                    circle.reverse()
                    break
                following += [(t, node, l) for t, l in graph[node] if t in members]
            frontier = following
        path = " -> ".join([rel(p) for p, _ in circle] + [rel(first)])
        findings.append(
            Finding(rel(first), circle[0][1], f"import circle: {path} (each module of it waits on the others to load)")
        )
    return findings


def check(root: Path) -> list[Finding]:
    doc = root / ARCHITECTURE
    if not doc.is_file():
        raise LayoutError(f"{doc}: missing; it holds the tables of the floors")
    floors, listed = read_floors(doc)
    return check_cpp(root, floors, listed) + check_front_end(root, read_front_floors(doc)) + check_python(root)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", nargs="?", default=Path(__file__).resolve().parent.parent, type=Path)
    args = parser.parse_args(argv)
    try:
        findings = check(args.root.resolve())
    except LayoutError as e:
        print(e, file=sys.stderr)
        return 2
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} layering finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
