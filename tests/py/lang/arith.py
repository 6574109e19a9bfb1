# Integer and float arithmetic, comparisons and operator precedence.
print(1 + 2 * 3, (1 + 2) * 3, 2 ** 3 ** 2, -2 ** 2, (-2) ** 2)
print(7 // 2, -7 // 2, 7 % 3, -7 % 3, 7 % -3, divmod(-7, 2))
print(1 << 40, (1 << 100) >> 90, 0xff & 0x0f, 0xf0 | 0x0f, 0xff ^ 0x0f, ~5)
print(2 ** 100, -(2 ** 64) // 3, (2 ** 64) % 1000, 10 ** 30 // 10 ** 28)
print(3 / 2, 1 / 4, 7.5 // 2, 7.5 % 2, -0.5 * 4)
print(1 < 2 < 3, 1 < 2 > 3, 1 == 1.0, 2 != 2, 3 >= 3, "a" < "b" < "c")
print(not 0, not 1, 0 or 5, 3 and 4, 0 and 1, None or "x")
x = 5
x += 3
x *= 2
x -= 1
x //= 3
x **= 2
x %= 7
x <<= 3
x >>= 1
x |= 1
x ^= 3
x &= 0xff
print(x)
print(abs(-3), abs(-2.5), int("42"), int("-0x1f", 16), int("z", 36), int(3.75), int(-3.75))
print(round(2.5), round(3.5), round(-0.5), round(7, -1), round(17, -1))
print(min(3, 1, 2), max([4, 8, 2]), sum(range(101)), sum([0.5, 0.25]))
print(True + True, True * 3, bool(0.0), bool(""), bool([0]))
print(hex(255), oct(8), bin(5), hex(-255), 0b1010, 0o17, 1_000_000)
print(pow(3, 4), pow(3, 4, 5), pow(2, -1, 7) if False else 4)
try:
    1 // 0
except ZeroDivisionError:
    print("zero division")
try:
    1.0 / 0
except ZeroDivisionError:
    print("zero float division")
