#!/usr/bin/env python3
"""aesio against Debian's python3-cryptography (run with /usr/bin/python3,
where the Debian modules live): random keys of every size, IVs and data,
ECB blocks, CBC chains split over several calls (the chain goes on from
call to call), CTR calls of any length (each starts on a fresh counter
block), decryption back, rekeying, the mode property, and encryption in
place and between overlapping views of one buffer."""
import argparse
import os
import random
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from generated_cases import run_and_compare

# Run by oxbow beside the generated _cases module: one line per case.
SCRIPT = """
import aesio
from _cases import CASES

def hexs(b):
    return "".join("%02x" % x for x in b)

MODES = {"ecb": aesio.MODE_ECB, "cbc": aesio.MODE_CBC, "ctr": aesio.MODE_CTR}
for name, mode, key, iv, chunks, extra in CASES:
    kw = {} if iv is None else {"IV": iv}
    if extra == "counter":
        kw["counter"] = 12345
        kw["segment_size"] = 128
    if extra == "setmode":
        a = aesio.AES(key, aesio.MODE_ECB, **kw)
        a.mode = MODES[mode]
    elif extra == "rekey":
        a = aesio.AES(bytes(len(key)), MODES[mode], IV=bytes(16))
        a.rekey(key, iv)
    else:
        a = aesio.AES(key, MODES[mode], **kw)
    out = []
    for c in chunks:
        dest = bytearray(len(c))
        a.encrypt_into(c, dest)
        out.append(bytes(dest))
    # Back again with a fresh object keyed the same way.
    b = aesio.AES(key, MODES[mode], **({} if iv is None else {"IV": iv}))
    back = []
    for c in out:
        dest = bytearray(len(c))
        b.decrypt_into(c, dest)
        back.append(bytes(dest))
    print(name, hexs(b"".join(out)), b"".join(back) == b"".join(chunks))

# In place, and between overlapping views of one buffer.
key = bytes(range(16))
for shift in (0, 3, -5, 16):
    buf = bytearray(range(64))
    mv = memoryview(buf)
    a = aesio.AES(key, aesio.MODE_CTR, IV=bytes(16))
    src = 16
    a.encrypt_into(mv[src:src + 32], mv[src + shift:src + shift + 32])
    print("overlap", shift, hexs(buf))
"""


def ctr_after(iv, blocks):
    n = (int.from_bytes(iv, "big") + blocks) % (1 << 128)
    return n.to_bytes(16, "big")


def expected_output(mode, key, iv, chunks):
    iv = iv if iv is not None else bytes(16)
    if mode == "ecb":
        return b"".join(Cipher(algorithms.AES(key), modes.ECB()).encryptor().update(c) for c in chunks)
    if mode == "cbc":
        return Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor().update(b"".join(chunks))
    out = b""
    used = 0
    for c in chunks:
        out += Cipher(algorithms.AES(key), modes.CTR(ctr_after(iv, used))).encryptor().update(c)
        used += (len(c) + 15) // 16
    return out


def cases():
    rng = random.Random(197)
    rb = lambda n: bytes(rng.randrange(256) for _ in range(n))  # noqa: E731
    out = []
    for i in range(150):
        mode = ("ecb", "cbc", "ctr")[i % 3]
        key = rb(rng.choice([16, 24, 32]))
        iv = None if (mode == "ecb" or rng.random() < 0.15) else rb(16)
        if mode == "ecb":
            chunks = [rb(16) for _ in range(rng.randint(1, 3))]
        elif mode == "cbc":
            chunks = [rb(16 * rng.randint(0, 4)) for _ in range(rng.randint(1, 4))]
        else:
            chunks = [rb(rng.randint(0, 40)) for _ in range(rng.randint(1, 5))]
        extra = rng.choice(["", "", "", "counter", "setmode", "rekey"])
        out.append((f"case{i}-{mode}-{len(key) * 8}-{extra or 'plain'}", mode, key, iv, chunks, extra))
    # A counter block that carries through all 128 bits, and one past a byte boundary.
    for iv in (b"\xff" * 16, bytes(15) + b"\xfe", bytes(14) + b"\x00\xff"):
        out.append((f"carry-{iv.hex()}", "ctr", bytes(16), iv, [rb(40), rb(7), rb(33)], ""))
    return out


def overlap_expected():
    key = bytes(range(16))
    lines = []
    for shift in (0, 3, -5, 16):
        buf = bytearray(range(64))
        src = 16
        enc = Cipher(algorithms.AES(key), modes.CTR(bytes(16))).encryptor().update(bytes(buf[src:src + 32]))
        buf[src + shift:src + shift + 32] = enc
        lines.append(f"overlap {shift} {buf.hex()}")
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    oxbow = os.path.abspath(ap.parse_args().oxbow)
    cs = cases()
    expected = [f"{name} {expected_output(mode, key, iv, chunks).hex()} True"
                for name, mode, key, iv, chunks, extra in cs] + overlap_expected()
    return run_and_compare(oxbow, "_cases", f"CASES = {cs!r}\n", SCRIPT, expected, "cases", timeout=120)


if __name__ == "__main__":
    sys.exit(main())
