# copy: shallow and deep copies of containers, cycles and sharing, user
# classes with and without hooks, subclasses of built-in classes.
import copy
from collections import OrderedDict, namedtuple

inner = [1, 2]
data = {"a": inner, "b": (inner, 3), "c": {4, 5}, "d": "text"}
shallow = copy.copy(data)
deep = copy.deepcopy(data)
print(shallow == data, shallow is data, shallow["a"] is inner, deep == data, deep["a"] is inner)
print(deep["b"][0] is deep["a"], deep["b"] is data["b"], sorted(deep["c"]))

t = (1, "x", (2, 3))
print(copy.copy(t) is t, copy.deepcopy(t) is t, copy.deepcopy((1, [2])) == (1, [2]), copy.deepcopy((1, [2]))[1] is t)
for v in (None, 5, 2.5, "s", b"b", True, range(3), frozenset([1]), lambda: 0, Ellipsis, int):
    print(repr(v)[:5], copy.copy(v) is v, copy.deepcopy(v) is v)

cyc = [1]
cyc.append(cyc)
dc = copy.deepcopy(cyc)
print(dc[1] is dc, dc is not cyc, dc[0])
d = {}
d["self"] = d
dd = copy.deepcopy(d)
print(dd["self"] is dd)
shared = [0]
pair = [shared, shared]
dp = copy.deepcopy(pair)
print(dp[0] is dp[1], dp[0] is not shared)

od = OrderedDict([("z", [1]), ("a", [2])])
odc = copy.deepcopy(od)
print(type(odc).__name__, list(odc), odc["z"] is od["z"], type(copy.copy(od)).__name__)

P = namedtuple("P", "x y")
p = P([1], 2)
pc, pd = copy.copy(p), copy.deepcopy(p)
print(pc, pd, type(pd).__name__, pc.x is p.x, pd.x is p.x)


class Pair(tuple):
    pass


tp = Pair(([1], 2))
print(copy.copy(tp), type(copy.deepcopy(tp)).__name__, copy.deepcopy(tp)[0] is tp[0])


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y


pt = Point([1], {"k": 2})
c1, c2 = copy.copy(pt), copy.deepcopy(pt)
print(type(c1).__name__, c1.x is pt.x, c2.x is pt.x, c2.x, c2.y)


class Hooks:
    def __init__(self, v):
        self.v = v

    def __copy__(self):
        return Hooks("copied " + self.v)

    def __deepcopy__(self, memo):
        return Hooks("deep " + self.v)


print(copy.copy(Hooks("a")).v, copy.deepcopy(Hooks("a")).v, copy.deepcopy([Hooks("b")])[0].v)


class State:
    def __init__(self):
        self.items = [1]
        self.cache = "drop me"

    def __getstate__(self):
        return {"items": self.items}

    def __setstate__(self, state):
        self.items = state["items"]
        self.restored = True


s2 = copy.deepcopy(State())
print(s2.items, s2.restored, hasattr(s2, "cache"))


class NoInit:
    def __init__(self):
        raise RuntimeError("not called by copy")


n = object.__new__(NoInit)
n.val = 7
print(copy.copy(n).val)


class MyList(list):
    pass


class MyDict(dict):
    def __init__(self, *a, **k):
        super().__init__(*a, **k)
        self.note = "n"


ml = MyList([[1], 2])
ml.tag = "t"
mc, md = copy.copy(ml), copy.deepcopy(ml)
print(type(mc).__name__, mc, mc.tag, mc[0] is ml[0], md[0] is ml[0], md == ml)
mdict = MyDict(a=[1])
mdc = copy.deepcopy(mdict)
print(type(mdc).__name__, mdc, mdc.note, mdc["a"] is mdict["a"])


class AppError(Exception):
    pass


e = copy.copy(AppError("bad", 2))
print(type(e).__name__, e.args)
print(issubclass(copy.Error, Exception), copy.error is copy.Error)
