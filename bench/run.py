#!/usr/bin/env python3
"""Runs each benchmark program under oxbow and under CPython in one go and
prints time, instructions and peak memory side by side with their ratio.

bench/*.py are ordinary programs, run once each. bench/growth/*.py are
programs whose cost used to grow faster than their input; each takes its
size as its argument and runs at the two sizes its "# sizes" line names, so
the table shows how the cost grows when the input doubles (2.00 is linear).

Instructions are user-space instructions retired, from `perf stat` where the
processor's counters can be read, else from valgrind's callgrind (many times
slower than a plain run; --no-count leaves them out). Growth is computed on
instructions less those of an empty program (the interpreter's start-up)."""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"  # Debian package "time"

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd):
    """Returns (seconds, peak RSS in KiB, exit status) of one command.

    The peak comes from /usr/bin/time, which forks the program from its own
    small process: the rusage of a child forked from this Python process
    would count the parent's pages mapped before exec."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as rss:
        start = time.perf_counter()
        proc = subprocess.run([TIME, "-f", "%M", "-o", rss.name] + cmd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        lines = rss.read().split()
    peak = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return elapsed, peak, proc.returncode


def perf_works():
    if shutil.which("perf") is None:
        return False
    proc = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "true"],
                          capture_output=True, text=True)
    return proc.returncode == 0 and re.match(r"\d+,", proc.stderr.strip().splitlines()[-1] if proc.stderr.strip() else "") is not None


class Counter:
    """Counts the instructions of one command, or None when it cannot."""

    def __init__(self, enabled):
        self.how = None
        if not enabled:
            return
        if perf_works():
            self.how = "perf"
        elif shutil.which("valgrind") is not None:
            self.how = "callgrind"

    def count(self, cmd):
        if self.how == "perf":
            proc = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u"] + cmd,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            for line in proc.stderr.splitlines():
                fields = line.split(",")
                if len(fields) > 2 and fields[2].startswith("instructions") and fields[0].isdigit():
                    return int(fields[0])
            return None
        if self.how == "callgrind":
            proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            m = re.search(r"Collected : (\d+)", proc.stderr)
            return int(m.group(1)) if m else None
        return None


def mega(n):
    return f"{n / 1e6:10.1f}" if n is not None else f"{'-':>10}"


def ratio(a, b):
    return f"{a / b:6.2f}" if a is not None and b else f"{'-':>6}"


def sizes_of(path):
    with open(path) as f:
        for line in f:
            m = re.match(r"#\s*sizes[^:]*:\s*(\d+)\s+(\d+)", line)
            if m:
                return int(m.group(1)), int(m.group(2))
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("oxbow", nargs="?", default=os.path.join(HERE, "..", "build", "host", "oxbow"))
    ap.add_argument("--exec-mode", choices=("native", "emulated"), default="native",
                    help="how 32-bit programs run here (the set-up's build/setup.stamp)")
    ap.add_argument("--no-count", action="store_true", help="times only, no instruction counts")
    ap.add_argument("--only", metavar="NAME", action="append",
                    help="run only the programs whose file name contains NAME (repeatable)")
    args = ap.parse_args()
    oxbow = args.oxbow
    if args.exec_mode == "emulated":
        print("note: oxbow runs under user-mode emulation (qemu-i386) on this machine and CPython "
              "natively, so the times and ratios below are not comparable with CPython's; "
              "compare oxbow builds with each other.")
    # The real interpreter binary: a wrapper script on PATH would add its own start-up.
    python = subprocess.run(["python3", "-c", "import sys; print(sys.executable)"],
                            capture_output=True, text=True, check=True).stdout.strip()
    counter = Counter(not args.no_count)
    if counter.how is not None:
        print(f"instructions counted with {counter.how}; Minstr = millions of instructions")
    elif not args.no_count:
        print("no instruction counter here (neither perf counters nor valgrind): times only")

    def wanted(path):
        return not args.only or any(name in os.path.basename(path) for name in args.only)

    ordinary = [p for p in sorted(glob.glob(os.path.join(HERE, "*.py")))
                if os.path.basename(p) != "run.py" and wanted(p)]
    growth = [p for p in sorted(glob.glob(os.path.join(HERE, "growth", "*.py"))) if wanted(p)]

    if ordinary:
        print(f"{'benchmark':22} {'oxbow s':>8} {'cpython s':>9} {'ratio':>6} "
              f"{'oxbow Mi':>10} {'cpython Mi':>10} {'ratio':>6} {'oxbow KiB':>10} {'cpython KiB':>11}")
    for prog in ordinary:
        name = os.path.basename(prog)
        t_ox, m_ox, rc_ox = run([oxbow, prog])
        t_py, m_py, _ = run([python, prog])
        if rc_ox != 0:
            print(f"{name:22} oxbow failed (status {rc_ox})")
            continue
        i_ox = counter.count([oxbow, prog])
        i_py = counter.count([python, prog])
        print(f"{name:22} {t_ox:8.3f} {t_py:9.3f} {ratio(t_ox, t_py)} "
              f"{mega(i_ox)} {mega(i_py)} {ratio(i_ox, i_py)} {m_ox:10} {m_py:11}")

    if growth:
        base_ox = counter.count([oxbow, "-c", "pass"])
        base_py = counter.count([python, "-c", "pass"])
        print()
        print("growth: each program at its two sizes; 'grows' is the cost at the second size over the first")
        print(f"{'benchmark':22} {'size':>7} {'oxbow s':>8} {'cpython s':>9} {'ratio':>6} "
              f"{'oxbow Mi':>10} {'cpython Mi':>10} {'ratio':>6} {'grows':>6}")
    for prog in growth:
        name = os.path.basename(prog)
        sizes = sizes_of(prog)
        if sizes is None:
            print(f"{name:22} no '# sizes' line")
            continue
        first = None
        for size in sizes:
            cmd_ox = [oxbow, prog, str(size)]
            cmd_py = [python, prog, str(size)]
            t_ox, _, rc_ox = run(cmd_ox)
            t_py, _, _ = run(cmd_py)
            if rc_ox != 0:
                print(f"{name:22} {size:7} oxbow failed (status {rc_ox})")
                break
            i_ox = counter.count(cmd_ox)
            i_py = counter.count(cmd_py)
            if i_ox is not None and base_ox is not None:
                cost = i_ox - base_ox
            else:
                cost = t_ox
            grows = f"{cost / first:6.2f}" if first else f"{'':>6}"
            if first is None:
                first = cost if cost > 0 else None
            print(f"{name:22} {size:7} {t_ox:8.3f} {t_py:9.3f} {ratio(t_ox, t_py)} "
                  f"{mega(i_ox)} {mega(i_py)} {ratio(i_ox, i_py)} {grows}")
    if not ordinary and not growth:
        print("no benchmark programs in bench/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
