# bytearray: construction, indexing, slices, growth, operators and the
# bytes methods, where this system and CPython agree.
from _check import attempt, store

print(bytearray(), bytearray(3), bytearray(b"abc"), bytearray("h\xe9", "utf-8"))
print(bytearray([1, 2, 255]), bytearray(range(3)), bytearray(bytearray(b"x")), bytearray(memoryview(b"mv")))
for bad in (lambda: bytearray("abc"), lambda: bytearray(-1), lambda: bytearray(3, "x"), lambda: bytearray([1.5]), lambda: bytearray(5.0)):
    attempt(bad)

b = bytearray(b"hello")
print(b[0], b[-1], b[1:3], b[:], b[3:1], b[-2:], len(b), bool(b), bool(bytearray()))
b[0] = 72
b[-1] = ord("O")
print(b)
attempt(lambda: b[10])
attempt(lambda: b["x"])
print(b)

# Slice assignment: growing, shrinking, same size, from views and from itself.
s = bytearray(b"abcdef")
s[1:2] = b"XYZ"
print(s)
s[0:3] = b""
print(s)
s[2:4] = bytearray(b"12")
print(s)
s[len(s):] = b"end"
print(s)
s[:0] = memoryview(b"<<")
print(s)
t = bytearray(b"abc")
t[1:2] = t
print(t)
t[0:4] = t[2:]
print(t)

# Growth: append, extend from buffers and iterables, +=.
g = bytearray()
for i in range(20):
    g.append(i)
g.extend(b"ab")
g.extend([120, 121])
g.extend(x for x in (1, 2))
g.extend(bytearray(b"!!"))
g += b"++"
g += bytearray(b"--")
print(g, len(g))

attempt(lambda: g.append("a"))
print(len(g))

# Operators.
print(bytearray(b"ab") + b"cd", bytearray(b"ab") + bytearray(b"cd"), b"ab" + bytearray(b"cd"))
print(bytearray(b"ab") * 3, bytearray(b"ab") * 0, bytearray(b"ab") * -2)
r = bytearray(b"xy")
r *= 3
print(r)
r *= -1
print(r, len(r))
print(bytearray(b"ab") == b"ab", b"ab" == bytearray(b"ab"), bytearray(b"ab") != b"ac")
print(bytearray(b"ab") < b"ac", bytearray(b"b") > bytearray(b"ab"), bytearray(b"ab") <= b"ab")
print(b"b" in bytearray(b"abc"), b"bd" in bytearray(b"abc"), bytearray(b"") in bytearray(b"a"))
print(list(bytearray(b"\x00\x7f\xff")), [x for x in bytearray(b"hi")])

# The bytes methods, with results of bytearray type.
m = bytearray(b" Hello, World ")
print(m.strip(), m.lower(), m.upper(), m.split(), m.split(b","), m.find(b"o"), m.rfind(b"o"))
print(m.count(b"l"), m.replace(b"l", b"L"), m.startswith(b" H"), m.endswith(bytearray(b"d ")))
print(m.partition(b","), m.rpartition(b"o"), m.index(b"W"), m.isspace(), bytearray(b"12").isdigit())
print(bytearray(b",").join([b"a", bytearray(b"b")]), m.decode(), bytearray(b"\x01\xab").hex())
print(bytearray.fromhex("01 ff"), bytearray(b"a\nb\r\nc").splitlines(), bytearray(b"a b").rsplit(b" ", 1))
print(type(m.strip()).__name__, type(m.split()[0]).__name__, type(bytearray.fromhex("00")).__name__)
print(bytes(bytearray(b"to bytes")), str(bytearray(b"txt"), "utf-8"), int(bytearray(b"42")))
