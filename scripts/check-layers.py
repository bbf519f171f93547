#!/usr/bin/env python3
"""Fails when a provider folder includes a header of a folder above it.

The provider's folders are layers, bottom to top:
    tapi -> call -> config -> port -> ui -> link -> line -> provider
A file may include headers of its own folder and of the folders below it.
The folders beside the layers (tools, tests, fuzz, bench, installer,
resources) build on any of them and are not checked.

Prints each upward include as "file:line: includes folder/header (above)"
and exits 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = ["tapi", "call", "config", "port", "ui", "link", "line", "provider"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"')
SOURCES = (".h", ".cpp", ".inc")


def upward_includes(root):
    rank = {name: i for i, name in enumerate(LAYERS)}
    for folder in LAYERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCES:
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if match and rank.get(match.group(1), -1) > rank[folder]:
                    yield path.relative_to(root), number, line.strip()


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = list(upward_includes(root))
    for path, number, line in found:
        print(f"{path}:{number}: {line} (a layer above {path.parts[0]}/)")
    print(f"layers: {len(found)} upward include(s) in {' -> '.join(LAYERS)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
