# Function definitions: defaults, keywords, *args, **kwargs, keyword-only
# arguments, closures, nonlocal, global, recursion, lambdas, decorators.
def f(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted(kw.items()))

print(f(1, c=3))
print(f(1, 5, 6, 7, c=8, e=9, d=10))
print(f(*[1, 2, 3], **{"c": 4, "z": 5}))

def counter():
    n = 0
    def inc(step=1):
        nonlocal n
        n += step
        return n
    return inc

c = counter()
c()
c(5)
print(c())

G = 1
def set_global():
    global G
    G = 99
set_global()
print(G)

def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
print(fact(20), fact(30))

def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a
print([fib(i) for i in range(15)])

square = lambda x: x * x
print(list(map(square, range(5))), (lambda *a, **k: (a, sorted(k)))(1, 2, x=3))

def deco(fn):
    def wrapper(*a, **k):
        return ("wrapped", fn(*a, **k))
    return wrapper

def repeat(n):
    def d(fn):
        def w(x):
            for _ in range(n):
                x = fn(x)
            return x
        return w
    return d

@deco
@repeat(3)
def double(x):
    return 2 * x
print(double(1))

def make_adders():
    return [lambda x, i=i: x + i for i in range(3)]
print([add(10) for add in make_adders()])

def outer():
    x = "outer"
    def middle():
        def inner():
            return x
        return inner()
    return middle()
print(outer())

def errors():
    def g(a, b): return a + b
    for call in (lambda: g(1), lambda: g(1, 2, 3), lambda: g(1, a=2), lambda: g(1, q=2)):
        try:
            call()
        except TypeError:
            print("TypeError")
errors()

def kwonly(*, k):
    return k
try:
    kwonly()
except TypeError:
    print("missing kw-only")
print(kwonly(k="ok"))
print(f.__name__, double.__name__)
