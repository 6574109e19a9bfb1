# Integer arithmetic across the small/long boundary (2**30), floor
# division and modulo signs, divmod, true division of wide operands.
B = 1 << 30
vals = [0, 1, -1, 7, -7, B - 1, B, -B, -B - 1, 2**31, -2**31, 2**63 - 1, -2**63, 2**100, -2**100 + 12345]
for a in vals:
    for b in vals:
        r = (a + b, a - b, a * b)
        if b != 0:
            r += (a // b, a % b, divmod(a, b))
        print(a, b, r)

print(1073741823 + 1, -1073741824 - 1, (1 << 30) - 1, type((1 << 30) - 1).__name__)
print(-(-1073741824), abs(-1073741824), -(2**100), abs(-2**100), ~0, ~-1, ~(2**70), ~-(2**70))
print(-7 // 2, -7 % 2, 7 % -2, 7 // -2, divmod(-1073741824, -1), divmod(-7, 2), divmod(7, -2))
print(-1073741824 // -1, -1073741824 % -1)
print(3 ** 40, 2 ** 62, (-3) ** 41, 7 ** 0, 0 ** 0, 0 ** 5, 2 ** -1, (-2) ** -2)
print(10 ** 40 / 10 ** 39, -(10 ** 40) / 10 ** 39, 2 ** 200 / 2 ** 199, (3 * 2 ** 150) / 2 ** 150)
print(10 ** 40 // 10 ** 39, (2 ** 1000 + 1) / 2 ** 999, 2 ** 100 / 2 ** 98)
print(5 + True, True + 5, 2 ** 70 + True, 3 * [1], [1] * 3, 3 * 'ab', 2 * (1, 2), 2 * b'x')
for a, b in ((7, 0), (2 ** 70, 0), (7, 0 * 2 ** 70)):
    for op in (lambda: a // b, lambda: a % b, lambda: a / b, lambda: divmod(a, b)):
        try:
            op()
        except ZeroDivisionError as e:
            print('ZeroDivisionError')
x = 5
x += 2 ** 40
x -= 2 ** 40
print(x, type(x).__name__)
print(2 ** 64 == 18446744073709551616, 2 ** 64 > 2 ** 63, -2 ** 64 < -2 ** 63, 2 ** 30 == 1 << 30)
print(hash(2 ** 40) == hash(2 ** 40), (2 ** 40 - 2 ** 40 + 5) == 5, hash(2 ** 40 - 2 ** 40 + 5) == hash(5))
print({2 ** 70: 'a'}[2 ** 70], {5: 'b'}[2 ** 70 - 2 ** 70 + 5])
print(sorted([2 ** 70, -5, 3, -2 ** 70, 0]))
print((2 ** 31).bit_length(), (-1073741824).bit_length(), (0).bit_length(), (2 ** 100 - 1).bit_length(), (-1).bit_length())
