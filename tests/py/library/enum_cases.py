# enum: members, values, aliases, lookups, auto(), mixed-in types, Flag
# arithmetic, the functional form, unique, and the hooks of enum classes.
# The class itself is not iterated (no metaclasses here): __members__ is.
import enum
from enum import Enum, IntEnum, StrEnum, Flag, IntFlag, auto, unique


class Color(Enum):
    RED = 1
    GREEN = 2
    BLUE = 3
    CRIMSON = 1

    def describe(self):
        return "%s is %d" % (self.name, self.value)

    @classmethod
    def favourite(cls):
        return cls.GREEN


print(Color.RED, repr(Color.GREEN), Color.RED.name, Color.RED.value, Color.BLUE.describe())
print(type(Color.RED).__name__, isinstance(Color.RED, Color), isinstance(Color.RED, Enum), Color.favourite())
print(Color(2) is Color.GREEN, Color(Color.BLUE) is Color.BLUE, Color.CRIMSON is Color.RED, Color["RED"] if False else "")
print(list(Color.__members__), [m.name for m in Color.__members__.values()], Color._member_names_)
print(Color.RED == Color.RED, Color.RED != Color.GREEN, Color.RED == 1, Color.RED is Color(1))
print({Color.RED: "r"}[Color.CRIMSON], sorted([Color.BLUE, Color.RED], key=lambda c: c.value))
for bad in (7, "RED"):
    try:
        Color(bad)
    except ValueError as e:
        print("ValueError", e)
try:
    Color.RED < Color.GREEN
except TypeError:
    print("TypeError <")


class Auto(Enum):
    FIRST = auto()
    SECOND = auto()
    TENTH = 10
    NEXT = auto()
    _ignore_ = ["helper"]
    helper = 5
    _private = 7

    @property
    def doubled(self):
        return self.value * 2


print([(m.name, m.value) for m in Auto.__members__.values()], Auto.NEXT.doubled, Auto._private, hasattr(Auto, "helper"))


class Planet(Enum):
    MERCURY = (3.303e23, 2.4397e6)
    EARTH = (5.976e24, 6.37814e6)

    def __init__(self, mass, radius):
        self.mass = mass
        self.radius = radius

    @property
    def ratio(self):
        return "%.3g" % (self.mass / self.radius)


print(Planet.EARTH.value == (5.976e24, 6.37814e6), Planet.EARTH.ratio, Planet((3.303e23, 2.4397e6)).name)


class Labelled(Enum):
    def __new__(cls, value, label):
        obj = object.__new__(cls)
        obj._value_ = value
        obj.label = label
        return obj

    ONE = (1, "one")
    TWO = (2, "two")


print(Labelled.TWO.value, Labelled.TWO.label, Labelled(1) is Labelled.ONE)


class Missing(Enum):
    A = "a"
    B = "b"

    @classmethod
    def _missing_(cls, value):
        if isinstance(value, str):
            return cls.__members__.get(value.upper()) if False else cls(value.lower())
        return None


print(Missing("A"), Missing("b"))


class Num(IntEnum):
    ONE = 1
    TWO = 2
    THREE = auto()


print(Num.ONE, repr(Num.TWO), Num.TWO + 1, Num.ONE == 1, Num.THREE.value, Num(2) is Num.TWO, sorted([Num.TWO, Num.ONE]))
print(isinstance(Num.ONE, int), {1: "one"}[Num.ONE], Num.TWO * 3, Num.ONE < Num.TWO, int(Num.THREE), str(Num.TWO))


class Http(str, Enum):
    OK = "ok"
    GONE = "gone"


print(Http.OK, repr(Http.GONE), Http.OK == "ok", Http.OK.upper(), Http("gone") is Http.GONE, Http.GONE > Http.OK)


class Mode(StrEnum):
    READ = auto()
    WRITE = "w"


print(Mode.READ, repr(Mode.READ), Mode.WRITE + "!", Mode("read") is Mode.READ)


class Perm(Flag):
    R = 4
    W = 2
    X = 1
    RWX = 7


rw = Perm.R | Perm.W
print(repr(rw), rw, repr(~Perm.R), repr(Perm(0)), str(Perm(0)), bool(Perm(0)), bool(Perm.X))
print(Perm.R in rw, Perm.X in rw, list(rw), len(Perm.RWX), Perm(7) is Perm.RWX, Perm(6) is rw, rw & Perm.W)
print(repr(Perm.RWX ^ Perm.W), Perm._member_names_, [m.name for m in Perm(5)])


class Bits(IntFlag):
    A = auto()
    B = auto()
    C = auto()


print(repr(Bits.A | Bits.B), Bits.A | Bits.B, Bits.A | 2, repr(Bits.A | 8), Bits.B == 2, list(Bits.A | Bits.C))
print(~Bits.A, Bits.C.value, Bits(3) is (Bits.A | Bits.B), isinstance(Bits.A, int), Bits.A + 1)

Animal = Enum("Animal", "ANT BEE CAT")
print(repr(Animal.BEE), Animal.CAT.value, list(Animal.__members__))
Shape = Enum("Shape", [("SQUARE", 4), ("TRIANGLE", 3)])
print(Shape(3), Enum("Count", "ONE, TWO", start=5).TWO.value, IntEnum("Level", "LOW HIGH").HIGH + 0)
print(Flag("Opt", "A B C").C.value)

try:
    @unique
    class Dup(Enum):
        A = 1
        B = 1
except ValueError as e:
    print("ValueError", e)
print(unique(Num) is Num)


class Base(Enum):
    def hello(self):
        return "hello " + self.name


class Derived(Base):
    ONLY = 1


print(Derived.ONLY.hello())
try:
    class More(Derived):
        EXTRA = 2
except TypeError as e:
    print("TypeError", e)


class Kinds(Enum):
    FUNC = enum.member(lambda: 1)
    CONST = enum.nonmember(5)
    VALUE = 0


print(list(Kinds.__members__), Kinds.CONST, Kinds.FUNC.value())

import copy
print(copy.copy(Color.RED) is Color.RED, copy.deepcopy([Color.GREEN])[0] is Color.GREEN)


# Class statements of other classes go on as before through the hook.
class Plain:
    x = 1


try:
    class Broken:
        raise KeyError("in body")
except KeyError as e:
    print("KeyError", e.args, Plain.x, type(Plain).__name__)
