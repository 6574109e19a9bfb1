# Inheritance chains and the lookup order through several bases, class
# attributes, type(name, bases, dict), __name__/__bases__/__dict__, and
# isinstance/issubclass with classes and tuples.


class Base:
    greeting = "hello"

    def hi(self):
        return self.greeting + " from " + self.name()

    def name(self):
        return "Base"


class Child(Base):
    def name(self):
        return "Child"


class GrandChild(Child):
    greeting = "hey"


g = GrandChild()
print(g.hi(), Child().hi(), Base().hi(), GrandChild.greeting, Child.greeting)
print(GrandChild.__name__, [b.__name__ for b in GrandChild.__bases__], Base.__bases__ == (object,))
print(object.__bases__, type(g) is GrandChild, type(GrandChild) is type, type(type) is type)


# Several bases, searched depth first and left to right (hierarchies where
# that agrees with CPython's order).
class X:
    def f(self):
        return "X.f"

    def g(self):
        return "X.g"


class Y:
    def f(self):
        return "Y.f"

    def h(self):
        return "Y.h"


class Z(X):
    def g(self):
        return "Z.g"


class M(Z, Y):
    pass


m = M()
print(m.f(), m.g(), m.h(), M.f(m), [b.__name__ for b in M.__bases__])


class P1:
    tag = "P1"


class P2:
    tag = "P2"
    other = "P2.other"


class Q(P1, P2):
    pass


class R(P2, P1):
    pass


print(Q.tag, R.tag, Q.other, Q().tag)


# Deep chains and a wide set of bases.
classes = [object]
for i in range(20):
    classes.append(type("L%d" % i, (classes[-1],), {"depth": i, "m%d" % i: i}))
Deep = classes[-1]
print(Deep.depth, Deep.m0, Deep().m7, issubclass(Deep, classes[1]), isinstance(Deep(), classes[5]))
wide = [type("W%d" % i, (), {"w%d" % i: i}) for i in range(10)]
Wide = type("Wide", tuple(wide), {})
print(Wide.w0, Wide.w9, Wide().w5, len(Wide.__bases__))


# Class attributes versus instance attributes; methods are class
# attributes; assigning a function to a class makes a method.
class Conf:
    debug = False
    level = 1

    def show(self):
        return (self.debug, self.level)


c1, c2 = Conf(), Conf()
c1.debug = True
Conf.level = 2
print(c1.show(), c2.show(), Conf.debug)


def extra(self, k):
    return self.level * k


Conf.extra = extra
print(c2.extra(10), Conf.extra(c1, 3))
bound = c1.show
print(bound(), bound.__self__ is c1 if hasattr(bound, "__self__") else True)


# type(name, bases, dict) makes the same kind of class as a class statement.
def t_init(self, v):
    self.v = v


T = type("T", (Base,), {"__init__": t_init, "name": lambda self: "T", "k": 5})
t = T(3)
print(T.__name__, t.v, t.k, t.hi(), isinstance(t, Base), type(t).__name__)
E = type("E", (), {})
print(E.__name__, E.__bases__ == (object,), isinstance(E(), E))
print(type(5).__name__, type("s") is str, type(None).__name__, type(T) is type)
TD = type("TD", (), {"a": 1})
print(TD.a, hasattr(TD, "b"))

# type() argument errors.
for args in ((), (1, 2), ("N", 5, {}), ("N", (), 5), ("N", (5,), {}), (1, (), {}), ("N", (), {}, 1)):
    try:
        type(*args)
        print("made")
    except TypeError as e:
        print(type(e).__name__)


# isinstance and issubclass with classes and tuples of classes.
print(isinstance(g, Base), isinstance(g, (int, Child)), isinstance(g, (int, str)), isinstance(3, (str, int)))
print(issubclass(GrandChild, (int, Base)), issubclass(Base, Child), issubclass(Child, Child))
print(isinstance(3, object), isinstance(g, object), issubclass(Base, object), isinstance(None, object))
print(isinstance(M(), Y), isinstance(M(), X), issubclass(M, (Y,)), issubclass(Q, P2))
print(isinstance(5, ()), issubclass(Base, ()), isinstance(True, bool), isinstance(Base, type))
print(isinstance("s", (int, object)), isinstance([], (dict, object)), issubclass(Deep, (int, object)))
for f in (lambda: isinstance(1, 1), lambda: issubclass(5, int), lambda: issubclass(Base, "x"),
          lambda: isinstance(1, [int])):
    try:
        f()
    except TypeError as e:
        print(type(e).__name__)


# Methods and attributes that are missing, on instances and classes.
for f in (lambda: g.nope, lambda: GrandChild.nope, lambda: Base().hi(1)):
    try:
        f()
    except (AttributeError, TypeError) as e:
        print(type(e).__name__)


# Instances with and without __init__; __init__ must return None.
class HasInit:
    def __init__(self, a, b=2, *rest, key=None):
        self.all = (a, b, rest, key)


print(HasInit(1).all, HasInit(1, 3, 4, 5, key="k").all)
for f in (lambda: HasInit(), lambda: HasInit(1, nokey=2)):
    try:
        f()
    except TypeError as e:
        print(type(e).__name__)


class ReturnsValue:
    def __init__(self):
        return 1


try:
    ReturnsValue()
except TypeError as e:
    print(type(e).__name__)


# A class body is code: loops, conditionals and names from the body.
class Body:
    squares = [i * i for i in range(4)]
    if len(squares) > 3:
        big = True
    else:
        big = False
    for k in range(3):
        last = k
    total = sum(squares)
    del k


print(Body.squares, Body.big, Body.last, Body.total, hasattr(Body, "k"))


# Classes are objects: stored, passed and made in functions.
def make_class(n):
    class Made:
        size = n

        def get(self):
            return self.size * n

    return Made


C3, C4 = make_class(3), make_class(4)
print(C3().get(), C4().get(), C3 is C4, C3.__name__)
registry = {cls.__name__: cls for cls in (Base, Child, GrandChild)}
print(registry["Child"]().name(), sorted(registry))


# Object identity and default equality of instances.
o1, o2 = Base(), Base()
print(o1 == o1, o1 == o2, o1 != o2, o1 is not o2, [o1, o2].index(o2), o2 in [o1, o2])

# Calls with self in front: bound methods kept in names, __init__ and
# __call__, with few and many positional arguments, keywords and defaults,
# to functions of the class and to built-in methods.
class Many:
    def __init__(self, *args, **kw):
        self.got = (args, sorted(kw.items()))

    def m(self, a, b=2, *rest, c=3, **kw):
        return a, b, rest, c, sorted(kw.items())

    def __call__(self, x, y=0):
        return x - y

obj = Many(1, 2, 3, 4, 5, 6, 7, 8, 9, k=1)
print(obj.got, Many().got, Many(*range(6), z=2).got)
bound = obj.m
print(bound(1), bound(1, 5), bound(1, 2, 3, 4, 5, 6, 7), bound(1, 2, 3, 4, 5, 6, 7, 8, 9, c=0, d=1), bound(a=4, q=5))
print(obj(7), obj(7, y=2), obj(x=1), [Many.m(obj, i) for i in range(3)])
kept = []
app = kept.append
for i in range(3):
    app(i)
print(kept, "a-b".replace("-", "+"), str.replace("x.y", ".", ","))
try:
    bound()
except TypeError:
    print("TypeError")
try:
    obj(1, 2, 3)
except TypeError:
    print("TypeError")
