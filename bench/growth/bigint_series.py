# A big-integer series at fixed width: a linear congruential sequence over
# 1024-bit numbers and a fixed-point sum, with the terms kept. The argument
# is the number of terms; each term works on numbers of the same size.
# sizes (the two runs of make bench): 2000 4000
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 5000

M = (1 << 1024) - 105
A = 3 ** 600 + 7
C = 10 ** 250 + 3
SCALE = 10 ** 300
x = 12345678901234567890
acc = 0
terms = []
for k in range(1, n + 1):
    x = (x * A + C) % M
    acc = (acc + (x >> 700) * SCALE // (k + 1000)) % M
    terms.append(x)
print(acc % 1000000007, x % 1000000007, len(terms), terms[n // 2] % 1000000007)
