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
runs (tools/oxbow_qemu.py for the emulated Cortex-M4).

A script with a line "# drive: KIB" among its first comment lines works with
files: oxbow runs it with a fresh FAT image of KIB KiB (made by mkfs.fat) as
its drive (-X drive=IMG, the current directory its root), and CPython runs
it in a fresh empty folder, so that both see an empty file system. After the
run the image must pass fsck.fat. Such scripts are skipped with a launcher:
the drive is an image file of the host."""
import argparse
import difflib
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60


def run(cmd, cwd):
    try:
        proc = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    return proc.stdout.replace(b"\r\n", b"\n"), proc.returncode


def header(script):
    """The leading comment lines of a script."""
    lines = []
    with open(script, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                break
            lines.append(line)
    return lines


def needed_modules(script):
    for line in header(script)[:1]:
        if line.startswith("# needs:"):
            return line[len("# needs:"):].split()
    return []


def oxbow_options(script):
    """The options of a "# oxbow:" line in the script's leading comments."""
    for line in header(script):
        if line.startswith("# oxbow:"):
            return line[len("# oxbow:"):].split()
    return []


def drive_size(script):
    """KiB of the drive the script wants, or None."""
    for line in header(script):
        if line.startswith("# drive:"):
            return int(line[len("# drive:"):].strip())
    return None


def sbin(tool):
    return shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin")


def run_with_drive(args, oxbow, script, kib):
    """Output of CPython (None with an .exp file) and of oxbow for a script
    that works with files, and a failure text when the image does not check
    out afterwards."""
    with tempfile.TemporaryDirectory() as tmp:
        host_dir = os.path.join(tmp, "host")
        os.mkdir(host_dir)
        image = os.path.join(tmp, "drive.img")
        subprocess.run([sbin("mkfs.fat"), "-C", image, str(kib)], check=True, capture_output=True)
        expected = status = None
        if not os.path.exists(script + ".exp"):
            expected, status = run([args.python, "-B", os.path.abspath(script)], host_dir)
        got, status_oxbow = run(oxbow + oxbow_options(script) + ["-X", "drive=" + image, os.path.abspath(script)], tmp)
        fsck = subprocess.run([sbin("fsck.fat"), "-n", "-V", image], capture_output=True, text=True)
        bad = None if fsck.returncode == 0 else "fsck.fat: " + (fsck.stdout + fsck.stderr).strip()
        return expected, status, got, status_oxbow, bad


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
        kib = drive_size(script)
        if kib is not None and args.launcher:
            skipped += 1
            print(f"SKIP {script}: its drive is an image file of the host")
            continue
        bad = None
        if kib is not None:
            expected, status, got, oxbow_status, bad = run_with_drive(args, oxbow, script, kib)
        elif not os.path.exists(exp_path):
            expected, status = run([args.python, "-B", name], folder)
        if os.path.exists(exp_path):
            with open(exp_path, "rb") as f:
                expected = f.read()
        elif expected is None:
            print(f"SKIP {script}: CPython {status}")
            continue
        if kib is None:
            got, oxbow_status = run(oxbow + oxbow_options(script) + [name], folder)
        if got == expected and bad is None:
            passed += 1
            continue
        failed += 1
        print(f"FAIL {script} (status {oxbow_status})" + (f": {bad}" if bad else ""))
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
