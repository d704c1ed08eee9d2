#!/usr/bin/env python3
"""Checks the links of README.md and the documents in docs/: every relative
link must name a file or folder that exists, and a link with an anchor
(`file.md#heading`, or `#heading` within the same document) a heading that
document has. Prints each broken link as file:line: what, and exits 1 when
there is any. Links to other sites are not followed.

Python's standard library only, so that it runs before anything is built.
"""

from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

# [text](target) and ![alt](target); the target ends at white space or ')'.
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t#]*$")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
OUTSIDE = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")  # https:, mailto: and the like


def documents(root: Path) -> list[Path]:
    found = [root / "README.md"] if (root / "README.md").is_file() else []
    docs = root / "docs"
    if docs.is_dir():
        found += sorted(p for p in docs.rglob("*.md") if p.is_file())
    return found


def prose_lines(text: str):
    """(line number, line) of the document outside code: fenced blocks,
    indented blocks and code spans are blanked, as a link there is text."""
    in_fence = ""
    previous_blank = True
    for number, line in enumerate(text.split("\n"), 1):
        fence = FENCE.match(line)
        if in_fence:
            if fence and fence.group(1)[0] == in_fence[0] and len(fence.group(1)) >= len(in_fence):
                in_fence = ""
            previous_blank = False
            continue
        if fence:
            in_fence = fence.group(1)
            continue
        if previous_blank and (line.startswith("    ") or line.startswith("\t")):
            continue  # an indented code block goes on while its lines stay indented
        previous_blank = not line.strip()
        yield number, re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)


def slug(heading: str) -> str:
    """The anchor a heading gets, as the usual Markdown renderers make it:
    the text without its markup, lower-cased, punctuation dropped, spaces
    made hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text
    text = re.sub(r"[`*~]", "", text)
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(document: Path) -> set[str]:
    seen: dict[str, int] = {}
    anchors = set()
    in_fence = ""
    for line in document.read_text(encoding="utf-8").split("\n"):
        fence = FENCE.match(line)
        if in_fence:
            if fence and fence.group(1)[0] == in_fence[0]:
                in_fence = ""
            continue
        if fence:
            in_fence = fence.group(1)
            continue
        if m := HEADING.match(line):
            base = slug(m.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            anchors.add(base if count == 0 else f"{base}-{count}")
    return anchors


def check(root: Path) -> list[str]:
    findings = []
    anchors: dict[Path, set[str]] = {}
    for document in documents(root):
        where = document.relative_to(root).as_posix()
        for number, line in prose_lines(document.read_text(encoding="utf-8")):
            for m in LINK.finditer(line):
                target = m.group(1)
                if OUTSIDE.match(target):
                    continue
                path_part, _, anchor = target.partition("#")
                linked = (document.parent / path_part).resolve() if path_part else document
                if not linked.exists():
                    findings.append(f"{where}:{number}: links to {target}, and there is no {path_part}")
                    continue
                if not anchor:
                    continue
                if linked.is_dir() or linked.suffix != ".md":
                    findings.append(f"{where}:{number}: links to {target}, but only a Markdown document has headings")
                    continue
                if linked not in anchors:
                    anchors[linked] = anchors_of(linked)
                if anchor not in anchors[linked]:
                    findings.append(
                        f"{where}:{number}: links to {target}, and "
                        f"{linked.relative_to(root).as_posix() if linked.is_relative_to(root) else linked} "
                        f"has no heading '#{anchor}'"
                    )
    return findings


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", nargs="?", default=Path(__file__).resolve().parent.parent, type=Path)
    args = parser.parse_args(argv)
    findings = check(args.root.resolve())
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} broken link(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
