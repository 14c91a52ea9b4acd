#!/usr/bin/env python3
"""Where a build's time went, from its .ninja_log: the build's wall span and the summed step
durations per kind of step (compiler time as ninja saw it; with -jN steps overlap, so the sum
exceeds the wall span).

    tools/ninja_log_summary.py build/test [build/test-asan ...]
"""

import pathlib
import re
import sys

PCH = re.compile(r"cmake_pch\.hxx\.(gch|pch)$")

# Compiled objects; first match wins: a step's output path names what it builds.
KINDS = [
    ("JUCE modules", re.compile(r"^CMakeFiles/tornel_juce\.dir/")),
    ("plug-in wrappers", re.compile(r"^src/CMakeFiles/Tornel(_\w+)?\.dir/")),
    ("product libraries", re.compile(r"^src/CMakeFiles/tornel_\w+\.dir/")),
    ("resources", re.compile(r"juce_binarydata|BinaryData")),
    ("test programs", re.compile(r"^tests/CMakeFiles/test_\w+\.dir/")),
    ("test support", re.compile(r"^tests/CMakeFiles/tornel_test_\w+\.dir/")),
    ("benchmarks", re.compile(r"^bench/")),
    ("tools", re.compile(r"^tools/")),
]


def kind_of(output: str) -> str:
    if PCH.search(output):
        return "precompiled headers"
    if not output.endswith(".o"):
        return "links, archives, test discovery"
    for name, pattern in KINDS:
        if pattern.search(output):
            return name
    return "other"


def summarise(build: pathlib.Path) -> None:
    lines = (build / ".ninja_log").read_text().splitlines()
    steps = {}
    for line in lines[1:]:
        start, end, _, output, _ = line.split("\t")
        steps[output] = (int(start), int(end))  # a later entry of the same output replaces it

    if not steps:
        print(f"{build}: no steps")
        return

    totals = {}
    for output, (start, end) in steps.items():
        kind = kind_of(output)
        totals[kind] = totals.get(kind, 0) + (end - start)

    span = max(e for _, e in steps.values()) - min(s for s, _ in steps.values())
    print(f"{build}: {len(steps)} steps, {span / 1000:.0f} s wall, {sum(totals.values()) / 1000:.0f} s summed")
    for name, ms in sorted(totals.items(), key=lambda item: -item[1]):
        print(f"  {name:34s} {ms / 1000:7.0f} s")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for folder in sys.argv[1:]:
        summarise(pathlib.Path(folder))
