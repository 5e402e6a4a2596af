#!/usr/bin/env python3
"""Fails when the includes of src/ break the layering or run in a cycle.

Layers: each folder of src/ belongs to one library, and a file may include only its own
layer's files and those of the layers below it (see LAYERS; the build links them so).

Cycles: a unit is a header and its source file together (navigator.h and navigator.cpp); a
cycle that runs through a source file ties the units as tightly as one between headers does,
so it counts. No unit may reach itself through its includes.

Prints each fault found and exits with 1; prints nothing and exits with 0 when there is none.
"""
import pathlib
import re
import sys

# Folder (first path component under src/) -> library, and each library's allowed layers.
LIBRARY = {
    "core": "core",
    "net": "net",
    "platform": "platform",
    "record": "record",
    "report": "report",
    "controllers": "controllers",
    "gui": "gui", "app": "gui", "screens": "gui", "widgets": "gui", "utils": "gui",
    "main": "gui",
}
ALLOWED = {
    "core": {"core"},
    "net": {"core", "net"},
    "platform": {"core", "platform"},
    "record": {"core", "record"},
    "report": {"core", "record", "report"},
    "controllers": {"core", "net", "platform", "record", "report", "controllers"},
    "gui": {"core", "net", "platform", "record", "report", "controllers", "gui"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def units(src: pathlib.Path) -> dict[str, set[str]]:
    """Maps each unit (path without suffix, relative to src) to the units it includes."""
    graph: dict[str, set[str]] = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        unit = str(path.relative_to(src).with_suffix(""))
        edges = graph.setdefault(unit, set())
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = src / included
            if target.exists():
                other = str(target.relative_to(src).with_suffix(""))
                if other != unit:
                    edges.add(other)
    return graph


def cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    """The strongly connected components with more than one unit (Tarjan, iterative)."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    on_stack: set[str] = set()
    stack: list[str] = []
    found: list[list[str]] = []
    counter = 0
    for root in graph:
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def layer_of(unit: str) -> str:
    return LIBRARY.get(unit.split("/")[0], "?")


def layering_faults(graph: dict[str, set[str]]) -> list[str]:
    faults = []
    for unit, included in sorted(graph.items()):
        layer = layer_of(unit)
        for other in sorted(included):
            if layer_of(other) not in ALLOWED.get(layer, set()):
                faults.append(f"{unit} ({layer}) includes {other} ({layer_of(other)})")
    return faults


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    graph = units(src)
    faults = layering_faults(graph)
    for fault in faults:
        print("include across the layers: " + fault)
    found = cycles(graph)
    for component in found:
        print("units that include one another in a cycle: " + ", ".join(component))
    return 1 if faults or found else 0


if __name__ == "__main__":
    sys.exit(main())
