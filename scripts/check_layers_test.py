#!/usr/bin/env python3
"""Tests of check_layers.py on small trees written for each case."""

from __future__ import annotations

import contextlib
import io
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

ARCHITECTURE = "docs/architecture.md"
DOC = """\
# Architecture

## Layout

| folder | what |
|---|---|
| `app/` | the program |
| `feature/` | a subsystem |
| `platform/` | the bottom |
| `tests/` | fixtures |
| `bench/` | benchmarks |

## Front end

| folder | floor | what |
|---|---|---|
| `frontend/src/app/` | the app | the page |
| `frontend/src/maps/` | the features | a screen |
| `frontend/src/lib/` | the features | another |
| `frontend/src/x/` | the features | and more |
| `frontend/src/y/` | the features | and more |
| `frontend/src/z/` | the features | and more |
| `frontend/src/ui/` | the kit | shared screens |
| `frontend/src/storage/` | the kit | what the page keeps |
| `frontend/src/model/` | the model | pure logic |
| `frontend/src/shell/` | the shell | the transport |
| `frontend/src/test/` | outside | test helpers |

## Next
"""


class Tree:
    def __init__(self, root: Path):
        self.root = root

    def write(self, path: str, text: str) -> None:
        file = self.root / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text(textwrap.dedent(text), encoding="utf-8")

    def findings(self) -> list[str]:
        return [str(f) for f in check_layers.check(self.root)]


class TreeCase(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.tree = Tree(Path(folder.name))
        self.tree.write(ARCHITECTURE, DOC)


class CppLayers(TreeCase):
    def test_only_an_include_that_reaches_up_is_a_finding(self):
        t = self.tree
        t.write("app/main.cpp", '#include "feature/a.hpp"\n#include "platform/p.hpp"\n')
        t.write("feature/a.hpp", '#pragma once\n#include "feature/b.hpp"\n#include <app/system.h>\n')
        t.write("feature/a_test.cpp", '#include "tests/fixtures/helper.hpp"\n')
        t.write("platform/p.hpp", '// #include "app/x.hpp" is how it must not be\n#include "platform/q.hpp"\n')
        t.write("platform/sub/q.cpp", '\n\n  #  include "feature/a.hpp"\n')
        t.write("tests/fixtures/helper.hpp", '#include "app/main.hpp"\n')
        t.write("bench/b.cpp", '#include "app/main.hpp"\n')
        self.assertEqual(
            t.findings(),
            [
                'platform/sub/q.cpp:3: includes "feature/a.hpp": `platform/` stands below `feature/` in the layout table '
                "of docs/architecture.md, and a lower folder never reaches up",
            ],
        )

    def test_a_folder_of_cpp_without_a_row_is_a_finding(self):
        self.tree.write("extra/x.cpp", "int x;\n")
        self.tree.write("docs/notes.md", "no code\n")
        self.assertEqual(
            self.tree.findings(), ["extra/:1: holds C++ but has no row in the layout table of docs/architecture.md"]
        )

    def test_the_floors_follow_the_tables_order(self):
        self.tree.write("feature/f.cpp", '#include "app/main.hpp"\n')
        self.assertEqual(len(self.tree.findings()), 1)
        swapped = DOC.replace(
            "| `app/` | the program |\n| `feature/` | a subsystem |",
            "| `feature/` | a subsystem |\n| `app/` | the program |",
        )
        self.tree.write(ARCHITECTURE, swapped)
        self.assertEqual(self.tree.findings(), [])

    def test_a_table_without_both_ends_is_refused(self):
        for doc in (
            DOC.replace("| `platform/` | the bottom |\n", ""),
            "# No layout here\n",
            DOC.replace("| `app/` | the program |\n", "") + "| `app/` | below |\n",
            DOC.replace("## Front end", "## Other"),
            DOC.replace(
                "| `frontend/src/test/` | outside | test helpers |\n",
                "| `frontend/src/y/` | the features | again, after the shell |\n",
            ),
            DOC.replace("the features", "outside")
            .replace("the app", "outside")
            .replace("the kit", "outside")
            .replace("the model", "outside")
            .replace("the shell", "outside"),
        ):
            self.tree.write(ARCHITECTURE, doc)
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                self.assertEqual(check_layers.main([str(self.tree.root)]), 2)
            self.assertIn(ARCHITECTURE, err.getvalue())


class FrontEndImports(TreeCase):
    def circle_of(self, importer: str, extra: dict[str, str] | None = None) -> list[str]:
        """The findings when b.ts imports a.ts and a.ts holds `importer`."""
        t = self.tree
        t.write("frontend/src/lib/b.ts", 'import { a } from "./a";\nexport const b = a;\n')
        t.write("frontend/src/lib/a.ts", importer)
        for path, text in (extra or {}).items():
            t.write(path, text)
        return t.findings()

    def test_every_form_of_import_counts_towards_a_circle(self):
        forms = {
            "default and named": 'import b, { c } from "./b";\n',
            "type only": "import type { B } from './b';\n",
            "split over lines": 'import {\n  b,\n  type C,\n} from\n  "./b";\n',
            "re-export": 'export * from "./b";\n',
            "named re-export": "export { b as bee } from './b'\n",
            "side effect": 'import "./b";\n',
            "dynamic": 'const load = () => import("./b");\n',
            "in a type": 'type B = typeof import("./b").b;\n',
            "with the output's extension": 'import { b } from "./b.js";\n',
            "after names beyond ASCII": 'const φ = 1, λ = φ / 2;\nimport { b } from "./b";\n',
        }
        for name, importer in forms.items():
            with self.subTest(name):
                findings = self.circle_of("// the module\n" + importer)
                self.assertEqual(len(findings), 1, findings)
                self.assertRegex(
                    findings[0],
                    r"^frontend/src/lib/a\.ts:\d+: import circle: frontend/src/lib/a\.ts "
                    r"-> frontend/src/lib/b\.ts -> frontend/src/lib/a\.ts",
                )

    def test_what_is_not_an_import_of_the_module(self):
        cases = {
            "line comment": '// import { b } from "./b";\n',
            "block comment": '/*\nimport { b } from "./b";\n*/\n',
            "in a string": "const s = \"import x from './b'\";\n",
            "in a template": 'const s = `\nimport x from "./b"\n${1}`;\n',
            "after a regex with quotes": "const re = /'\"/;\n// import { b } from './b';\n",
            "after a closing tag": 'const el = <p>Don\'t</p>;\n/* import { b } from "./b"; */\n',
            "a package": 'import { b } from "b";\n',
            "another file of that name": 'import styles from "./b.css";\n',
        }
        for name, importer in cases.items():
            with self.subTest(name):
                self.assertEqual(self.circle_of(importer), [])

    def test_a_folder_import_reaches_its_index(self):
        findings = self.circle_of(
            'import { d } from "./dir";\n',
            {"frontend/src/lib/dir/index.tsx": 'import { b } from "../b";\nexport const d = 1;\n'},
        )
        self.assertEqual(
            findings,
            [
                "frontend/src/lib/a.ts:1: import circle: frontend/src/lib/a.ts -> frontend/src/lib/dir/index.tsx -> "
                "frontend/src/lib/b.ts -> frontend/src/lib/a.ts (each module of it waits on the others to load)"
            ],
        )

    def test_one_finding_per_group_and_none_for_shared_imports(self):
        t = self.tree
        # A diamond is no circle; a module that imports itself is one.
        t.write("frontend/src/x/top.ts", 'import "./left";\nimport "./right";\n')
        t.write("frontend/src/x/left.ts", 'import "./bottom";\n')
        t.write("frontend/src/x/right.ts", 'import "./bottom";\n')
        t.write("frontend/src/x/bottom.ts", "export const b = 1;\n")
        t.write("frontend/src/y/self.ts", 'export const s = 1;\nimport "./self";\n')
        # Two circles through one module make one group.
        t.write("frontend/src/z/hub.ts", 'import "./one";\nimport "./two";\n')
        t.write("frontend/src/z/one.ts", 'import "./hub";\n')
        t.write("frontend/src/z/two.ts", 'import "./hub";\n')
        self.assertEqual(
            t.findings(),
            [
                "frontend/src/y/self.ts:2: import circle: frontend/src/y/self.ts -> frontend/src/y/self.ts "
                "(each module of it waits on the others to load)",
                "frontend/src/z/hub.ts:1: import circle: frontend/src/z/hub.ts -> frontend/src/z/one.ts -> "
                "frontend/src/z/hub.ts (each module of it waits on the others to load)",
            ],
        )

    def test_an_import_up_a_floor_is_a_finding_naming_file_and_line(self):
        t = self.tree
        t.write("frontend/src/app/shell.tsx", 'import { kit } from "./kit/Button";\nexport const s = kit;\n')
        t.write("frontend/src/app/kit/Button.tsx", "export const kit = 1;\n")
        t.write(
            "frontend/src/app/main.tsx",
            'import { s } from "./shell";\nimport "../maps/Map";\nimport "../shell/bridge";\n',
        )
        t.write("frontend/src/entry.tsx", 'import "./app/main";\nimport "./model/types";\n')
        t.write(
            "frontend/src/maps/Map.tsx",
            'import React from "react";\nimport "../lib/list";\nimport "../ui/Dialog";\n'
            'import type { kit } from "../app/kit/Button";\n',
        )
        t.write("frontend/src/maps/deeper/Pin.ts", 'export { s } from "../../app/shell";\n')
        t.write("frontend/src/lib/list.ts", 'import "../storage/store";\nimport "../model/types";\n')
        t.write("frontend/src/ui/Dialog.tsx", 'import "../storage/store";\n\nimport("../maps/Map");\n')
        t.write("frontend/src/storage/store.ts", 'import "../model/types";\nimport "../shell/bridge";\n')
        t.write(
            "frontend/src/model/types.ts", 'import type { Store } from "../storage/store";\nimport "../shell/bridge";\n'
        )
        t.write("frontend/src/model/types.test.ts", 'import "../test/flush";\nimport "../lib/list";\n')
        t.write("frontend/src/shell/bridge.ts", "export const b = 1;\n")
        t.write("frontend/src/shell/bridge.test.ts", 'import "../test/flush";\n')
        t.write(
            "frontend/src/test/flush.ts", 'import "../model/types";\nimport "../maps/Map";\nimport "../app/main";\n'
        )
        up = "in docs/architecture.md, and a lower floor never reaches up"
        top = "the top floor (the app) in docs/architecture.md: only its own files build on it; what others share belongs below it"
        self.assertEqual(
            [f for f in t.findings() if "import circle" not in f],
            [
                f"frontend/src/entry.tsx:1: imports './app/main' from `app/`, {top}",
                f"frontend/src/maps/Map.tsx:4: imports '../app/kit/Button' from `app/`: `maps/` (the features) stands below "
                f"`app/` (the app) {up}",
                f"frontend/src/maps/deeper/Pin.ts:1: imports '../../app/shell' from `app/`: `maps/` (the features) stands "
                f"below `app/` (the app) {up}",
                f"frontend/src/model/types.test.ts:2: imports '../lib/list' from `lib/`: `model/` (the model) stands below "
                f"`lib/` (the features) {up}",
                f"frontend/src/model/types.ts:1: imports '../storage/store' from `storage/`: `model/` (the model) stands "
                f"below `storage/` (the kit) {up}",
                f"frontend/src/test/flush.ts:3: imports '../app/main' from `app/`, {top}",
                f"frontend/src/ui/Dialog.tsx:3: imports '../maps/Map' from `maps/`: `ui/` (the kit) stands below `maps/` "
                f"(the features) {up}",
            ],
        )

    def test_a_feature_reaches_only_the_features_on_floors_below_it(self):
        # The maps and the lists on floors of their own above the other
        # features, which share one.
        t = self.tree
        t.write(
            ARCHITECTURE,
            DOC.replace("| `frontend/src/maps/` | the features |", "| `frontend/src/maps/` | the map |").replace(
                "| `frontend/src/lib/` | the features |", "| `frontend/src/lib/` | the lists |"
            ),
        )
        t.write("frontend/src/maps/Map.tsx", 'import "../lib/list";\nimport "../x/one";\n')
        t.write("frontend/src/lib/list.ts", 'import "../x/one";\n')
        t.write("frontend/src/lib/deep/Row.tsx", '\nimport type { Map } from "../../maps/Map";\nexport const r = 1;\n')
        t.write("frontend/src/lib/lazy.ts", 'export const open = () =>\n  import("../maps/Map");\n')
        t.write("frontend/src/x/one.ts", 'import "../y/two";\n')
        t.write("frontend/src/y/two.ts", 'import "../z/three";\n\nexport { names } from "../lib/names";\n')
        t.write("frontend/src/lib/names.ts", "export const names = [];\n")
        t.write("frontend/src/z/three.ts", "export const three = 3;\n")
        up = "in docs/architecture.md, and a lower floor never reaches up"
        self.assertEqual(
            t.findings(),
            [
                f"frontend/src/lib/lazy.ts:2: imports '../maps/Map' from `maps/`: `lib/` (the lists) stands below "
                f"`maps/` (the map) {up}",
                f"frontend/src/lib/deep/Row.tsx:2: imports '../../maps/Map' from `maps/`: `lib/` (the lists) stands below "
                f"`maps/` (the map) {up}",
                f"frontend/src/y/two.ts:3: imports '../lib/names' from `lib/`: `y/` (the features) stands below "
                f"`lib/` (the lists) {up}",
            ],
        )

    def test_the_floors_follow_the_front_end_tables_order(self):
        t = self.tree
        t.write("frontend/src/model/types.ts", 'import "../storage/store";\n')
        t.write("frontend/src/storage/store.ts", "export const s = 1;\n")
        self.assertEqual(len(t.findings()), 1)
        t.write(
            ARCHITECTURE,
            DOC.replace("| `frontend/src/storage/` | the kit | what the page keeps |\n", "").replace(
                "| `frontend/src/shell/`", "| `frontend/src/storage/` | the shell | kept |\n| `frontend/src/shell/`"
            ),
        )
        self.assertEqual(t.findings(), [])

    def test_a_front_end_folder_without_a_row_is_a_finding(self):
        t = self.tree
        t.write("frontend/src/extra/thing.ts", 'import "../model/types";\n')
        t.write("frontend/src/app/main.tsx", 'import "../extra/thing";\n')
        t.write("frontend/src/assets.d.ts", "declare module '*.css';\n")
        self.assertEqual(
            [f for f in t.findings() if "import circle" not in f],
            [
                "frontend/src/extra/:1: holds front-end code but has no row in the front-end table of docs/architecture.md",
            ],
        )

    def test_the_script_fails_and_prints_each_finding(self):
        self.circle_of('import "./b";\n')
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            self.assertEqual(check_layers.main([str(self.tree.root)]), 1)
        self.assertTrue(out.getvalue().startswith("frontend/src/lib/a.ts:1: import circle:"))
        self.assertIn("1 layering finding(s)", err.getvalue())
        self.tree.write("frontend/src/lib/a.ts", "export const a = 1;\n")
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(check_layers.main([str(self.tree.root)]), 0)


class PythonImportCircles(TreeCase):
    # The registry lists the families, and a family builds on the frame.
    FRAME = {
        "backend/core/__init__.py": '"""The package."""\n',
        "backend/core/providers/__init__.py": "import os\nfrom ..events import Progress\n\nclass Parser:\n    pass\n",
        "backend/core/events.py": "class Progress:\n    pass\n",
        "backend/core/providers/meta/__init__.py": "from .parser import read\n",
        "backend/core/providers/meta/parser.py": "from .detect import looks\nfrom ...events import Progress\n",
        "backend/core/providers/meta/detect.py": "looks = 1\n",
        "backend/core/providers/meta/family.py": "from .. import Parser\nfrom . import parser, detect\n",
        "backend/cellular/__init__.py": "from .family import carrier_parsers\n",
        "backend/cellular/family.py": "from core.providers import Parser\nimport core.providers.meta.detect\n",
        "backend/core/providers/registry.py": (
            "def registry():\n    from .meta.family import Parser\n"
            "    from cellular import carrier_parsers\n    return []\n"
        ),
        "backend/bridge.py": "import sys\nfrom core.providers.registry import registry\n",
        "backend/tests/test_bridge.py": "import bridge\nfrom core.providers import registry\n",
        "backend/broken.py": "def (:\n",
    }

    def write_frame(self, **changed: str) -> None:
        for path, text in {**self.FRAME, **changed}.items():
            self.tree.write(path, text)

    def test_a_registry_apart_from_the_frame_makes_no_circle(self):
        self.write_frame()
        self.assertEqual(self.tree.findings(), [])

    def test_a_circle_through_an_import_inside_a_function_is_a_finding(self):
        # The registry inside the frame's package: the frame then waits on the
        # cellular package, which waits on the frame.
        self.write_frame(
            **{
                "backend/core/providers/__init__.py": (
                    "import os\n\nclass Parser:\n    pass\n\ndef registry():\n    from cellular import carrier_parsers\n"
                    "    return carrier_parsers()\n"
                )
            }
        )
        self.assertEqual(
            self.tree.findings(),
            [
                "backend/cellular/__init__.py:1: import circle: backend/cellular/__init__.py -> backend/cellular/family.py "
                "-> backend/core/providers/__init__.py -> backend/cellular/__init__.py (each module of it waits on the "
                "others to load)"
            ],
        )

    def test_an_import_for_type_checking_only_makes_no_circle(self):
        # The parser names the family's type for its checker alone; the import never runs.
        for guard, findings in (("if TYPE_CHECKING:", 0), ("if typing.TYPE_CHECKING:", 0), ("if True:", 1)):
            with self.subTest(guard):
                self.write_frame(
                    **{
                        "backend/core/providers/meta/parser.py": (
                            f"import typing\nfrom typing import TYPE_CHECKING\nfrom .detect import looks\n{guard}\n"
                            "    from .family import Parser\n"
                        )
                    }
                )
                self.assertEqual(len(self.tree.findings()), findings, self.tree.findings())

    def test_the_ways_a_module_is_reached(self):
        cases = {
            "a package through its submodule": "import core.providers.meta.detect\n",
            "a name of a package's own": "from core.providers.meta import read\n",
            "a submodule by name": "from core.providers.meta import detect\n",
            "a relative import": None,
        }
        for name, importer in cases.items():
            with self.subTest(name):
                if importer is None:
                    self.write_frame(**{"backend/core/providers/meta/detect.py": "from ..registry import registry\n"})
                else:
                    self.write_frame(**{"backend/core/events.py": importer})
                findings = self.tree.findings()
                self.assertEqual(len(findings), 1, findings)
                self.assertIn("import circle:", findings[0])

    def test_a_package_importing_its_own_submodules_is_no_circle(self):
        # meta/__init__ imports .parser, which imports its sibling .detect: the
        # package is already loading, so nothing waits on it.
        self.write_frame(
            **{
                "backend/core/providers/meta/detect.py": "from . import parser\nlooks = 1\n",
                "backend/core/providers/meta/parser.py": "from .detect import looks\n",
            }
        )
        findings = self.tree.findings()
        self.assertEqual(len(findings), 1, findings)
        self.assertIn(
            "meta/detect.py -> backend/core/providers/meta/parser.py -> backend/core/providers/meta/detect.py",
            findings[0],
        )


if __name__ == "__main__":
    unittest.main()
