#!/usr/bin/env python3
"""Runs the bare VM built for the emulated Cortex-M4 test board (oxbow.elf of
the target build) under qemu-system-arm (-M mps2-an386), as if it were the
host's oxbow:

    oxbow_qemu.py [--qemu PATH] OXBOW.ELF [OXBOW ARGS]

The arguments reach the program through semihosting's command line, each
word percent-encoded (ports/mps2/startup.cpp decodes them), with the ELF's
own path as argv[0]. Its files are the host's, read through semihosting
relative to the current folder. The console UART is this process's standard
input and output; the second UART, which carries the program's standard
error, is relayed to standard error, and so is the emulator's own, less
its warning that the board's network chip is unconnected. The exit status
is the program's.
"""
import argparse
import os
import subprocess
import sys
import threading

SAFE = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-+=:")


def encode(arg):
    """One command-line word: bytes outside a safe set become %XX."""
    data = os.fsencode(arg)
    return "".join(chr(b) if b in SAFE else "%%%02X" % b for b in data)


# The board's Ethernet chip, which nothing uses, has no network behind it.
NIC_WARNING = b"warning: nic lan9118.0 has no peer"


def relay(fd, out):
    with os.fdopen(fd, "rb", buffering=0) as f:
        while True:
            chunk = f.read(4096)
            if not chunk:
                return
            out.write(chunk)
            out.flush()


def relay_emulator(stream, out):
    for line in stream:
        if NIC_WARNING not in line:
            out.write(line)
            out.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--qemu", default="qemu-system-arm")
    ap.add_argument("elf")
    ap.add_argument("args", nargs=argparse.REMAINDER)
    opts = ap.parse_args()
    elf = os.path.abspath(opts.elf)
    words = [encode(elf)] + [encode(a) for a in opts.args]
    err_read, err_write = os.pipe()
    cmd = [opts.qemu, "-M", "mps2-an386", "-display", "none", "-monitor", "none", "-nodefaults",
           "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console",
           "-chardev", f"file,id=errors,path=/dev/fd/{err_write}", "-serial", "chardev:errors",
           "-semihosting-config", "enable=on,target=native," + ",".join("arg=" + w for w in words),
           "-kernel", elf]
    proc = subprocess.Popen(cmd, pass_fds=(err_write,), stderr=subprocess.PIPE)
    os.close(err_write)
    threads = [threading.Thread(target=relay, args=(err_read, sys.stderr.buffer), daemon=True),
               threading.Thread(target=relay_emulator, args=(proc.stderr, sys.stderr.buffer), daemon=True)]
    for t in threads:
        t.start()
    try:
        status = proc.wait()
    except KeyboardInterrupt:
        proc.kill()
        status = proc.wait()
    for t in threads:
        t.join(timeout=5)
    return status


if __name__ == "__main__":
    sys.exit(main())
