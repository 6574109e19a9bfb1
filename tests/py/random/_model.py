# The generator and colour wheel written out from their definitions, for
# CPython (which has neither): the expected output of the tests comes from
# here. Single-precision steps are rounded with struct, and every float that
# reaches Python is packed into an object word as the system packs it (the
# two lowest mantissa bits are given up).
import struct
from fractions import Fraction

M = 0xFFFFFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def obj(x):
    """The float as a float object holds it: the low two mantissa bits are
    replaced by the two above them."""
    (bits,) = struct.unpack("<I", struct.pack("<f", x))
    bits = (bits & ~3) | ((bits >> 2) & 3)
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def f32_exact(q):
    """The float nearest the rational q, ties to even (one rounding)."""
    if q == 0:
        return 0.0
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = 0
    while q >= 2 ** (e + 24):
        e += 1
    while q < 2 ** (e + 23):
        e -= 1
    m = q / Fraction(2) ** e
    n = int(m)
    rest = m - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * float(n * Fraction(2) ** e)


def rotl(x, k):
    return ((x << k) | (x >> (32 - k))) & M


class Random:
    def __init__(self):
        self.pad, self.n, self.d, self.dat = 0xEDA4BAEA, 69, 233, 0

    def seed(self, v):
        self.pad, self.n, self.d, self.dat = v & M, 69, 233, 0

    def _next(self):
        s = (self.pad + self.dat + self.d * self.n) & M
        self.pad = rotl(s, 3)
        self.n = self.pad | 2
        self.d ^= rotl(s, 2)
        self.dat = (self.dat ^ (self.d >> 8) ^ self.pad ^ 1) & 0xFF
        return (self.pad ^ (self.pad >> 18) ^ (self.d << 5) ^ (self.dat << 1)) & M

    def _below(self, n):
        mask = 1
        while (n & mask) < n:
            mask = mask * 2 + 1
        while True:
            v = self._next() & mask
            if v < n:
                return v

    def getrandbits(self, k):
        if not 0 <= k <= 32:
            raise ValueError
        return 0 if k == 0 else self._next() & (M >> (32 - k))

    def randrange(self, *args):
        if len(args) < 3:
            start, stop = (0, args[0]) if len(args) == 1 else args
            if start >= stop:
                raise ValueError("stop not reachable from start")
            return start + self._below(stop - start)
        start, stop, step = args
        if step == 0:
            raise ValueError("randrange step cannot be zero")
        diff = stop - start
        q = diff + step - 1 if step > 0 else diff + step + 1
        count = abs(q) // abs(step) * (1 if (q >= 0) == (step > 0) else -1)  # truncating division
        if count <= 0:
            raise ValueError("invalid step")
        return start + step * self._below(count)

    def randint(self, a, b):
        if b < a:
            raise ValueError
        n = (b - a + 1) & M
        k = self._next() if n == 0 else self._below(n)
        v = (a + k) & M
        return v - (1 << 32) if v >= 1 << 31 else v

    def choice(self, seq):
        if len(seq) == 0:
            raise IndexError("empty sequence")
        return seq[self._below(len(seq))]

    def _random(self):
        return (self._next() & 0x7FFFFF) / 2.0 ** 23

    def random(self):
        return obj(self._random())

    def uniform(self, a, b):
        a, b = obj(f32(a)), obj(f32(b))
        r = self._random()
        return obj(f32_exact(Fraction(f32(b - a)) * Fraction(r) + Fraction(a)))


def colorwheel(pos):
    pos = obj(f32(float(pos)))
    if pos != pos or pos in (float("inf"), float("-inf")):
        pos = 0.0
    pos = pos - 256 * int(pos / 256)
    if pos < 0:
        pos = f32(pos + 256)
    base = 0 if pos < 85 else 85 if pos < 170 else 170
    xf = f32(3 * f32(pos - base))
    x = 255 if xf >= 255 else int(xf) if xf > 0 else 0
    if pos < 85:
        return (255 - x) << 16 | x << 8
    if pos < 170:
        return (255 - x) << 8 | x
    return x << 16 | (255 - x)
