# Comprehension scoping: the first iterable is evaluated in the enclosing
# scope, the loop variables are private, nested loops and conditions, dict
# and set comprehensions, generator expressions, closures over loop
# variables, and := binding in the enclosing scope.
x = "outer"
print([x for x in range(3)], x)

def outer_iter():
    data = [1, 2, 3]
    # The first iterable is evaluated here, so a class-level name works
    # for it but not for the later parts.
    return [a * b for a in data for b in data if a != b]
print(outer_iter())

class K:
    items = [1, 2, 3]
    doubled = [i * 2 for i in items]
    try:
        pairs = [(i, j) for i in items for j in items]
    except NameError as e:
        pairs = type(e).__name__
print(K.doubled, K.pairs)

print({k: v for k, v in zip("abc", range(3)) if v != 1} == {"a": 0, "c": 2})
print(sorted({c.upper() for c in "hello"}))
g = (i * i for i in range(5))
print(type(g).__name__, list(g), list(g))

# The first iterable is evaluated eagerly, the rest lazily.
trace = []
def src(tag, n):
    trace.append(tag)
    return range(n)
g = ((a, b) for a in src("first", 2) for b in src("second", 2))
print(trace)
print(list(g), trace)

# Closures capture the variable, not the value.
fs = [lambda: i for i in range(3)]
print([f() for f in fs])
fs = [lambda i=i: i for i in range(3)]
print([f() for f in fs])

# Walrus inside a comprehension binds in the enclosing function.
def walrus(data):
    vals = [y := v * 10 for v in data]
    return vals, y
print(walrus([1, 2, 3]))

total = 0
[total := total + v for v in range(5)]
print(total)

# Nested comprehensions and comprehension in a comprehension's iterable.
print([[r * c for c in range(3)] for r in range(3)])
print([v for row in [[1, 2], [3]] for v in row])
print(sum(v for v in range(101)))
print(max((len(w), w) for w in "a bb ccc".split()))

# A comprehension inside a method sees the method's locals through closure.
class P:
    def __init__(self, n):
        self.n = n
    def multiples(self, k):
        return [self.n * i for i in range(k)]
print(P(3).multiples(4))

def deep():
    base = 100
    def inner():
        return [base + i for i in range(2)]
    return inner()
print(deep())

# Loop variable of a comprehension does not leak.
def leak():
    [q for q in range(3)]
    try:
        return q
    except NameError:
        return "no leak"
print(leak())
