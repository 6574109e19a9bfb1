#!/usr/bin/env python3
"""Runs the board tests: every test_* function of tests/board/test_*.py,
each with boards of its own in temporary state folders, several at once.

Usage: run_board_tests.py --fernlight PATH [-j N] [-k SUBSTRING]
Prints one line per failure with its reason and ends with
"N passed, N failed"; the exit status is 1 when any test failed.
"""
import argparse
import concurrent.futures
import importlib.util
import os
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


class Context:
    def __init__(self, fernlight):
        self.fernlight = fernlight


def collect(filter_text):
    tests = []
    for name in sorted(os.listdir(HERE)):
        if not (name.startswith("test_") and name.endswith(".py")):
            continue
        spec = importlib.util.spec_from_file_location(name[:-3], os.path.join(HERE, name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for attr in sorted(dir(module)):
            if attr.startswith("test_") and callable(getattr(module, attr)):
                full = f"{name[:-3]}.{attr}"
                if not filter_text or filter_text in full:
                    tests.append((full, getattr(module, attr)))
    return tests


def run_one(test, ctx):
    name, fn = test
    start = time.monotonic()
    try:
        fn(ctx)
        return name, None, time.monotonic() - start
    except Exception:  # a failed test, whatever it raised
        return name, traceback.format_exc(), time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fernlight", required=True)
    ap.add_argument("-j", type=int, default=min(8, os.cpu_count() or 2))
    ap.add_argument("-k", default="")
    args = ap.parse_args()
    ctx = Context(os.path.abspath(args.fernlight))
    tests = collect(args.k)
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.j) as pool:
        for name, error, seconds in pool.map(lambda t: run_one(t, ctx), tests):
            if error is None:
                passed += 1
                print(f"ok   {name} ({seconds:.1f} s)")
            else:
                failed += 1
                print(f"FAIL {name} ({seconds:.1f} s)\n{error}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
