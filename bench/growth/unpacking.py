# Sequence unpacking: three-name rotation, two-name swap, three-tuples
# returned and unpacked. The argument is the number of steps; the work per
# step is fixed.
# sizes (the two runs of make bench): 10000 20000
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000


def triple(v):
    return v, v + 1, v + 2


x, y, z = 1, 2, 3
a, b = 10, 20
acc = 0
for i in range(n):
    x, y, z = z, x, y
    a, b = b, a
    p, q, r = triple(i)
    acc += p + q + r + x + a
print(acc, x, y, z, a, b)
