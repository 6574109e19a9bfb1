# The random module and the colour wheel against their algorithms: under
# CPython the expected values come from _model (the definitions written out),
# under this system from the modules themselves.
try:
    import rainbowio
    import random

    colorwheel = rainbowio.colorwheel
except ImportError:
    import _model

    random = _model.Random()
    colorwheel = _model.colorwheel


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__ + " " + str(e)


random.seed(1)
print([random.getrandbits(32) for _ in range(8)])
print([random.getrandbits(k) for k in range(33)])
print(attempt(lambda: random.getrandbits(33)), attempt(lambda: random.getrandbits(-1)))
print([random.randrange(10) for _ in range(12)])
print([random.randrange(-5, 5) for _ in range(12)])
print([random.randrange(10, 0, -3) for _ in range(12)])
print([random.randrange(0, 100, 7) for _ in range(12)])
print([random.randrange(3, 4) for _ in range(3)], random.randrange(1 << 30), random.randrange(-(1 << 30), 1 << 30))
print(attempt(lambda: random.randrange(5, 5)), attempt(lambda: random.randrange(0, 10, 0)))
print(attempt(lambda: random.randrange(10, 0, 1)), attempt(lambda: random.randrange(0, 10, -1)))
print([random.randint(1, 6) for _ in range(12)], random.randint(5, 5), attempt(lambda: random.randint(3, 2)))
print([random.randint(-(1 << 31) + 1, (1 << 31) - 1) for _ in range(4)], random.randint(-1000000, 1000000))
print([random.choice("abc") for _ in range(8)], random.choice((1, 2)), random.choice(range(100, 200)))
print(attempt(lambda: random.choice([])))
print([int(random.random() * 8388608) for _ in range(8)])
print([int(random.uniform(2.0, 6.0) * 2097152) for _ in range(8)])
print([int(random.uniform(0.1, 0.7) * 67108864) for _ in range(8)])

# The same seed gives the same sequence; seeds are taken as machine words.
for seed in (1, 0, 12345, -1, 1 << 32 | 7, 7):
    random.seed(seed)
    print(seed, [random.getrandbits(32) for _ in range(3)])

positions = list(range(-300, 600, 13)) + [0, 84, 85, 169, 170, 255, 256, -1, 42.75, 84.5, 169.25, 255.5,
                                          -0.5, 1e6, -1e6, True, 3.0e30, float("inf"), float("nan")]
print([colorwheel(p) for p in positions])
print(colorwheel(0) == 0xFF0000, colorwheel(85) == 0x00FF00, colorwheel(170) == 0x0000FF,
      colorwheel(256) == colorwheel(0), colorwheel(-1) == colorwheel(255))
