# Built-ins over iterables: all, any, sum, sorted, min, max, len, iter
# (with and without a sentinel), next, enumerate-style consumers.
def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)

print(all([]), all([1, 2]), all([1, 0, 2]), any([]), any([0, 0]), any([0, 3]))
# Both stop at the first deciding item.
def gen(items, log):
    for x in items:
        log.append(x)
        yield x
log = []
print(all(gen([1, 0, 2], log)), log)
log = []
print(any(gen([0, 5, 6], log)), log)
show("all(5)", lambda: all(5))

print(sum([]), sum([1, 2, 3]), sum([1, 2], 10), sum(range(101)))
print(sum([[1], [2, 3]], []), sum([0.5, 0.25]), sum([(1,), (2,)], ()))
show("sum(['a'])", lambda: sum(["a"]))
show("sum(5)", lambda: sum(5))

print(sorted([3, 1, 2]), sorted("cba"), sorted((2, 1)), sorted([]))
print(sorted([3, 1, 2], reverse=True), sorted(["bb", "a", "ccc"], key=len))
print(sorted(["b", "A", "c"], key=str.lower, reverse=True))
# The sort is stable, also reversed.
pairs = [(1, "a"), (0, "b"), (1, "c"), (0, "d")]
print(sorted(pairs, key=lambda p: p[0]), sorted(pairs, key=lambda p: p[0], reverse=True))
src = [2, 1]
out = sorted(src)
print(src, out, out is not src)
show("sorted(x, len)", lambda: sorted([1], len))
show("sorted([1, 'a'])", lambda: sorted([1, "a"]))
show("sorted(5)", lambda: sorted(5))

print(max([1, 3, 2]), min([1, 3, 2]), max(1, 3, 2), min(3, 1, 2), max("abc"), min("bca"))
print(max([], default=7), min([], default=None), max([4], default=7))
print(max(["aa", "b", "ccc"], key=len), min(["aa", "b", "cc"], key=len))
print(max(1, 1.0), min(1, 1.0), max(1.0, 1), max([(1, "x"), (1, "y")], key=lambda p: p[0]))
print(min([(1, "x"), (1, "y")], key=lambda p: p[0]), max(3, 1, key=lambda x: -x))
print(max(range(0), default="empty"), max([1, 2], key=None))
show("max([])", lambda: max([]))
show("min(())", lambda: min(()))
show("max(5)", lambda: max(5))
show("max(1, 'a')", lambda: max(1, "a"))
show("max(x, bad=1)", lambda: max([1], bad=1))

print(len([1, 2]), len("héllo"), len(b"ab"), len({1: 2}), len(range(10)), len(()))
show("len(5)", lambda: len(5))
show("len(iter([]))", lambda: len(iter([])))

it = iter([1, 2])
print(next(it), next(it), next(it, "done"))
show("next(it)", lambda: next(it))
show("next([1])", lambda: next([1]))
show("iter(5)", lambda: iter(5))
print(iter(it) is it)

# iter(callable, sentinel): call until the sentinel comes back.
counter = [0]
def tick():
    counter[0] += 1
    return counter[0]
print(list(iter(tick, 4)))
calls = iter(tick, 6)
print(next(calls), next(calls, "end"), next(calls, "end"), next(calls, "end"))
print(iter(calls) is calls)
lines = iter(["a", "b", "", "c"])
print(list(iter(lambda: next(lines), "")))
show("iter(5, 1)", lambda: iter(5, 1))
def fails():
    raise ValueError
show("iter(fails, 0)", lambda: list(iter(fails, 0)))

class Box:
    def __init__(self, items):
        self.items = items
    def __getitem__(self, i):
        return self.items[i]
print(list(iter(Box([7, 8]))), list(reversed([1, 2])), list(zip("ab", [1, 2, 3])))
print(list(map(lambda a, b: a + b, [1, 2], [10, 20])), list(filter(None, [0, 1, 2])))
print(list(enumerate("ab", 1)))
