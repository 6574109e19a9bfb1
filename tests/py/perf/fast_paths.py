# Results that the container fast paths must leave exactly as the general paths give them.

# Set and dict probes: equal values of other types still match small ints.
s = set(range(0, 3000, 7))
print(len(s), 7.0 in s, 14 in s, 15 in s, True in {1}, 1.0 in {True}, 2**40 in {2**40})
d = {1: "one", 2**40: "big"}
print(d[1.0], d[True], d[2**40], d.get(3, "absent"), (2**40 + 0.0) in d)

# Long probe chains: dense consecutive ints, then misses that wrap past them.
dense = set(range(10007))
print(sum(1 for v in range(0, 30000, 3) if v in dense))
for v in range(0, 10007, 2):
    dense.discard(v)
print(len(dense), 9999 in dense, 9998 in dense, 10007 in dense)

# Keys with the same text, interned or built at run time, are one key.
built = "".join(["na", "me"])
g = {"name": 1}
g[built] = 2
print(len(g), g["name"], sorted(g.items()))
t = {built: 3}
print(t["name"], "name" in t, "nam" + "e" in t)

# Sorting: small ints direct, mixed with floats and big ints, reversed, with key.
items = [(i * 7919) % 10007 for i in range(2000)]
items.sort()
print(items[:5], items[-3:], all(items[i] <= items[i + 1] for i in range(len(items) - 1)))
mixed = [3, 2.5, -1, 2**40, -2**35, 0, 1.5, True]  # no ties: the sort is not stable
print(sorted(mixed), sorted(mixed, reverse=True))
print(sorted([5, -3, 2, -8], key=abs), sorted(["b", "a", "c"], reverse=True))
try:
    [1, "a", 2].sort()
except TypeError:
    print("TypeError")

# Membership in a range: ints by arithmetic, anything else by equality.
r = range(0, 2**31 - 1)
print((2**30 + 5) in r, -1 in r, 2**31 - 2 in r, 2**31 - 1 in r, 2**40 in r, -2**40 in r)
for rr in (range(10), range(0, 10, 2), range(10, 0, -1), range(10, 0, -3), range(5, 5), range(-7, 8, 5)):
    print([v for v in range(-12, 13) if v in rr], [v for v in range(-12, 13) if v not in rr] == [v for v in range(-12, 13) if v not in list(rr)])
class Eq:
    def __eq__(self, other):
        return other == 3
print(2.0 in range(5), 2.5 in range(5), True in range(2), "a" in range(3), Eq() in range(5), Eq() in range(3))
class Int(int):
    pass
print(Int(4) in range(5), Int(9) in range(5))

# Swaps and rotations of names, in functions too.
def swaps(a, b, c):
    a, b = b, a
    x, y, z = c, a, b
    return a, b, x, y, z
print(swaps(1, 2, 3))
