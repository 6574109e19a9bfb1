# Generators: many short-lived generator objects and a generator pipeline.
# The argument is the number of outer steps; the work per step is fixed.
# sizes (the two runs of make bench): 10000 20000
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000


def count_up(k):
    for i in range(k):
        yield i


def evens(it):
    for v in it:
        if v % 2 == 0:
            yield v


total = 0
for step in range(n):
    total += sum(evens(count_up(8)))
    total += sum(x * 2 for x in (step, step + 1, step + 2))
print(total)
