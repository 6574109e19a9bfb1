#!/usr/bin/env python3
"""Runs the Python test scripts under oxbow and compares their output with
the expectation: NAME.py.exp when it exists (written by hand from the
system's rules), otherwise what CPython prints for the same script. Files
and folders whose names start with "_" are modules the tests import, not
tests of their own. A script whose first line is "# needs: MODULE ..." is
skipped (and said so) while oxbow cannot import one of those modules: it
tests code that waits for a built-in module still to come. A line
"# oxbow: ARGS" among the comment lines at the top of a script gives
oxbow's options for it (for example a heap ceiling). With --launcher the
oxbow given is a program for another machine, which the launcher command
runs (tools/oxbow_qemu.py for the emulated Cortex-M4)."""
import argparse
import difflib
import glob
import os
import shlex
import subprocess
import sys

TIMEOUT = 60


def run(cmd, cwd):
    try:
        proc = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    return proc.stdout.replace(b"\r\n", b"\n"), proc.returncode


def needed_modules(script):
    with open(script, encoding="utf-8") as f:
        first = f.readline()
    if first.startswith("# needs:"):
        return first[len("# needs:"):].split()
    return []


def oxbow_options(script):
    """The options of a "# oxbow:" line in the script's leading comments."""
    with open(script, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                break
            if line.startswith("# oxbow:"):
                return line[len("# oxbow:"):].split()
    return []


def missing_module(oxbow, modules, known):
    """The first of modules that oxbow (a command list) cannot import, or None."""
    for m in modules:
        if m not in known:
            proc = subprocess.run(oxbow + ["-c", "import " + m], stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=TIMEOUT)
            known[m] = proc.returncode == 0 or b"no module named" not in proc.stderr
        if not known[m]:
            return m
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    ap.add_argument("--python", default="python3")
    ap.add_argument("--launcher", default="", help="command that runs the oxbow given, with its arguments")
    ap.add_argument("paths", nargs="+", help="test scripts or folders of them")
    args = ap.parse_args()
    oxbow = shlex.split(args.launcher) + [os.path.abspath(args.oxbow)]

    scripts = []
    for path in args.paths:
        if os.path.isdir(path):
            # Names starting with "_" are modules that the tests import.
            scripts += sorted(p for p in glob.glob(os.path.join(path, "**", "*.py"), recursive=True)
                              if not any(part.startswith("_") for part in os.path.relpath(p, path).split(os.sep)))
        else:
            scripts.append(path)
    passed = failed = skipped = 0
    importable = {}
    for script in scripts:
        missing = missing_module(oxbow, needed_modules(script), importable)
        if missing is not None:
            skipped += 1
            print(f"SKIP {script}: waits for the module {missing}")
            continue
        folder, name = os.path.split(os.path.abspath(script))
        exp_path = script + ".exp"
        if os.path.exists(exp_path):
            with open(exp_path, "rb") as f:
                expected = f.read()
        else:
            expected, status = run([args.python, "-B", name], folder)
            if expected is None:
                print(f"SKIP {script}: CPython {status}")
                continue
        got, status = run(oxbow + oxbow_options(script) + [name], folder)
        if got == expected:
            passed += 1
            continue
        failed += 1
        print(f"FAIL {script} (status {status})")
        if got is not None:
            diff = difflib.unified_diff(expected.decode(errors="replace").splitlines(),
                                        got.decode(errors="replace").splitlines(),
                                        "expected", "oxbow", lineterm="")
            for line in list(diff)[:40]:
                print("    " + line)
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
