#!/usr/bin/env python3
"""Checks the compiled library bundle against library/:

1. the bundle holds a .oxb file for every module of library/ and no source,
   and oxbow, started anywhere, imports each module from that .oxb;
2. the heap a module costs at import (gc.mem_alloc() after a collection,
   before and after the import, in a fresh oxbow) is within the figure its
   docs line states ("Import cost: about N bytes"), and that figure is not
   far above what is measured, so the documented cost stays true.

Prints one line per failure and closes with "N passed, N failed"."""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 60
COST_RE = re.compile(r"Import cost: about (\d+) bytes")
# The stated figure may exceed the measured one by this much at most.
SLACK_RATIO = 1.25
SLACK_BYTES = 512

# The names the probe stores exist before it measures, and sys.modules has
# room to spare, so that neither dict grows during the import.
PROBE = """import gc, sys
before = after = 0
mod = None
for i in range(32):
    sys.modules["_pad%d" % i] = None
for i in range(32):
    del sys.modules["_pad%d" % i]
gc.collect()
before = gc.mem_alloc()
import {name} as mod
gc.collect()
after = gc.mem_alloc()
print(after - before, mod.__file__)
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("library", help="the folder of module sources")
    args = ap.parse_args()
    oxbow = os.path.abspath(args.oxbow)
    bundle = os.path.realpath(args.bundle)
    passed = failed = 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL %s%s" % (name, ": " + detail if detail else ""))

    sources = sorted(glob.glob(os.path.join(args.library, "*.py")))
    names = [os.path.basename(p)[:-3] for p in sources]
    stray = [f for f in os.listdir(bundle) if f.endswith(".py")]
    check("no source in the bundle", not stray, repr(stray))
    with tempfile.TemporaryDirectory() as empty:
        for name, path in zip(names, sources):
            check("%s compiled" % name, os.path.isfile(os.path.join(bundle, name + ".oxb")))
            with open(path, encoding="utf-8") as f:
                stated = COST_RE.search(f.read(2000))
            check("%s states its import cost" % name, stated is not None)
            p = subprocess.run([oxbow, "-c", PROBE.format(name=name)], capture_output=True, text=True,
                               timeout=TIMEOUT, cwd=empty)
            fields = p.stdout.split()
            if p.returncode != 0 or len(fields) != 2:
                check("%s imports" % name, False, p.stderr.strip().splitlines()[-1:] or p.stdout)
                continue
            cost, where = int(fields[0]), os.path.realpath(fields[1])
            check("%s imports from the bundle" % name, where == os.path.join(bundle, name + ".oxb"), where)
            if stated is not None:
                figure = int(stated.group(1))
                check("%s costs at most the stated %d bytes" % (name, figure), cost <= figure,
                      "measured %d" % cost)
                check("%s's stated cost is close to the measured %d" % (name, cost),
                      figure <= cost * SLACK_RATIO + SLACK_BYTES, "stated %d" % figure)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
