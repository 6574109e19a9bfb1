# Special methods for comparisons, hashing, truth and length, containment,
# iteration, item access, calls, text forms and context managers.


class V:
    def __init__(self, v):
        self.v = v

    def __eq__(self, o):
        return isinstance(o, V) and self.v == o.v

    def __lt__(self, o):
        return self.v < o.v

    def __le__(self, o):
        return self.v <= o.v

    def __gt__(self, o):
        return self.v > o.v

    def __ge__(self, o):
        return self.v >= o.v

    def __hash__(self):
        return hash(self.v)

    def __repr__(self):
        return "V(%d)" % self.v


a, b = V(1), V(2)
print(a < b, a <= b, a > b, a >= b, a == b, a != b, a == V(1), a != V(1))
print(sorted([V(3), V(1), V(2)]), max(V(5), V(9)), min([V(4), V(0)]))
print(a == 1, 1 == a, a != "x")
print(len({V(1), V(1), V(2)}), {V(7): "seven"}[V(7)])


# Only __eq__: != is its negation; equality with other types falls back to
# identity when __eq__ declines.
class OnlyEq:
    def __init__(self, k):
        self.k = k

    def __eq__(self, o):
        if not isinstance(o, OnlyEq):
            return NotImplemented
        return self.k == o.k


x = OnlyEq(1)
print(x == OnlyEq(1), x != OnlyEq(1), x != OnlyEq(2), x == x, x == 1, x != 1)


# A separate __ne__ is used for != when the class defines it.
class OwnNe:
    def __eq__(self, o):
        return True

    def __ne__(self, o):
        return "ne called"


print(OwnNe() == 3, OwnNe() != 3)


# __eq__ without __hash__ makes instances unhashable; neither hashes by
# identity; __hash__ = None also makes them unhashable.
class Plain:
    pass


class EqNoHash:
    def __eq__(self, o):
        return self is o


class NoHash:
    __hash__ = None


p = Plain()
print(hash(p) == hash(p), len({p, p, Plain()}))
for cls in (EqNoHash, NoHash):
    try:
        hash(cls())
        print("hashable")
    except TypeError as e:
        print(cls.__name__, type(e).__name__)
    try:
        {cls(): 1}
    except TypeError as e:
        print("dict key", type(e).__name__)


class BigHash:
    def __hash__(self):
        return 12345


print(hash(BigHash()), {BigHash(): 1}.get(BigHash(), "missing"))


# __bool__ and __len__ decide truth; __bool__ wins over __len__; without
# either an instance is true.
class B:
    def __init__(self, b):
        self.b = b

    def __bool__(self):
        return self.b


class L:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class Both:
    def __bool__(self):
        return False

    def __len__(self):
        return 5


print(bool(B(True)), bool(B(False)), not B(False), bool(L(0)), bool(L(3)), len(L(7)))
print(bool(Both()), len(Both()), bool(Plain()))
print("yes" if L(2) else "no", "yes" if B(False) else "no")
n = 0
while L(n) and n < 3:
    n += 1
print(n)
try:
    len(Plain())
except TypeError as e:
    print(type(e).__name__)


# A length must be a non-negative int.
class NegLen:
    def __len__(self):
        return -1

    def __iter__(self):
        return iter([1, 2])


class StrLen:
    def __len__(self):
        return "3"


def star(*a):
    return a


for f in (lambda: len(NegLen()), lambda: bool(NegLen()), lambda: star(*NegLen()),
          lambda: len(StrLen())):
    try:
        print(f())
    except (ValueError, TypeError) as e:
        print(type(e).__name__)


# __contains__, and the fallbacks to __iter__ and then __getitem__.
class Box:
    def __contains__(self, x):
        return x == 3


class IterOnly:
    def __iter__(self):
        return iter([1, 2, 3])


class GetOnly:
    def __getitem__(self, i):
        if i >= 4:
            raise IndexError(i)
        return i * 10


class Truthy:
    def __contains__(self, x):
        return x  # any truth value counts


print(3 in Box(), 4 in Box(), 4 not in Box(), 2 in IterOnly(), 9 in IterOnly())
print(20 in GetOnly(), 25 in GetOnly(), list(GetOnly()), 1 in Truthy(), 0 in Truthy(), [] in Truthy())
try:
    1 in Plain()
except TypeError as e:
    print(type(e).__name__)


# Iterators: __iter__ returning self with __next__, StopIteration ending the
# loop, and every consumer of iterables.
class Count:
    def __init__(self, n):
        self.i = 0
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i


print(list(Count(4)), sum(Count(10)), tuple(Count(2)), sorted(Count(3), reverse=True))
print([x * x for x in Count(3)], dict(zip(Count(3), "abc")), sorted(set(Count(2))))
c = Count(5)
print(next(c), next(c), list(c), next(c, "done"))
first, *rest = Count(4)
print(first, rest)


class Gen:
    def __iter__(self):
        yield "a"
        yield "b"


print(list(Gen()), "-".join(Gen()))
it = iter(Gen())
print(next(it), next(it), next(it, None))


# Item access: __getitem__, __setitem__, __delitem__ with ints, slices and
# other keys.
class Store:
    def __init__(self):
        self.d = {}
        self.log = []

    def __getitem__(self, k):
        self.log.append(("get", k))
        return self.d[k]

    def __setitem__(self, k, v):
        self.log.append(("set", k, v))
        self.d[k] = v

    def __delitem__(self, k):
        self.log.append(("del", k))
        del self.d[k]


s = Store()
s["a"] = 1
s[2] = "two"
s[(1, 2)] = "tuple"
print(s["a"], s[2], s[1, 2])
del s["a"]
try:
    s["a"]
except KeyError as e:
    print("KeyError", e.args)
s["n"] = 5
s["n"] += 1
print(s["n"], s.log[-3:])


class Sl:
    def __getitem__(self, k):
        if isinstance(k, slice):
            return (k.start, k.stop, k.step)
        return k


print(Sl()[1:5], Sl()[::2], Sl()[:-1:3], Sl()[7], Sl()[...])
for f in (lambda: Plain()[0], lambda: Plain().__setitem__(0, 1)):
    try:
        f()
    except (TypeError, AttributeError) as e:
        print(type(e).__name__)


def setit():
    p = Plain()
    p[0] = 1


def delit():
    g = GetOnly()
    del g[0]


for f in (setit, delit):
    try:
        f()
    except TypeError as e:
        print(type(e).__name__)


# __call__ makes instances callable, with every kind of argument.
class Adder:
    def __init__(self, n):
        self.n = n

    def __call__(self, x, *rest, scale=1, **kw):
        return (self.n + x) * scale, rest, sorted(kw.items())


add = Adder(10)
print(add(1), add(1, 2, 3, scale=2), add(x=5, extra=1), callable(add), callable(Plain()))
print(list(map(Adder(1), [1, 2])))
try:
    Plain()()
except TypeError as e:
    print(type(e).__name__)


# __str__ and __repr__: str() prefers __str__ and falls back to __repr__;
# containers show their items' repr; formatting uses both.
class Both2:
    def __str__(self):
        return "str form"

    def __repr__(self):
        return "repr form"


class ReprOnly:
    def __repr__(self):
        return "ReprOnly()"


class StrOnly:
    def __str__(self):
        return "just str"


print(str(Both2()), repr(Both2()), [Both2()], (Both2(),), {1: Both2()})
print(Both2(), str(ReprOnly()), ReprOnly(), "%s %r" % (Both2(), Both2()), "{} {!r}".format(Both2(), Both2()))
print(str(StrOnly()), repr(StrOnly()).startswith("<"), "%s" % StrOnly(), f"{StrOnly()}")


# Context managers: __enter__'s result is bound by as; __exit__ sees the
# exception and suppresses it by returning a true value.
class CM:
    def __init__(self, name, suppress=False):
        self.name = name
        self.suppress = suppress

    def __enter__(self):
        print("enter", self.name)
        return self.name.upper()

    def __exit__(self, exc_type, exc, tb):
        print("exit", self.name, exc_type.__name__ if exc_type else None, exc.args if exc else None)
        return self.suppress


with CM("a") as v:
    print("body", v)
with CM("b", True):
    raise ValueError("swallowed")
print("after b")
try:
    with CM("c"):
        raise KeyError("kept")
except KeyError as e:
    print("caught", e.args)
with CM("outer") as o, CM("inner") as i:
    print(o, i)


def early():
    with CM("ret"):
        return "returned"


print(early())
for k in range(3):
    with CM("loop%d" % k):
        if k == 1:
            continue
        if k == 2:
            break
