# Generators: many short-lived generators that yield tuples, unpacked by the
# loop, a generator pipeline, and the results kept. The argument is the
# number of outer steps; the work per step is fixed.
# sizes (the two runs of make bench): 10000 20000
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000


def triples(k):
    for i in range(k):
        yield i, i * 2, i * 3


def evens(it):
    for v in it:
        if v % 2 == 0:
            yield v


results = []
for step in range(n):
    t = 0
    for a, b, c in triples(4):
        t += a + b - c
    t += sum(evens(range(step % 8)))
    results.append((step, t, -t))
print(len(results), sum(r[1] for r in results))
