#!/usr/bin/env python3
"""Runs each benchmark program under oxbow and under CPython in one go and
prints time and peak memory side by side with their ratio."""
import argparse
import glob
import os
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


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("oxbow", nargs="?", default=os.path.join(HERE, "..", "build", "host", "oxbow"))
    ap.add_argument("--exec-mode", choices=("native", "emulated"), default="native",
                    help="how 32-bit programs run here (the set-up's build/setup.stamp)")
    args = ap.parse_args()
    oxbow = args.oxbow
    if args.exec_mode == "emulated":
        print("note: oxbow runs under user-mode emulation (qemu-i386) on this machine and CPython "
              "natively, so the times and ratios below are not comparable with CPython's; "
              "compare oxbow builds with each other.")
    # The real interpreter binary: a wrapper script on PATH would add its own start-up.
    python = subprocess.run(["python3", "-c", "import sys; print(sys.executable)"],
                            capture_output=True, text=True, check=True).stdout.strip()
    programs = sorted(glob.glob(os.path.join(HERE, "*.py")))
    programs = [p for p in programs if os.path.basename(p) != "run.py"]
    if not programs:
        print("no benchmark programs in bench/")
        return 0
    print(f"{'benchmark':24} {'oxbow s':>9} {'cpython s':>10} {'ratio':>6} {'oxbow KiB':>10} {'cpython KiB':>12}")
    for prog in programs:
        t_ox, m_ox, rc_ox = run([oxbow, prog])
        t_py, m_py, rc_py = run([python, prog])
        name = os.path.basename(prog)
        if rc_ox != 0:
            print(f"{name:24} oxbow failed (status {rc_ox})")
            continue
        ratio = t_ox / t_py if t_py > 0 else float("inf")
        print(f"{name:24} {t_ox:9.3f} {t_py:10.3f} {ratio:6.2f} {m_ox:10} {m_py:12}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
