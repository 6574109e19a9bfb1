# operator: each function against its operator, the getters, in-place forms.
import operator as op

print(op.add(2, 3), op.sub(2, 3), op.mul(2, 3), op.truediv(7, 2), op.floordiv(7, 2), op.mod(7, 3))
print(op.pow(2, 10), op.neg(4), op.pos(-4), op.abs(-4), op.inv(5), op.invert(5))
print(op.and_(12, 10), op.or_(12, 10), op.xor(12, 10), op.lshift(1, 4), op.rshift(256, 4))
print(op.lt(1, 2), op.le(2, 2), op.eq(1, 1), op.ne(1, 1), op.ge(1, 2), op.gt(3, 2))
print(op.not_(0), op.truth([]), op.is_(None, None), op.is_not(1, None))
print(op.concat([1], [2]), op.concat("a", "b"), op.contains([1, 2], 2), op.countOf([1, 2, 1], 1))
print(op.indexOf("abc", "c"), op.getitem({"k": 5}, "k"), op.getitem([1, 2, 3], slice(1, None)))
try:
    op.indexOf([1, 2], 3)
except ValueError as e:
    print("ValueError", e)
try:
    op.concat(1, 2)
except TypeError:
    print("TypeError concat")
d = {}
op.setitem(d, "a", 1)
op.setitem(d, "b", 2)
op.delitem(d, "a")
print(d, op.index(7), op.length_hint([1, 2]), op.length_hint((v for v in []), 9))

lst = [1]
same = op.iadd(lst, [2])
print(same, same is lst, op.iadd(1, 2), op.isub(5, 1), op.imul([0], 2), sorted(op.ior({1}, {2})))
print(op.itruediv(1, 4), op.ifloordiv(9, 2), op.imod(9, 4), op.ipow(3, 3), op.ilshift(1, 3))
print(op.irshift(16, 2), op.iand(6, 3), op.ixor(6, 3), op.iconcat("a", "b"))
print(op.call(max, 3, 9, key=lambda v: -v))


class Node:
    def __init__(self, name, child=None):
        self.name = name
        self.child = child

    def greet(self, who, punct="!"):
        return "%s greets %s%s" % (self.name, who, punct)


n = Node("root", Node("leaf"))
print(op.attrgetter("name")(n), op.attrgetter("name", "child.name")(n))
print(op.itemgetter(1)("abc"), op.itemgetter(0, 2)("abc"), op.itemgetter("k")({"k": 1}))
print(op.methodcaller("greet", "you")(n), op.methodcaller("greet", "all", punct="?")(n))
print(sorted([("b", 2), ("a", 2), ("c", 1)], key=op.itemgetter(1, 0)))
print(repr(op.itemgetter(1, "x")), repr(op.attrgetter("a", "b.c")), repr(op.methodcaller("f", 1, k=2)))
try:
    op.attrgetter("nope")(n)
except AttributeError:
    print("AttributeError")
try:
    op.attrgetter(1)
except TypeError:
    print("TypeError attrgetter")


class Vec:
    def __init__(self, v):
        self.v = v

    def __matmul__(self, o):
        return self.v * o.v

    def __index__(self):
        return 3


print(op.matmul(Vec(2), Vec(5)), op.index(Vec(0)))
