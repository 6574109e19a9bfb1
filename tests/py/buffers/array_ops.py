# array.array: typecodes and their ranges, construction, growth, slices,
# operators and printing, where this system and CPython agree.
from array import array

from _check import attempt, store

print(array("b"), array("f"), array("h", [1, -2]), array("B", [0, 255]), array("b", b"\x01\xff"))
print(array("i", [2**31 - 1, -2**31]), array("I", [2**32 - 1, 2**31]), array("q", [-2**63, 2**63 - 1]))
print(array("Q", [2**64 - 1]), array("H", range(3)), array("f", [1.5, -0.25]), array("d", [2.5, 1024.0]))
print(array("h", b"\x01\x00\x02\x00"), array("l", [7, -7]), array("L", [7]), array("i", array("b", [1, 2])))
for code, bad in (("b", 128), ("b", -129), ("B", -1), ("B", 256), ("h", 32768), ("H", -1), ("i", 2**31),
                  ("I", -1), ("I", 2**32), ("q", 2**63), ("Q", -1), ("Q", 2**64)):
    attempt(lambda: array(code, [bad]))
attempt(lambda: array("b", [1.5]))
attempt(lambda: array("f", ["x"]))
attempt(lambda: array("h", b"\x01"))
attempt(lambda: array("x"))
attempt(lambda: array("z", [1]))
attempt(lambda: array(1))

a = array("b")
attempt(lambda: a.append(200))
print(len(a))
for i in range(10):
    a.append(i - 5)
a.extend([100, -100])
a.extend(array("b", [7]))
a += array("b", [8])
print(a, len(a), a[0], a[-1], a[2:4], a[-2:], a[5:2])
a[0] = 127
attempt(lambda: a[20])
print(a[0], a[1])
a[1:3] = array("b", [1, 2, 3, 4])
print(a)
a[0:5] = array("b")
print(a)
print(array("h", [1]) * 3, array("h", [1, 2]) * 0, array("h", [1]) * -1, array("B", [9]) * 2)
x = array("i", [1, 2])
x *= 2
print(x)
x *= 0
print(x, len(x))
print(array("h", [1, 2]) + array("h", [3]), array("f", [1.0]) + array("f", [2.0]))
print(array("b", [1]) == array("b", [1]), array("b", [1]) == array("b", [2]), array("b", [1]) != array("b", [1]))
print(array("B", [1, 2]) < array("B", [1, 3]), array("B", [2]) > array("B", [1, 9]))
print(list(array("h", [-1, 0, 1])), [v * 2 for v in array("f", [0.5, 1.5])], sum(array("I", [1, 2, 3])))
f = array("f", [0.0])
f[0] = 3
print(f, array("d", [True]))

# Small ints stored at the edges of each integer element's range, by append,
# item store and slice store, and the bytes they leave; out of range raises.
for tc, lo, hi in (("b", -128, 127), ("B", 0, 255), ("h", -32768, 32767), ("H", 0, 65535), ("i", -2**30, 2**30 - 1),
                   ("I", 0, 2**30 - 1)):
    a = array(tc)
    for v in (lo, lo + 1, 0, hi - 1, hi):
        a.append(v)
    a[1] = hi
    a[2:3] = array(tc, [lo])
    errors = 0
    for v in (lo - 1, hi + 1) if tc not in "iI" else (lo - 1,):
        try:
            a.append(v)
        except OverflowError:
            errors += 1
    print(tc, list(a), bytes(a).hex(), errors)
ba = bytearray()
for v in (0, 1, 254, 255):
    ba.append(v)
ba[0] = 255
for v in (-1, 256):
    try:
        ba.append(v)
    except (ValueError, OverflowError):
        print("refused", v)
print(ba)
