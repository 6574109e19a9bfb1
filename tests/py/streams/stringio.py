# io.StringIO: writing, reading, positions, the value, and copy on write.
import io

s = io.StringIO()
print(s.write("hello"), s.write(" world"), s.tell(), s.getvalue())
print(s.seek(0), repr(s.read(5)), s.tell(), repr(s.read()), repr(s.read()), s.tell())

# Reading counts characters, not bytes.
u = io.StringIO("h\u00e9llo w\u00f6rld")
print(repr(u.read(2)), repr(u.read(3)), repr(u.read(0)), repr(u.read(-1)), repr(u.read()))
print(repr(io.StringIO("\u20ac\U0001f600x").read(2)))

# Overwriting in the middle keeps the rest; the text given stays unchanged.
src = "abcdef"
s = io.StringIO(src)
print(s.write("Z"), s.getvalue(), src)
s.seek(3)
print(s.write("XYZW"), s.getvalue(), s.tell())
s.seek(0, 2)
print(s.tell(), s.write("!"), s.getvalue())
print(s.seek(2), s.seek(0, 1), repr(s.read(2)), s.seek(0, 2))

# Empty and int arguments.
print(repr(io.StringIO().getvalue()), repr(io.StringIO("").read()))
e = io.StringIO()
print(repr(e.read()), repr(e.readline()), e.readlines(), e.tell())

# flush does nothing; getvalue is independent of the position.
s = io.StringIO("xyz")
s.read(1)
print(s.flush(), s.getvalue(), s.tell())

# Many writes grow the buffer.
big = io.StringIO()
for i in range(200):
    big.write(str(i % 10))
print(len(big.getvalue()), big.getvalue()[:12], big.getvalue()[-5:])
big.seek(0)
print(len(big.read()), repr(big.read(3)))
