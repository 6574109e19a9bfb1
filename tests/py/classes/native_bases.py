# Classes derived from native types: list, dict, Exception, int, str.


class Stack(list):
    def push(self, x):
        self.append(x)
        return self

    def peek(self):
        return self[-1]


s = Stack()
s.push(1).push(2).push(3)
print(len(s), s.peek(), s[0], s[1:], 2 in s, list(s), sum(s), s.pop(), len(s))
s[0] = 10
del s[1]
s.extend([7, 8])
print(s, isinstance(s, list), isinstance(s, Stack), type(s).__name__)
print(s == [10, 7, 8], sorted(s), [x for x in s], bool(Stack()), bool(s))
print(Stack([3, 1, 2]), Stack("ab"), Stack(range(3)))
t = Stack([1])
t += [2]
print(t, type(t).__name__)
print(s + [0], [0] + s)


class Tagged(list):
    def __init__(self, tag, items):
        super().__init__(items)
        self.tag = tag

    def __repr__(self):
        return "Tagged(%r, %d items)" % (self.tag, len(self))


tg = Tagged("t", [4, 5])
print(repr(tg), tg.tag, tg[1], [tg])


# dict subclasses: __missing__ is not part of these rules, so override
# __getitem__ explicitly and reach the native one through super().
class Defaults(dict):
    def __getitem__(self, k):
        if k in self:
            return super().__getitem__(k)
        return "default"


d = Defaults(a=1)
d["b"] = 2
print(d["a"], d["b"], d["zz"], len(d), sorted(d.keys()), d.get("a"), isinstance(d, dict))


class Counter(dict):
    def add(self, k):
        self[k] = self.get(k, 0) + 1


cn = Counter()
for ch in "abracadabra":
    cn.add(ch)
print(sorted(cn.items()))


# Exception subclasses: extra attributes, custom messages, hierarchies
# caught by their base.
class AppError(Exception):
    pass


class NotFound(AppError):
    def __init__(self, key):
        super().__init__("missing: " + key)
        self.key = key


class Coded(AppError):
    def __init__(self, code, msg):
        super().__init__(code, msg)
        self.code = code

    def __str__(self):
        return "[%d] %s" % (self.code, self.args[1])


for exc in (AppError("plain"), NotFound("k"), Coded(404, "gone"), AppError()):
    try:
        raise exc
    except AppError as e:
        print(type(e).__name__, e.args, str(e), isinstance(e, Exception), isinstance(e, NotFound))
try:
    raise NotFound("x")
except Exception as e:
    print(e.key, repr(e.args))
try:
    try:
        raise Coded(1, "inner")
    except Coded as e:
        raise NotFound("outer") from e
except NotFound as e:
    print(str(e), str(e.__cause__))
print(issubclass(NotFound, AppError), issubclass(NotFound, Exception), issubclass(AppError, NotFound))


class WithValue(ValueError):
    pass


try:
    int("x") if False else (_ for _ in ()).throw(WithValue("thrown"))
except ValueError as e:
    print(type(e).__name__, e.args)


# int and str subclasses keep their values and gain methods.
class Money(int):
    def cents(self):
        return self * 100


m = Money(5)
print(m + 1, m.cents(), m == 5, int(m), isinstance(m, int), m > 3, str(m), hash(m) == hash(5))


class Name(str):
    def shout(self):
        return self.upper() + "!"


nm = Name("bob")
print(nm.shout(), len(nm), nm + "by", nm == "bob", nm[0], nm.startswith("b"), isinstance(nm, str))
print("%s" % nm, str(nm), repr(nm), nm.split("o"))


# A class with a native base can still define special methods that take
# precedence over the native ones.
class Squares(list):
    def __getitem__(self, i):
        return super().copy()[i] ** 2

    def __len__(self):
        return 99


sq = Squares([1, 2, 3])
print(sq[2], len(sq))


# Two bases over the same native type share it; two different native bases
# conflict.
class A1(list):
    pass


class A2(list):
    pass


class AB(A1, A2):
    pass


ab = AB([1])
ab.append(2)
print(ab, isinstance(ab, A2))
try:
    class Conflict(list, dict):
        pass
except TypeError as e:
    print(type(e).__name__)


# A named tuple type as a base.
from collections import namedtuple


class Pt(namedtuple("Pt", "x y")):
    def norm1(self):
        return abs(self.x) + abs(self.y)


pt = Pt(3, -4)
px, py = pt
print(pt.x, pt.y, pt.norm1(), pt[0], len(pt), tuple(pt), isinstance(pt, tuple), pt == (3, -4), px, py)
