# struct where this system has rules of its own: its messages, no alignment
# for a zero count, the '=' prefix, half precision that saturates to
# infinity, checked sizes, and writes made before a count error.
import struct


from _check import attempt as check


def attempt(f):
    check(f, show_message=True)


print(struct.calcsize("b0i"), struct.calcsize("="), struct.pack("=2s", b"ab"))
attempt(lambda: struct.pack("B", 256))
attempt(lambda: struct.pack("B", -1))
attempt(lambda: struct.pack("<h", 32768))
attempt(lambda: struct.pack("<b", -129))
attempt(lambda: struct.pack("<i", 2**31))
attempt(lambda: struct.pack("<I", -2**40))
attempt(lambda: struct.pack("<Q", 2**64))
attempt(lambda: struct.pack("<b", 1.5))
attempt(lambda: struct.pack("<f", "x"))
attempt(lambda: struct.pack("<s", 5))
print(struct.pack("<s", "\xe9"), struct.pack("<i", True), struct.pack("<q", 2**40))
attempt(lambda: struct.pack("<HH", 1))
attempt(lambda: struct.pack("<H", 1, 2))
attempt(lambda: struct.pack("<3s", b"a", b"b"))
attempt(lambda: struct.pack("=h", 1))
attempt(lambda: struct.calcsize("=x"))
attempt(lambda: struct.pack("<z", 1))
attempt(lambda: struct.calcsize("i i"))
attempt(lambda: struct.calcsize("3"))
attempt(lambda: struct.calcsize("<?"))
attempt(lambda: struct.unpack("<h", b"\x01\x00\x00"))
attempt(lambda: struct.unpack("<h", b"\x01"))
attempt(lambda: struct.unpack_from("<i", b"\x00\x01\x00", 1))
attempt(lambda: struct.unpack_from("<h", b"\x00", -2))
attempt(lambda: struct.unpack_from("<h", b"\x00\x00", 3))
attempt(lambda: struct.pack_into("<i", bytearray(3), 0, 1))
attempt(lambda: struct.pack_into("<h", bytearray(4), 3, 1))
attempt(lambda: struct.pack_into("<h", bytearray(4), -5, 1))
attempt(lambda: struct.pack_into("<h", b"abcd", 0, 1))
attempt(lambda: struct.pack_into("<h", memoryview(b"abcd"), 0, 1))
print(struct.unpack("<2sh", b"hi\x01\x00", None))
buf = bytearray(4)
attempt(lambda: struct.pack_into("<hh", buf, 0, 5))
print(buf)
print(struct.pack("<e", 1e6), struct.pack("<e", 65520.0), struct.pack(">e", -1e6), struct.pack("<e", 3.5e-5).hex())
print(struct.pack("<e", 1e-8), struct.pack("<e", float("nan")), struct.unpack("<e", b"\x00\x7e"))

# Sizes and counts beyond the machine word are refused before anything
# is allocated or written.
attempt(lambda: struct.calcsize("1073741824i"))
attempt(lambda: struct.pack("1073741824i", 1))
attempt(lambda: struct.calcsize("99999999999999999999b"))
attempt(lambda: struct.calcsize("2147483647s2147483647s2s"))
attempt(lambda: struct.unpack("1073741824i", b""))
attempt(lambda: struct.pack_into("1073741824i", bytearray(4), 0, 1))
