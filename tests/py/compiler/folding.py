# Constant expressions folded by the parser give the values that running
# them would give; forms that cannot be folded still raise when run.
print(1 + 2 * 3, (1 + 2) * 3, 2 ** 10, -2 ** 2, (-2) ** 2, 2 ** -1)
print(7 // 2, -7 // 2, 7 % 3, -7 % 3, 7 % -3, 1 << 10, -1 >> 3, 5 & 3 | 8 ^ 1)
print(~5, ~-1, -(3), +(-4), - - 5)
print(2 ** 100, -(2 ** 64), (1 << 70) >> 68)
print(0x7fffffff + 1, -0x40000000 - 1, 0x3fffffff + 1)
print("%.5g %.5g %.5g" % (1.5 * 2, 10 / 4, 2 ** 0.5))
print(0 or True or b, 0 or 5, 1 and 0 and y, not 0, not 1, not "", not "a")
x = 3
print(x or True or b, x and 0 and y, 0 or x, None or x)
for src in ("1/0", "1//0", "1%0", "~1.5", "1 << -1", "2 @ 3", "'a' + 1"):
    try:
        eval(src)
    except Exception as e:
        print(src, type(e).__name__)
# Tuples of constants, parentheses and trailing commas.
print((1), (1,), (), 1, (1, (2, 3)), ("a", None, ..., True))
t = 1, 2
print(t, type(t).__name__)
print([1, 2][-1], (1, 2)[0], {1: 2}[1])
# Constant comparisons are not folded but give the same result.
print(1 < 2, 1 < 2 < 3, 3 > 2 > 2, 1 == 1.0, x is not None)
# Adjacent string literals join; doc strings do not disturb the code.
print("ab" "cd", b"x" b"y", "long string literal that is not interned here" "!")
def doc():
    "a doc string"
    42
    None
    ...
    return "after constants"
print(doc())
# Equal constants of different types or signs stay distinct in the
# constant table.
a = (1, 2)
b = (1.0, 2)
c = (True, 2)
print(type(a[0]).__name__, type(b[0]).__name__, type(c[0]).__name__)
print(0.0, -0.0, [0.0, -0.0], (0.0, -0.0), (-0.0, 0.0))
def consts():
    return 2 ** 40, '%.5g' % 2.0 ** 40, -(2 ** 40), (2 ** 40,)
print(consts())
print(2 ** 3 ** 2, (2 ** 3) ** 2, -1 ** 0.5 if False else 0, 10 ** -2 > 0)

# Results too big to fold are left to run time, which never comes here:
# compiling these takes no time.
def never_called():
    return 2 ** 10 ** 7, 1 << 10 ** 9, 10 ** 10 ** 10, (1 << 10 ** 6) * (1 << 10 ** 6)
print("big powers compiled", 2 ** 100 == 1 << 100)
