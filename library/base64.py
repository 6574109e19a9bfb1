"""Base16, Base32 and Base64 encodings of bytes (RFC 4648).

The Base64 functions stand on the built-in binascii module; the others
are written here. Left out: Ascii85 and Base85 (a85encode, b85encode and
their decoders), which are rarely met on a board. binascii.Error is the
error type when binascii has one; otherwise ValueError (of which
CPython's binascii.Error is a subclass).
Import cost: about 5000 bytes of heap.
"""
try:
    import binascii
except ImportError:
    binascii = None

_Error = getattr(binascii, "Error", ValueError)

_B32 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"
_B32HEX = b"0123456789ABCDEFGHIJKLMNOPQRSTUV"
_B64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
_MAXBINSIZE = 57  # bytes per line of encodebytes: 76 characters


def _codec():
    if binascii is None:
        raise ImportError("no module named 'binascii'")
    return binascii


def _from_text(s):
    # What the decoders take: bytes-like objects, or str of ASCII only.
    if isinstance(s, str):
        for c in s:
            if ord(c) > 127:
                raise ValueError("string argument should contain only ASCII characters")
        return s.encode()
    if isinstance(s, bytes):
        return s
    try:
        return bytes(memoryview(s))
    except (NameError, TypeError):
        raise TypeError("argument should be a bytes-like object or ASCII string, not '%s'" % type(s).__name__) from None


def _data(s):
    # What the encoders take: bytes-like objects only.
    if isinstance(s, bytes):
        return s
    if isinstance(s, str):
        raise TypeError("a bytes-like object is required, not 'str'")
    return bytes(s)


def _swap(data, frm, to):
    # Replaces the two characters of frm by those of to, in one pass.
    if frm == to:
        return data
    return bytes(to[frm.index(c)] if c in frm else c for c in data)


def b64encode(s, altchars=None):
    """Base64 of s; altchars (2 bytes) replace '+' and '/'."""
    encoded = _codec().b2a_base64(_data(s), newline=False)
    if altchars is not None:
        if len(altchars) != 2:
            raise ValueError("altchars must be of length 2")
        encoded = _swap(encoded, b"+/", _data(altchars))
    return encoded


def b64decode(s, altchars=None, validate=False):
    """The bytes of Base64 text s. Characters outside the alphabet are
    dropped, or raise with validate=True; wrong padding raises."""
    s = _from_text(s)
    if altchars is not None:
        altchars = _from_text(altchars)
        if len(altchars) != 2:
            raise ValueError("altchars must be of length 2")
        s = _swap(s, altchars, b"+/")
    if validate:
        body = s.rstrip(b"=")
        if len(s) - len(body) > 2:
            raise _Error("Non-base64 digit found")
        for c in body:
            if c not in _B64:
                raise _Error("Non-base64 digit found")
    return _codec().a2b_base64(s)


def standard_b64encode(s):
    return b64encode(s)


def standard_b64decode(s):
    return b64decode(s)


def urlsafe_b64encode(s):
    """Base64 with '-' and '_' for '+' and '/'."""
    return b64encode(s, b"-_")


def urlsafe_b64decode(s):
    return b64decode(_swap(_from_text(s), b"-_", b"+/"))


def encodebytes(s):
    """Base64 in lines of 76 characters, each ending in a newline."""
    s = _data(s)
    codec = _codec()
    return b"".join(codec.b2a_base64(s[i:i + _MAXBINSIZE]) for i in range(0, len(s), _MAXBINSIZE))


def decodebytes(s):
    return _codec().a2b_base64(_data(s))


def encode(input, output):
    """Reads binary input to its end and writes encodebytes of it to output."""
    while True:
        chunk = input.read(_MAXBINSIZE)
        if not chunk:
            return
        output.write(_codec().b2a_base64(chunk))


def decode(input, output):
    """Reads Base64 lines from binary input and writes their bytes to output."""
    while True:
        line = input.readline()
        if not line:
            return
        output.write(_codec().a2b_base64(line))


def _b32encode(alphabet, s):
    s = _data(s)
    out = []
    for i in range(0, len(s), 5):
        chunk = s[i:i + 5]
        acc = int.from_bytes(chunk + bytes(5 - len(chunk)), "big")
        digits = bytes(alphabet[(acc >> shift) & 31] for shift in range(35, -1, -5))
        # 1, 2, 3 or 4 bytes fill 2, 4, 5 or 7 digits; the rest is padding.
        used = (len(chunk) * 8 + 4) // 5
        out.append(digits[:used] + b"=" * (8 - used))
    return b"".join(out)


def _b32decode(alphabet, s, casefold=False, map01=None):
    s = _from_text(s)
    if map01 is not None:
        s = s.replace(b"0", b"O").replace(b"1", _from_text(map01))
    if casefold:
        s = s.upper()
    body = s.rstrip(b"=")
    pad = len(s) - len(body)
    for c in body:
        if c not in alphabet:
            raise _Error("Non-base32 digit found")
    if len(s) % 8 or pad not in (0, 1, 3, 4, 6):
        raise _Error("Incorrect padding")
    out = []
    for i in range(0, len(body), 8):
        group = body[i:i + 8]
        acc = 0
        for c in group:
            acc = (acc << 5) | alphabet.index(c)
        acc <<= 5 * (8 - len(group))
        # Whole bytes among the group's digits.
        out.append(acc.to_bytes(5, "big")[:len(group) * 5 // 8])
    return b"".join(out)


def b32encode(s):
    """Base32 of s (RFC 4648 alphabet)."""
    return _b32encode(_B32, s)


def b32decode(s, casefold=False, map01=None):
    """The bytes of Base32 text; casefold accepts lower case, map01 maps
    the digit 1 to that letter (and 0 to O)."""
    return _b32decode(_B32, s, casefold, map01)


def b32hexencode(s):
    """Base32 with the extended hex alphabet (0-9, A-V)."""
    return _b32encode(_B32HEX, s)


def b32hexdecode(s, casefold=False):
    return _b32decode(_B32HEX, s, casefold)


def b16encode(s):
    """Base16: upper-case hex digits."""
    return _data(s).hex().upper().encode()


def b16decode(s, casefold=False):
    """The bytes of Base16 text; casefold accepts lower case."""
    s = _from_text(s)
    if casefold:
        s = s.upper()
    for c in s:
        if c not in b"0123456789ABCDEF":
            raise _Error("Non-base16 digit found")
    if len(s) % 2:
        raise _Error("Odd-length string")
    return bytes.fromhex(s.decode())
