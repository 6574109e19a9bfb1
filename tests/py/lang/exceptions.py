# try/except/else/finally, raise from, re-raise, context, custom exception
# classes, with statements and exception attributes.
def check(fn):
    try:
        fn()
    except (KeyError, IndexError) as e:
        print("lookup", type(e).__name__)
    except ValueError as e:
        print("value", e.args)
    except Exception as e:
        print("other", type(e).__name__)
    else:
        print("no error")
    finally:
        print("finally")

check(lambda: {}["x"])
check(lambda: [][1])
def bad_value():
    raise ValueError("bad", 2)
check(bad_value)
check(lambda: None)
check(lambda: undefined_name)

def ret_in_finally():
    try:
        return "try"
    finally:
        print("running finally")

print(ret_in_finally())

def override():
    try:
        return 1
    finally:
        return 2
print(override())

for i in range(3):
    try:
        if i == 1:
            break
    finally:
        print("loop finally", i)

try:
    try:
        raise KeyError("k")
    except KeyError as e:
        raise ValueError("v") from e
except ValueError as e:
    print(type(e.__cause__).__name__, e.__cause__.args)

try:
    try:
        raise KeyError("first")
    except KeyError:
        raise IndexError("second")
except IndexError as e:
    print(type(e.__context__).__name__)

try:
    try:
        raise TypeError("t")
    except TypeError:
        raise
except TypeError as e:
    print("re-raised", e.args)

try:
    raise
except RuntimeError:
    print("no active exception")

class MyError(Exception):
    def __init__(self, code):
        super().__init__("code %d" % code)
        self.code = code

try:
    raise MyError(7)
except Exception as e:
    print(type(e).__name__, e.code, e.args, isinstance(e, MyError))

class Ctx:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print("enter", self.name)
        return self
    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None)
        return self.swallow

with Ctx("a") as c:
    print("inside", c.name)
with Ctx("b", swallow=True):
    raise KeyError("swallowed")
try:
    with Ctx("c"), Ctx("d"):
        raise IndexError
except IndexError:
    print("propagated")

def in_with():
    with Ctx("e"):
        return "returned"
print(in_with())

try:
    assert 1 == 2, "assertion message"
except AssertionError as e:
    print("assert", e.args)

e = None
try:
    raise ValueError
except ValueError as e:
    pass
try:
    print(e)
except NameError:
    print("e is unbound after except")
