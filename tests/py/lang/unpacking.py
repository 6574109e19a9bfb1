# Assignment forms: tuple and list unpacking, starred targets, chained and
# augmented assignment, subscripts and slices as targets, del.
a, b = 1, 2
a, b = b, a
print(a, b)
(c, d), e = (3, 4), 5
print(c, d, e)
first, *middle, last = range(6)
print(first, middle, last)
*init, tail = "xyz"
print(init, tail)
head, *rest = [1]
print(head, rest)
x = y = z = 7
print(x, y, z)
l = [0] * 5
l[1:3] = [9, 9, 9]
l[0] += 10
l[-1] *= 3
print(l)
del l[0]
del l[1:3]
print(l)
m = {"k": 1}
m["k"] += 1
m["j"] = m.get("j", 0) + 5
del m["k"]
print(sorted(m.items()))
class O:
    pass
o = O()
o.attr = 1
o.attr += 1
print(o.attr)
del o.attr
print(hasattr(o, "attr"))
for i, (p, q) in enumerate([(1, 2), (3, 4)]):
    print(i, p, q)
try:
    a, b = [1, 2, 3]
except ValueError:
    print("too many values")
try:
    a, b, c = [1, 2]
except ValueError:
    print("not enough values")
s = [1, 2, 3, 4, 5, 6]
print(s[::2], s[::-1], s[1:-1], s[-2:], s[:100], s[4:1:-1])
s[1:3] = ["a", "b"]
print(s)
t = 1,
print(t, len(t))
print(*[1, 2], *"ab", sep="-")
