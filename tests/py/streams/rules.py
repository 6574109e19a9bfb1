# The system's own rules where they differ from CPython: the console stream
# objects, OSError for negative absolute seeks, relative seeks on StringIO,
# byte counts from write, any readable buffer written to StringIO, writes of
# nothing past the end, and the printed forms of the in-memory files.
import io
import sys


def errno_of(fn):
    try:
        fn()
        return "no error"
    except OSError as e:
        return "OSError %d" % e.args[0]


print(sys.stdout)
print(sys.stderr, sys.stdin)
print(type(sys.stdout).__name__)
print(errno_of(lambda: sys.stdin.write("x")))
print(errno_of(lambda: sys.stdout.read(1)))
print(errno_of(lambda: sys.stderr.readline()))
print(errno_of(lambda: io.BytesIO(b"ab").seek(-1)))
print(errno_of(lambda: io.StringIO("ab").seek(-1, 0)))
print(errno_of(lambda: io.BytesIO(b"ab").seek(0, 3)))
print(sys.stdout.close() is sys.stdout)
with sys.stdout as out:
    print(out is sys.stdout)
print("still open")

# Seeks relative to the position or the end work on StringIO as on BytesIO.
s = io.StringIO("abcdef")
s.seek(2)
print(s.seek(-1, 1), s.seek(-2, 2), s.seek(-100, 2), s.seek(3, 2), repr(s.read()))

# Counts are bytes: positions and write results of non-ASCII text.
u = io.StringIO()
print(u.write("\u00e9t\u00e9"), u.tell(), sys.stdout.write("\u00e9\n"))
u.seek(0)
print(u.read(2), u.tell())

# Any readable buffer goes into a StringIO.
s = io.StringIO()
print(s.write(b"xy"), s.getvalue(), io.StringIO(b"from bytes").read())

try:
    s.close()
    s.getvalue()
except ValueError as e:
    print(e)

print(repr(io.StringIO())[:15], repr(io.BytesIO())[:14], repr(io.BytesIO())[-1])

# A write of nothing at a position past the end fills the gap with zeros,
# as every write does.
b = io.BytesIO(b"ab")
b.seek(4)
print(b.write(b""), b.getvalue(), b.tell())
s = io.StringIO()
s.seek(2)
s.write("")
print(repr(s.getvalue()))
