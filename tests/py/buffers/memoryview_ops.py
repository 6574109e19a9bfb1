# memoryview: views of bytes, bytearray, array and other views, element
# access, slices that share memory, casts and hex, where this system and
# CPython agree.
from array import array

from _check import attempt, store

ba = bytearray(b"abcdef")
m = memoryview(ba)
print(len(m), m[0], m[-1], bytes(m), list(m[1:3]), bytes(m[2:]), bytes(m[4:2]))
m[0] = 65
v = m[1:4]
v[0] = 66
v[1:3] = b"CD"
print(ba, bytes(v), len(v))
w = v[1:]
w[-1] = 0x5a
print(ba, bytes(w), bytes(memoryview(w)))
attempt(lambda: store(v, slice(0, 2), b"xyz"))
attempt(lambda: v[5])
ro = memoryview(b"ab")
print(ro[0], bytes(ro), ro == b"ab", memoryview(b"x") == b"y")
attempt(lambda: store(ro, 0, 1))
attempt(lambda: store(ro, slice(0, 1), b"z"))
attempt(lambda: memoryview(1))

h = array("h", [1, -2, 3])
mh = memoryview(h)
print(len(mh), mh[1], list(mh), bytes(mh[1:2]))
mh[0] = -7
print(h)

c = memoryview(bytearray(8))
ci = c.cast("i")
ci[1] = -1
print(len(ci), list(ci), bytes(c))
print(list(memoryview(bytearray(b"\x01\x00\x02\x00")).cast("h")), memoryview(b"\xff\x01").cast("b")[0])
attempt(lambda: memoryview(bytearray(6)).cast("i"))
print(memoryview(b"\x01\xab").hex(), memoryview(bytearray(b"\x00\xff"))[1:].hex(), memoryview(b"").hex())
print(bytes(memoryview(b"abc")[1:]), bytearray(memoryview(b"xyz")[::1]), list(memoryview(bytearray(b"ab"))))
