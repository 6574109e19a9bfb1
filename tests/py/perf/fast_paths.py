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
# Runs of small ints with other keys among them (a deleted slot, a float
# equal to an int, a big int), looked up in and past the run, near the end
# of the table and across its wrap.
for n in (13, 61, 62, 63, 64, 125, 1021):
    s = set(range(n))
    s.discard(n // 2)
    s.add(float(n + 3))
    s.add(2**40)
    d = dict.fromkeys(s, 1)
    probes = (n // 2, n + 3, n + 2, n - 1, n, 2 * n, 2 * n + 1, 3 * n + 1, 4 * n - 1, 2**40, -1)
    print(n, len(s), [v for v in probes if v in s], [v for v in probes if v in d])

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

# Probes that compare keys without calling the types must agree with the
# types: tuples of ints, of texts (interned or built), mixed, nested, NaN.
def built(s):
    return "".join(list(s))
d = {}
for i in range(300):
    d[(i, i + 1)] = i
    d[("w%d" % (i % 37), built("x%d" % i))] = -i
print(len(d), d[(5, 6)], d[(299, 300)], (5, 7) in d, d[("w5", "x5")], d[(built("w5"), "x5")], ("w5", "x6") in d)
print(d.get((1.0, 2)), d.get((True, 2)), d.get((1, 2.0)), ((1, 2),) in d, (1,) in d, (1, 2, 3) in d)
s = {("a", "b"), ("a", built("b")), (built("a"), "b"), ("b", "a"), ("a",), ("a", "b", "c")}
print(sorted(s), ("a", "b") in s, (built("a"), built("b")) in s, ("a", b"b") in s)
nan = float("nan")
t = (nan, 1)
print(t in {t}, nan in {nan}, (nan,) in {(nan, 2)})
order = []
class Loud:
    def __init__(self, v):
        self.v = v
    def __eq__(self, other):
        order.append(self.v)
        return isinstance(other, Loud) and other.v == self.v
    def __hash__(self):
        return 7
lk = {("k", Loud(1)): "one", ("k", Loud(2)): "two", ("j", Loud(3)): "three"}
print(lk[("k", Loud(2))], ("j", Loud(1)) in lk, 2 in order)
class S(str):
    pass
ss = {"abc": 1, S("abd"): 2}
print(ss[S("abc")], ss["abd"], S("abe") in ss, ("abc",) in {(S("abc"),)})
words = {}
for w in built("the cat and the hat and the bat").split():
    words[w] = words.get(w, 0) + 1
print(sorted(words.items()), words["the"], "the" in words, built("th") + "e" in words)

# The interpreter's own small-int sums and comparisons: at the edges of the
# small-int range the result is a long int, and other operand types go to
# the general path.
edge = (1 << 30) - 1
low = -(1 << 30)
print(edge + 1, edge - -1, low - 1, low + -1, -edge - 2, edge + edge, low + low)
acc = edge
acc += 1
acc -= 1
acc -= edge * 2 + 2
print(acc, acc < low, acc == low - edge - 2, acc != 0)
print(1 < 2.5, 3 > True, 2 == 2.0, 2 != 2.0, 1 <= 2**40, 2**40 >= 1, -2**40 < -5, True + True, 1 - False)
print([a < b for a, b in ((1, 2), (2, 1), (2, 2), (-3, -2))], [a >= b for a, b in ((1, 2), (2, 1), (2, 2))])
print(5 + 1.5, 7 - 0.25, 3 == 3 + 0j, "ab" < "b", (1, 2) <= (1, 3))
try:
    1 < "x"
except TypeError as e:
    print("TypeError", type(e).__name__)


# Positional calls whose parameters are also closure cells, with defaults
# left over, and with fewer and more arguments than parameters.
def cell_params(a, b):
    def inner():
        return a * 10 + b
    b += 1
    return inner


def with_default(a, b=7):
    return a, b


print(cell_params(1, 2)(), with_default(1), with_default(1, 2))
for bad in ((), (1, 2, 3)):
    try:
        with_default(*bad)
    except TypeError:
        print("TypeError", len(bad))


# Long chains of text and tuple keys (8-bit text hashes, tuple hash = sum of
# the items'), mixed with keys of other kinds, deleted slots and keys that
# run code: lookups, adds and removals give what the general comparison gives.
class Eq:
    calls = 0

    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        Eq.calls += 1
        return isinstance(other, Eq) and other.v == self.v

    def __hash__(self):
        return 300  # lands among the pairs


def text(s):
    return "".join(list(s))  # a heap copy, not the interned text


pairs = {}
members = set()
for i in range(300):
    a, b = "k%d" % (i % 17), "v%d" % (i % 23)
    pairs[(a, b)] = i
    members.add((a, b))
    if i % 50 == 0:
        pairs[i] = "int"
        pairs[i + 0.5] = "float"
        pairs[Eq(i)] = "eq"
        members.add(("only", i))
pairs[None] = "none"
pairs[True] = "true"
pairs[("k1",)] = "one"
pairs[("k1", "v1", "x")] = "three"
for i in range(0, 300, 7):
    key = ("k%d" % (i % 17), "v%d" % (i % 23))
    pairs.pop(key, None)
    members.discard(key)
hits = 0
for i in range(400):
    key = (text("k%d" % (i % 19)), text("v%d" % (i % 25)))
    if key in pairs:
        hits += 1
    if key in members:
        hits += 1000
print(hits, len(pairs), len(members), pairs[None], pairs[True], pairs[1], pairs[50.5], pairs[Eq(100)])
print(pairs.get(("k1",)), pairs.get((text("k1"), "v1", "x")), pairs.get(("k1", "v1")), ("only", 250) in members)
print(Eq.calls > 0, sorted(k for k in pairs if isinstance(k, tuple))[:4])

words = {}
for i in range(500):
    w = "w%d" % (i % 131)
    words[w] = words.get(w, 0) + 1
    words[i % 7] = i
words["w5"] = "interned"
del words["w7"]
print(len(words), words[text("w5")], words.get(text("w7")), words["w130"], words[3], sum(v for k, v in words.items() if isinstance(k, str) and k != "w5"))
