# zlib.decompress by its rules: a bytearray result, the container chosen by
# wbits, and failures as ValueError with the decompressor's negative status.
# The streams are written out by hand: one stored block holding "hello".
import zlib

stored = b"\x01\x05\x00\xfa\xffhello"
zlib_stream = b"\x78\x01" + stored + b"\x06\x2c\x02\x15"
gzip_stream = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + stored + b"\x86\xa6\x10\x36\x05\x00\x00\x00"

r = zlib.decompress(zlib_stream)
print(type(r).__name__, r, zlib.decompress(zlib_stream, 15), zlib.decompress(zlib_stream, 9))
print(zlib.decompress(stored, -15), zlib.decompress(stored, -1), zlib.decompress(gzip_stream, 31))
print(zlib.decompress(gzip_stream, 16), zlib.decompress(zlib_stream + b"after"))
r.append(33)
print(r)


def fails(data, wbits=0):
    try:
        zlib.decompress(data, wbits)
        print("no error")
    except ValueError as e:
        print("ValueError", len(e.args), type(e.args[0]).__name__, e.args[0] < 0)


fails(zlib_stream[:-1])
fails(zlib_stream[:-4] + b"\x06\x2c\x02\x16")
fails(zlib_stream[:6])
fails(b"")
fails(zlib_stream, -15)
fails(zlib_stream, 31)
fails(gzip_stream)
fails(stored[:-1], -15)
fails(b"\x07", -15)
