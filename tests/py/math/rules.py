# math by this system's rules where CPython differs: single-precision
# results, no domain checks but the two, and the edge examples of the rules.
import math

print(math.sqrt(2), math.pi, math.e, math.log(8, 2), math.exp(100))
print(math.acos(2), math.asin(-2), math.exp(-200), math.pow(10, 50))
print(math.floor(-0.5), math.frexp(8), math.degrees(1), math.radians(180))
print(math.ldexp(1, 200), math.ldexp(1, -200), math.ldexp(3, 2.9), math.ldexp(1, float("nan")))
print(math.ldexp(1, 1e30), math.ldexp(2, -1e30))
for bad in (lambda: math.sqrt(-1e-30), lambda: math.log(1, 1), lambda: math.log(2, -1), lambda: math.log(-0.0),
            lambda: math.floor(float("inf")), lambda: math.ceil(float("nan")), lambda: math.sqrt("x")):
    try:
        print(bad())
    except Exception as e:
        print(type(e).__name__, e)
print(math.sqrt(-0.0), math.log(float("inf")), math.isinf(3.4e38), math.isfinite(3.4e38))
print(math.copysign(1, float("nan")), math.fabs(-0.0), math.trunc(-3.99))
