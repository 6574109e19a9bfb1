# print with sep, end, file and flush; repr and str of values; chr and ord.
import io

print()
print(1, "two", 3.5, None, True, [1, "x"], (1,), {"k": "v"})
print("a", "b", "c", sep="")
print("a", "b", "c", sep="--", end="|\n")
print("no newline", end="")
print(" then newline")
print("x", "y", sep=None, end=None)
print(sep="unused")
print("first", end="")
print()

buf = io.StringIO()
print("to", "buffer", sep="_", file=buf)
print(42, file=buf, end="!")
print(file=buf, flush=True)
print(repr(buf.getvalue()))
print("after", file=None)

for kw in [{"sep": 5}, {"end": 1}, {"bad": 1}]:
    try:
        print("x", **kw)
    except Exception as e:
        print(sorted(kw), type(e).__name__)

class Shown:
    def __str__(self):
        return "str-form"
    def __repr__(self):
        return "repr-form"
print(Shown(), [Shown()], repr(Shown()), str(Shown()))
print(repr("q'uote"), repr('d"q'), repr("tab\there"), repr(b"\x00\xff"), repr(1.5), repr(-0.0))

for c in ["a", "é", "€", "\U0001f600", "\x00"]:
    print(ord(c), repr(chr(ord(c))) == repr(c))
print(ord(b"a"), ord(b"z"), chr(65), chr(0x10FFFF) == "\U0010ffff", chr(0) == "\x00")
for bad in ["ab", "", b"ab", b"", 5, None]:
    try:
        ord(bad)
    except Exception as e:
        print(repr(bad), type(e).__name__)
for bad in [-1, 0x110000, "a", 1.5]:
    try:
        chr(bad)
    except Exception as e:
        print(bad, type(e).__name__)
