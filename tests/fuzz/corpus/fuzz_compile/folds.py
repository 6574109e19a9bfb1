a = 2 ** 100 - (1 << 70) * 3 // 7 % 5 | 6 ^ 7 & 8
b = -(~5) + +3.5 ** 2 - 1e300 * 1e300
c = not 0 or 1 and x
def never():
    return 2 ** 10 ** 7, 1 << 10 ** 9, 10 ** 10 ** 10
import errno
E = errno.ENOENT
X = const(4)
_Y = const(X + 1)
print(X, _Y, (1,), (), "a" "b", b"x" b"y")
