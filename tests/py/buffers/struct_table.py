# struct round trips over a table of typecodes, byte orders and values at
# the edges of each range, the byte patterns read back as every typecode,
# native alignment, and formats longer than the engine keeps item by item.
import struct

edges = [
    ("b", (-128, -1, 0, 1, 127)),
    ("B", (0, 1, 128, 255)),
    ("h", (-32768, -129, -1, 0, 255, 32767)),
    ("H", (0, 255, 256, 65535)),
    ("i", (-2**31, -2**30 - 1, -2**30, -1, 0, 2**30 - 1, 2**30, 2**31 - 1)),
    ("I", (0, 2**30 - 1, 2**30, 2**31, 2**32 - 1)),
    ("l", (-2**31, -1, 0, 2**31 - 1)),
    ("L", (0, 2**31, 2**32 - 1)),
    ("q", (-2**63, -2**31 - 1, -1, 0, 2**31, 2**63 - 1)),
    ("Q", (0, 2**32, 2**63, 2**64 - 1)),
]
for mode in "<>":
    for code, values in edges:
        fmt = mode + code
        packed = [struct.pack(fmt, v).hex() for v in values]
        back = [struct.unpack(fmt, struct.pack(fmt, v))[0] for v in values]
        print(fmt, packed, back == list(values))

patterns = [bytes(range(i, i + 8)) for i in (0, 0x7c, 0xf8)] + [b"\xff" * 8, b"\x80" + b"\x00" * 7]
for pat in patterns:
    row = []
    for mode in "<>":
        for code in "bBhHiIlLqQ":
            row.append(struct.unpack_from(mode + code, pat)[0])
    print(pat.hex(), row)

# Repeated items, strings and pad bytes in one record.
rec = "<2h3B4sx2I?"[:-1]
data = struct.pack(rec, -2, 3, 1, 2, 3, b"abcd", 7, 2**32 - 1)
print(data.hex(), struct.unpack(rec, data), struct.calcsize(rec))
buf = bytearray(40)
for off in (0, 3, 11):
    struct.pack_into(rec, buf, off, 1, -1, 255, 0, 9, b"xy", 0, 1)
    print(off, struct.unpack_from(rec, buf, off))

# Native alignment: each item rounded up to its size from the start.
for fmt in ("bi", "bh", "bq", "hbi", "b2h", "bxh", "3sI"):
    print(fmt, struct.calcsize("@" + fmt))
print(struct.pack("@bhi", 1, 2, 3).hex(), struct.unpack("@bhi", struct.pack("@bhi", -1, -2, -3)))

# More items than the engine keeps: read from the format again.
long_fmt = "<" + "bH" * 12 + "3s"
vals = []
for i in range(12):
    vals += [i - 6, i * 1000]
vals.append(b"end")
packed = struct.pack(long_fmt, *vals)
print(len(packed), struct.calcsize(long_fmt), struct.unpack(long_fmt, packed) == tuple(vals))
buf = bytearray(len(packed) + 5)
struct.pack_into(long_fmt, buf, 5, *vals)
print(struct.unpack_from(long_fmt, buf, 5) == tuple(vals), buf[5:] == packed)
try:
    struct.pack(long_fmt, *vals[:-1])
except Exception:
    print("one value short: refused")

# Floats that single precision holds exactly round trip.
for mode in "<>":
    for v in (0.0, -0.0, 1.5, -2.25, 65504.0, 0.125, -1024.0):
        print(mode, struct.pack(mode + "f", v).hex(), struct.pack(mode + "d", v).hex(), struct.unpack(mode + "f", struct.pack(mode + "f", v)))
