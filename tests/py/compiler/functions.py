# Function signatures: defaults (evaluated once, at definition), keyword-only
# parameters with and without defaults, *args/**kwargs, lambda defaults,
# closures, and calls with star arguments in every position.
def f(a, b=1, *args, c, d=2, **kw):
    return (a, b, args, c, d, sorted(kw.items()))
print(f(0, c=3))
print(f(0, 9, 8, 7, c=3, d=4, e=5))
print(f(*[1, 2, 3], **{"c": 4, "z": 6}))

calls = []
def mark(v):
    calls.append(v)
    return v
def g(x=mark("x"), *, y=mark("y")):
    return x, y
print(calls, g(), g(1, y=2), calls)

def acc(v, into=[]):
    into.append(v)
    return into
print(acc(1), acc(2))

lam = lambda a, b=2, *r, k=3, **kw: (a, b, r, k, sorted(kw))
print(lam(1), lam(1, 5, 6, k=7, q=8))
print((lambda: "no args")(), (lambda *a: a)(1, 2))
print((lambda x: (lambda y: x + y))(10)(5))
adders = [lambda v, n=n: v + n for n in range(3)]
print([a(10) for a in adders])

def star_positions(*a, **k):
    return a, sorted(k.items())
xs = [1, 2]
print(star_positions(*xs, 3))
print(star_positions(0, *xs, *xs, 9))
print(star_positions(*xs, k=1, **{"m": 2}))
print(star_positions(**{"a": 1}, b=2))
print(star_positions(*"ab", *range(2), *(), 5))

def kwonly(*, a, b=5):
    return a, b
try:
    kwonly(1)
except TypeError as e:
    print(type(e).__name__)
print(kwonly(a=1))

# Closures: cells shared between functions, nonlocal rebinding.
def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    def get():
        return n
    return inc, get
inc, get = counter()
inc(); inc()
print(get())

def make(x):
    def a():
        def b():
            return x
        return b
    return a
print(make(42)()())

# A parameter that is also a cell.
def param_cell(p, q=3):
    def r():
        return p * q
    p += 1
    return r()
print(param_cell(2))

# Class creation with star bases and keywords.
class A: pass
class B: pass
bases = (A, B)
class C(*bases):
    pass
print([k.__name__ for k in C.__bases__], isinstance(C(), A), issubclass(C, B))

# Return inside nested blocks.
def early(n):
    for i in range(n):
        while True:
            try:
                if i == 2:
                    return ("early", i)
            finally:
                pass
            break
    return "late"
print(early(5), early(1))
