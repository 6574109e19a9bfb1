# The time and rtc modules by their own rules (no CPython counterpart:
# struct_time's tm_isdst is -1, the calendar starts in 2000, the RTC and the
# time source are this system's). The RTC here is the host's clock in UTC.
import time
import rtc


def err(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)


print("-- localtime")
print(time.localtime(946684800))
# A float is truncated to an int first.
print(time.localtime(1e9) == time.localtime(int(1e9)), time.localtime(1e9 + 0.75) == time.localtime(int(1e9 + 0.75)))
print(time.localtime(1709294400))
err(lambda: time.localtime(946684799))
err(lambda: time.localtime(2**31))
err(lambda: time.localtime("x"))

print("-- mktime")
print(time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2021, 1, 32, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2021, 13, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2021, 3, 0, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2000, 1, 1, 0, 0, -1, 0, 0, 0)))
print(time.mktime(time.localtime(1709294400)))
print(time.mktime((2106, 2, 6, 6, 28, 15, 0, 0, 0)))
err(lambda: time.mktime((1999, 12, 31, 0, 0, 0, 0, 0, 0)))
err(lambda: time.mktime((2106, 2, 6, 6, 28, 16, 0, 0, 0)))
err(lambda: time.mktime((2000, -400, 1, 0, 0, 0, 0, 0, 0)))
err(lambda: time.mktime([2000] * 9))
err(lambda: time.mktime((2000,) * 8))
err(lambda: time.mktime((2000, "1", 1, 0, 0, 0, 0, 0, 0)))

print("-- 2100 is a leap year")
feb28 = time.mktime((2100, 2, 28, 0, 0, 0, 0, 0, 0))
print(time.mktime((2100, 2, 29, 0, 0, 0, 0, 0, 0)) - feb28, time.mktime((2100, 3, 1, 0, 0, 0, 0, 0, 0)) - feb28)

print("-- struct_time")
t = time.struct_time((2024, 3, 1, 12, 0, 0, 4, 61, -1))
print(t)
print(t.tm_year, t[0], t[-1], len(t), t == (2024, 3, 1, 12, 0, 0, 4, 61, -1), type(t).__name__)
print(time.struct_time([1, 2, 3, 4, 5, 6, 7, 8, "nine"]))
err(lambda: time.struct_time([1, 2, 3]))
err(lambda: time.struct_time(range(9)))
err(lambda: time.struct_time())
err(lambda: setattr(t, "tm_year", 1))

print("-- sleep")
for s in (0, 0.0004, -0.0014):
    time.sleep(s)
for s in (-1, -0.0016, float("nan"), float("inf"), "1"):
    err(lambda: time.sleep(s))
t0 = time.monotonic_ns()
m0 = time.monotonic()
time.sleep(0.05)
print(time.monotonic_ns() - t0 >= 50000000, time.monotonic() - m0 >= 0.04, type(m0).__name__)

print("-- RTC")
r = rtc.RTC()
print(r is rtc.RTC(), type(r).__name__)
err(lambda: rtc.RTC(1))
r.datetime = time.struct_time((2024, 3, 1, 12, 0, 0, 0, 0, 0))
d = r.datetime
print(d[:5], d.tm_sec < 2, d.tm_wday, d.tm_yday, d.tm_isdst)
print(time.localtime()[:5], 0 <= time.time() - 1709294400 < 5)
r.datetime = (2100, 2, 29, 12, 0, 0, 0, 0, 0)
print(r.datetime[:5])
err(lambda: setattr(r, "datetime", (2024, 13, 1, 0, 0, 0, 0, 0, 0)))
err(lambda: setattr(r, "datetime", (2024, 0, 1, 0, 0, 0, 0, 0, 0)))
err(lambda: setattr(r, "datetime", (2024, 1, 1, 256, 0, 0, 0, 0, 0)))
err(lambda: setattr(r, "datetime", (65536, 1, 1, 0, 0, 0, 0, 0, 0)))
err(lambda: setattr(r, "datetime", (2024, 1, -1, 0, 0, 0, 0, 0, 0)))
err(lambda: setattr(r, "datetime", (2107, 1, 1, 0, 0, 0, 0, 0, 0)))
err(lambda: setattr(r, "datetime", (1969, 12, 31, 0, 0, 0, 0, 0, 0)))
err(lambda: setattr(r, "datetime", [2024] * 9))
print(r.datetime[:5])
print(r.calibration)
err(lambda: setattr(r, "calibration", 1))


print("-- time source")
class Source:
    def __init__(self, dt):
        self.datetime = dt


print(rtc.set_time_source(Source((2030, 1, 2, 3, 4, 5, 0, 0, 0))))
print(time.localtime())
print(time.time())
rtc.set_time_source(Source((2030, 2, 30, 0, 0, 0, 0, 0, 0)))
print(time.localtime()[:3])
for dt in ((2030, 13, 1, 0, 0, 0, 0, 0, 0), (2030, 0, 1, 0, 0, 0, 0, 0, 0), [2030] * 9):
    rtc.set_time_source(Source(dt))
    err(time.localtime)
    err(time.time)
rtc.set_time_source(object())
err(time.localtime)
rtc.set_time_source(r)
print(time.localtime()[:2])
