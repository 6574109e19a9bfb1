"""Statistics of numeric data: averages, spread, quantiles, correlation and
simple linear regression.

Sums are exact (each float is an exact binary fraction, so everything is
kept as an integer over a power of two) and a result is rounded once, to
the VM's single-precision float; int data gives an int where the exact
result is whole, as in CPython. Left out: NormalDist (it needs erf, which
the math module here lacks), and Fraction and Decimal data (those
modules do not exist here). geometric_mean needs the built-in math module.
Import cost: about 8600 bytes of heap.
"""
from collections import namedtuple


class StatisticsError(ValueError):
    pass


LinearRegression = namedtuple("LinearRegression", ["slope", "intercept"])


# ---- exact arithmetic on numbers as (numerator, power-of-two denominator)


def _ratio(x):
    # x as (n, d) with x == n / d and d a power of two; bool counts as int.
    if isinstance(x, int):
        return x, 1
    if isinstance(x, bool):
        return int(x), 1
    if isinstance(x, float):
        if x != x or x in (_INF, -_INF):
            raise OverflowError("cannot convert %r to an exact ratio" % x)
        d = 1
        while x != int(x):
            x *= 2
            d *= 2
        return int(x), d
    raise TypeError("can't convert type '%s' to numerator/denominator" % type(x).__name__)


_INF = float("inf")


def _add(a, b):
    # The sum of two (n, d) pairs whose denominators are powers of two.
    (n1, d1), (n2, d2) = a, b
    if d1 >= d2:
        return n1 + n2 * (d1 // d2), d1
    return n1 * (d2 // d1) + n2, d2


def _sum(data):
    # (result type, exact sum as (n, d), count) of the data.
    total = (0, 1)
    count = 0
    is_float = False
    for x in data:
        if isinstance(x, float):
            is_float = True
        total = _add(total, _ratio(x))
        count += 1
    return (float if is_float else int), total, count


def _to_float(n, d):
    # n / d rounded once to the nearest float: the quotient is taken with
    # 55 or more bits and a sticky bit for the rest, then converted.
    if n == 0:
        return 0.0
    neg = (n < 0) != (d < 0)
    n, d = abs(n), abs(d)
    k = 55 - (n.bit_length() - d.bit_length())
    if k >= 0:
        q, r = divmod(n << k, d)
    else:
        q, r = divmod(n, d << -k)
    if r:
        q |= 1
    f = float(q)
    while k > 0:
        step = 60 if k > 60 else k
        f /= float(1 << step)
        k -= step
    while k < 0:
        step = 60 if k < -60 else -k
        f *= float(1 << step)
        k += step
    return -f if neg else f


def _convert(t, n, d):
    # The exact value n / d in the data's type: an int when whole and the
    # data were ints, otherwise a float.
    if t is int and n % d == 0:
        return n // d
    return _to_float(n, d)


def _isqrt(n):
    if n < 2:
        return n
    x = 1 << ((n.bit_length() + 1) // 2)
    while True:
        y = (x + n // x) // 2
        if y >= x:
            return x
        x = y


def _sqrt(n, d):
    # sqrt(n / d) rounded once to a float.
    if n < 0:
        raise StatisticsError("negative value")
    k = max(0, (112 - n.bit_length() + d.bit_length()) // 2 + 1)
    m, r = divmod(n << (2 * k), d)
    s = _isqrt(m)
    if r or s * s != m:
        s = (s << 1) | 1
        k += 1
    return _to_float(s, 1 << k)


def _fail_if_empty(n, what):
    if n < 1:
        raise StatisticsError(what)


# ---- averages


def mean(data):
    """The arithmetic mean (exact, then rounded once)."""
    data = list(data)
    try:
        t, (n, d), count = _sum(data)
    except OverflowError:
        return sum(data) / len(data)
    _fail_if_empty(count, "mean requires at least one data point")
    return _convert(t, n, d * count)


def fmean(data, weights=None):
    """The mean as a float, optionally weighted."""
    data = list(data)
    if weights is None:
        _, (n, d), count = _sum(data)
        _fail_if_empty(count, "fmean requires at least one data point")
        return _to_float(n, d * count)
    weights = list(weights)
    if len(weights) != len(data):
        raise StatisticsError("data and weights must be the same length")
    num = (0, 1)
    for x, w in zip(data, weights):
        (a, b), (c, e) = _ratio(x), _ratio(w)
        num = _add(num, (a * c, b * e))
    _, (wn, wd), _ = _sum(weights)
    if not wn:
        raise StatisticsError("sum of weights must be non-zero")
    return _to_float(num[0] * wd, num[1] * wn)


def geometric_mean(data):
    """The geometric mean: exp of the mean of the logarithms (needs math)."""
    import math

    logs = []
    for x in data:
        if x <= 0:
            raise StatisticsError("geometric mean requires a non-empty dataset containing positive numbers")
        logs.append(math.log(x))
    if not logs:
        raise StatisticsError("geometric mean requires a non-empty dataset containing positive numbers")
    return math.exp(fmean(logs))


def harmonic_mean(data, weights=None):
    """The harmonic mean: n divided by the sum of reciprocals (0 when an
    item is 0; negative items raise)."""
    data = list(data)
    n = len(data)
    _fail_if_empty(n, "harmonic_mean requires at least one data point")
    if n == 1 and weights is None:
        x = data[0]
        if x < 0:
            raise StatisticsError("harmonic mean does not support negative values")
        return x
    weights = [1] * n if weights is None else list(weights)
    if len(weights) != n:
        raise StatisticsError("Number of weights does not match data size")
    total = (0, 1)
    zero = False
    for x, w in zip(data, weights):
        if x < 0 or w < 0:
            raise StatisticsError("harmonic mean does not support negative values")
        if x == 0:
            zero = True
    if zero:
        return 0
    # sum(w) / sum(w / x), exactly: the reciprocals have odd denominators,
    # so the sum is kept as a plain fraction.
    num, den = 0, 1
    for x, w in zip(data, weights):
        (a, b), (c, e) = _ratio(x), _ratio(w)
        # w / x = (c * b) / (e * a)
        num, den = num * e * a + c * b * den, den * e * a
    _, (wn, wd), _ = _sum(weights)
    if num == 0:
        return 0
    return _to_float(wn * den, wd * num)


def median(data):
    """The middle item, or the mean of the two middle items."""
    data = sorted(data)
    n = len(data)
    _fail_if_empty(n, "no median for empty data")
    if n % 2:
        return data[n // 2]
    return (data[n // 2 - 1] + data[n // 2]) / 2


def median_low(data):
    """The lower of the two middle items (the middle one for odd counts)."""
    data = sorted(data)
    n = len(data)
    _fail_if_empty(n, "no median for empty data")
    return data[(n - 1) // 2]


def median_high(data):
    """The higher of the two middle items (the middle one for odd counts)."""
    data = sorted(data)
    n = len(data)
    _fail_if_empty(n, "no median for empty data")
    return data[n // 2]


def median_grouped(data, interval=1):
    """The median of continuous data grouped in classes of width interval,
    interpolated within the middle class."""
    data = sorted(data)
    n = len(data)
    _fail_if_empty(n, "no median for empty data")
    x = data[n // 2]
    for obj in (x, interval):
        if isinstance(obj, (str, bytes)):
            raise TypeError("expected number but got %r" % (obj,))
    low = x - interval / 2
    below = 0
    while data[below] != x:
        below += 1
    freq = 0
    while below + freq < n and data[below + freq] == x:
        freq += 1
    return low + interval * (n / 2 - below) / freq


def _counts(data):
    # The distinct items in order of first appearance, with their counts.
    index = {}
    items = []
    counts = []
    for x in data:
        i = index.get(x)
        if i is None:
            index[x] = len(items)
            items.append(x)
            counts.append(1)
        else:
            counts[i] += 1
    return items, counts


def mode(data):
    """The most common item (the first met among equally common ones)."""
    items, counts = _counts(data)
    if not items:
        raise StatisticsError("no mode for empty data")
    best = max(counts)
    return items[counts.index(best)]


def multimode(data):
    """The most common items, in order of first appearance."""
    items, counts = _counts(data)
    if not items:
        return []
    best = max(counts)
    return [x for x, c in zip(items, counts) if c == best]


def quantiles(data, *, n=4, method="exclusive"):
    """n - 1 cut points dividing data into n groups of equal probability
    ('exclusive' or 'inclusive' interpolation)."""
    if n < 1:
        raise StatisticsError("n must be at least 1")
    data = sorted(data)
    size = len(data)
    if size < 2:
        raise StatisticsError("must have at least two data points")
    out = []
    if method == "inclusive":
        m = size - 1
        for i in range(1, n):
            j, delta = divmod(i * m, n)
            out.append((data[j] * (n - delta) + data[j + 1] * delta) / n)
        return out
    if method == "exclusive":
        m = size + 1
        for i in range(1, n):
            j = min(max(i * m // n, 1), size - 1)
            delta = i * m - j * n
            out.append((data[j - 1] * (n - delta) + data[j] * delta) / n)
        return out
    raise ValueError("Unknown method: %r" % (method,))


# ---- spread


def _ss(data, c=None):
    # (type, exact sum of squared deviations as (n, d), count): about the
    # exact mean, or about c when given.
    data = list(data)
    t, (sn, sd), count = _sum(data)
    if c is not None:
        (cn, cd) = _ratio(c)
        if isinstance(c, float):
            t = float
        total = (0, 1)
        for x in data:
            a, b = _add(_ratio(x), (-cn, cd))
            total = _add(total, (a * a, b * b))
        return t, total, count
    squares = (0, 1)
    for x in data:
        a, b = _ratio(x)
        squares = _add(squares, (a * a, b * b))
    qn, qd = squares
    # sum(x^2) - sum(x)^2 / count
    return t, (qn * sd * sd * count - sn * sn * qd, qd * sd * sd * count), count


def pvariance(data, mu=None):
    """The population variance (about mu when it is given)."""
    t, (n, d), count = _ss(data, mu)
    _fail_if_empty(count, "pvariance requires at least one data point")
    return _convert(t, n, d * count)


def variance(data, xbar=None):
    """The sample variance (about xbar when it is given)."""
    t, (n, d), count = _ss(data, xbar)
    if count < 2:
        raise StatisticsError("variance requires at least two data points")
    return _convert(t, n, d * (count - 1))


def pstdev(data, mu=None):
    """The population standard deviation."""
    _, (n, d), count = _ss(data, mu)
    _fail_if_empty(count, "pstdev requires at least one data point")
    return _sqrt(n, d * count)


def stdev(data, xbar=None):
    """The sample standard deviation."""
    _, (n, d), count = _ss(data, xbar)
    if count < 2:
        raise StatisticsError("stdev requires at least two data points")
    return _sqrt(n, d * (count - 1))


# ---- two variables


def _pairs(x, y, what):
    x, y = list(x), list(y)
    n = len(x)
    if len(y) != n:
        raise StatisticsError("%s requires that both inputs have same number of data points" % what)
    if n < 2:
        raise StatisticsError("%s requires at least two data points" % what)
    return x, y, n


def _centred(x, y, n):
    # Exact sums sxx, syy, sxy of the products of deviations, each times n^2
    # over a common power-of-two denominator.
    _, (sx, dx), _ = _sum(x)
    _, (sy, dy), _ = _sum(y)
    xx = yy = xy = (0, 1)
    for a, b in zip(x, y):
        (an, ad), (bn, bd) = _ratio(a), _ratio(b)
        # n * a - sum(x), over ad * dx; likewise for b.
        u = (an * n * dx - sx * ad, ad * dx)
        v = (bn * n * dy - sy * bd, bd * dy)
        xx = _add(xx, (u[0] * u[0], u[1] * u[1]))
        yy = _add(yy, (v[0] * v[0], v[1] * v[1]))
        xy = _add(xy, (u[0] * v[0], u[1] * v[1]))
    return xx, yy, xy


def covariance(x, y):
    """The sample covariance of two inputs of the same length."""
    x, y, n = _pairs(x, y, "covariance")
    _, _, (num, den) = _centred(x, y, n)
    return _to_float(num, den * n * n * (n - 1))


def correlation(x, y):
    """Pearson's correlation coefficient of two inputs."""
    x, y, n = _pairs(x, y, "correlation")
    (xn, xd), (yn, yd), (pn, pd) = _centred(x, y, n)
    if not xn or not yn:
        raise StatisticsError("at least one of the inputs is constant")
    # sxy / sqrt(sxx * syy) as one square root of an exact fraction.
    r = _sqrt(pn * pn * xd * yd, pd * pd * xn * yn)
    return -r if pn < 0 else r


def linear_regression(x, y, *, proportional=False):
    """(slope, intercept) of the least-squares line through the points;
    proportional=True fits a line through the origin."""
    x, y, n = _pairs(x, y, "linear regression")
    if proportional:
        sxy = sxx = (0, 1)
        for a, b in zip(x, y):
            (an, ad), (bn, bd) = _ratio(a), _ratio(b)
            sxy = _add(sxy, (an * bn, ad * bd))
            sxx = _add(sxx, (an * an, ad * ad))
        if not sxx[0]:
            raise StatisticsError("x is constant")
        slope_n, slope_d = sxy[0] * sxx[1], sxy[1] * sxx[0]
        return LinearRegression(slope=_to_float(slope_n, slope_d), intercept=0.0)
    (xn, xd), _, (pn, pd) = _centred(x, y, n)
    if not xn:
        raise StatisticsError("x is constant")
    slope_n, slope_d = pn * xd, pd * xn
    _, (sx, dx), _ = _sum(x)
    _, (sy, dy), _ = _sum(y)
    # intercept = mean(y) - slope * mean(x)
    inter_n = sy * dx * slope_d - slope_n * sx * dy
    inter_d = dy * dx * slope_d * n
    return LinearRegression(slope=_to_float(slope_n, slope_d), intercept=_to_float(inter_n, inter_d))
