# Statement forms and the code shapes the compiler picks for them: the range
# loop, break/continue through try/finally and with, while/else, chained
# comparisons, augmented assignment targets evaluated once, del forms,
# swaps, star unpacking, imports, global/nonlocal, assert.
calls = []
def n(v):
    calls.append(v)
    return v

# range loops, with every argument form and a negative step; the end value
# is read once, and the loop variable keeps its last value.
for i in range(n(3)):
    pass
print(i, calls)
print([i for i in range(5, 0, -2)], [i for i in range(0)], [i for i in range(2, 5)])
r = []
for i in range(10, 0, -3):
    r.append(i)
print(r)
step = 2
r = []
for i in range(0, 7, step):
    r.append(i)
print(r)
for i in range(3):
    if i == 1:
        break
else:
    print("not printed")
for i in range(2):
    pass
else:
    print("for else", i)
k = 0
while k < 3:
    k += 1
else:
    print("while else", k)
while False:
    print("never")

# break and continue through finally and with
log = []
class Ctx:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        log.append("enter " + self.name)
        return self
    def __exit__(self, *exc):
        log.append("exit " + self.name + " " + str(exc[0].__name__ if exc[0] else None))
        return False
for i in range(4):
    try:
        with Ctx(str(i)):
            if i == 0:
                continue
            if i == 2:
                break
            log.append("body " + str(i))
    finally:
        log.append("finally " + str(i))
print(log)

def ret_through():
    try:
        try:
            return "inner"
        finally:
            log.append("f1")
    finally:
        log.append("f2")
log.clear()
print(ret_through(), log)

def finally_overrides():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            if i < 2:
                continue
            return "swallowed at %d" % i
print(finally_overrides())

def except_forms(e):
    try:
        raise e
    except (KeyError, IndexError) as ex:
        return "lookup " + type(ex).__name__
    except ValueError:
        return "value"
    except Exception as ex:
        return "other " + type(ex).__name__
    else:
        return "no"
print([except_forms(x) for x in (KeyError(), IndexError(), ValueError(), TypeError())])

def exc_name_cleared():
    try:
        raise ValueError
    except ValueError as err:
        pass
    try:
        return err
    except NameError:
        return "cleared"
print(exc_name_cleared())

def try_else_finally(fail):
    out = []
    try:
        if fail:
            raise RuntimeError
    except RuntimeError:
        out.append("except")
    else:
        out.append("else")
    finally:
        out.append("finally")
    return out
print(try_else_finally(True), try_else_finally(False))

def reraise():
    try:
        try:
            raise ValueError("a")
        except ValueError:
            raise
    except ValueError as e:
        return str(e)
print(reraise())
try:
    try:
        raise KeyError
    except KeyError as e:
        raise ValueError from e
except ValueError as e:
    print(type(e.__cause__).__name__)

# chained comparisons evaluate the middle once and short-circuit
calls.clear()
print(1 < n(2) < 3, 1 < n(0) < n(5), 3 > n(2) > 1 > 0, calls)
print(1 < 2 > 1 == 1 != 2, 1 in [1] not in [[2]], None is None is not 1)
x = 5
print(0 < x <= 5, 0 < x < 5)

# augmented assignment evaluates the target's parts once
class Box:
    def __init__(self):
        self.items = [1, 2, 3]
        self.v = 10
calls.clear()
boxes = [Box()]
boxes[n(0)].items[n(1)] += 100
boxes[n(0)].v -= 1
print(boxes[0].items, boxes[0].v, calls)
d = {"a": 1}
d["a"] *= 5
d["b"] = d.get("b", 0) | 6
s = "x"
s += "y"
s *= 2
print(d == {"a": 5, "b": 6}, s)
v = 7
v //= 2; v **= 3; v %= 10; v <<= 2; v >>= 1; v &= 0xff; v ^= 1; v |= 16
print(v)

# assignment forms
a = b = c = [0]
print(a is b is c)
a, b = 1, 2
a, b = b, a
print(a, b)
(p, q), [r, s] = (1, 2), "xy"
print(p, q, r, s)
first, *mid, last = range(5)
print(first, mid, last)
*head, = "abc"
print(head)
[] = []
m = [0] * 3
m[0], m[1] = m[1] + 1, m[0] + 2
print(m)
# three names: values left to right, then the targets left to right
x, y, z = 1, 2, 3
x, y, z = z, x, y
print(x, y, z)
trace = []
def val(v):
    trace.append(v)
    return v
class Rec:
    def __setattr__(self, name, v):
        trace.append(name)
        object.__setattr__(self, name, v)
rec = Rec()
rec.a, m[2], rec.b = val("p"), val("q"), val("r")
print(trace, rec.a, rec.b, m)
def rotate3(a, b, c):
    a, b, c = c, a, b
    return a, b, c
print(rotate3(1, 2, 3), rotate3(*"xyz"))

# del forms
dl = [1, 2, 3, 4]
dd = {"x": 1, "y": 2}
class O: pass
o = O(); o.attr = 1
del dl[0], dd["x"]
del o.attr, (dl[0])
del (dl[0],)
print(dl, dd, hasattr(o, "attr"))
zz = 1
del zz
try:
    zz
except NameError:
    print("deleted")

# imports
import sys
import errno as e_mod
from errno import ENOENT, EEXIST as ex_const
print(e_mod.ENOENT == ENOENT, ex_const == e_mod.EEXIST, type(sys).__name__)

# global and nonlocal
G = 0
def set_global():
    global G
    G += 1
set_global(); set_global()
print(G)
def outer():
    v = "o"
    def inner():
        nonlocal v
        v = "changed"
    inner()
    return v
print(outer())

assert True, "never"
try:
    assert 1 == 2, "message %d" % 3
except AssertionError as e:
    print("assert", e.args)
try:
    assert False
except AssertionError as e:
    print("assert", e.args)

# if/elif chains with constant tests
if 0:
    print("no")
elif 1:
    print("first true branch")
else:
    print("no")
if x > 10:
    print("no")
elif x > 3:
    print("elif")
print("a" if x else "b", "a" if not x else "b")
