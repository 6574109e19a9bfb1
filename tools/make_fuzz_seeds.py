#!/usr/bin/env python3
"""Derives fuzz seeds from the Python test scripts.

OUT/py/ gets a copy of every tests/py script, OUT/oxb/ the compiled form of
each script that oxb-cross compiles (scripts that test compile errors are
left out), and of the fixed source seeds of fuzz_compile (--extra). The
seeds are named after the scripts' paths, so reruns replace them.
OUT/stamp marks a complete run."""
import argparse
import os
import shutil
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--py", required=True, help="the tests/py folder")
    ap.add_argument("--oxb-cross", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--extra", action="append", default=[], help="more source folders to compile")
    args = ap.parse_args()
    py_out = os.path.join(args.out, "py")
    oxb_out = os.path.join(args.out, "oxb")
    for d in (py_out, oxb_out):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    env = dict(os.environ)
    # The tool may be built with the sanitizers; a leak report at its exit
    # is no concern of the seeds.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    n_py = n_oxb = 0
    sources = []
    for base, copy in [(args.py, True)] + [(d, False) for d in args.extra]:
        for root, dirs, files in os.walk(base):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(".py"):
                    src = os.path.join(root, f)
                    prefix = "" if copy else "extra_"
                    sources.append((src, prefix + os.path.relpath(src, base).replace(os.sep, "_"), copy))
    for src, name, copy in sources:
        if copy:
            shutil.copyfile(src, os.path.join(py_out, name))
            n_py += 1
        dest = os.path.join(oxb_out, name[:-3] + ".oxb")
        r = subprocess.run([args.oxb_cross, "-o", dest, "-s", os.path.basename(src), src], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            n_oxb += 1
    with open(os.path.join(args.out, "stamp"), "w") as fh:
        fh.write("%d scripts, %d compiled\n" % (n_py, n_oxb))
    return 0


if __name__ == "__main__":
    sys.exit(main())
