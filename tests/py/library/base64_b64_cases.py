# needs: binascii
# base64: Base64 through binascii, the URL-safe alphabet, altchars,
# validation and line-wrapped encodebytes.
import base64

samples = [b"", b"f", b"fo", b"foo", b"foob", b"fooba", b"foobar", bytes(range(0, 256, 3))]
for s in samples:
    e = base64.b64encode(s)
    print(e, base64.b64decode(e) == s, base64.urlsafe_b64encode(s), base64.standard_b64encode(s) == e)
print(base64.b64decode("Zm9vYmFy"), base64.b64decode(b"Zm9v\nYmFy"), base64.b64decode("Zm9v YmE="))
print(base64.b64encode(b"\xfb\xff\xfe", altchars=b"-_"), base64.b64decode(b"-__-", altchars=b"-_"))
print(base64.b64encode(b"\xfb\xff", b"/+"), base64.urlsafe_b64decode("-__-"), base64.urlsafe_b64decode(b"-_8="))
for bad, kw in [("Zm9vYmF", {}), ("Zm9v!mFy", {"validate": True}), ("Zm9vYmE===", {"validate": True}),
                ("Zm9v YmE=", {"validate": True})]:
    try:
        print(base64.b64decode(bad, **kw))
    except ValueError as e:
        print("ValueError")
long = bytes(range(100))
wrapped = base64.encodebytes(long)
print(wrapped, base64.decodebytes(wrapped) == long, base64.encodebytes(b""))
try:
    base64.b64encode("text")
except TypeError:
    print("TypeError")
