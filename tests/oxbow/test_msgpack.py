#!/usr/bin/python3
"""msgpack against python3-msgpack (Debian's, under /usr/bin/python3).

Decoding: python3-msgpack packs documents of every MessagePack type and
width (ints of each size, float32 and float64, str and bin of 8, 16 and 32-bit
lengths, arrays and maps of 16 and 32-bit counts, ext of each fixed and
variable size with positive and negative codes, the timestamp type); oxbow
unpacks them and must give the same values.

Encoding: oxbow packs the same kinds of values; python3-msgpack must read
back the values, and the bytes must be those of this system's rules (the
smallest form, int16 for 128..32767, floats as float32), computed here by a
reference encoder written from the rules.

Floats: oxbow's floats are single precision held in a handle that keeps 21
bits of the fraction, so the values used are float32 numbers whose two
lowest fraction bits are zero, and a double read by oxbow is expected
narrowed to float32."""
import argparse
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

import msgpack

failures = []

# The canonical text of a value, the same code under both interpreters.
CANON = r'''
import struct


def canon(v):
    if v is None:
        return "N"
    if v is True:
        return "T"
    if v is False:
        return "F"
    t = type(v)
    if t is int:
        return "i" + str(v)
    if t is float:
        return "f" + struct.pack("<f", v).hex()
    if t is str:
        return "s" + v.encode().hex()
    if t is bytes:
        return "b" + v.hex()
    if t is list:
        return "L[" + ",".join([canon(x) for x in v]) + "]"
    if t is tuple:
        return "U(" + ",".join([canon(x) for x in v]) + ")"
    if t is dict:
        return "D{" + ",".join(sorted([canon(k) + ":" + canon(x) for k, x in v.items()])) + "}"
    return "E" + str(v.code) + ":" + bytes(v.data).hex()
'''
CANON_PY = CANON.replace("    if t is tuple:", "    if hasattr(v, 'code'):\n        return 'E' + str(v.code) + ':' + bytes(v.data).hex()\n    if t is tuple:")
exec(CANON_PY)


class Ext:
    """An extension value with any code (python3-msgpack's ExtType takes 0..127 only)."""

    def __init__(self, code, data):
        self.code = code
        self.data = data


class F32:
    """A float32 value (its bits), for building cases and expectations."""

    def __init__(self, bits):
        self.bits = bits

    @property
    def value(self):
        return struct.unpack("<f", struct.pack("<I", self.bits))[0]


def handle_bits(bits):
    """The float32 bits that oxbow's float handle gives back."""
    if (bits & 0x7F800000) == 0x7F800000 and (bits & 0x7FFFFF) != 0:
        return 0x7FC00000
    return (bits & ~3) | ((bits >> 2) & 3)


def f32_of_double(d):
    try:
        return struct.unpack("<I", struct.pack("<f", d))[0]
    except OverflowError:
        return 0xFF800000 if d < 0 else 0x7F800000


def expected_canon(v):
    """canon() of v as oxbow should hold it after reading it."""
    if isinstance(v, F32):
        return "f" + struct.pack("<I", handle_bits(v.bits)).hex()
    if isinstance(v, float):
        return "f" + struct.pack("<I", handle_bits(f32_of_double(v))).hex()
    if isinstance(v, (msgpack.ExtType, Ext)):
        return "E" + str(v.code) + ":" + v.data.hex()
    if isinstance(v, list):
        return "L[" + ",".join(expected_canon(x) for x in v) + "]"
    if isinstance(v, tuple):
        return "U(" + ",".join(expected_canon(x) for x in v) + ")"
    if isinstance(v, dict):
        return "D{" + ",".join(sorted(expected_canon(k) + ":" + expected_canon(x) for k, x in v.items())) + "}"
    return canon(v)


def to_python(v):
    """v as python3-msgpack packs or unpacks it."""
    if isinstance(v, F32):
        return v.value
    if isinstance(v, list):
        return [to_python(x) for x in v]
    if isinstance(v, tuple):
        return tuple(to_python(x) for x in v)
    if isinstance(v, dict):
        return {to_python(k): to_python(x) for k, x in v.items()}
    return v


class Gen:
    """A large value, built under oxbow by an expression instead of a literal."""

    def __init__(self, expr, value):
        self.expr = expr
        self.value = value


def source_of(v):
    """A Python expression that builds v under oxbow."""
    if isinstance(v, Gen):
        return v.expr
    if isinstance(v, msgpack.ExtType):
        return 'msgpack.ExtType(%d, bytes.fromhex("%s"))' % (v.code, v.data.hex())
    if isinstance(v, F32):
        return 'struct.unpack("<f", bytes.fromhex("%s"))[0]' % struct.pack("<I", v.bits).hex()
    if v is None or isinstance(v, (bool, int)):
        return repr(v)
    if isinstance(v, str):
        return 'bytes.fromhex("%s").decode()' % v.encode().hex()
    if isinstance(v, bytes):
        return 'bytes.fromhex("%s")' % v.hex()
    if isinstance(v, bytearray):
        return 'bytearray(bytes.fromhex("%s"))' % bytes(v).hex()
    if isinstance(v, list):
        return "[" + ", ".join(source_of(x) for x in v) + "]"
    if isinstance(v, tuple):
        return "(" + "".join(source_of(x) + ", " for x in v) + ")"
    if isinstance(v, dict):
        return "{" + ", ".join(source_of(k) + ": " + source_of(x) for k, x in v.items()) + "}"
    raise TypeError(v)


def ref_pack(v):
    """The bytes of this system's packing rules."""
    if isinstance(v, Gen):
        return ref_pack(v.value)
    if v is None:
        return b"\xc0"
    if v is True:
        return b"\xc3"
    if v is False:
        return b"\xc2"
    if isinstance(v, int):
        if -31 <= v <= 127:
            return struct.pack("b" if v < 0 else "B", v)
        if -128 <= v <= 127:
            return b"\xd0" + struct.pack(">b", v)
        if -32768 <= v <= 32767:
            return b"\xd1" + struct.pack(">h", v)
        return b"\xd2" + struct.pack(">i", v)
    if isinstance(v, F32):
        return b"\xca" + struct.pack(">I", handle_bits(v.bits))
    if isinstance(v, str):
        b = v.encode()
        n = len(b)
        if n <= 31:
            return bytes([0xA0 | n]) + b
        if n < 256:
            return b"\xd9" + struct.pack(">B", n) + b
        if n <= 0xFFFF:
            return b"\xda" + struct.pack(">H", n) + b
        return b"\xdb" + struct.pack(">I", n) + b
    if isinstance(v, (bytes, bytearray)):
        n = len(v)
        head = b"\xc4" + struct.pack(">B", n) if n < 256 else (
            b"\xc5" + struct.pack(">H", n) if n <= 0xFFFF else b"\xc6" + struct.pack(">I", n))
        return head + bytes(v)
    if isinstance(v, msgpack.ExtType):
        return ref_pack_ext(v)
    if isinstance(v, (list, tuple)):
        n = len(v)
        head = bytes([0x90 | n]) if n <= 15 else (b"\xdc" + struct.pack(">H", n) if n <= 0xFFFF
                                                  else b"\xdd" + struct.pack(">I", n))
        return head + b"".join(ref_pack(x) for x in v)
    if isinstance(v, dict):
        assert len(v) <= 1, "the order of a larger dict is the table's"
        return bytes([0x80 | len(v)]) + b"".join(ref_pack(k) + ref_pack(x) for k, x in v.items())
    raise TypeError(v)


def ref_pack_ext(v):
    if True:
        n = len(v.data)
        code = struct.pack(">b", v.code)
        fixed = {1: 0xD4, 2: 0xD5, 4: 0xD6, 8: 0xD7, 16: 0xD8}
        if n in fixed:
            return bytes([fixed[n]]) + code + v.data
        if n < 256:
            return b"\xc7" + struct.pack(">B", n) + code + v.data
        if n <= 0xFFFF:
            return b"\xc8" + struct.pack(">H", n) + code + v.data
        return b"\xc9" + struct.pack(">I", n) + code + v.data


def has_big_dict(v):
    if isinstance(v, Gen):
        return has_big_dict(v.value)
    if isinstance(v, msgpack.ExtType):
        return False
    if isinstance(v, dict):
        return len(v) > 1 or any(has_big_dict(k) or has_big_dict(x) for k, x in v.items())
    if isinstance(v, (list, tuple)):
        return any(has_big_dict(x) for x in v)
    return False


def f32_values(rng, n):
    """float32 values with their two lowest fraction bits zero."""
    special = [0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000, 0x00000004, 0x7F7FFFFC,
               0x3DCCCCCC, 0x40490FD8]
    out = [F32(b) for b in special]
    while len(out) < n:
        bits = rng.getrandbits(32) & ~3
        if (bits & 0x7F800000) != 0x7F800000:
            out.append(F32(bits))
    return out


def text(rng, n):
    """A str of exactly n bytes of UTF-8."""
    alphabet = "abcXYZ 09_\u00e9\u20ac\U0001F600\n\t\"\\"
    parts, size = [], 0
    while True:
        c = rng.choice(alphabet)
        k = len(c.encode())
        if size + k > n:
            break
        parts.append(c)
        size += k
    return "".join(parts) + "a" * (n - size)


def ext_data(n):
    return bytes(i * 7 % 256 for i in range(n))


def as_read_back(v):
    """v as python3-msgpack reads it back: arrays as lists, bins as bytes."""
    if isinstance(v, Gen):
        return as_read_back(v.value)
    if isinstance(v, msgpack.ExtType):
        return v
    if isinstance(v, (list, tuple)):
        return [as_read_back(x) for x in v]
    if isinstance(v, dict):
        return {as_read_back(k): as_read_back(x) for k, x in v.items()}
    if isinstance(v, bytearray):
        return bytes(v)
    return v


def ints():
    edges = [0, 1, 127, 128, 255, 256, 32767, 32768, 65535, 65536, 2**30 - 1, -1, -31, -32, -33, -128, -129,
             -32768, -32769, -2**30]
    return edges


def decode_cases(rng):
    """(python value, bytes packed by python3-msgpack, packing options)."""
    values = []
    values += [2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**63 - 1, 2**64 - 1, -2**31, -2**31 - 1, -2**63]
    values += ints()
    values += [None, True, False]
    values += [1.5, -0.25, 1e300, -1e300, 5e-324, float("inf"), float("-inf"), float("nan"), 3.0e38]
    values += [text(rng, n) for n in (0, 1, 31, 32, 255, 256, 65535, 65536)]
    values += [bytes(rng.getrandbits(8) for _ in range(n)) for n in (0, 1, 255, 256, 65535, 65536)]
    values += [list(range(n)) for n in (0, 15, 16, 65535, 65536)]
    values += [{i: str(i) for i in range(n)} for n in (0, 1, 15, 16, 65536)]
    values += [msgpack.ExtType(c, ext_data(n))
               for c, n in ((5, 1), (127, 2), (0, 4), (1, 8), (9, 16), (3, 0), (4, 3), (6, 17), (7, 255),
                            (8, 256), (10, 65535), (11, 65536))]
    values += [[1, [2, [3, {"k": (4, None)}]], {"a": b"x", "b": [True, 1.5]}], [[[]]], {"": {}}]
    cases = []
    for v in values:
        opts = {}
        cases.append((v, msgpack.packb(v, use_bin_type=True), opts))
    for v in (1.5, -2.0, 3.0e38, 1e-40):
        cases.append((v, msgpack.packb(v, use_single_float=True), {}))
    # The timestamp type, -1, in its 32, 64 and 96-bit forms (fixext 4,
    # fixext 8, ext8 of 12 bytes).
    for ts in (msgpack.Timestamp(1700000000, 0), msgpack.Timestamp(1700000000, 123), msgpack.Timestamp(2**40, 5)):
        cases.append((Ext(-1, ts.to_bytes()), msgpack.packb(ts), {}))
    for f in f32_values(rng, 40):
        cases.append((f, msgpack.packb(f.value, use_single_float=True), {}))
    return cases


def expected_of_decode(v, single):
    if isinstance(v, float) and single:
        return "f" + struct.pack("<I", handle_bits(f32_of_double(v))).hex()
    return expected_canon(v)


def encode_values(rng):
    values = ints() + [None, True, False]
    values += f32_values(rng, 30)
    values += [text(rng, n) for n in (0, 1, 31, 32, 255, 256, 65535, 65536)]
    values += [bytes(rng.getrandbits(8) for _ in range(n)) for n in (0, 1, 255, 256, 65535, 65536)]
    values += [bytearray(b"\x00\xff"), [], [1], list(range(15)), list(range(16)), (1, (2,)), tuple(range(20)), {},
               {"k": 1}, {1: [2, {3: None}]}, {i: i for i in range(20)},
               Gen("list(range(65536))", list(range(65536))),
               Gen("tuple(range(70000))", tuple(range(70000))),
               Gen("{i: [i] for i in range(70000)}", {i: [i] for i in range(70000)}),
               {str(i): [i] for i in range(40)},
               Gen("{i: None for i in range(300)}", {i: None for i in range(300)})]
    values += [msgpack.ExtType(c, ext_data(n))
               for c, n in ((5, 1), (127, 2), (0, 4), (1, 8), (9, 16), (3, 0), (4, 3), (6, 17), (7, 255),
                            (8, 256), (10, 65535), (11, 65536))]
    values += [[1, [2, [3, {"k": (4, None)}]], {"a": b"x"}], [[[]]], {"": {}}]
    return values


def run_oxbow(oxbow, folder, body):
    with open(os.path.join(folder, "main.py"), "w") as f:
        f.write("import io\nimport msgpack\n" + CANON + body)
    p = subprocess.run([oxbow, "-X", "heapsize=64m", "main.py"], cwd=folder, capture_output=True, timeout=300)
    if p.returncode != 0:
        failures.append("oxbow failed: " + p.stderr.decode(errors="replace")[-2000:])
        return []
    return p.stdout.decode().splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    oxbow = os.path.abspath(ap.parse_args().oxbow)
    rng = random.Random(20240611)

    with tempfile.TemporaryDirectory() as d:
        # Decoding what python3-msgpack wrote.
        cases = decode_cases(rng)
        with open(os.path.join(d, "cases.py"), "w") as f:
            f.write("CASES = [\n")
            for _, packed, _ in cases:
                f.write('    "%s",\n' % packed.hex())
            f.write("]\n")
        lines = run_oxbow(oxbow, d, "from cases import CASES\n"
                                    "for h in CASES:\n"
                                    "    print(canon(msgpack.unpack(io.BytesIO(bytes.fromhex(h)), use_list=True)))\n")
        for (v, packed, _), got in zip(cases, lines):
            single = packed[:1] == b"\xca"
            want = expected_of_decode(as_read_back(v), single)
            if got != want:
                failures.append(f"unpack {packed[:24].hex()}...: got {got[:80]}, want {want[:80]}")
        if lines and len(lines) != len(cases):
            failures.append(f"unpack: {len(lines)} results for {len(cases)} cases")

        # use_list=False makes tuples at every depth.
        lines = run_oxbow(oxbow, d, "b = io.BytesIO(bytes.fromhex('%s'))\n"
                                    "print(canon(msgpack.unpack(b, use_list=False)))\n"
                                    % msgpack.packb([1, [2, {"a": [3]}]]).hex())
        if lines != ["U(i1,U(i2,D{s61:U(i3)}))"]:
            failures.append(f"use_list=False: {lines}")

        # Encoding for python3-msgpack to read.
        values = encode_values(rng)
        with open(os.path.join(d, "values.py"), "w") as f:
            f.write("import msgpack\nimport struct\nVALUES = [\n")
            for v in values:
                f.write("    " + source_of(v) + ",\n")
            f.write("]\n")
        lines = run_oxbow(oxbow, d, "from values import VALUES\n"
                                    "for v in VALUES:\n"
                                    "    b = io.BytesIO()\n"
                                    "    msgpack.pack(v, b)\n"
                                    "    print(b.getvalue().hex())\n")
        for v, got in zip(values, lines):
            data = bytes.fromhex(got)
            if not has_big_dict(v):
                ref = ref_pack(v)
                if data != ref:
                    failures.append(f"pack {source_of(v)[:60]}: got {got[:60]}, want {ref.hex()[:60]}")
            back = msgpack.unpackb(data, raw=False, strict_map_key=False, use_list=True)
            want = expected_canon(as_read_back(v))
            if canon(back) != want:
                failures.append(f"read back {source_of(v)[:60]}: got {canon(back)[:60]}, want {want[:60]}")
        if len(lines) != len(values):
            failures.append(f"pack: {len(lines)} results for {len(values)} values")

    for f in failures:
        print("FAIL", f)
    print(f"msgpack oracle: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
