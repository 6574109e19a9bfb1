#!/usr/bin/env python3
"""Tests of oxb-cross through the real executables.

1. Every module of the given folder (all .py files but main.py, packages
   included) is compiled with oxb-cross into a temporary folder that holds
   no source, main.py is copied beside the compiled files, and oxbow runs it
   there, so that each import loads a .oxb file. Its output must be what
   CPython prints running main.py beside the sources.
2. The command line: a syntax error, a file that can't be read, -o, -s and
   -O, and that a failed run leaves no file behind and an existing output
   untouched. These expectations are written from oxb-cross's own rules.

Prints one line per failure and closes with "N passed, N failed"."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60


class Runner:
    def __init__(self, oxb_cross, oxbow):
        self.oxb_cross = oxb_cross
        self.oxbow = oxbow
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {name}" + (f": {detail}" if detail else ""))

    def run(self, cmd, cwd=None):
        try:
            p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return None, b"", b"timed out"
        return p.returncode, p.stdout.replace(b"\r\n", b"\n"), p.stderr.replace(b"\r\n", b"\n")

    def cross(self, *args, cwd=None):
        return self.run([self.oxb_cross, *args], cwd=cwd)


def modules_of(folder):
    """The .py files of folder (relative paths), main.py excepted."""
    found = []
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(root, f), folder)
            if f.endswith(".py") and rel != "main.py":
                found.append(rel)
    return found


def test_compiled_imports(r, folder, tmp):
    out_dir = os.path.join(tmp, "compiled")
    os.makedirs(out_dir)
    for rel in modules_of(folder):
        target = os.path.join(out_dir, rel[:-3] + ".oxb")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        status, _, err = r.cross("-o", target, "-s", rel, os.path.join(folder, rel))
        r.check(f"compile {rel}", status == 0 and os.path.isfile(target), err.decode(errors="replace"))
    sources = [p for p in modules_of(out_dir)]
    r.check("no source beside the compiled files", not sources, repr(sources))
    shutil.copy(os.path.join(folder, "main.py"), out_dir)

    expected = r.run([sys.executable, "-B", "main.py"], cwd=folder)
    got = r.run([r.oxbow, "main.py"], cwd=out_dir)
    if expected[0] != 0:
        r.check("CPython runs main.py", False, expected[2].decode(errors="replace"))
        return
    ok = got[0] == 0 and got[1] == expected[1]
    detail = ""
    if not ok:
        exp_lines = expected[1].decode(errors="replace").splitlines()
        got_lines = got[1].decode(errors="replace").splitlines()
        for i in range(max(len(exp_lines), len(got_lines))):
            e = exp_lines[i] if i < len(exp_lines) else "<missing>"
            g = got_lines[i] if i < len(got_lines) else "<missing>"
            if e != g:
                detail = f"line {i + 1}: expected {e!r}, got {g!r}"
                break
        detail += f" (status {got[0]}) " + got[2].decode(errors="replace")
    r.check("main.py over compiled modules", ok, detail)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def leftovers(folder, keep):
    return sorted(f for f in os.listdir(folder) if f not in keep)


def test_command_line(r, tmp):
    d = os.path.join(tmp, "cli")
    os.makedirs(d)

    # A syntax error: status 1, FILE:LINE: message, and no file written.
    bad = os.path.join(d, "bad.py")
    write(bad, "x = 1\ndef f(:\n    pass\n")
    status, out, err = r.cross(bad)
    r.check("syntax error status", status == 1, f"status {status}")
    r.check("syntax error message", err.decode() == f"{bad}:2: SyntaxError: invalid syntax\n", repr(err))
    r.check("syntax error writes nothing", leftovers(d, {"bad.py"}) == [], repr(leftovers(d, {"bad.py"})))

    # Other compile errors name their line too.
    bad2 = os.path.join(d, "bad2.py")
    write(bad2, "x = 1\n\nreturn x\n")
    status, out, err = r.cross(bad2)
    want = f"{bad2}:3: SyntaxError: 'return' outside function\n"
    r.check("compile error message", status == 1 and err.decode() == want, f"status {status} {err!r}")

    # A failed run leaves an existing output as it was.
    keep = os.path.join(d, "keep.oxb")
    write(keep, "previous contents")
    status, _, _ = r.cross("-o", keep, bad)
    with open(keep) as f:
        r.check("failed run keeps the old output", status == 1 and f.read() == "previous contents")
    r.check("failed run leaves no temporary file", leftovers(d, {"bad.py", "bad2.py", "keep.oxb"}) == [],
            repr(leftovers(d, {"bad.py", "bad2.py", "keep.oxb"})))

    # Files that can't be read.
    missing = os.path.join(d, "missing.py")
    status, out, err = r.cross(missing)
    r.check("missing file", status == 1 and err.decode().startswith(f"oxb-cross: can't open file '{missing}': "),
            f"status {status} {err!r}")
    status, out, err = r.cross(d)
    r.check("directory as input", status == 1 and err.decode().startswith(f"oxb-cross: can't open file '{d}': "),
            f"status {status} {err!r}")
    status, out, err = r.cross()
    r.check("no input file", status == 1 and b"usage: oxb-cross" in err, f"status {status} {err!r}")
    status, out, err = r.cross("-O", "4", bad)
    r.check("bad optimisation level", status == 1 and b"usage: oxb-cross" in err, f"status {status} {err!r}")
    # An output folder that does not exist.
    good = os.path.join(d, "good.py")
    write(good, "def boom():\n    raise ValueError('boom')\n")
    nowhere = os.path.join(d, "no_such_folder", "x.oxb")
    status, out, err = r.cross("-o", nowhere, good)
    r.check("unwritable output", status == 1 and err.decode().startswith(f"oxb-cross: can't write '{nowhere}': "),
            f"status {status} {err!r}")

    # The default output sits beside the input; -o renames it; -s is the
    # file name tracebacks show.
    status, _, err = r.cross(good)
    r.check("default output", status == 0 and os.path.isfile(os.path.join(d, "good.oxb")), repr(err))
    run_dir = os.path.join(d, "run")
    os.makedirs(run_dir)
    status, _, err = r.cross("-o", os.path.join(run_dir, "renamed.oxb"), "-s", "lib/shown.py", good)
    r.check("-o and -s", status == 0, repr(err))
    write(os.path.join(run_dir, "drv.py"), "import renamed\nrenamed.boom()\n")
    status, out, err = r.run([r.oxbow, "drv.py"], cwd=run_dir)
    r.check("-s names the file in tracebacks",
            status == 1 and b'File "lib/shown.py", line 2, in boom' in err and err.endswith(b"ValueError: boom\n"),
            f"status {status} {err!r}")

    # -O1 drops assert statements, as compile() at that level does.
    opt = os.path.join(d, "opt.py")
    write(opt, "def check():\n    assert False\n    return 'no assert'\n")
    write(os.path.join(run_dir, "drv_opt.py"),
          "import opt\ntry:\n    print(opt.check())\nexcept AssertionError:\n    print('AssertionError')\n")
    for flags, want in ((["-O", "0"], b"AssertionError\n"), (["-O1"], b"no assert\n"), (["-O", "3"], b"no assert\n")):
        status, _, err = r.cross(*flags, "-o", os.path.join(run_dir, "opt.oxb"), opt)
        got = r.run([r.oxbow, "drv_opt.py"], cwd=run_dir)
        r.check(f"optimisation {' '.join(flags)}", status == 0 and got[1] == want, f"{err!r} {got!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxb-cross", required=True)
    ap.add_argument("--oxbow", required=True)
    ap.add_argument("folder", help="modules to compile and the main.py that imports them")
    args = ap.parse_args()
    r = Runner(os.path.abspath(args.oxb_cross), os.path.abspath(args.oxbow))
    with tempfile.TemporaryDirectory(prefix="oxb-tests-") as tmp:
        test_compiled_imports(r, os.path.abspath(args.folder), tmp)
        test_command_line(r, tmp)
    print(f"{r.passed} passed, {r.failed} failed")
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
