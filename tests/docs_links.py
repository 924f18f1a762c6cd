#!/usr/bin/env python3
"""The README and the pages in docs/ point only at what is there.

    tests/docs_links.py SOURCE_DIR

Checks, in README.md and docs/*.md:
- every Markdown link and picture to a local file names a file or folder that exists,
  and its #anchor, in a Markdown file, a heading of that file;
- every path in backquotes, or the program a command in backquotes runs, that starts at
  a top folder of the sources (src/, tests/, bench/, scripts/, data/, docs/, fuzz/) or at
  a layer of src/ (page/model.h) exists;
- the README's first lines hold the commands `make run` and `make test`, and the
  Makefile has both targets.
Prints each fault as FILE:LINE: what is wrong, and ends with status 1 when there is one.
"""

import os
import re
import sys

FIRST_LINES = 15
TOP_FOLDERS = ("src", "tests", "bench", "scripts", "data", "docs", "fuzz")
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE = re.compile(r"`([^`\n]+)`")
FENCE = re.compile(r"^\s*```")
# A path in backquotes: no spaces, no placeholders such as <layer>, NAME, AAA, P or ....
PATH = re.compile(r"^[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*/?$")


def slug(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces to hyphens."""
    text = re.sub(r"`", "", heading.strip()).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(path):
    found = set()
    seen = {}
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            m = None if in_fence else re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if m:
                base = slug(m.group(1))
                n = seen.get(base, 0)
                seen[base] = n + 1
                found.add(base if n == 0 else f"{base}-{n}")
    return found


def layers(root):
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        return set()
    return {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}


def check_file(root, path, faults):
    rel = os.path.relpath(path, root)
    base = os.path.dirname(path)
    src_layers = layers(root)
    in_fence = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, start=1):
        where = f"{rel}:{number}"
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence or line.startswith("    "):
            continue  # code blocks: commands and output, not references
        for target in LINK.findall(line):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # http:, https:, mailto:
            file_part, _, anchor = target.partition("#")
            goal = path if file_part == "" else os.path.normpath(os.path.join(base, file_part))
            if not os.path.exists(goal):
                faults.append(f"{where}: link to {target}: {os.path.relpath(goal, root)} does not exist")
                continue
            if anchor and goal.endswith(".md") and anchor not in anchors_of(goal):
                faults.append(f"{where}: link to {target}: no heading #{anchor} in {os.path.relpath(goal, root)}")
        for code in CODE.findall(line):
            code = code.split()[0] if code.strip() else code  # a command's program: `bench/find.sh build/zemtar`
            if not PATH.match(code) or "/" not in code:
                continue
            first = code.split("/", 1)[0]
            if first in TOP_FOLDERS:
                goal = os.path.join(root, code)
            elif first in src_layers:
                goal = os.path.join(root, "src", code)
            else:
                continue
            if not os.path.exists(goal):
                faults.append(f"{where}: `{code}` names {os.path.relpath(goal, root)}, which does not exist")


def check_first_lines(root, faults):
    readme = os.path.join(root, "README.md")
    with open(readme, encoding="utf-8") as f:
        first = f.read().split("\n")[:FIRST_LINES]
    makefile = os.path.join(root, "Makefile")
    targets = set()
    if os.path.exists(makefile):
        with open(makefile, encoding="utf-8") as f:
            targets = {m.group(1) for m in re.finditer(r"^([A-Za-z0-9_-]+):", f.read(), re.M)}
    for target in ("run", "test"):
        command = re.compile(rf"^\s+make {target}(\s|$)")
        if not any(command.match(line) for line in first):
            faults.append(f"README.md: `make {target}` is not among its first {FIRST_LINES} lines")
        if target not in targets:
            faults.append(f"Makefile: no target `{target}`")


def main():
    if len(sys.argv) != 2:
        print("usage: docs_links.py SOURCE_DIR", file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    files = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        files += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    faults = []
    for path in files:
        check_file(root, path, faults)
    check_first_lines(root, faults)
    for fault in faults:
        print(fault)
    print(f"{len(files)} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
