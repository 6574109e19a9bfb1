# yield from: values sent through, return values, throw and close passed
# on to the delegate, delegates that are plain iterators or objects with
# send/throw/close, chains of delegation and finished delegates.


def attempt(fn, *args):
    try:
        print(fn(*args))
    except StopIteration as e:
        print("StopIteration", e.value)
    except Exception as e:
        print(type(e).__name__)


def inner():
    a = yield "i1"
    print("inner got", a)
    return "ret"


def outer():
    r = yield from inner()
    print("outer got", r)
    yield "o1"


print("-- send through and return value")
g = outer()
attempt(next, g)
attempt(g.send, "S")
attempt(next, g)

print("-- throw passed on")


def inner_catch():
    try:
        yield 1
    except KeyError:
        print("inner caught")
        yield 2
    return 3


def outer_catch():
    r = yield from inner_catch()
    print("r", r)
    yield 4


g = outer_catch()
attempt(next, g)
attempt(g.throw, KeyError)
attempt(next, g)
attempt(next, g)
g = outer_catch()
attempt(next, g)
attempt(g.throw, ValueError)
attempt(next, g)


def inner_raise():
    yield 1
    raise KeyError("k")


def outer_handles():
    try:
        yield from inner_raise()
    except KeyError as e:
        print("outer caught", e.args)
    yield 2


print(list(outer_handles()))

print("-- close passed on")


def inner_fin():
    try:
        yield 1
    finally:
        print("inner finally")


def outer_fin():
    try:
        yield from inner_fin()
    finally:
        print("outer finally")


g = outer_fin()
next(g)
attempt(g.close)


def swallow():
    while True:
        try:
            yield 1
        except GeneratorExit:
            return 9


def outer_swallow():
    try:
        r = yield from swallow()
        print("not reached", r)
    except GeneratorExit:
        print("GeneratorExit raised again in the delegator")
        raise


g = outer_swallow()
next(g)
attempt(g.close)

print("-- plain iterators as delegates")


class Counter:
    def __init__(self):
        self.n = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.n += 1
        if self.n > 3:
            raise StopIteration(self.n * 10)
        return self.n


class Full(Counter):
    def send(self, v):
        print("Full.send", v)
        return self.__next__()

    def throw(self, *a):
        print("Full.throw", a[0].__name__)
        return "thrown"

    def close(self):
        print("Full.close")


def delegate(d):
    r = yield from d
    print("delegate ret", r)
    yield "end"


g = delegate(Counter())
print(next(g), next(g))
attempt(g.send, None)
attempt(next, g)
attempt(next, g)
g = delegate(Counter())
next(g)
attempt(g.send, 5)          # a plain iterator has no send
g = delegate(Counter())
next(g)
attempt(g.throw, KeyError)  # nor throw: raised in the delegator
g = delegate(Full())
next(g)
attempt(g.send, 5)
attempt(g.throw, KeyError)
attempt(g.close)


def from_builtins():
    r = yield from [1, 2]
    print("list ret", r)
    r = yield from iter((3,))
    print("iter ret", r)
    r = yield from range(4, 6)
    print("range ret", r)
    r = yield from "ab"


print(list(from_builtins()))

print("-- chains")


def l3():
    x = yield "l3"
    return ("l3", x)


def l2():
    r = yield from l3()
    return ("l2", r)


def l1():
    r = yield from l2()
    print("l1", r)
    return "l1 done"


g = l1()
print(next(g))
attempt(g.send, "v")


def depth(n):
    if n == 0:
        yield "bottom"
        return 0
    r = yield from depth(n - 1)
    return r + 1


g = depth(20)
print(next(g))
attempt(next, g)


def thrower_chain(n):
    if n == 0:
        try:
            yield "ready"
        except ValueError:
            yield "bottom caught"
        return
    yield from thrower_chain(n - 1)


g = thrower_chain(5)
print(next(g))
attempt(g.throw, ValueError)
attempt(next, g)

print("-- finished and shared delegates")


def finished():
    return 4
    yield


def twice():
    x = finished()
    r = yield from x
    print("first", r)
    r = yield from x
    print("second", r)


print(list(twice()))


def share(it):
    yield from it


src = iter(range(6))
a, b = share(src), share(src)
print(next(a), next(b), next(a), next(b))


def self_delegate():
    yield from me


me = self_delegate()
attempt(next, me)
