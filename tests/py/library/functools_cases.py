# functools: reduce, partial, the caches and their statistics, wrappers,
# total_ordering, cmp_to_key and single dispatch.
import functools
from functools import partial, reduce, lru_cache, cache, wraps, total_ordering

print(reduce(lambda a, b: a * b, [1, 2, 3, 4]), reduce(lambda a, b: a + b, [], 10), reduce(max, [3], 0))
print(reduce(lambda acc, c: c + acc, "abc"))
try:
    reduce(lambda a, b: a, [])
except TypeError as e:
    print("TypeError", e)


def f(a, b, c=0, *, d=1):
    return (a, b, c, d)


p = partial(f, 1, d=5)
print(p(2), p(2, 3, d=9), p.args, p.keywords, p.func is f)
pp = partial(p, 7, c=8)
print(pp(), pp.func is f, pp.args, sorted(pp.keywords.items()))
print(partial(divmod, 17)(5), partial(sorted, key=len)(["aa", "b"]))
try:
    partial(5)
except TypeError:
    print("TypeError partial")


class Cell:
    def __init__(self):
        self.v = 0

    def set(self, v, scale=1):
        self.v = v * scale
        return self.v

    set_ten = functools.partialmethod(set, 10)
    set_big = functools.partialmethod(set, scale=100)


c = Cell()
print(c.set_ten(), c.set_big(2), c.v)

calls = []


@lru_cache(maxsize=2)
def sq(n):
    calls.append(n)
    return n * n


print([sq(n) for n in (1, 2, 1, 3, 1, 2)], calls)
print(sq.cache_info(), sq.cache_parameters())
sq.cache_clear()
print(sq.cache_info(), sq(4), sq.cache_info())


@lru_cache
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


print(fib(60), fib.cache_info())


@cache
def kw(a, b=0):
    calls.append((a, b))
    return a + b


calls.clear()
print(kw(1), kw(1), kw(1, b=2), kw(1, b=2), kw(1, 2), calls, kw.cache_info().currsize)


@lru_cache(maxsize=None, typed=True)
def typed(x):
    return type(x).__name__


print(typed(1), typed(1.0), typed(1), typed.cache_info())


@lru_cache(maxsize=0)
def nocache(x):
    return x


print(nocache(1), nocache(1), nocache.cache_info())


@lru_cache
def boom(x):
    calls.append(x)
    raise ValueError(x)


calls.clear()
for _ in range(2):
    try:
        boom(3)
    except ValueError:
        pass
print(calls, boom.cache_info().currsize)


class Circle:
    def __init__(self, r):
        self.r = r
        self.computed = 0

    @functools.cached_property
    def area(self):
        self.computed += 1
        return self.r * self.r * 3

    @lru_cache(maxsize=8)
    def scaled(self, k):
        return self.r * k


ci = Circle(2)
print(ci.area, ci.area, ci.computed, type(Circle.area).__name__)
print(ci.scaled(3), ci.scaled(3), Circle.scaled.cache_info().hits)


def decorator(fn):
    @wraps(fn)
    def inner(*a, **k):
        return ("wrapped", fn(*a, **k))

    return inner


@decorator
def hello(x):
    return x


print(hello(3))


def plain(x):
    return x


# A class instance takes the copied attributes (a function here cannot).
class Holder:
    pass


h = functools.update_wrapper(Holder(), plain)
print(h.__name__, h.__wrapped__ is plain)


@total_ordering
class Version:
    def __init__(self, *parts):
        self.parts = parts

    def __eq__(self, other):
        return self.parts == other.parts

    def __lt__(self, other):
        return self.parts < other.parts


a, b = Version(1, 2), Version(1, 10)
print(a < b, a > b, a <= b, a >= b, a <= Version(1, 2), a >= Version(1, 2), b > a)


@total_ordering
class Desc:
    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        return self.v == other.v

    def __ge__(self, other):
        return self.v >= other.v


x, y = Desc(1), Desc(2)
print(x < y, x > y, x <= y, y <= y, x >= y, y > x)
try:
    total_ordering(type("Plain", (), {}))
except ValueError as e:
    print("ValueError", e)


def cmp_len(a, b):
    return len(a) - len(b)


print(sorted(["ccc", "a", "bb", "dd"], key=functools.cmp_to_key(cmp_len)))
print(max(["ccc", "a", "bb"], key=functools.cmp_to_key(cmp_len)))


@functools.singledispatch
def describe(x):
    return "object %r" % (x,)


@describe.register(int)
def _(x):
    return "int %d" % x


def _list(x):
    return "list of %d" % len(x)


describe.register(list, _list)


class MyList(list):
    pass


class Base:
    pass


class Derived(Base):
    pass


describe.register(Base, lambda x: "a Base")
print(describe(3), describe("s"), describe([1, 2]), describe(MyList()), describe(Derived()), describe(None))
print(describe.dispatch(int) is describe.registry[int], describe.dispatch(Derived) is describe.registry[Base])


class Shape:
    @functools.singledispatchmethod
    def area(self, arg):
        return "unknown"

    @area.register(int)
    def _(self, arg):
        return arg * arg

    @area.register(str)
    def _(self, arg):
        return "named " + arg


s = Shape()
print(s.area(3), s.area("sq"), s.area(2.5))
