# math where single precision agrees with CPython at the digits shown.
import math

xs = [0.0, 0.25, 0.5, 1.0, 2.0, 3.5, 10.0, 100.0]
one = ["sqrt", "exp", "cos", "sin", "tan", "atan", "fabs", "radians", "degrees"]
for name in one:
    f = getattr(math, name)
    args = xs[:-1] if name == "exp" else xs  # exp(100) is beyond single precision
    print(name, ["%.4g" % f(x) for x in args], ["%.4g" % f(-x) for x in args if name not in ("sqrt",)])
print("log", ["%.4g" % math.log(x) for x in xs[1:]], "%.4g" % math.log(8, 2), "%.4g" % math.log(100, 10))
print("acos asin", ["%.4g %.4g" % (math.acos(x), math.asin(x)) for x in (-1.0, -0.5, 0.0, 0.5, 1.0)])
print("pow", ["%.4g" % math.pow(b, e) for b, e in ((2, 10), (2, 0.5), (10, -2), (-2, 3), (0, 0), (9, 0.5))])
print("atan2", ["%.4g" % math.atan2(y, x) for y, x in ((1, 1), (1, -1), (-1, -1), (0, -1), (3, 0))])
print("fmod", ["%.4g" % math.fmod(a, b) for a, b in ((7, 3), (-7, 3), (7.5, 2), (1, 0.3))])
print("copysign", math.copysign(3, -0.0), math.copysign(-2, 1), math.copysign(1.5, -7))
print("floor ceil trunc", [(math.floor(x), math.ceil(x), math.trunc(x)) for x in (-2.5, -0.5, 0.0, 0.5, 2.5, 7)])
print("types", type(math.floor(1.5)).__name__, type(math.sqrt(4)).__name__, math.floor(123456.5) == 123456)
print("frexp", [math.frexp(x) for x in (8, 0.375, -3, 0)])
print("ldexp", [math.ldexp(m, e) for m, e in ((0.5, 4), (0.75, -1), (1, 10), (-3, 2))])
print("modf", [math.modf(x) for x in (2.5, -2.5, 3, 0.125)])
specials = [0.0, 1.0, float("inf"), float("-inf"), float("nan"), 1e38]
print("is", [(math.isfinite(x), math.isinf(x), math.isnan(x)) for x in specials])
print("const", "%.5g %.5g" % (math.pi, math.e), math.pi == 4 * math.atan(1))
for bad in (lambda: math.sqrt(-1), lambda: math.log(0), lambda: math.log(-1), lambda: math.log(2, 0)):
    try:
        bad()
    except ValueError as e:
        print("ValueError", e)
