# The class lookup cache must answer as the walk through the class dicts
# does after every kind of change to them: through the class, through a
# dict given to type(), in a base, by removal, by replacement.


def probe(obj, name):
    try:
        return getattr(obj, name)
    except AttributeError:
        return "missing"


# Names added to a class and its bases after lookups that missed.
class Base:
    pass


class Mid(Base):
    pass


class Leaf(Mid):
    def __init__(self):
        self.own = 1


leaf = Leaf()
print(probe(leaf, "greet"), probe(Leaf, "greet"))
Base.greet = lambda self: "base"
print(leaf.greet(), Leaf.greet(leaf))
Mid.greet = lambda self: "mid"
print(leaf.greet())
Leaf.greet = lambda self: "leaf"
print(leaf.greet())
del Leaf.greet
print(leaf.greet())
del Mid.greet
print(leaf.greet())
del Base.greet
print(probe(leaf, "greet"))

# A method replaced in place is seen at once.
for f in (lambda self: 1, lambda self: 2, lambda self: 3):
    Leaf.value = f
    print(leaf.value())

# __init__ and __new__ defined after instances were made.
class Late:
    pass


print(type(Late()).__name__)
Late.__init__ = lambda self, x=0: setattr(self, "x", x)
print(Late(5).x)


def late_new(cls, *args):
    obj = object.__new__(cls)
    obj.made_by_new = True
    return obj


Late.__new__ = staticmethod(late_new)
print(Late(7).x, Late(7).made_by_new)
Late.__new__ = staticmethod(lambda cls, *args: object.__new__(cls))
print(Late(8).x, probe(Late(8), "made_by_new"))
del Late.__init__
print(probe(Late(), "x"))

# A removal in one dict and an add of the name in another keep both counts:
# the lookup through the subclass must see the new base member.
class P:
    x = 1
    y = 2


class C(P):
    z = 3


c = C()
print(c.x, probe(c, "w"))
del P.y
P.w = "w in P"
print(c.w, probe(c, "y"))
del C.z
C.w = "w in C"
print(c.w)

# Ordered class dicts: moving an entry changes its place, not the answer.
from collections import OrderedDict

od = OrderedDict([("first", 1), ("second", 2), ("third", 3)])
O = type("O", (), od)
o = O()
print(o.first, o.second, o.third)
od.move_to_end("first")
print(o.first, o.second, o.third)
od.move_to_end("third", last=False)
print(o.first, o.second, o.third)

# Classes made and dropped in a loop, with collections between them: a new
# class may take the place of an old one.
import gc

results = []
for i in range(40):
    K = type("K", (), {"n": i} if i % 2 else {})
    results.append(probe(K(), "n"))
    if i % 5 == 0:
        gc.collect()
print(results)

# Many classes and names at once (more than the cache holds).
classes = [type("M%d" % i, (), {"v%d" % j: i * 100 + j for j in range(5)}) for i in range(30)]
total = 0
for rounds in range(3):
    for i, k in enumerate(classes):
        inst = k()
        for j in range(5):
            total += getattr(inst, "v%d" % j)
        if rounds == 1 and i % 7 == 0:
            setattr(k, "v0", -1)
print(total)

# Properties, class methods and static methods found through the cache.
class Props:
    def __init__(self):
        self._v = 4

    @property
    def v(self):
        return self._v * 2

    @classmethod
    def cm(cls):
        return cls.__name__

    @staticmethod
    def sm(a):
        return a + 1


class SubProps(Props):
    pass


for _ in range(2):
    sp = SubProps()
    print(sp.v, sp.cm(), SubProps.cm(), sp.sm(1), SubProps.sm(2))
Props.v = property(lambda self: -1)
print(SubProps().v)

# Instance members shadow class members, and deleting them shows the class's.
class Shadow:
    m = "class"


s = Shadow()
print(s.m)
s.m = "instance"
print(s.m)
del s.m
print(s.m)
