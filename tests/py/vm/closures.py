# Closures and cells: late binding in loops, nonlocal updates, parameters
# that are closed over, nesting, unbound cells, and calls of closures with
# every mix of cells, positional and keyword arguments.

print("-- closures made in loops see the cell, not the value")
fs = []
for i in range(3):
    fs.append(lambda: i)
print([f() for f in fs])
fs = [lambda i=i: i for i in range(3)]
print([f() for f in fs])


def make_in_loop():
    fs = []
    for i in range(3):
        def g():
            return i
        fs.append(g)
    return fs


print([f() for f in make_in_loop()])


def make_bound():
    fs = []
    for i in range(3):
        def bind(j):
            return lambda: j
        fs.append(bind(i))
    return fs


print([f() for f in make_bound()])


def make_while():
    fs = []
    n = 0
    while n < 3:
        fs.append(lambda: n * 10)
        n += 1
    return fs


print([f() for f in make_while()])
print([(lambda: k)() for k in range(3)])
print([f() for f in [lambda: k for k in range(3)]])

print("-- nonlocal and shared cells")


def counter():
    n = 0

    def inc():
        nonlocal n
        n += 1
        return n

    return inc


c1, c2 = counter(), counter()
print(c1(), c1(), c1(), c2())


def shared():
    x = 0

    def get():
        return x

    def put(v):
        nonlocal x
        x = v

    return get, put


get, put = shared()
put(42)
print(get())
put("again")
print(get())

print("-- parameters closed over")


def param_cell(a, b=5, *args, k=1, **kw):
    def g():
        return a, b, args, k, sorted(kw.items())
    return g


print(param_cell(1)())
print(param_cell(1, 2, 3, k=4, z=5)())


def rebinding(a):
    def g():
        return a
    a = a * 2
    return g


print(rebinding(4)())

print("-- nesting")


def deep():
    x = 1

    def l1():
        y = 2

        def l2():
            z = 3

            def l3():
                return x + y + z
            return l3
        return l2
    return l1


print(deep()()()())


def skip_level():
    x = "outer"

    def middle():
        def inner():
            return x
        return inner
    return middle


print(skip_level()()())

print("-- unbound cells")


def unbound():
    def g():
        return v
    try:
        g()
    except NameError:
        print("NameError before assignment")
    v = 3
    print(g())
    del v
    try:
        g()
    except NameError:
        print("NameError after del")


unbound()


def local_before():
    try:
        print(x)
    except NameError:
        print("NameError for a local")
    x = 1
    return x


print(local_before())

print("-- calls with few and many words of arguments")


def cells(n):
    a, b, c, d, e, f = 1, 2, 3, 4, 5, 6
    if n == 1:
        return lambda p: a + p
    if n == 3:
        return lambda p, q, r: (a, b, c, p, q, r)
    return lambda p, q, r: a + b + c + d + e + f + p + q + r


print(cells(1)(1), cells(1)(p=1))
print(cells(3)(4, 5, 6), cells(3)(4, 5, r=6), cells(3)(p=4, q=5, r=6))
print(cells(6)(1, 2, 3), cells(6)(1, q=2, r=3))
try:
    cells(3)(1, 2)
except TypeError:
    print("TypeError")


def two(a):
    def g(x, y):
        return (a, x, y)
    return g


print(two(1)(2, 3), two(1)(x=2, y=3), two(1)(2, y=3), two(1)(*[2, 3]), two(1)(**{"x": 2, "y": 3}))

print("-- closures over generators, classes and keyword defaults")


def gen_closure():
    v = 10

    def gen():
        yield v
        yield v + 1
    return gen


print(list(gen_closure()()))


def cell_in_class():
    x = 5

    class C:
        y = x

        def m(self):
            return x
    return C


print(cell_in_class().y, cell_in_class()().m())


def kwdef_closure():
    x = 1

    def f(a, *, b=2):
        return a + b + x
    return f


print(kwdef_closure()(1), kwdef_closure()(1, b=10))
print(type(lambda: 0).__name__, (lambda: 0).__name__, kwdef_closure().__name__)


def recursive_closure():
    def fact(n):
        return 1 if n <= 1 else n * fact(n - 1)
    return fact


print(recursive_closure()(10))
