#!/usr/bin/env python3
"""Runs each benchmark program under oxbow and under CPython in one go and
prints time and peak memory side by side with their ratio."""
import glob
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd):
    """Returns (seconds, peak RSS in KiB, exit status) of one command."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # wait4 gives this child's own peak, not the maximum over all children.
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    oxbow = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "host", "oxbow")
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
