#!/usr/bin/env python3
"""Checks that every #include of the tree points along an allowed arrow.

The allowed arrows are the "arrows" block of docs/architecture.md, the one
place they are written: a line per folder, "folder: what it may include",
each item a folder, a single file, or "Qt" for Qt's headers. A file may always
include files of its own folder; a folder is the longest one listed that holds
the file. The check fails on an include that follows no arrow, on a source
file in no listed folder, and on files that include each other (a cycle of
any length).

    tools/includearrows.py [SOURCE_ROOT]
    tools/includearrows.py --self-test   the check on a small tree of faults
"""

import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".cpp", ".h"}
# What is not source of the tree: build folders and the version history.
SKIPPED_TOP = {"build", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def read_arrows(root):
    """The arrows block of docs/architecture.md: {folder: set of targets}."""
    text = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
    block = re.search(r"^```arrows\n(.*?)^```", text, re.MULTILINE | re.DOTALL)
    if not block:
        sys.exit("includearrows: docs/architecture.md has no ```arrows block")
    arrows = {}
    for number, line in enumerate(block.group(1).splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, colon, targets = line.partition(":")
        if not colon:
            sys.exit(f"includearrows: arrows line {number} has no colon: {line}")
        arrows[folder.strip()] = set(targets.split())
    return arrows


def source_files(root):
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if relative.parts[0] in SKIPPED_TOP or path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        yield relative


def folder_of(relative, folders):
    """The longest listed folder that holds the file, or None."""
    best = None
    for folder in folders:
        if relative.as_posix().startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def resolve(root, includer, name, by_basename):
    """The tree's file that a quoted include names, or None (a generated file)."""
    # As the compiler looks: beside the includer, then from the include path.
    # The client's is the root; the service (a project of its own) has its
    # own folder and each of its layers' folders, where a name alone is
    # found: the one file of that name in the service's tree.
    service = includer.parts[0] == "server"
    for candidate in (includer.parent / name, Path("server" if service else "") / name):
        if (root / candidate).is_file():
            return Path(*(root / candidate).resolve().relative_to(root.resolve()).parts)
    if service:
        matches = [f for f in by_basename.get(Path(name).name, []) if f.parts[0] == "server"]
        if len(matches) == 1 and matches[0].as_posix().endswith(name):
            return matches[0]
    return None


def allowed(target, target_folder, own_folder, arrows):
    if target_folder == own_folder:
        return True
    allowed_targets = arrows[own_folder]
    return target.as_posix() in allowed_targets or target_folder in allowed_targets


def find_cycles(graph):
    """Strongly connected components of more than one file, or a file that includes itself."""
    index, low, stack, on_stack, cycles = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        # Iterative Tarjan: the include graph may be deep.
        work = [(node, iter(sorted(graph.get(node, ()))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[current] = min(low[current], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[current])
            if low[current] == index[current]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == current:
                        break
                if len(component) > 1 or current in graph.get(current, ()):
                    cycles.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return cycles


def check(root):
    """Every include against the arrows: the problems found, one line each."""
    arrows = read_arrows(root)
    files = list(source_files(root))
    by_basename = {}
    for f in files:
        by_basename.setdefault(f.name, []).append(f)

    problems = []
    graph = {}
    for relative in files:
        own = folder_of(relative, arrows)
        if own is None:
            problems.append(f"{relative}: in no folder of the arrows list")
            continue
        text = (root / relative).read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            kind, name = match.groups()
            line = text.count("\n", 0, match.start()) + 1
            if kind == "<":
                if re.match(r"Q|qt", name) and "Qt" not in arrows[own]:
                    problems.append(f"{relative}:{line}: <{name}>: {own}/ uses no Qt")
                continue
            target = resolve(root, relative, name, by_basename)
            if target is None:
                continue
            graph.setdefault(relative, set()).add(target)
            target_folder = folder_of(target, arrows)
            if target_folder is None or not allowed(target, target_folder, own, arrows):
                problems.append(f'{relative}:{line}: "{name}": no arrow from {own}/ to {target_folder or target}')

    for cycle in find_cycles(graph):
        problems.append("files that include each other: " + " <-> ".join(str(f) for f in cycle))
    return problems, len(files)


def self_test():
    """The check on a small tree with one fault of each kind, and on the same tree mended."""
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        tree = {
            "docs/architecture.md": "```arrows\nup: down Qt\ndown:\n```\n",
            "up/a.h": '#include "down/b.h"\n#include <QString>\n',
            "down/b.h": '#include "up/a.h"\n',  # upward, and a cycle with up/a.h
            "down/c.h": "#include <QObject>\n",  # Qt where none is allowed
            "down/d.h": '#include "down/e.h"\n',
            "down/e.h": '#include "down/d.h"\n',  # a cycle inside a folder
            "elsewhere/f.cpp": "",  # in no folder of the list
        }
        for name, text in tree.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        problems, _ = check(root)
        expected = [
            'down/b.h:1: "up/a.h": no arrow from down/ to up',
            "down/c.h:1: <QObject>: down/ uses no Qt",
            "elsewhere/f.cpp: in no folder of the arrows list",
            "files that include each other: down/b.h <-> up/a.h",
            "files that include each other: down/d.h <-> down/e.h",
        ]
        if sorted(problems) != sorted(expected):
            print("includearrows self-test: found\n  " + "\n  ".join(problems))
            return 1
        for name in ("down/b.h", "down/c.h", "down/e.h"):
            (root / name).write_text("", encoding="utf-8")
        (root / "elsewhere/f.cpp").unlink()
        problems, _ = check(root)
        if problems:
            print("includearrows self-test: the mended tree still fails:\n  " + "\n  ".join(problems))
            return 1
    print("includearrows self-test: every kind of fault found")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    problems, count = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"includearrows: {len(problems)} include(s) against the arrows of docs/architecture.md")
        return 1
    print(f"includearrows: {count} files, every include along an allowed arrow, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
