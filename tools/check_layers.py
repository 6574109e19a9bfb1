#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it must not see.

The layers (docs/design.md draws them): the VM core (py/, lib/, and
extmod/, the VFS with its modules) sees its surroundings only through
py/oxhal.h; lib/ stands alone, extmod/ builds on py/ and lib/; the chip
driver layer (platform/) knows neither the VM nor the supervisor; the MAX32690 port reaches the
hardware only through the platform interface (platform/*.h), never through
one implementation of it; the supervisor reaches the hardware only through
the port; the bindings of the board modules (shared-bindings/,
shared-module/) and the firmware's entry (main.cpp) see neither the port
nor the chip. The emulated test board's port (ports/mps2/) stands in for the
host port under the bare VM: it sees the core and the host port's header,
and the front end does not see it. Only quoted includes are ours; angle
includes are the system's.

Usage: check_layers.py [ROOT]   (default: the repository this script is in)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".h", ".inc")

# (folder, what it may include, what it must not include). A file follows the
# rule of the longest folder that holds it. "may" lists the only prefixes
# allowed (None: anything not forbidden); "never" is checked after it.
# The platform implementations (platform/<chip>/) may include only
# platform/, and no other layer may name one of them.
RULES = [
    ("py/", ("py/", "lib/", "genhdr/"), ()),
    ("lib/", ("lib/",), ()),
    ("extmod/", ("py/", "lib/", "extmod/", "genhdr/"), ()),
    ("platform/", ("platform/",), ()),
    ("supervisor/", None, ("platform/", "ports/", "oxbow/", "tools/", "tests/")),
    ("shared/", None, ("platform/", "ports/", "oxbow/", "tools/", "tests/")),
    ("shared-bindings/", None, ("platform/", "ports/", "oxbow/", "tools/", "tests/")),
    ("shared-module/", None, ("platform/", "ports/", "oxbow/", "tools/", "tests/")),
    ("main.cpp", None, ("platform/", "ports/", "oxbow/", "tools/", "tests/")),
    ("ports/analog/", None, ("platform/*/", "ports/host/", "ports/mps2/", "oxbow/", "tools/", "tests/")),
    ("ports/host/", None, ("supervisor/", "shared-bindings/", "shared-module/", "platform/", "ports/analog/",
                           "ports/mps2/", "oxbow/", "tools/", "tests/")),
    ("ports/mps2/", ("py/", "lib/", "extmod/", "genhdr/", "ports/host/host.h", "ports/mps2/"), ()),
    ("oxbow/", None, ("supervisor/", "platform/", "ports/analog/", "ports/mps2/", "tools/", "tests/")),
    ("tools/", None, ("supervisor/", "shared-bindings/", "shared-module/", "platform/", "ports/analog/", "tests/")),
]


def rule_for(path):
    best = None
    for rule in RULES:
        if path.startswith(rule[0]) and (best is None or len(rule[0]) > len(best[0])):
            best = rule
    return best


def matches(include, prefix):
    if prefix.endswith("*/"):
        # platform/*/: a header inside any sub-folder of platform/.
        base = prefix[:-2]
        return include.startswith(base) and "/" in include[len(base):]
    return include.startswith(prefix)


def violations(root):
    for folder, _, _ in RULES:
        top = os.path.join(root, folder)
        # A rule names a folder, or a single file at the top (main.cpp).
        walk = [(root, [], [folder])] if os.path.isfile(top) else os.walk(top)
        for dirpath, _, files in walk:
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                if rule_for(rel)[0] != folder:
                    continue  # a longer folder's rule holds it
                _, may, never = rule_for(rel)
                with open(full, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        inc = m.group(1)
                        if may is not None and not any(inc.startswith(p) for p in may):
                            yield f'{rel}:{lineno}: includes "{inc}"; {folder} may include only {", ".join(may)}'
                        elif any(matches(inc, p) for p in never):
                            yield f'{rel}:{lineno}: includes "{inc}"; {folder} must not include it'


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    bad = list(violations(root))
    if bad:
        print("includes across the layers:\n  " + "\n  ".join(bad))
        return 1
    print("layers: every include stays within its layer's rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
