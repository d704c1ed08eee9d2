#!/usr/bin/env python3
"""Tests of check_links.py on small trees of documents written for each case."""

from __future__ import annotations

import contextlib
import io
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_links  # noqa: E402

GUIDE = """\
# Guide

This document covers the guide.

## Running it

## The window's and the browser tests

## Figures: `bench_x` (1,000 rows) & more

## Notes

## Notes
"""


class Links(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = Path(folder.name)
        self.write("docs/guide.md", GUIDE)
        self.write("scripts/test.sh", "#!/bin/sh\n")

    def write(self, path: str, text: str) -> None:
        file = self.root / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text(textwrap.dedent(text), encoding="utf-8")

    def findings_of(self, readme: str) -> list[str]:
        self.write("README.md", readme)
        return check_links.check(self.root)

    def test_links_that_reach_their_file_and_heading(self):
        readme = "\n".join(
            [
                "# Project",
                "See [the guide](docs/guide.md), [running](docs/guide.md#running-it) and",
                "[the tests](docs/guide.md#the-windows-and-the-browser-tests), [figures](docs/guide.md#figures-bench_x-1000-rows--more),",
                "both [notes](docs/guide.md#notes) and [again](docs/guide.md#notes-1), [the script](scripts/test.sh),",
                "[a folder](docs/), [here](#project), ![a picture](docs/guide.md) and [a site](https://example.org/x#y).",
                "",
            ]
        )
        self.assertEqual(self.findings_of(readme), [])

    def test_each_broken_link_is_named_with_its_line(self):
        cases = {
            "[gone](docs/missing.md)": "links to docs/missing.md, and there is no docs/missing.md",
            "[gone](docs/guide.md#walking-it)": "links to docs/guide.md#walking-it, and docs/guide.md has no heading '#walking-it'",
            "[third](docs/guide.md#notes-2)": "links to docs/guide.md#notes-2, and docs/guide.md has no heading '#notes-2'",
            "[case](docs/guide.md#Running-it)": "links to docs/guide.md#Running-it, and docs/guide.md has no heading '#Running-it'",
            "[self](#nowhere)": "links to #nowhere, and README.md has no heading '#nowhere'",
            "[script](scripts/test.sh#top)": "links to scripts/test.sh#top, but only a Markdown document has headings",
        }
        for link, finding in cases.items():
            with self.subTest(link):
                self.assertEqual(self.findings_of(f"# Project\n\nText\n{link}\n"), [f"README.md:4: {finding}"])

    def test_the_documents_of_docs_are_walked_from_their_own_folder(self):
        self.write("docs/more/deep.md", "# Deep\n\n[up](../guide.md#notes) [wrong](guide.md) [root](../../README.md)\n")
        self.assertEqual(
            self.findings_of("# Project\n"), ["docs/more/deep.md:3: links to guide.md, and there is no guide.md"]
        )

    def test_what_stands_in_code_is_not_a_link(self):
        readme = textwrap.dedent("""\
            # Project

            `[not](docs/missing.md)` and ``[nor](missing.md)``

                [indented](docs/missing.md)

            ```
            [fenced](docs/missing.md)
            ## Not a heading
            ```

            [after the fence](#not-a-heading)
            """)
        self.assertEqual(
            self.findings_of(readme),
            ["README.md:12: links to #not-a-heading, and README.md has no heading '#not-a-heading'"],
        )

    def test_the_script_fails_and_prints_each_finding(self):
        self.write("README.md", "[gone](docs/missing.md)\n")
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            self.assertEqual(check_links.main([str(self.root)]), 1)
        self.assertEqual(out.getvalue(), "README.md:1: links to docs/missing.md, and there is no docs/missing.md\n")
        self.assertIn("1 broken link(s)", err.getvalue())
        self.write("README.md", "[fine](docs/guide.md)\n")
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(check_links.main([str(self.root)]), 0)


if __name__ == "__main__":
    unittest.main()
