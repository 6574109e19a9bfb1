# Functions, closures, generators, classes and exceptions, compiled ahead.
def args(a, b=10, *rest, k=1, **kw):
    return (a, b, rest, k, sorted(kw.items()))


def counter():
    n = 0

    def inc(step=1):
        nonlocal n
        n += step
        return n

    return inc


def squares(n):
    for i in range(n):
        yield i * i


def delegate():
    yield "start"
    yield from squares(3)
    return "done"


class Shape:
    sides = 0

    def __init__(self, name):
        self.name = name

    def describe(self):
        return "%s with %d sides" % (self.name, self.sides)


class Square(Shape):
    sides = 4

    def describe(self):
        return super().describe() + " of equal length"

    @property
    def kind(self):
        return "regular"


def guarded(x):
    log = []
    try:
        try:
            log.append(10 // x)
        finally:
            log.append("finally")
    except ZeroDivisionError as e:
        log.append(type(e).__name__)
    else:
        log.append("else")
    return log


def branches(x):
    if x > 0:
        return "positive"
    else:
        return "not positive"


def fails(depth):
    if depth == 0:
        raise KeyError("deep")
    return fails(depth - 1)


def comprehensions(n):
    return ([i * 2 for i in range(n)], sorted({i % 3 for i in range(n)}),
            sorted({i: -i for i in range(n)}.items()), sum(i for i in range(n)))
