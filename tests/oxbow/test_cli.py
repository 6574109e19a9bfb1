#!/usr/bin/env python3
"""The bare VM's command line: scripts, -c, the REPL on standard input,
exit statuses, where output and tracebacks go, and -X options. Expectations
come from oxbow's documented behaviour (docs/design.md)."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

failures = []


def run(oxbow, args, stdin=b"", cwd=None):
    p = subprocess.run([oxbow] + args, input=stdin, capture_output=True, timeout=60, cwd=cwd)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    oxbow = os.path.abspath(ap.parse_args().oxbow)

    # -c with arguments, and the exit statuses of SystemExit.
    check("argv", run(oxbow, ["-c", "import sys; print(sys.argv)", "a", "b"]), (0, "['-c', 'a', 'b']\n", ""))
    check("exit int", run(oxbow, ["-c", "import sys; sys.exit(3)"])[0], 3)
    check("exit none", run(oxbow, ["-c", "raise SystemExit"])[0], 0)
    rc, out, err = run(oxbow, ["-c", "import sys; sys.exit('bye')"])
    check("exit text", (rc, out, err), (1, "", "bye\n"))

    # An uncaught exception: output so far on stdout, the traceback on stderr.
    rc, out, err = run(oxbow, ["-c", "print('before')\nraise ValueError('bad')"])
    check("uncaught status", rc, 1)
    check("uncaught stdout", out, "before\n")
    check("uncaught stderr", err.splitlines()[-1:], ["ValueError: bad"])
    check("uncaught traceback", err.splitlines()[:1], ["Traceback (most recent call last):"])

    # sys.stderr is the host's stderr, sys.stdout the host's stdout, with "\n" line ends.
    check("streams", run(oxbow, ["-c", "import sys; sys.stdout.write('o\\n'); sys.stderr.write('e\\n')"]),
          (0, "o\n", "e\n"))

    # Scripts: sys.path[0] is the script's folder, so a module beside it imports.
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "helper_mod.py"), "w") as f:
            f.write("VALUE = 41\n")
        with open(os.path.join(d, "main.py"), "w") as f:
            f.write("import helper_mod\nprint(helper_mod.VALUE + 1)\n")
        check("script import", run(oxbow, [os.path.join(d, "main.py")]), (0, "42\n", ""))
        rc, out, err = run(oxbow, [os.path.join(d, "missing.py")])
        check("missing script", (rc, out), (2, ""))
        check("missing script message", "can't open file" in err, True)
        check("folder as script", run(oxbow, [d])[0], 2)

    # The library bundle beside the executable comes last on sys.path, after
    # the script's folder and the folders of OXBOWPATH; a user's module of
    # the same name as a library module wins.
    bundle = os.path.join(os.path.dirname(os.path.realpath(oxbow)), "library")
    show_path = "import sys; print(sys.path)"
    check("path with bundle", run(oxbow, ["-c", show_path]), (0, repr(["", bundle]) + "\n", ""))
    with tempfile.TemporaryDirectory() as d:
        env_dirs = [os.path.join(d, "one"), os.path.join(d, "two")]
        for folder in env_dirs:
            os.mkdir(folder)
        with open(os.path.join(env_dirs[1], "bisect.py"), "w") as f:
            f.write("WHO = 'user'\n")
        env = dict(os.environ, OXBOWPATH=env_dirs[0] + "::" + env_dirs[1])
        p = subprocess.run([oxbow, "-c", show_path + "\nimport bisect; print(getattr(bisect, 'WHO', 'library'))"],
                           capture_output=True, text=True, env=env, timeout=60, cwd=d)
        check("OXBOWPATH before the bundle", (p.returncode, p.stdout),
              (0, repr(["", *env_dirs, bundle]) + "\nuser\n"))
        check("bundle module", run(oxbow, ["-c", "import heapq; print(heapq.__file__.endswith('.oxb'))"], cwd=d),
              (0, "True\n", ""))

    # The REPL on a pipe: expression values are printed, compound statements
    # run after a blank line, errors are reported and the session goes on.
    repl_in = b"x = 3\nx * 2\ndef f(a):\n    return a + 1\n\nf(x)\n1/0\n'after'\nNone\n"
    rc, out, err = run(oxbow, [], stdin=repl_in)
    check("repl", (rc, out), (0, "6\n4\n'after'\n"))
    check("repl error", err.splitlines()[-1:], ["ZeroDivisionError: division by zero"])
    check("repl exit", run(oxbow, [], stdin=b"import sys\nsys.exit(5)\nprint('no')\n")[:2], (5, ""))
    check("repl input", run(oxbow, [], stdin=b"print(input('? '))\nline\n")[:2], (0, "? line\n"))

    # An exception whose message cannot be printed (its __repr__, which the
    # message line uses, and its __str__ raise) is still reported, with a
    # fallback text, in a script, at the REPL, and chained; a SystemExit
    # code that cannot be printed gives status 1 and no text.
    bad_str = ("class E(Exception):\n    def __str__(self): raise ValueError('no')\n"
               "    def __repr__(self): raise ValueError('no')\n")
    rc, out, err = run(oxbow, ["-c", bad_str + "raise E()"])
    check("bad __str__", (rc, err.splitlines()[-1:]), (1, ["E: <exception str() failed>"]))
    rc, out, err = run(oxbow, ["-c", bad_str + "try:\n    raise KeyError(1)\nexcept KeyError:\n    raise E()"])
    check("bad __str__ chained", (rc, err.splitlines()[-1:], "KeyError: 1" in err), (1, ["E: <exception str() failed>"], True))
    rc, out, err = run(oxbow, [], stdin=(bad_str + "\nraise E()\nprint('on')\n").encode())
    check("bad __str__ repl", (rc, out, err.splitlines()[-1:]), (0, "on\n", ["E: <exception str() failed>"]))
    check("bad __str__ exit", run(oxbow, ["-c", bad_str + "raise SystemExit(E())"]), (1, "", ""))

    # Options.
    check("bad option", run(oxbow, ["-Z"])[0], 2)
    # Sizes are rounded to whole blocks; one too small to start a VM is
    # refused with a message.
    for opt in ("heapsize=100", "heapsize=1000", "pystack=16", "pystack=200"):
        rc, out, err = run(oxbow, ["-X", opt, "-c", "print(1)"])
        check("too small " + opt, (rc, out, "too small" in err), (2, "", True))
    for opt in ("heapsize=1025", "heapsize=100001", "pystack=1001"):
        rc, out, err = run(oxbow, ["-X", opt, "-c", "print(1)"])
        check("odd size " + opt, (rc in (0, 1), "Assertion" in err or "AddressSanitizer" in err), (True, False))
    check("bad heap size", run(oxbow, ["-X", "heapsize=lots", "-c", "pass"])[0], 2)
    rc, out, err = run(oxbow, ["-X", "heapsize=64k", "-X", "heapmax=1m", "-c", "l = []\nwhile True: l.append([0] * 100)"])
    check("small heap", (rc, err.splitlines()[-1:][0].split(":")[0] if err else ""), (1, "MemoryError"))
    check("bad heap ceiling", run(oxbow, ["-X", "heapmax=0", "-c", "pass"])[0], 2)
    # The heap grows past its start as far as the ceiling: 8 MiB of lists in
    # a heap that starts at 64 KiB, and one text far larger than the start.
    grow = "import gc\nl = [[0] * 100 for i in range(20000)]\nprint(len(l), gc.mem_free() + gc.mem_alloc() > 8 << 20)"
    check("heap grows", run(oxbow, ["-X", "heapsize=64k", "-c", grow]), (0, "20000 True\n", ""))
    join = "s = '\\n'.join(str(i) * 20 for i in range(300000))\nprint(len(s))"
    check("large join", run(oxbow, ["-c", join]), (0, "%d\n" % (len("\n".join(str(i) * 20 for i in range(300000)))), ""))
    check("deep recursion", run(oxbow, ["-c", "def f(): f()\ntry:\n    f()\nexcept RuntimeError:\n    print('deep')"]),
          (0, "deep\n", ""))

    # Ctrl-C (SIGINT) ends time.sleep at once with KeyboardInterrupt.
    p = subprocess.Popen([oxbow, "-c", "import time\nprint('sleeping', flush=True)\ntime.sleep(30)\nprint('woke')"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check("sleep started", p.stdout.readline(), b"sleeping\n")
    time.sleep(0.3)
    started = time.monotonic()
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=30)
    check("interrupted sleep", (p.returncode, out, err.decode().splitlines()[-1:]), (1, b"", ["KeyboardInterrupt: "]))
    check("sleep ended at once", time.monotonic() - started < 5, True)

    for f in failures:
        print("FAIL " + f)
    print(f"{'ok' if not failures else str(len(failures)) + ' failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
