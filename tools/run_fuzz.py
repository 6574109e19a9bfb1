#!/usr/bin/env python3
"""Runs one libFuzzer target for a set time and reports what it did.

  run_fuzz.py --fuzzer PATH --seconds N --work DIR [--jobs J] --seeds DIR...

New inputs go to DIR/corpus/NAME (kept between runs, so coverage builds
up), findings to DIR/findings/NAME/. The seed folders are read only. Prints
"NAME: N executions, no finding" or the finding, and exits non-zero when the
target found something. Under user-mode emulation LeakSanitizer cannot run:
set OX_FUZZ_DETECT_LEAKS=0 (the default is on)."""
import argparse
import os
import re
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fuzzer", required=True)
    ap.add_argument("--seconds", type=int, required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--seeds", action="append", default=[])
    args = ap.parse_args()
    name = os.path.basename(args.fuzzer)
    corpus = os.path.join(args.work, "corpus", name)
    findings = os.path.join(args.work, "findings", name)
    logs = os.path.join(args.work, "logs", name)
    for d in (corpus, findings, logs):
        os.makedirs(d, exist_ok=True)
    seeds = [d for d in args.seeds if os.path.isdir(d)]
    env = dict(os.environ)
    leaks = env.get("OX_FUZZ_DETECT_LEAKS", "1")
    env["ASAN_OPTIONS"] = "detect_leaks=%s:allocator_may_return_null=1:%s" % (leaks, env.get("ASAN_OPTIONS", ""))
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:%s" % env.get("UBSAN_OPTIONS", "")
    cmd = [args.fuzzer, "-max_total_time=%d" % args.seconds, "-timeout=30", "-rss_limit_mb=2560",
           "-max_len=65536", "-print_final_stats=1", "-artifact_prefix=" + findings + "/"]
    if args.jobs > 1:
        cmd += ["-fork=%d" % args.jobs, "-ignore_crashes=0"]
    cmd += [corpus] + seeds
    before = set(os.listdir(findings))
    log_path = os.path.join(logs, "last.log")
    with open(log_path, "w") as log:
        r = subprocess.run(cmd, env=env, stdout=log, stderr=subprocess.STDOUT)
    text = open(log_path, errors="replace").read()
    # The last progress line counts every execution (in fork mode the
    # parent's "#N: cov: ..." lines add up its jobs).
    m = re.findall(r"^#(\d+):?\s+(?:DONE|pulse|NEW|REDUCE|INITED|cov:)", text, re.M)
    runs = max(int(x) for x in m) if m else 0
    # Findings of earlier runs (earlier builds) stay for inspection; only new
    # ones count.
    found = sorted(set(os.listdir(findings)) - before)
    if r.returncode != 0 or found:
        sys.stdout.write(text[-6000:])
        print("%s: FINDING after %d executions (exit %d); see %s" % (name, runs, r.returncode, findings))
        return 1
    print("%s: %d executions, no finding" % (name, runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
