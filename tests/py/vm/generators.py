# Generators: the first send, send/throw/close, return values and
# StopIteration, re-entry, finished generators and generator expressions.


def attempt(fn, *args):
    try:
        print(fn(*args))
    except StopIteration as e:
        print("StopIteration", e.value)
    except Exception as e:
        print(type(e).__name__)


def gen():
    x = yield 1
    print("got", x)
    y = yield 2
    print("got", y)
    return 7


print("-- send")
g = gen()
attempt(g.send, 1)      # a just-started generator takes only None
attempt(g.send, None)
attempt(g.send, "a")
attempt(g.send, "b")    # returns 7
attempt(next, g)        # finished for good
attempt(g.send, None)

print("-- return values")


def ret_none():
    yield 1


def ret_value():
    yield 1
    return [1, 2]


for fn in (ret_none, ret_value):
    it = fn()
    next(it)
    try:
        next(it)
    except StopIteration as e:
        print(fn.__name__, e.value, e.args)

print("-- StopIteration raised inside a generator")


def raises_stop():
    yield 1
    raise StopIteration(3)


it = raises_stop()
print(next(it))
try:
    next(it)
except RuntimeError as e:
    print("RuntimeError", type(e.__cause__).__name__)
print(list(ret_none()))

print("-- throw")


def catcher():
    try:
        yield 1
        yield 2
    except ValueError as e:
        print("caught", type(e).__name__, e.args)
        yield 3
    yield 4


g = catcher()
next(g)
attempt(g.throw, ValueError)
attempt(g.throw, ValueError("v"))   # past the handler: raised out
attempt(next, g)
g = catcher()
attempt(g.throw, KeyError)          # not started: raised at the start
attempt(next, g)
g = catcher()
next(g)
attempt(g.throw, ValueError, ValueError(9))
g = catcher()
next(g)
attempt(g.throw, ValueError, None)

print("-- close")


def fin_yield():
    try:
        yield 1
    finally:
        yield 2


g = fin_yield()
next(g)
attempt(g.close)


def exit_logged():
    try:
        yield 1
    except GeneratorExit:
        print("GeneratorExit inside")
        raise


g = exit_logged()
next(g)
attempt(g.close)
attempt(g.close)
attempt(next, g)


def exit_returns():
    try:
        yield 1
    except GeneratorExit:
        return 5


g = exit_returns()
next(g)
attempt(g.close)


def exit_other():
    try:
        yield 1
    except GeneratorExit:
        raise ValueError("in close")


g = exit_other()
next(g)
attempt(g.close)
g = catcher()
attempt(g.close)        # never started
attempt(next, g)


def finally_runs():
    try:
        yield 1
    finally:
        print("finally on close")


g = finally_runs()
next(g)
g.close()

print("-- re-entry")


def reenter():
    yield next(me)


me = reenter()
attempt(next, me)
attempt(next, me)


def sends_self():
    yield me2.send(None)


me2 = sends_self()
attempt(next, me2)

print("-- loops, state kept between resumptions")


def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b


f = fib()
print([next(f) for _ in range(10)])


def nested_loops():
    for i in range(3):
        for j in range(i):
            yield i, j


print(list(nested_loops()))


def in_try():
    for i in range(3):
        try:
            yield i
            if i == 1:
                raise KeyError
        except KeyError:
            yield "k"
        finally:
            yield "f%d" % i


print(list(in_try()))


def with_block():
    with CM() as v:
        yield v
        yield v + 1


class CM:
    def __enter__(self):
        print("enter")
        return 10

    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return False


print(list(with_block()))
g = with_block()
next(g)
g.close()

print("-- generator expressions")
print(sum(x * x for x in range(5)))
ge = (x for x in [1, 2])
print(next(ge), next(ge))
attempt(next, ge)
print(type(ge).__name__)
print(list(x + y for x in range(3) for y in range(x) if y != 1))
print(max((len(s), s) for s in ["ab", "abc", "a"]))
seq = [1, 2, 3]
ge = (v * 2 for v in seq)   # the outer iterable is taken at once
seq = []
print(list(ge))
print(list((lambda: (yield 5))()))
