# Properties with getters, setters and deleters (decorator and call forms),
# static and class methods, and how instance attributes meet them.


class Temp:
    def __init__(self):
        self._c = 0
        self.log = []

    @property
    def celsius(self):
        self.log.append("get")
        return self._c

    @celsius.setter
    def celsius(self, v):
        self.log.append("set")
        if v < -273:
            raise ValueError("too cold")
        self._c = v

    @celsius.deleter
    def celsius(self):
        self.log.append("del")
        self._c = None

    @property
    def fahrenheit(self):
        return self._c * 9 // 5 + 32


t = Temp()
t.celsius = 100
print(t.celsius, t.fahrenheit, t.log)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e.args)
del t.celsius
print(t._c, t.log)
try:
    t.fahrenheit = 5
except AttributeError as e:
    print("read-only", type(e).__name__)
try:
    del t.fahrenheit
except AttributeError as e:
    print("no deleter", type(e).__name__)
print(type(Temp.celsius).__name__, isinstance(Temp.__dict__["celsius"], property))


# The call form, with None for missing accessors and doc as a keyword.
class P:
    def _get(self):
        return self._x * 2

    def _set(self, v):
        self._x = v

    def _del(self):
        del self._x

    x = property(_get, _set, _del, "doc")
    only_set = property(None, _set)
    doc_kw = property(_get, doc="by keyword")


p = P()
p.x = 4
print(p.x)
del p.x
print(hasattr(p, "_x"))
p.only_set = 3
print(p._x, p.doc_kw)
try:
    p.only_set
except AttributeError as e:
    print("unreadable", type(e).__name__)


# getter/setter/deleter return new properties and leave the old one alone.
base = property(lambda self: "base")
with_set = base.setter(lambda self, v: setattr(self, "seen", v))
print(base is with_set, type(with_set).__name__)


class Q:
    a = base
    b = with_set
    c = with_set.getter(lambda self: "replaced")


q = Q()
q.b = 9
print(q.a, q.b, q.seen, q.c)
try:
    q.a = 1
except AttributeError as e:
    print(type(e).__name__)


# Properties are inherited and can be overridden by plain attributes or
# other properties in subclasses.
class Shape:
    def __init__(self, w, h):
        self.w, self.h = w, h

    @property
    def area(self):
        return self.w * self.h

    @property
    def name(self):
        return "shape"


class Square(Shape):
    def __init__(self, s):
        super().__init__(s, s)

    @property
    def name(self):
        return "square of " + super().name


class Named(Shape):
    name = "fixed"


print(Square(3).area, Square(3).name, Named(1, 2).name, Named(2, 5).area)


# A property computing from other properties, and one storing a private
# attribute through validation.
class Account:
    def __init__(self, balance):
        self.balance = balance

    @property
    def balance(self):
        return self._balance

    @balance.setter
    def balance(self, v):
        if v < 0:
            raise ValueError("negative")
        self._balance = v

    @property
    def rich(self):
        return self.balance > 100


acct = Account(50)
acct.balance += 100
print(acct.balance, acct.rich)
try:
    Account(-1)
except ValueError as e:
    print("ValueError", e.args)


# staticmethod and classmethod: on the class, on instances, inherited,
# classmethods receiving the class they were called through.
class Counter:
    count = 0

    def __init__(self):
        type(self).count += 1

    @staticmethod
    def add(a, b):
        return a + b

    @classmethod
    def make(cls, n):
        return [cls() for _ in range(n)]

    @classmethod
    def kind(cls):
        return cls.__name__

    def plain(self):
        return "plain"


class Sub(Counter):
    pass


print(Counter.add(1, 2), Counter().add(3, 4), Sub.add(5, 6))
print(len(Counter.make(3)), Counter.count, Sub.kind(), Sub().kind(), Counter.kind())
subs = Sub.make(2)
print(type(subs[0]).__name__, Sub.count, Counter.count)
print(Counter.plain(Counter()), Counter().plain())
f = Counter.add
g = Sub.kind
print(f(10, 20), g())


# The wrappers made by calling staticmethod and classmethod directly.
def helper(x):
    return x * 3


def cm(cls, x):
    return (cls.__name__, x)


class W:
    s = staticmethod(helper)
    c = classmethod(cm)


print(W.s(2), W().s(3), W.c(1), W().c(2))
print(type(W.__dict__["s"]).__name__, type(W.__dict__["c"]).__name__)
for f in (lambda: staticmethod(), lambda: classmethod(1, 2)):
    try:
        f()
    except TypeError as e:
        print(type(e).__name__)


# An instance attribute shadows a plain class attribute; class attributes
# are shared until an instance assigns its own.
class Shared:
    items = []
    n = 0


s1, s2 = Shared(), Shared()
s1.items.append(1)
s1.n = 5
print(s2.items, s2.n, Shared.n, s1.n)
Shared.n = 7
print(s1.n, s2.n)
del s1.n
print(s1.n)
try:
    del s1.n
except AttributeError as e:
    print(type(e).__name__)
