# List, dict, set comprehensions and generator expressions with nested
# loops, conditions, walrus targets and scoping.
print([x * 2 for x in range(5)])
print([(x, y) for x in range(3) for y in range(x) if (x + y) % 2])
print(sorted({x % 3 for x in range(10)}))
d = {k: v for k, v in zip("abc", range(3))}
print(sorted(d.items()))
print([[j for j in range(i)] for i in range(4)])
matrix = [[1, 2, 3], [4, 5, 6]]
print([row[i] for i in range(3) for row in matrix])
print(list(zip(*matrix)))
x = "outer"
print([x for x in "ab"], x)
data = [3, 8, 1, 9]
print([y for v in data if (y := v * 2) > 5], y)
print(sum(v for v in data if v > 2), max(v * v for v in data))
print({i: i * i for i in range(4) if i}.get(3))
nested = [(a, b, c) for a in range(2) for b in range(2) for c in range(2) if a != c]
print(nested)
funcs = [lambda: i for i in range(3)]
print([f() for f in funcs])
print(all(v > 0 for v in data), any(v > 8 for v in data))
