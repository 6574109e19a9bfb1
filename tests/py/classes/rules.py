# Where the class rules of this system differ from CPython on purpose; the
# expected output is written from those rules.


# Lookup is depth first and left to right: with D(B, C) over A, a method of
# both A and C is found in A (CPython's C3 order would find C's).
class A:
    def m(self):
        return "A.m"


class B(A):
    pass


class C(A):
    def m(self):
        return "C.m"


class D(B, C):
    pass


print(D().m())


# A class without __init__ takes and ignores any arguments.
class NoInit:
    pass


print(type(NoInit(1, 2, k=3)).__name__)


# An __init__ that does not call the native base's initialiser still gets
# the native part, made from the same arguments after __init__.
class Kept(list):
    def __init__(self, items):
        self.note = "kept"


k = Kept([1, 2, 3])
print(k.note, len(k), k[2])


# Using the native part before it exists is an error.
class TooEarly(list):
    def __init__(self):
        self.append(1)


try:
    TooEarly()
except NotImplementedError as e:
    print(e)


# Instance attributes are read before the class, also before a property.
class P:
    @property
    def x(self):
        return "property"


p = P()
print(p.x)
object.__setattr__(p, "x", "instance")
print(p.x)


# __dict__ of an instance is a read-only copy.
p.y = 1
d = p.__dict__
try:
    d["z"] = 2
except TypeError:
    print("TypeError")
print(hasattr(p, "z"), sorted(d))


# A class keeps the dictionary given to type() itself.
ns = {"a": 1}
T = type("T", (), ns)
ns["b"] = 2
print(T.b)


# Members that need special accessors (properties, descriptors,
# __setattr__, __delattr__) can no longer be added once a class has a
# subclass; other members can.
class Base:
    pass


class Sub(Base):
    pass


for name, value in (("p", property(lambda s: 1)), ("__setattr__", lambda s, n, v: None)):
    try:
        setattr(Base, name, value)
    except AttributeError as e:
        print(e)
Base.f = lambda self: "f"
print(Sub().f())
Alone = type("Alone", (), {})
Alone.p = property(lambda self: "late property")
print(Alone().p)


# __getattr__ is never asked for the descriptor and hook names.
class G:
    def __getattr__(self, name):
        return "got " + name


g = G()
print(g.other, hasattr(g, "__get__"), hasattr(g, "__set_name__"), hasattr(g, "__setattr__"))


# Comparisons are not reflected: 1 < x does not try x.__gt__.
class Cmp:
    def __gt__(self, o):
        return True


print(Cmp() > 1)
try:
    1 < Cmp()
except TypeError as e:
    print(e)


# object has no __str__ or __repr__ of its own to reach through super().
class S:
    def __str__(self):
        return "S+" + super().__str__()


try:
    str(S())
except AttributeError as e:
    print(e)


# bool is not a subclass of int here.
print(issubclass(bool, int), isinstance(True, int))


# The default text form and the system's own messages.
print(repr(Base()).startswith("<Base object at "), str(Sub()).startswith("<Sub object at "))
print(Base, type(Base), type(p).__name__)


class R:
    def __init__(self):
        return 1


tests = (
    lambda: R(),
    lambda: issubclass(5, int),
    lambda: issubclass(int, 5),
    lambda: type(1, 2),
    lambda: type("X", (list, dict), {}),
    lambda: type("X", (type(None),), {}),
    lambda: super(1, 2),
    lambda: object.__new__(int),
    lambda: object.__setattr__(5, "a", 1),
    lambda: object.__delattr__(p, "nothing"),
    lambda: type(len)(),
)
for f in tests:
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)


class Unreadable:
    x = property(None, lambda self, v: None)


try:
    Unreadable().x
except AttributeError as e:
    print(e)
