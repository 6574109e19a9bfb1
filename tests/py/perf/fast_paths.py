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
