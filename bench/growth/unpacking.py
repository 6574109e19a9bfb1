# Sequence unpacking: three-name rotation, two-name swap, tuples returned and
# unpacked. The argument is the number of steps; the work per step is fixed.
# sizes (the two runs of make bench): 10000 20000
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000


def pair(v):
    return v, v + 1


x, y, z = 1, 2, 3
a, b = 10, 20
acc = 0
for i in range(n):
    x, y, z = z, x, y
    a, b = b, a
    p, q = pair(i)
    acc += p + q + x + a
print(acc, x, y, z, a, b)
