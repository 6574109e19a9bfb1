#!/usr/bin/env python3
"""zlib.decompress against CPython's zlib: streams that CPython's compressor
makes at every level and strategy, in raw, zlib and gzip containers, with
every window size and both memory levels, flushed in the middle, then
shortened, corrupted and followed by other bytes. For each stream oxbow's
result (its type, length and CRC-32, or that it failed with a negative
status) must be CPython's verdict. The streams are made here, at test
time, and handed to oxbow as a generated module."""
import argparse
import os
import random
import sys
import zlib

from generated_cases import run_and_compare

STRATEGIES = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
CONTAINERS = {"raw": -15, "zlib": 15, "gzip": 31}

# Run by oxbow beside the generated _streams module.
SCRIPT = """
import binascii, zlib
from _streams import STREAMS
for name, data, wbits in STREAMS:
    try:
        r = zlib.decompress(data, wbits)
        print(name, "ok", type(r).__name__, len(r), binascii.crc32(r))
    except ValueError as e:
        print(name, "error", type(e.args[0]).__name__, e.args[0] < 0)
"""


def inputs(rng):
    words = [b"fern", b"light", b"board", b"pin", b"flash", b"\n", b"drive", b"heap", b"code.py"]
    text = b" ".join(rng.choice(words) for _ in range(900))
    noise = bytes(rng.randrange(256) for _ in range(700))
    chunk = bytes(rng.randrange(256) for _ in range(200))
    far = chunk + bytes(rng.randrange(256) for _ in range(32768 - 200)) + chunk
    runs = b"".join(bytes([rng.randrange(3)]) * rng.choice([1, 4, 258, 600]) for _ in range(30))
    return {"empty": b"", "one": b"x", "text": text, "noise": noise, "far": far, "runs": runs}


def compress(data, level, wbits, strategy=zlib.Z_DEFAULT_STRATEGY, mem=8, flushes=0):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem, strategy)
    if not flushes:
        return c.compress(data) + c.flush()
    out = b""
    step = max(1, len(data) // (flushes + 1))
    for i in range(0, len(data), step):
        out += c.compress(data[i:i + step]) + c.flush(zlib.Z_SYNC_FLUSH if i % 2 else zlib.Z_FULL_FLUSH)
    return out + c.flush()


def streams():
    rng = random.Random(1950)
    data = inputs(rng)
    out = []
    for iname, d in data.items():
        levels = range(10) if iname == "text" else (0, 6, 9)
        for level in levels:
            for s, strategy in enumerate(STRATEGIES):
                if iname == "far" and s > 0:
                    continue
                for cname, wbits in CONTAINERS.items():
                    out.append((f"{iname}/{level}/{s}/{cname}", compress(d, level, wbits, strategy), wbits))
    for bits in range(9, 16):
        for cname, sign, extra in (("raw", -1, 0), ("zlib", 1, 0), ("gzip", 1, 16)):
            wbits = sign * bits + extra
            out.append((f"text/w{bits}/{cname}", compress(data["text"], 9, wbits), wbits))
    for mem in (1, 9):
        out.append((f"text/m{mem}", compress(data["text"], 6, 15, mem=mem), 15))
    for cname, wbits in CONTAINERS.items():
        out.append((f"text/flushed/{cname}", compress(data["text"], 6, wbits, flushes=5), wbits))
    # zlib streams also read with wbits 0 (the window from the header).
    out.append(("text/wbits0", compress(data["text"], 6, 15), 0))
    # Variants of some streams: shortened, a byte changed, bytes after the end.
    variants = []
    for name, s, wbits in out:
        if not name.endswith(("/6/0/raw", "/6/0/zlib", "/6/0/gzip", "/9/3/zlib", "/1/2/gzip")):
            continue
        for cut in sorted({0, 1, 2, len(s) // 3, len(s) // 2, len(s) - 4, len(s) - 1}):
            if 0 <= cut < len(s):
                variants.append((f"{name}/cut{cut}", s[:cut], wbits))
        for k in range(8):
            if not s:
                break
            at = rng.randrange(len(s))
            bad = bytearray(s)
            bad[at] ^= 1 << rng.randrange(8)
            variants.append((f"{name}/flip{at}", bytes(bad), wbits))
        variants.append((f"{name}/trailing", s + b"more bytes", wbits))
    # Streams read as the wrong container.
    z = compress(data["text"], 6, 15)
    g = compress(data["text"], 6, 31)
    r = compress(data["text"], 6, -15)
    variants += [("zlib-as-gzip", z, 31), ("gzip-as-zlib", g, 15), ("raw-as-zlib", r, 15), ("junk", b"junk", 15)]
    return out + variants


def cpython_verdict(name, data, wbits):
    try:
        r = zlib.decompress(data, wbits)
        return f"{name} ok bytearray {len(r)} {zlib.crc32(r)}"
    except zlib.error:
        return f"{name} error int True"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    oxbow = os.path.abspath(ap.parse_args().oxbow)
    cases = streams()
    expected = [cpython_verdict(*c) for c in cases]
    module = "STREAMS = [\n" + "".join(f"    ({name!r}, {data!r}, {wbits}),\n" for name, data, wbits in cases) + "]\n"
    return run_and_compare(oxbow, "_streams", module, SCRIPT, expected, "streams")


if __name__ == "__main__":
    sys.exit(main())
