#!/usr/bin/env python3
"""Checks that README.md and docs/*.md point at things that exist.

    python3 tests/docs/check_docs.py [REPOSITORY_ROOT]

- every relative link and picture names an existing file (or folder), and a link's #anchor names
  a heading of its target, by GitHub's rule for heading anchors;
- every repository path the text names (src/..., tests/..., bench/..., tools/..., scripts/...,
  cmake/..., resources/..., docs/..., .ci/...), in prose, in backticks or in a command, exists.
  Paths with a placeholder or a shell variable ("tests/<area>/*.cpp", "docs/shaper-$t.png") are
  left alone.

Prints one line per fault and exits with 1 when there is any.
"""

import pathlib
import re
import sys
import unicodedata

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
# A repository path: one of the top folders, then word characters, dots, slashes and hyphens,
# not glued to a longer path before it and not followed by a placeholder or a variable.
REPO_PATH = re.compile(
    r"(?<![\w/.~$-])((?:src|tests|bench|tools|scripts|cmake|resources|docs|\.ci)/[\w./-]*\w)(?![\w./$<*{-])")


def github_anchor(heading_text):
    """The anchor GitHub gives a heading: markup dropped, lower case, punctuation dropped (letters,
    digits, spaces, hyphens and underscores stay), spaces turned into hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", heading_text)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[*_]{1,2}([^*_]+)[*_]{1,2}", r"\1", text)
    out = []
    for ch in text.strip().lower():
        if ch in " -_" or unicodedata.category(ch)[0] in "LN":
            out.append("-" if ch == " " else ch)
    return "".join(out)


def anchors_of(path, cache={}):
    if path not in cache:
        seen = {}
        anchors = set()
        for line in path.read_text(encoding="utf-8").splitlines():
            m = HEADING.match(line)
            if not m:
                continue
            base = github_anchor(m.group(2))
            n = seen.get(base, 0)
            anchors.add(base if n == 0 else f"{base}-{n}")
            seen[base] = n + 1
        cache[path] = anchors
    return cache[path]


def check(root):
    root = root.resolve()
    documents = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    faults = []
    counts = {"links": 0, "pictures": 0, "paths": 0}

    for doc in documents:
        if not doc.is_file():
            faults.append(f"{doc.relative_to(root)}: missing")
            continue
        name = doc.relative_to(root)
        for number, line in enumerate(doc.read_text(encoding="utf-8").splitlines(), 1):
            for m in LINK.finditer(line):
                target = m.group(1)
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # http:, mailto:, ...
                    continue
                counts["pictures" if m.group(0).startswith("!") else "links"] += 1
                file_part, _, anchor = target.partition("#")
                dest = (doc.parent / file_part).resolve() if file_part else doc
                if not dest.exists():
                    faults.append(f"{name}:{number}: link to a missing file: {target}")
                elif anchor and dest.suffix == ".md" and anchor not in anchors_of(dest):
                    faults.append(f"{name}:{number}: no heading for the anchor: {target}")
                elif m.group(0).startswith("!") and not dest.is_file():
                    faults.append(f"{name}:{number}: the picture is not a file: {target}")

            for m in REPO_PATH.finditer(line):
                counts["paths"] += 1
                if not (root / m.group(1)).exists():
                    faults.append(f"{name}:{number}: names a path that does not exist: {m.group(1)}")

    return documents, counts, faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    documents, counts, faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) in the documents", file=sys.stderr)
        return 1
    print(f"{len(documents)} documents: {counts['links']} links, {counts['pictures']} pictures and "
          f"{counts['paths']} named paths resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main())
