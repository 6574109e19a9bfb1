# The calendar of the time module against CPython's over 2000-2099, where
# the two agree: time.localtime (UTC on this system) against time.gmtime,
# time.mktime against calendar.timegm. localtime takes a machine word of
# seconds, so its dates end in January 2038; mktime's reach 2099.
import time

try:
    import calendar

    gmtime = time.gmtime
    timegm = calendar.timegm
except ImportError:
    gmtime = time.localtime
    timegm = time.mktime

# A small generator of our own, so that both sides draw the same numbers.
state = 12345


def rand(n):
    global state
    state = (state * 1103515245 + 12345) % 2147483648
    return state % n


# One line a year: how many dates agree with the calendar rebuilt from the
# seconds, and a digest of the fields.
for year in range(2000, 2100):
    ok = 0
    digest = 0
    dates = [(year, m, 1, 0, 0, 0) for m in range(1, 13)]
    dates += [(year, 12, 31, 23, 59, 59), (year, 2, 28, 12, 0, 0), (year, 3, 1, 0, 0, 0)]
    dates += [(year, 1 + rand(12), 1 + rand(28), rand(24), rand(60), rand(60)) for _ in range(20)]
    for d in dates:
        secs = timegm(d + (0, 0, 0))
        digest = (digest * 31 + secs) % 1000000007
        if secs < 2**31:
            t = tuple(gmtime(secs))[:8]
            ok += t[:6] == d
            digest = (digest * 31 + t[6] * 1000 + t[7]) % 1000000007
    print(year, ok, digest)

# Days, hours, minutes and seconds outside their ranges move into the
# fields around them (the month stays 1-12: timegm requires it).
for d in [(2021, 1, 32, 0, 0, 0), (2021, 3, 0, 0, 0, 0), (2000, 1, 1, 0, 0, -1), (2024, 2, 30, 25, 61, 61),
          (2050, 6, 15, -30, -90, -3600), (2099, 12, 31, 23, 59, 60), (2001, 1, -365, 0, 0, 0),
          (2010, 7, 4, 0, 0, 86400 * 400)]:
    print(d, timegm(d + (0, 0, 0)))

# Leap days: every fourth year (as far as localtime reaches).
print([y for y in range(2000, 2038) if gmtime(timegm((y, 2, 28, 0, 0, 0, 0, 0, 0)) + 86400)[1:3] == (2, 29)])
