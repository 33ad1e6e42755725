#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, highest first. A file may include its own layer and any layer below it, never one
above: the process entry wires everything, the App binds the interface to what lies below it,
domains use modules, modules use the platform's interfaces and the bridge's events, and core
knows none of them. The cloud program sits beside the App: it may use core and the server's
wire layer, never the clinic's domains, the App or the process entry.

Usage: scripts/check-layers.py [root]   (root defaults to the repository)
"""

import os
import re
import sys

# Highest first; this list is the one place the order is written (docs/architecture.md
# describes it).
LAYERS = ["main", "app", "cloud", "routes", "modules", "platform", "ui", "bridge", "core"]

# Layers that are side by side: neither may include the other although one stands above.
APART = {("cloud", "app"), ("app", "cloud"), ("cloud", "routes")}

# Folders whose files are checked, with the layer each belongs to. A path under backend/ takes
# the layer of its first folder (backend/app/... is the App).
ROOTS = {"main": "main", "cloud": "cloud", "backend": None}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of_source(rel):
    parts = rel.split("/")
    if parts[0] != "backend":
        return ROOTS.get(parts[0])
    if len(parts) < 3:
        return "app"  # a loose file at backend's root would be the App's
    return parts[1] if parts[1] in LAYERS else None


def layer_of_include(inc):
    top = inc.split("/", 1)[0]
    if "/" not in inc:
        return None  # a header beside the including file
    return top if top in LAYERS else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    rank = {name: i for i, name in enumerate(LAYERS)}
    faults = []
    for top in ROOTS:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if d not in ("node_modules", "out", "build")]
            for name in files:
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                own = layer_of_source(rel)
                if own is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = layer_of_include(m.group(1))
                    if target is None or target == own:
                        continue
                    line = text.count("\n", 0, m.start()) + 1
                    if rank[target] < rank[own] or (own, target) in APART:
                        faults.append(f"{rel}:{line}: {own} includes {m.group(1)} ({target})")
    if faults:
        print("layer check: a file includes a layer above its own", file=sys.stderr)
        print("  order, highest first: " + " > ".join(LAYERS), file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    print("layer check: every include points down (" + " > ".join(LAYERS) + ")")
    return 0


if __name__ == "__main__":
    sys.exit(main())
