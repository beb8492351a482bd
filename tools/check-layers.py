#!/usr/bin/python3
"""Checks that every layer includes only what it may: the arrows of the program run one way,
from the composition root (app/) down to the hardware. A header is found by its file name in
the layers' folders (the names are unique across them); tests and benchmarks are not layers.

Exit status 0 when every include keeps to the table, 1 with the offending includes listed.
"""
import os
import re
import sys

# Each layer and the layers it may include from. Only app/ knows them all.
ALLOWED = {
    "hardware": set(),
    "instrument": {"hardware"},
    "analysis": {"hardware"},
    "settings": set(),
    "controls": {"settings"},
    "mainwindow": {"controls", "settings", "instrument", "hardware"},
    "phaseplot": {"controls", "settings", "instrument", "hardware", "analysis"},
    "monitor": {"controls", "settings", "instrument", "hardware", "analysis"},
    "automation": {"instrument", "hardware", "analysis"},
    "scpi": {"instrument", "hardware", "analysis", "settings"},
    "app": {"mainwindow", "phaseplot", "monitor", "automation", "scpi", "controls", "settings",
            "instrument", "hardware", "analysis"},
}
NOT_LAYER_CODE = ("tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_files(root, layer):
    for folder, subfolders, files in os.walk(os.path.join(root, layer)):
        subfolders[:] = [s for s in subfolders if s not in NOT_LAYER_CODE]
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    owner = {}
    for layer in ALLOWED:
        for path in layer_files(root, layer):
            if path.endswith(".h"):
                owner.setdefault(os.path.basename(path), set()).add(layer)
    shared = {name: layers for name, layers in owner.items() if len(layers) > 1}
    broken = []
    for name, layers in sorted(shared.items()):
        broken.append("%s is a header of %s: a name must say which layer it means" %
                      (name, " and ".join(sorted(layers))))
    for layer, allowed in ALLOWED.items():
        for path in layer_files(root, layer):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                for target in owner.get(os.path.basename(match.group(1)), ()):
                    if target != layer and target not in allowed:
                        broken.append("%s includes %s: %s may not depend on %s" % (
                            os.path.relpath(path, root), match.group(1), layer, target))
    for line in broken:
        print(line)
    if not broken:
        print("every layer includes only what it may (%d layers)" % len(ALLOWED))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
