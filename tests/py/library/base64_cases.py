# base64: Base16 and Base32 (written in Python), round trips and errors.
import base64

samples = [b"", b"f", b"fo", b"foo", b"foob", b"fooba", b"foobar", bytes(range(0, 256, 7))]
for s in samples:
    e32, e32h, e16 = base64.b32encode(s), base64.b32hexencode(s), base64.b16encode(s)
    print(e32, e32h, e16)
    print(base64.b32decode(e32) == s, base64.b32hexdecode(e32h) == s, base64.b16decode(e16) == s)
print(base64.b32decode("MZXW6YTB"), base64.b32decode(b"mzxw6ytboi======", casefold=True))
print(base64.b32decode("0NXXE===", map01="L"), base64.b32decode(b"1FXW6===", map01=b"I"))
print(base64.b16decode("666F6F"), base64.b16decode(b"666f6f", casefold=True), base64.b32hexdecode("cpnmu===", casefold=True))

for bad in ["MZXW6YT", "MZXW6YT=", "MZXW6==="[:-1] + "=", "MZ!W6YTB", "========", "MZXW6YTBOI=====", "mzxw6ytb"]:
    try:
        print(base64.b32decode(bad))
    except ValueError as e:
        print("ValueError", e)
for bad in ["ABC", "abcd", "GG", "0x"]:
    try:
        print(base64.b16decode(bad))
    except ValueError as e:
        print("ValueError", e)
try:
    base64.b16encode("text")
except TypeError as e:
    print("TypeError", e)
try:
    base64.b32decode("ünï")
except ValueError as e:
    print("ValueError", e)
try:
    base64.b32decode(3)
except TypeError:
    print("TypeError")
