#!/usr/bin/env python3
"""Prints the size report of a firmware image (an ELF file of the target
build) against the goals, and fails when the image misses one:

    size_report.py IMAGE.elf [--flash-goal BYTES] [--ram-goal BYTES]

The loaded sections are summed by kind: text (code), rodata (constant
data: tables, texts, the vector table, the unwinding index), data (initialised data: stored in
flash, copied to RAM at start-up) and bss (zero-initialised data and the
words that survive a reset). The image takes text + rodata + data of flash;
its static RAM is data + bss. The main stack and the outer heap are no part
of the static RAM: the heap is whatever RAM the static data leaves.
"""
import argparse
import struct
import sys

SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR = 0x1, 0x2, 0x4
SHT_NOBITS = 8
KIB = 1024


def sections(path):
    """(name, type, flags, size) of each section of a 32-bit little-endian ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise SystemExit(f"{path}: not a 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    headers = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = headers[shstrndx][4]

    def name(offset):
        end = data.index(b"\0", names_offset + offset)
        return data[names_offset + offset:end].decode()

    return [(name(h[0]), h[1], h[2], h[5]) for h in headers]


def classify(sects):
    sizes = {"text": 0, "rodata": 0, "data": 0, "bss": 0}
    for _, kind, flags, size in sects:
        if not flags & SHF_ALLOC or size == 0:
            continue
        if flags & SHF_EXECINSTR:
            sizes["text"] += size
        elif not flags & SHF_WRITE:
            sizes["rodata"] += size
        elif kind == SHT_NOBITS:
            sizes["bss"] += size
        else:
            sizes["data"] += size
    return sizes


def kib(n):
    return f"{n / KIB:8.1f} KiB"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("image")
    ap.add_argument("--flash-goal", type=int, default=512 * KIB)
    ap.add_argument("--ram-goal", type=int, default=48 * KIB)
    args = ap.parse_args()
    sizes = classify(sections(args.image))
    flash = sizes["text"] + sizes["rodata"] + sizes["data"]
    ram = sizes["data"] + sizes["bss"]
    print(f"size report: {args.image}")
    for kind in ("text", "rodata", "data", "bss"):
        print(f"  {kind:<10} {sizes[kind]:>8} B {kib(sizes[kind])}")
    ok = True
    for what, used, goal in (("flash", flash, args.flash_goal), ("static RAM", ram, args.ram_goal)):
        verdict = "within the goal" if used <= goal else "OVER THE GOAL"
        ok = ok and used <= goal
        print(f"  {what:<10} {used:>8} B {kib(used)}  of at most {goal // KIB} KiB "
              f"({100 * used / goal:.1f} %): {verdict}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
