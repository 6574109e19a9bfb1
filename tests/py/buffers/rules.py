# bytearray, array and memoryview where this system has rules of its own:
# messages, comparisons by buffer, mixed element sizes, repetition limits,
# views that outlive the growth of what they view, and memoryview offsets.
import gc
import io
from array import array


from _check import attempt as check, delete, store


def attempt(f):
    check(f, show_message=True)


def imul(o, n):
    o *= n
    return o


print("-- element conversion")
attempt(lambda: bytearray([1, 256]))
attempt(lambda: array("b", [200]))
attempt(lambda: array("I", [-1]))
attempt(lambda: array("i", [2**31]))
attempt(lambda: array("Q", [-2**70]))
attempt(lambda: array("b", [1.5]))
attempt(lambda: array("h", b"\x01"))
attempt(lambda: array("x"))
attempt(lambda: array("e"))
attempt(lambda: bytearray("abc"))
attempt(lambda: bytearray(3, 1))
attempt(lambda: bytearray(-1))
attempt(lambda: io.StringIO(-1))
a = array("b")
attempt(lambda: a.append(200))
print(len(a))
b = bytearray(b"ab")
attempt(lambda: store(b, 0, 256))
print(b)

print("-- comparison and membership")
print(bytearray(b"a") == "a", array("b", [-1]) == array("B", [255]), array("B", [1]) < array("B", [2]))
attempt(lambda: array("f", [1.0]) == array("f", [1.0]))
attempt(lambda: array("h", [1]) == array("b", [1]))
attempt(lambda: array("b", [1]) < array("b", [2]))
print(array("b", [1]) < 5, b"a" in array("b", [97]), "x" in array("b"), [1] in bytearray(b"a"))
attempt(lambda: 1 in bytearray(b"\x01"))
attempt(lambda: 1.0 in array("f"))

print("-- slices")
attempt(lambda: store(bytearray(b"abc"), slice(None, None, 2), b"x"))
attempt(lambda: bytearray(b"abc")[::2])
attempt(lambda: delete(bytearray(b"abc"), 0))
attempt(lambda: store(bytearray(b"abc"), slice(0, 1), [1]))
attempt(lambda: store(array("h", [1, 2]), slice(0, 1), b"xy"))
h = array("h", [1, 2])
h[0:1] = array("H", [7, 8])
print(h)
b = bytearray(b"ab")
b[0:1] = array("b", [-1])
print(b)

print("-- operators")
print(array("h", [1]) + b"\x02\x00\x03", bytearray(b"a") + "b")
attempt(lambda: array("b") + 1)
attempt(lambda: 2 * bytearray(b"ab"))
e = array("h", [1])
e.extend(b"\x02\x00\x03")
e.extend(array("b", [5, 0]))
print(e)
attempt(lambda: bytearray(b"ab") * 2**30)
attempt(lambda: array("q", [1]) * 2**28)
attempt(lambda: bytearray(b"a") * 2**40)
print(array("b", [1]) * -2**40, imul(bytearray(b"ab"), -5))
attempt(lambda: imul(array("i", [1]), 2**29))

print("-- memoryview")
m = memoryview(bytearray(b"abcd"))[1:3]
print(m, bytes(m))
attempt(lambda: store(m, slice(0, 2), b"xyz"))
attempt(lambda: store(memoryview(b"ab"), 0, 1))
attempt(lambda: store(memoryview(b"ab"), slice(0, 1), b"x"))
attempt(lambda: memoryview(bytearray(6)).cast("i"))
attempt(lambda: memoryview(bytearray(8)).cast("x"))
print(len(memoryview(bytearray(8)).cast("i")), memoryview(b"ab") * 2, memoryview(bytearray(b"ab")) * 2)
print(bytes(memoryview("h\xe9")), list(memoryview(array("h", [5, 6]))[1:]))
attempt(lambda: memoryview(b"ab") + b"c")
attempt(lambda: imul(memoryview(bytearray(b"ab")), 2))
attempt(lambda: memoryview(bytearray(9))[3:].cast("h"))
print(list(memoryview(bytearray(b"\x00\x01\x02\x00"))[2:].cast("h")), memoryview(bytearray(4))[2:].cast("h")[0])

print("-- views outlive growth")
ba = bytearray(b"view" * 4)
guard = bytes(16)
m = memoryview(ba)
ba.extend(bytes(4096))
junk = [bytes([i]) * 16 for i in range(200)]
gc.collect()
junk2 = [bytes([255]) * 16 for i in range(200)]
print(bytes(m), len(ba))
ba = bytearray(b"abc")
ba.extend(memoryview(ba))
print(ba)
ar = array("i", [1, 2])
mv = memoryview(ar)
for i in range(100):
    ar.append(i)
mv[1] = 7
print(list(mv), len(ar))
ba = bytearray(16)
mv = memoryview(ba)[8:]
ba *= 100
mv[0] = 1
print(len(ba), mv[0], len(mv))
ba = bytearray(b"ab")
mv = memoryview(ba)
ba[1:1] = b"z" * 500
print(len(ba), mv[0], len(mv))

print("-- lengths that do not tell the truth")


class Short:
    def __len__(self):
        return 1

    def __iter__(self):
        return iter([1, 2, 3, 4, 5])


class Long:
    def __len__(self):
        return 10

    def __iter__(self):
        return iter([7, 8])


print(bytearray(Short()), array("h", Short()), bytearray(Long()), array("i", Long()))
s = bytearray(Long())
s.append(9)
print(s, len(s))
