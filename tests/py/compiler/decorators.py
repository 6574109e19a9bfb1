# Decorators: order of evaluation and application, dotted and called forms,
# on functions, classes and async functions.
log = []
tags = {}

def tag(name):
    log.append("make " + name)
    def deco(f):
        log.append("apply " + name)
        tags.setdefault(f.__name__, []).append(name)
        return f
    return deco

@tag("outer")
@tag("inner")
def f():
    return 1

print(log, tags["f"], f())

class NS:
    @staticmethod
    def wrap(f):
        def g(*a, **k):
            return ("wrapped", f(*a, **k))
        return g
    class Sub:
        def twice(self, f):
            return lambda x: f(f(x))

@NS.wrap
def h(a, b=2):
    return a + b

print(h(1), h(1, b=5))

sub = NS.Sub()

@sub.twice
def inc(x):
    return x + 1

print(inc(3))

def add_attr(cls):
    cls.added = True
    return cls

@add_attr
class C:
    pass

print(C.added)

# A decorator that replaces the function by something else entirely.
@len
@str
def k():
    pass

print(type(k).__name__)

# Decorator expressions are evaluated before the function is defined,
# and the name is bound only after all of them applied.
order = []
def d1(f):
    order.append(("d1", f.__name__))
    return f
def mk():
    order.append("mk")
    return d1
@mk()
def defined():
    pass
print(order)

async def plain():
    return 5

@tag("co")
async def co():
    return 7

c = co()
try:
    c.send(None)
except StopIteration as e:
    print("co result", e.value)

