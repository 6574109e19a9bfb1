# Less common syntax forms: semicolons, line continuations, brackets over
# several lines, annotations, conditional expressions in odd places,
# slices and ellipsis, nested functions and classes, star expressions in
# assignments and for targets, chained attribute and call trailers, and
# the name-binding forms that create locals (for, with, except, import,
# def, class, del).
a = 1; b = 2; c = a + \
    b
print(a, b, c)
total = (1 +
         2 +
         3)
items = [
    1,
    2,
]
print(total, items, {
    "k": [1, (2, 3)],
}["k"])

x: int = 5
y: "anything"
def annotated(p: int, q: str = "d", *r: float, s: bool = True, **t: dict) -> None:
    z: list = [p, q, r, s, sorted(t)]
    return z
print(x, annotated(1, k=2))

print([v if v % 2 else -v for v in range(5)], (lambda v: "big" if v > 2 else "small")(3))
m = [[1, 2, 3], [4, 5, 6]]
print(m[1][::-1], m[0][1:], m[-1][-2], m[0][:-1][::2])

class Grid:
    def __getitem__(self, k):
        return k
g = Grid()
print(g[1, 2], g[1:2], g[::3], g[1:2, 3], g[...], g[:, None])

def outer():
    class Local:
        attr = "local class"
        def get(self):
            return self.attr
    def helper():
        return Local().get()
    return helper()
print(outer())

for i, (j, *k) in [(1, (2, 3, 4)), (5, (6,))]:
    print(i, j, k)
first, *rest = "hello"
print(first, rest)
(p, q), *others = [(1, 2), 3, 4]
print(p, q, others)

s = " a,b , c "
print(s.strip().split(",")[1].strip().upper().lower())

def binds():
    for fv in range(1):
        pass
    with open_ctx() as wv:
        pass
    try:
        raise ValueError
    except ValueError as ev:
        ek = "seen"
    import sys as iv
    def dv():
        pass
    class cv:
        pass
    return fv, wv, ek, iv.__name__, dv.__name__, cv.__name__
class open_ctx:
    def __enter__(self):
        return 1
    def __exit__(self, *a):
        pass
print(binds())

def gen_forms():
    yield 1
    x = yield
    yield from [x, x]
    return "ret"
gf = gen_forms()
print(next(gf), next(gf), gf.send(7), next(gf))
try:
    next(gf)
except StopIteration as e:
    print("stop", e.value)

print(not 1 == 2, -3 ** 2, (not 0) + 1, 1 if 0 else 2 if 0 else 3)
i = 10
while i:
    i -= 3
    if i < 0: break
print(i)
if (n := len("abc")) > 2:
    print("walrus", n)
print(isinstance(..., type(Ellipsis)), type(None).__name__)
print(f"{'nested'!s:>8}|{3.0:.2f}|{[1, 2][0]}")
