# Numeric built-ins: abs, divmod, pow (two and three arguments), bin, hex,
# oct, round (ints with negative digits, floats, half to even), hash.
NAMES = {abs: "abs", divmod: "divmod", pow: "pow", bin: "bin", hex: "hex", oct: "oct", round: "round",
         hash: "hash"}

def show(f, *args):
    try:
        print(NAMES[f], args, repr(f(*args)))
    except Exception as e:
        print(NAMES[f], args, type(e).__name__)

for args in [(-5,), (0,), (3,), (-(2 ** 40),), (True,), ("x",)]:
    show(abs, *args)
print(abs(-2.5), abs(-0.0))

for a, b in [(7, 2), (-7, 2), (7, -2), (-7, -2), (2 ** 40 + 3, 10), (7, 0), ("a", 1)]:
    show(divmod, a, b)
print(divmod(7.5, 2))

for args in [(2, 10), (2, -1), (-2, 3), (0, 0), (3, 4, 5), (2, 100, 7), (2, 10, None),
             (2, 2, 0), (2.0, 3, 5), ("a", 2)]:
    show(pow, *args)

for x in [0, 5, -5, 255, -256, 2 ** 40, -(2 ** 40), True]:
    print(bin(x), hex(x), oct(x))
for f in (hex, oct):
    show(f, 1.5)
    show(f, "1")

# Ints: no digits or n >= 0 keeps the int; n < 0 rounds half to even.
for args in [(7,), (7, 0), (7, 3), (25, -1), (35, -1), (15, -1), (-25, -1), (-35, -1),
             (149, -2), (150, -2), (250, -2), (251, -2), (-150, -2), (5, -1), (4, -1),
             (12345, -10), (2 ** 70 + 5 * 10 ** 20, -21), (True, -1), (123, None)]:
    show(round, *args)
print(type(round(7, 2)).__name__, type(round(7)).__name__)
# Floats: the nearest integer as an int, ties to even.
for x in [0.5, 1.5, 2.5, 3.5, -0.5, -1.5, -2.5, 2.4, 2.6, -2.6, 0.0]:
    r = round(x)
    print(x, r, type(r).__name__)
for args in [(1.25, 1), (2.675, 2), (1234.5, -2), (0.5, 0), (1e30, 2), (1.5, -400), (1.5, 400)]:
    r = round(*args)
    print(args, "%.5g" % r, type(r).__name__)
show(round, float("inf"))
show(round, float("nan"))
print(round(float("inf"), 2))
show(round, "1")
show(round, 1.5, 1.5)

print(hash(5) == hash(5), hash("abc") == hash("abc"), hash(()) == hash(()))
print(hash(True) == hash(1))
show(hash, [])
show(hash, {})
