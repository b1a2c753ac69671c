#!/usr/bin/env python3
"""Folders include only folders below them. Prints each include that reaches
up and exits 1; the order is the one ARCHITECTURE.md gives."""
import os
import re
import sys

ORDER = ["platform", "link", "session", "term", "gfx", "screen", "receive", "transfer", "input", "app"]
RANK = {d: i for i, d in enumerate(ORDER)}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z]+)/')

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
bad = 0
for folder in ORDER:
    for dirpath, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) in RANK and RANK[m.group(1)] > RANK[folder]:
                        print(f"{os.path.relpath(path, root)}:{n}: {folder}/ includes {m.group(1)}/ above it")
                        bad += 1
print(f"{bad} upward includes" if bad else "layers: folders include only folders below them")
sys.exit(1 if bad else 0)
