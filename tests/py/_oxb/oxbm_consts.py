# Constants of every kind that a compiled file stores, and the names
# around them.
BIG = 123456789012345678901234567890
NEG_BIG = -98765432109876543210987654321
SMALL = (0, 47, 48, -16, -17, 1073741823, -1073741824, 1073741824)
FLOATS = (1.5, -0.0, 0.25, 1024.0, 1e-3, 2.5e10)
IMAG = (2j, 0.5j)
TEXT = "a string long enough to be kept as an object, not as a name"
UNICODE = "h\u00e9llo w\u00f6rld \u2603"
NUL = "nul\x00inside"
EMPTY = ("", b"", ())
BYTES = b"\x00\x01\xfe\xff bytes"
NESTED = ((1, "x"), (b"y", (None, True, False, ...)), (2j, 0.5))
café = "identifier outside ASCII"


def describe():
    return [
        BIG * 2,
        NEG_BIG // 7,
        SMALL,
        ["%.6g" % f for f in FLOATS],
        repr(FLOATS[1]),
        IMAG,
        len(TEXT),
        UNICODE,
        len(NUL),
        EMPTY,
        BYTES,
        NESTED,
        café,
    ]
