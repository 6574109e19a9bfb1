# statistics: averages, medians, modes, spread, quantiles and two-variable
# statistics; exact int results keep their type, floats are compared to
# six significant digits (floats here are single precision).
import statistics as st


def show(*values):
    out = []
    for v in values:
        if isinstance(v, float):
            out.append("float:%.6g" % v)
        elif isinstance(v, (list, tuple)):
            out.append("[" + " ".join(show(x) for x in v) + "]")
        else:
            out.append("%s:%r" % (type(v).__name__, v))
    return " ".join(out)


ints = [2, 4, 4, 4, 5, 5, 7, 9]
odd = [1, 3, 5, 7, 9, 11, 100]
floats = [0.5, 1.25, 2.75, 3.5, 10.0]
mixed = [1, 2.5, 3, 4.25]
big = [10**12 + 1, 10**12 + 3, 10**12 + 8]
for data in (ints, odd, floats, mixed, big, [True, False, True], [7]):
    print(show(st.mean(data), st.fmean(data), st.median(data), st.median_low(data), st.median_high(data)))
    print(show(st.median_grouped(data), st.median_grouped(data, 2), st.pvariance(data), st.pstdev(data)))
    if len(data) > 1:
        print(show(st.variance(data), st.stdev(data), st.quantiles(data), st.quantiles(data, n=10, method="inclusive")))
print(show(st.mean([1, 2]), st.mean([1, 2, 3]), st.mean([-1, -2]), st.variance([1, 3]), st.pvariance([0, 2])))
print(show(st.variance(ints, 5), st.pvariance(ints, 5.0), st.stdev(floats, 3), st.pstdev([1.5, 2.5], 2)))
print(show(st.fmean([1, 2, 3], weights=[1, 1, 2]), st.fmean(iter([0.25, 0.75])), st.mean(range(101))))
print(show(st.harmonic_mean([40, 60]), st.harmonic_mean([1, 2, 4]), st.harmonic_mean([0, 5]), st.harmonic_mean([5])))
print(show(st.harmonic_mean([40, 60], weights=[5, 30]), st.harmonic_mean([2.5, 3, 10])))
print(show(st.mode([1, 2, 2, 3, 3]), st.mode("abracadabra"), st.mode([3, 1, 1, 3]), st.multimode("aabbbbccddddeeffffgg")))
print(show(st.multimode([]), st.multimode([1]), st.mode([("a", 1), ("a", 1), ("b", 2)])))
print(show(st.quantiles([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], n=4), st.quantiles([1, 9], n=3), st.quantiles(odd, n=1)))

x = [1, 2, 3, 4, 5, 6, 7, 8, 9]
y = [1, 2, 3, 1, 2, 3, 1, 2, 3]
z = [9, 8, 7, 6, 5, 4, 3, 2, 1]
print(show(st.covariance(x, y), st.covariance(z, y), st.covariance(x, z), st.correlation(x, x)))
print(show(st.correlation(x, z), st.correlation(x, y), st.correlation([1.5, 2, 3.25], [0.5, 7, 1])))
lr = st.linear_regression(x, [2 * v + 1 for v in x])
print(show(lr.slope, lr.intercept, lr), type(lr).__name__)
print(show(st.linear_regression([1, 2, 3, 4], [2.1, 3.9, 6.2, 7.8]), st.linear_regression(x, y)))
print(show(st.linear_regression([1, 2, 4], [3, 6, 12], proportional=True)))

errors = [
    lambda: st.mean([]), lambda: st.fmean([]), lambda: st.median([]), lambda: st.median_low([]),
    lambda: st.median_high([]), lambda: st.median_grouped([]), lambda: st.mode([]), lambda: st.variance([1]),
    lambda: st.stdev([]), lambda: st.pvariance([]), lambda: st.pstdev([]), lambda: st.quantiles([1]),
    lambda: st.quantiles([1, 2], n=0), lambda: st.harmonic_mean([]), lambda: st.harmonic_mean([1, -1]),
    lambda: st.covariance([1, 2], [1]), lambda: st.covariance([1], [1]), lambda: st.correlation([1, 1], [1, 2]),
    lambda: st.linear_regression([2, 2], [1, 3]), lambda: st.fmean([1, 2], weights=[1]),
    lambda: st.fmean([1, 2], weights=[1, -1]),
]
for f in errors:
    try:
        f()
        print("no error")
    except st.StatisticsError as e:
        print("StatisticsError", e)
for f in (lambda: st.mean(["a"]), lambda: st.median_grouped(["a", "b", "c"]), lambda: st.quantiles([1, 2], method="x")):
    try:
        f()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
print(issubclass(st.StatisticsError, ValueError))
