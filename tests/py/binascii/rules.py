# binascii by this system's rules: its messages, unhexlify as bytes.fromhex
# (blanks between pairs allowed), hexlify of other buffers.
import binascii


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)


attempt(lambda: binascii.b2a_base64("ab"))
attempt(lambda: binascii.a2b_base64(b"YWI"))
attempt(lambda: binascii.unhexlify("61 62\n63"))
attempt(lambda: binascii.unhexlify("616"))
attempt(lambda: binascii.unhexlify("zz"))
attempt(lambda: binascii.hexlify(b"ab", ""))
attempt(lambda: binascii.hexlify(b"ab", 5))
attempt(lambda: binascii.crc32(b"a", 2 ** 40 + 1))
attempt(lambda: binascii.a2b_base64(b"=YWI="))
attempt(lambda: binascii.a2b_base64(b"YQ=\n="))
