# list, tuple, dict, set, range and their operations.
l = [3, 1, 2]
l.append(5)
l.extend([0, 4])
l.insert(1, 9)
print(l, l.pop(), l.pop(0), l.index(2), l.count(1))
l.sort()
print(l, sorted(l, reverse=True), sorted(["bb", "a", "ccc"], key=len))
l.reverse()
l.remove(9)
print(l, l + [7], l * 2, 2 in l, min(l), max(l), len(l))
t = (1, "two", 3.5)
print(t, t[1], t[-1], t + (4,), len(t), t.count(1), t.index("two"), (1, 2) < (1, 3))
d = {"a": 1, "b": 2}
d["c"] = 3
d.update({"d": 4}, e=5)
print(sorted(d), sorted(d.values()), d.get("z"), d.get("z", 0), "a" in d, len(d))
print(d.pop("a"), d.setdefault("f", 6), sorted(d.items()), d.popitem() is not None)
s = {1, 2, 3}
s.add(4)
s.discard(1)
print(sorted(s), sorted(s | {9}), sorted(s & {2, 3, 7}), sorted(s - {2}), sorted(s ^ {3, 8}))
print({1, 2} <= {1, 2, 3}, {1, 2}.isdisjoint({3}), frozenset([1, 1, 2]) == {1, 2})
r = range(2, 20, 3)
print(list(r), len(r), r[2], r[-1], 8 in r, 9 in r, list(range(5, 0, -2)), list(r[1:3]))
print(list(reversed([1, 2, 3])), list(enumerate("ab")), list(zip([1, 2], "xyz")))
print(list(filter(None, [0, 1, "", "a"])), list(map(lambda a, b: a + b, [1, 2], [10, 20])))
nested = [[1, 2], [3]]
copy = list(nested)
copy[0].append(99)
print(nested, [] == [], [1] == [1.0], {} == dict(), dict([("k", "v")]), dict(a=1))
from collections import OrderedDict, namedtuple, deque
od = OrderedDict()
od["z"] = 1
od["a"] = 2
print(list(od.keys()))
P = namedtuple("P", "x y")
p = P(1, y=2)
print(p, p.x + p.y, p[0], p == (1, 2), len(p))
q = deque((), 3)
for i in range(5):
    q.append(i)
print(list(q), q.popleft(), len(q))
print(list(map(str, [1, 2])), tuple("ab"), list({"k": 1}), set("aab") == {"a", "b"})
