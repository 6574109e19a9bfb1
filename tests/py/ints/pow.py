# Powers: the small fast path, the long path, float powers for negative
# exponents and three-argument pow with a modulus.
for a in (0, 1, -1, 2, -2, 3, 10, 12345, -(2 ** 35)):
    print(a, [a ** e for e in (0, 1, 2, 3, 10, 20, 31, 40)])
print(2 ** -1, 4 ** -2, (-2) ** -3, 10 ** -1 == 0.1)
for a, e, m in ((2, 10, 1000), (3, 200, 10 ** 9 + 7), (-3, 3, 7), (3, 3, -7), (-3, 3, -7), (5, 0, 3),
                (2 ** 70, 3, 10 ** 12), (7, 2 ** 70, 13), (2, 100, 2 ** 65 + 1), (0, 5, 3), (123, 1, 1), (0, 0, 7)):
    print(a, e, m, pow(a, e, m))
for args in ((2, 10, 0), (2, 10, 2 ** 70 - 2 ** 70)):
    try:
        pow(*args)
    except ValueError as e:
        print('ValueError')
for args in ((2.0, 2, 3), (2, 2.0, 3), (2, 2, 3.0), ('2', 2, 3)):
    try:
        pow(*args)
    except TypeError as e:
        print('TypeError')
print(pow(2, 10), pow(2, -2), pow(2 ** 40, 2))
