#!/usr/bin/env python3
"""Where a build's time went, from ninja's log of its last build.

    scripts/build-costs.py [BUILD_DIR] [COUNT]     (defaults: build-test, 15)

Prints the costliest outputs (object files, links, the front end) and the time
summed per target, in seconds of one job each; with -jN the wall time is about
the sum over N.
"""

import collections
import pathlib
import sys

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build-test")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 15

# Only the newest entry of each output counts: the log keeps older builds too.
# A step with several outputs logs each with the same times and command hash.
entries = {}
for line in (build / ".ninja_log").read_text().splitlines():
    if line.startswith("#"):
        continue
    start, end, _, output, command = line.split("\t")
    entries[output] = (int(start), int(end), command)
latest = {}
for output, (start, end, command) in sorted(entries.items()):
    latest.setdefault((start, end, command), (output, (end - start) / 1000))
latest = dict(latest.values())

by_target = collections.Counter()
for output, secs in latest.items():
    parts = pathlib.PurePath(output).parts
    target = next((p[: -len(".dir")] for p in parts if p.endswith(".dir")), output)
    by_target[target] += secs

total = sum(latest.values())
print(f"{len(latest)} outputs, {total:.0f} s of jobs in all")
print("\ncostliest outputs:")
for output, secs in sorted(latest.items(), key=lambda item: -item[1])[:count]:
    print(f"{secs:8.1f}  {output}")
print("\ncostliest targets:")
for target, secs in by_target.most_common(count):
    print(f"{secs:8.1f}  {target}")
