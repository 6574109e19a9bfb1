#!/usr/bin/env python3
"""Fails when any object file in the given archives or objects carries a
dynamic initialiser: firmware tables must be constant and statically
initialised so they land in read-only data.

Usage: check_static_init.py [--objdump PROGRAM] FILE...   (the target
build passes arm-none-eabi-objdump)"""
import subprocess
import sys

BAD_SECTIONS = (".init_array", ".ctors", ".preinit_array")


def main():
    args = sys.argv[1:]
    objdump = "objdump"
    if len(args) >= 2 and args[0] == "--objdump":
        objdump, args = args[1], args[2:]
    bad = []
    for path in args:
        out = subprocess.run([objdump, "-h", path], check=True,
                             capture_output=True, text=True).stdout
        member = path
        for line in out.splitlines():
            if " file format elf32-" in line:
                member = line.split(":")[0]
            parts = line.split()
            if len(parts) >= 3 and parts[1].startswith(BAD_SECTIONS) and int(parts[2], 16):
                bad.append(f"{member}: {parts[1]}")
    if bad:
        print("dynamic initialisers found:\n  " + "\n  ".join(bad))
        return 1
    print(f"checked {len(args)} file(s): no dynamic initialisers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
