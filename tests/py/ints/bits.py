# Shifts and bitwise operations, also on negative and long values
# (two's complement semantics over sign-magnitude numbers).
vals = [0, 1, -1, 5, -5, 0xff, -0x100, 2 ** 30, -2 ** 30, 2 ** 40 + 3, -(2 ** 40) - 3, 2 ** 64 - 1, -2 ** 64, 0x5555 << 50]
for a in vals:
    for b in vals:
        print(a, b, a & b, a | b, a ^ b)
for a in vals:
    print(a, ~a, [a >> s for s in (0, 1, 3, 15, 16, 17, 31, 32, 33, 64, 100, 1000)])
    print(a, [a << s for s in (0, 1, 15, 16, 29, 30, 31, 32, 63)])
print(-5 >> 1, -1 >> 1000, -8 >> 100, 1 << 31, 1 << 1000 == 2 ** 1000, -1 << 31, -1 << 30, 3 << 29)
for f in (lambda: 1 >> -1, lambda: 1 << -1, lambda: 2 ** 70 << -1, lambda: 2 ** 70 >> -3):
    try:
        f()
    except ValueError as e:
        print('ValueError', e)
x = 1
x <<= 40
x >>= 39
x |= 2 ** 50
x &= ~(2 ** 50)
x ^= -1
print(x)
