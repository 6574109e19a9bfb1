# binascii against CPython: hex, base64 both ways, CRC-32.
import binascii

samples = [b"", b"a", b"ab", b"abc", b"abcd", bytes(range(256)), b"\x00\xff" * 40]
for s in samples:
    enc = binascii.b2a_base64(s)
    print(enc, binascii.b2a_base64(s, newline=False) == enc[:-1], binascii.a2b_base64(enc) == s)
    print(binascii.hexlify(s)[:40], binascii.unhexlify(binascii.hexlify(s)) == s, binascii.crc32(s))
print(binascii.hexlify(b"\x01\x02\xff", "-"), binascii.hexlify(b"abc", ":"), binascii.unhexlify("ABcd09"))
print(binascii.a2b_base64(b"YWI="), binascii.a2b_base64(b"YQ=="), binascii.a2b_base64(b"YW\nJj\n"))
print(binascii.a2b_base64("YWJj"), binascii.a2b_base64(b"Y W J j"), binascii.a2b_base64(b"YWJjZA==YWI="))
print(binascii.crc32(b"123456789"), hex(binascii.crc32(b"123456789")), binascii.crc32(b"6789", binascii.crc32(b"12345")))
print(binascii.crc32(b"abc", 0xFFFFFFFF), binascii.crc32(b""), binascii.crc32(b"", 5))
for bad in (lambda: binascii.a2b_base64(b"YWI"), lambda: binascii.a2b_base64(b"Y"), lambda: binascii.a2b_base64(b"YQ=")):
    try:
        bad()
    except ValueError:
        print("ValueError")
for bad in (lambda: binascii.b2a_base64("ab"), lambda: binascii.crc32("ab"), lambda: binascii.hexlify("ab")):
    try:
        bad()
    except TypeError:
        print("TypeError")
