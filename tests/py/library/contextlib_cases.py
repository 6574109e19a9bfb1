# contextlib: generator context managers (normal exit, exceptions in and
# out, suppression, misbehaving generators), decorators, closing, suppress,
# nullcontext and ExitStack's order, suppression and pop_all.
from contextlib import (contextmanager, closing, suppress, nullcontext, ExitStack,
                        ContextDecorator, AbstractContextManager)

log = []


@contextmanager
def tag(name):
    log.append("<%s>" % name)
    try:
        yield name.upper()
    except KeyError as e:
        log.append("handled %s" % e.args)
    finally:
        log.append("</%s>" % name)


with tag("a") as v:
    log.append(v)
with tag("b"):
    raise KeyError("k")
try:
    with tag("c"):
        raise ValueError("v")
except ValueError as e:
    log.append("escaped %s" % e)
print(log)


@contextmanager
def no_yield():
    return
    yield


@contextmanager
def two_yields():
    yield 1
    yield 2


@contextmanager
def swallow():
    try:
        yield
    except Exception:
        pass


@contextmanager
def reraise_other():
    try:
        yield
    except ValueError:
        raise TypeError("converted")


for cm in (no_yield, two_yields):
    try:
        with cm():
            pass
    except RuntimeError as e:
        print("RuntimeError", e)
with swallow():
    raise ValueError("gone")
print("after swallow")
try:
    with reraise_other():
        raise ValueError("x")
except TypeError as e:
    print("TypeError", e)
try:
    with swallow():
        raise StopIteration("stop")
    print("stop swallowed")
except StopIteration:
    print("StopIteration escaped")


@tag("deco")
def decorated(x):
    log.append("body %d" % x)
    return x * 2


log.clear()
print(decorated(3), decorated(4), log)


class Timer(ContextDecorator):
    def __enter__(self):
        log.append("start")
        return self

    def __exit__(self, *exc):
        log.append("stop")
        return False


@Timer()
def work():
    log.append("work")


log.clear()
work()
print(log)


class Resource:
    def __init__(self, name):
        self.name = name

    def close(self):
        log.append("closed " + self.name)


log.clear()
with closing(Resource("r1")) as r:
    log.append("using " + r.name)
try:
    with closing(Resource("r2")):
        raise OSError(5, "io")
except OSError:
    log.append("oserror")
print(log)

with suppress(KeyError, IndexError):
    [][1]
with suppress():
    pass
try:
    with suppress(KeyError):
        raise ValueError("not suppressed")
except ValueError as e:
    print("ValueError", e)
with nullcontext(42) as n:
    print(n)
with nullcontext() as n:
    print(n)


class Managed(AbstractContextManager):
    def __exit__(self, *exc):
        log.append("exit Managed")


with Managed() as m:
    print(type(m).__name__)

log.clear()
with ExitStack() as stack:
    for name in ("x", "y"):
        log.append(stack.enter_context(tag(name)))
    stack.callback(log.append, "callback")
    stack.push(lambda *exc: log.append("push %s" % (exc[0] is None)))
print(log)

log.clear()
with ExitStack() as stack:
    stack.push(lambda t, v, tb: log.append("saw %s" % t.__name__) or True)
    stack.callback(log.append, "cb before raise")
    raise KeyError("inside")
print(log)

log.clear()
try:
    with ExitStack() as stack:
        stack.callback(log.append, "outer cb")

        def bad(*exc):
            raise RuntimeError("from callback")

        stack.push(bad)
        stack.callback(log.append, "inner cb")
except RuntimeError as e:
    log.append("got %s" % e)
print(log)

log.clear()
with ExitStack() as stack:
    stack.callback(log.append, "moved")
    later = stack.pop_all()
log.append("between")
later.close()
print(log)

for thing in (object(), Resource("no protocol")):
    try:
        ExitStack().enter_context(thing)
    except TypeError as e:
        print("TypeError", e)
