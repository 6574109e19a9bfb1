# struct packing and unpacking of a record, and byte-array work: appends,
# slice assignment, element access and extend.
import struct

rec = "<hHiIfB3s"
buf = bytearray(struct.calcsize(rec) * 64)
acc = 0
for round_ in range(2000):
    for i in range(64):
        struct.pack_into(rec, buf, i * 16, -i, i, i * 1000, i * 7, 0.5, i & 0xFF, b"abc")
    for i in range(64):
        fields = struct.unpack_from(rec, buf, i * 16)
        acc += fields[0] + fields[2]
    packed = struct.pack("<4I", round_, 1, 2, 3)
    acc += struct.unpack("<4I", packed)[0]

ba = bytearray()
for i in range(200000):
    ba.append(i & 0xFF)
for i in range(0, 200000, 100):
    ba[i:i + 10] = b"0123456789"
s = 0
for i in range(0, len(ba), 3):
    s += ba[i]
for _ in range(1000):
    ba.extend(b"xyz" * 10)
    ba[0:30] = b""
print(acc, s, len(ba))
