# dataclasses: generated methods and their errors, defaults and factories,
# inheritance, ordering, frozen instances, hashing, asdict/astuple/replace
# and make_dataclass. Fields without a default are written "= field()",
# since this VM does not keep bare annotations.
from dataclasses import dataclass, field, fields, asdict, astuple, replace, is_dataclass, FrozenInstanceError
import dataclasses


@dataclass
class Point:
    x: int = field()
    y: int = 0
    label: str = "p"

    def norm1(self):
        return abs(self.x) + abs(self.y)


p = Point(1, 2)
print(p, Point(3), Point(x=4, label="q"), p.norm1(), Point.y, Point.__match_args__)
print(p == Point(1, 2), p == Point(1, 3), p != Point(1, 2), p == (1, 2, "p"), [f.name for f in fields(p)])
print(fields(Point)[1].default, fields(Point)[0].default is dataclasses.MISSING, is_dataclass(p), is_dataclass(Point),
      is_dataclass(3))
for args, kwargs in [((), {}), ((1, 2, "a", 4), {}), ((1,), {"z": 2}), ((1,), {"x": 2})]:
    try:
        Point(*args, **kwargs)
    except TypeError as e:
        print("TypeError", e)
try:
    hash(p)
except TypeError:
    print("TypeError unhashable")


@dataclass
class Inventory:
    items: list = field(default_factory=list)
    counts: dict = field(default_factory=dict, repr=False)
    total: int = field(default=0, compare=False)
    secret: str = field(default="s", init=False)
    computed: int = field(init=False, default_factory=lambda: 42)

    def __post_init__(self):
        self.total = len(self.items)


a, b = Inventory(), Inventory([1, 2])
a.items.append("x")
print(a, b, Inventory().items, b.total, b.secret, b.computed, Inventory([1, 2], total=99) == b)
print(hasattr(Inventory, "items"), Inventory.secret, "secret" in b.__dict__)
try:
    Inventory(secret="no")
except TypeError as e:
    print("TypeError", e)


@dataclass(order=True, frozen=True)
class Version:
    major: int = field()
    minor: int = 0
    note: str = field(default="", compare=False)


v1, v2 = Version(1, 2), Version(1, 10, "x")
print(v1 < v2, v1 >= v2, sorted([v2, v1, Version(0, 5)]), max(v1, v2), Version(1, 2, "a") == Version(1, 2, "b"))
print(hash(v1) == hash(Version(1, 2, "other")), {v1: "one"}[Version(1, 2)])
for attempt in (lambda: setattr(v1, "major", 5), lambda: delattr(v1, "minor"), lambda: setattr(v1, "new", 1)):
    try:
        attempt()
    except FrozenInstanceError as e:
        print("FrozenInstanceError", e, isinstance(e, AttributeError))
print(replace(v1, minor=3), v1, astuple(v2), asdict(v2))


@dataclass
class Base:
    a: int = field()
    b: str = "base"


@dataclass
class Child(Base):
    c: float = 1.5
    b: str = "child"


ch = Child(1)
print(ch, [f.name for f in fields(Child)], Child(1, "x", 2.5), isinstance(ch, Base))


@dataclass(eq=False)
class Ident:
    v: int = 0


i = Ident()
print(i == Ident(), i == i, hash(i) == hash(i))


@dataclass(unsafe_hash=True)
class Hashy:
    k: str = field()
    tag: list = field(default_factory=list, hash=False, compare=False)


print(hash(Hashy("a")) == hash(Hashy("a", [1])), Hashy("a") == Hashy("a", [2]))


@dataclass(frozen=True)
class Coord:
    lat: float = field()
    lon: float = field()
    _cache = "class constant"

    @property
    def pair(self):
        return (self.lat, self.lon)


c = Coord(1.5, 2.5)
print(c, c.pair, Coord._cache, [f.name for f in fields(c)], {c, Coord(1.5, 2.5)} == {c})


@dataclass(kw_only=True)
class Options:
    verbose: bool = False
    level: int = field()


print(Options(level=3), Options(level=1, verbose=True))
try:
    Options(1)
except TypeError as e:
    print("TypeError", e)
try:
    Options()
except TypeError as e:
    print("TypeError", e)


@dataclass
class Mixed:
    name: str = field()
    flags: int = field(default=0, kw_only=True)
    extra: int = 5


print(Mixed("m", 6, flags=1), Mixed.__match_args__)


@dataclass
class Tree:
    value: int = field()
    children: list = field(default_factory=list)
    meta: dict = field(default_factory=dict)


t = Tree(1, [Tree(2), Tree(3, [Tree(4)])], {"k": (1, [2])})
d = asdict(t)
print(d, list(d))
print(astuple(t), d["children"][0] is not t.children[0], d["meta"]["k"][1] is not t.meta["k"][1])
print(asdict(Version(2), dict_factory=lambda pairs: sorted(pairs)))


@dataclass
class Node:
    name: str = field()
    parent: object = None


n = Node("root")
n.parent = n
print(n)


@dataclass
class Custom:
    x: int = 0

    def __repr__(self):
        return "custom"

    def __eq__(self, other):
        return True


print(Custom(), Custom(1) == Custom(2))

Dyn = dataclasses.make_dataclass("Dyn", ["a", ("b", int), ("c", int, field(default=7))], order=True)
print(Dyn(1, 2), Dyn(1, 2) < Dyn(1, 3), [f.name for f in fields(Dyn)])

errors = [
    lambda: field(default=1, default_factory=list),
    lambda: dataclass(order=True, eq=False)(type("Bad2", (), {})),
    lambda: replace(Inventory(), secret="x"),
    lambda: fields(3),
    lambda: asdict(Point),
]
for f in errors:
    try:
        f()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
try:
    @dataclass
    class Bad:
        items: list = []
except ValueError as e:
    print("ValueError", e)
try:
    @dataclass
    class Order:
        a: int = 1
        b: int = field()
except TypeError as e:
    print("TypeError", e)
try:
    @dataclass
    class Thaw(Version):
        pass
except TypeError as e:
    print("TypeError", e)
try:
    @dataclass(order=True)
    class Clash:
        def __lt__(self, o):
            return True
except TypeError as e:
    print("TypeError", e)
