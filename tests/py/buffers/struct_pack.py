# struct: sizes with and without alignment, packing and unpacking in every
# byte order, strings and pad bytes, half precision, pack_into and
# unpack_from, where this system and CPython agree.
import struct

for fmt in ("<HHI", "HI", "bq", "3s2x", "bi", "<bi", "", "<", "hbd", "ehe", ">iq", "!h", "@i", "0s", "b0s",
            "10s", "5x", "2h3b", "<10e", "bhiq"):
    print(fmt, struct.calcsize(fmt))
print(struct.pack("<hI", -2, 7), struct.pack(">H", 0x1234), struct.pack("!I", 1), struct.pack("<q", -2))
print(struct.pack(">Q", 2**64 - 1), struct.pack("<i", -2**31), struct.pack("<I", 2**32 - 1), struct.pack("b", -128))
print(struct.pack("bi", 1, 2), struct.pack("<bi", 1, 2), struct.pack("bq", 1, 2), struct.pack("hbh", 1, 2, 3))
print(struct.pack("4s", b"ab"), struct.pack("2s", b"abcd"), struct.pack("0s", b"a"), struct.pack("s", b""))
print(struct.pack("<2x", ), struct.pack("<bxh", 1, 2), struct.pack("3sx", bytearray(b"xyz")))
print(struct.pack("<f", 1.5), struct.pack(">f", -0.25), struct.pack("<d", 3.0), struct.pack(">d", -1048576.0))
print(struct.pack("<e", 1.0), struct.pack(">e", -2.0), struct.pack("<e", 1.9999), struct.pack("<e", 0.5))
print(struct.pack("<e", 6e-8), struct.pack("<e", 65504.0), struct.pack("<e", 1e-9), struct.pack("<e", -0.0))
print(struct.pack("<e", float("inf")), struct.pack("<e", float("-inf")))
print(struct.unpack("<2sh", b"hi\x01\x00"), struct.unpack("<hI", b"\xfe\xff\x07\x00\x00\x00"))
print(struct.unpack(">Q", b"\xff" * 8), struct.unpack("<q", b"\xfe" + b"\xff" * 7), struct.unpack("<I", b"\xff" * 4))
print(struct.unpack("<i", b"\x00\x00\x00\x80"), struct.unpack("bq", bytes(16)), struct.unpack("<3B", b"\x01\x02\xff"))
print(struct.unpack("<e", b"\x00\x7c"), struct.unpack("<e", b"\x00\xfc"), "%.4g" % struct.unpack("<e", b"\x01\x00"))
print(struct.unpack(">e", b"\x3c\x00"), struct.unpack("<e", b"\xff\x7b"), struct.unpack("<f", b"\x00\x00\xc0\x3f"))
print(struct.unpack("<d", b"\x00\x00\x00\x00\x00\x00\x08\x40"), struct.unpack("<2x3s", b"..abc"))
print(struct.unpack_from("<h", b"\x00\x01\x00", 1), struct.unpack_from("<h", b"\x01\x00\x02\x00", offset=2))
print(struct.unpack_from("<b", b"\x01\x02\x03", -1), struct.unpack_from("<h", buffer=b"\x05\x00"))
buf = bytearray(8)
struct.pack_into("<hh", buf, 2, 1, -1)
print(buf)
struct.pack_into(">I", buf, -4, 0x01020304)
print(buf)
struct.pack_into("2s", buf, 0, b"zz")
print(buf)
mv = memoryview(buf)[4:]
struct.pack_into("<h", mv, 0, 0x4142)
print(buf, struct.unpack_from("<hh", mv))
for v in (0, 1, -1, 127, -128):
    print(v, struct.pack("<b", v), struct.unpack("<b", struct.pack("<b", v)))
big = 2**40 + 5
print(struct.unpack("<q", struct.pack("<q", big)), struct.unpack(">Q", struct.pack(">Q", big)))

# Formats read again and again: texts of one length in turn, a format as
# str and as bytes, a format whose conversion packs another format, long
# formats, and a bad format after good ones of the same length.
class Packs:
    def __float__(self):
        struct.pack(">IhB", 1, 2, 3)
        struct.pack("<3h", 4, 5, 6)
        return 0.5

for _ in range(2):
    for fmt in ("<hI", ">hI", "<Ih", "<hi", b"<hI", "@hI", "<2h", "<hIb", "<bhI"):
        n = struct.calcsize(fmt)
        vals = (3, 9, 1)[:len(struct.unpack(fmt, bytes(n)))]
        print(fmt, n, struct.pack(fmt, *vals), struct.unpack(fmt, struct.pack(fmt, *vals)))
print(struct.pack("<hfbf", 1, Packs(), 2, Packs()), struct.pack("<fi", Packs(), 2))
for long_fmt in ("<" + "bhiB" * 5 + "3s", "<" + "B" * 30):
    n = len(struct.unpack(long_fmt, bytes(struct.calcsize(long_fmt))))
    vals = list(range(n - 1)) + [b"xyz" if long_fmt.endswith("s") else 7]
    print(len(long_fmt), struct.calcsize(long_fmt), struct.unpack(long_fmt, struct.pack(long_fmt, *vals)))
for fmt in ("<hIk", "<2", "<h", "<hI"):
    try:
        print(fmt, struct.pack(fmt, 1, 2, 3))
    except Exception:
        print(fmt, "error")

# Bytes made by packing, as hashed keys and as text decoded from them.
keys = {struct.pack("<I", i): i for i in range(50)}
print(sum(keys[struct.pack("<I", i)] for i in range(50)), hash(struct.pack("<h", 5)) == hash(b"\x05\x00"))
text = struct.pack("<4s", b"abcd").decode()
print(text[2], text[-1], len(text), text == "abcd", hash(text) == hash("abcd"), {text: 1}["abcd"])
