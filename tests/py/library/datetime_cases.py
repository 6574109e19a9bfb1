# datetime: timedelta normalisation, arithmetic and printing; date, time and
# datetime construction, calendar functions, formatting and parsing, time
# zones with fixed offsets, comparisons and errors.
from datetime import date, time, datetime, timedelta, timezone, tzinfo, MINYEAR, MAXYEAR
import datetime as dt

for td in (timedelta(), timedelta(1), timedelta(days=-1), timedelta(seconds=-1), timedelta(hours=25, minutes=61),
           timedelta(weeks=2, milliseconds=1500), timedelta(microseconds=-1), timedelta(days=3, seconds=0.5),
           timedelta(minutes=1.25), timedelta(microseconds=0.5), timedelta(microseconds=1.5), timedelta(2, -1, 3)):
    print(repr(td), str(td), td.days, td.seconds, td.microseconds, bool(td))
a, b = timedelta(hours=5), timedelta(minutes=90)
print(a + b, a - b, b - a, a * 3, 2 * b, a / 4, a // 7, "%.6g" % (a / b), a // b, a % b, divmod(a, b), -a, abs(-a), +a)
print(a * 0.5, a / 0.25, a.total_seconds(), (timedelta(days=1) / timedelta(hours=1)), timedelta(seconds=7) // 2)
print(a > b, a == timedelta(minutes=300), a != b, sorted([a, b, -a]), hash(a) == hash(timedelta(hours=5)))
print(timedelta.max, timedelta.min, timedelta.resolution, repr(timedelta.max))
try:
    timedelta(days=10 ** 9)
except OverflowError as e:
    print("OverflowError", e)

d = date(2024, 2, 29)
print(d, repr(d), d.year, d.month, d.day, d.weekday(), d.isoweekday(), d.toordinal(), d.isocalendar())
print(d.isocalendar().week, d.ctime(), d.replace(day=1), d.replace(year=2023, day=28), d.timetuple()[:8])
print(d + timedelta(days=1), d - timedelta(days=366), date(2024, 3, 1) - d, d - date(2000, 1, 1), timedelta(2) + d)
print(date.fromordinal(1), date.fromordinal(738000), date.fromisoformat("2021-12-31"), date.fromisocalendar(2020, 53, 7))
print(date.min, date.max, date(2024, 1, 1) < d, d == date(2024, 2, 29), d != date(2024, 3, 1), hash(d) == hash(date(2024, 2, 29)))
for y, m, dd in ((2023, 2, 29), (2024, 13, 1), (0, 1, 1), (10000, 1, 1), (2024, 4, 31), (2024, 0, 1)):
    try:
        date(y, m, dd)
    except ValueError as e:
        print("ValueError", e)
try:
    date(2024.0, 1, 1)
except TypeError as e:
    print("TypeError", e)
try:
    date.max + timedelta(days=1)
except OverflowError as e:
    print("OverflowError", e)
for y in (2015, 2019, 2020, 2021, 2026):
    print(y, date(y, 1, 1).isocalendar(), date(y, 12, 31).isocalendar())

t = time(13, 5, 9, 250)
print(t, repr(t), repr(time()), repr(time(1, 2, 3)), t.isoformat("minutes"), t.isoformat("milliseconds"), t.hour)
print(time(23, 59).isoformat("seconds"), time(1).isoformat("hours"), t.replace(minute=0), t < time(14), t.strftime("%I:%M %p"))
for bad in ((24, 0), (0, 60), (0, 0, 60), (0, 0, 0, 10 ** 6)):
    try:
        time(*bad)
    except ValueError as e:
        print("ValueError", e)

x = datetime(2024, 12, 31, 23, 59, 30, 123456)
print(x, repr(x), repr(datetime(2024, 1, 2)), repr(datetime(2024, 1, 2, 3, 4, 5)), x.date(), x.time(), x.weekday())
print(x + timedelta(seconds=45), x - timedelta(days=366), x - datetime(2024, 1, 1), datetime(2024, 1, 1) - x)
print(x.isoformat(), x.isoformat(" ", "seconds"), x.isoformat(timespec="minutes"), x.ctime(), x.timetuple()[:8])
print(x.replace(year=2023, microsecond=0), datetime.combine(date(2020, 5, 17), time(8, 30)), datetime.fromordinal(5))
print(x.strftime("%Y-%m-%d %H:%M:%S.%f %a %A %b %B %j %U %W %w %y %I %p %% %G-W%V-%u %c | %x | %X"))
print(datetime(5, 1, 1).strftime("%Y|%y|%d"), datetime(2024, 1, 7).strftime("%U %W"), date(2024, 7, 4).strftime("%A %d %B"))
print(datetime.fromisoformat("2024-05-06T07:08:09.5"), datetime.fromisoformat("2024-05-06 07:08"))
print(datetime.strptime("2024-05-06 07:08:09", "%Y-%m-%d %H:%M:%S"), datetime.strptime("06/May/24 7:08 PM", "%d/%b/%y %I:%M %p"))
print(datetime.strptime("Monday, 6 May 2024 12:00:00.25 +0530", "%A, %d %B %Y %H:%M:%S.%f %z"))
for text, fmt in (("2024-05-06", "%Y-%m-%d %H"), ("2024-05-06 extra", "%Y-%m-%d"), ("24", "%Q")):
    try:
        datetime.strptime(text, fmt)
    except ValueError as e:
        print("ValueError", e)
print(datetime.min, datetime.max, x > datetime(2024, 12, 31), x == datetime(2024, 12, 31, 23, 59, 30, 123456))

utc = timezone.utc
ist = timezone(timedelta(hours=5, minutes=30))
pst = timezone(-timedelta(hours=8), "PST")
aware = datetime(2024, 3, 10, 12, 0, tzinfo=utc)
print(aware, repr(aware), aware.utcoffset(), aware.tzname(), aware.dst(), repr(ist), repr(pst), str(ist), str(pst))
print(aware.astimezone(ist), aware.astimezone(pst), aware.astimezone(ist) == aware, aware.astimezone(pst).tzname())
print(aware.timestamp(), datetime.fromtimestamp(0, utc), datetime.fromtimestamp(1700000000, ist), datetime.utcfromtimestamp(86400 * 365))
print(aware.isoformat(), datetime(2024, 1, 1, tzinfo=timezone(timedelta(hours=-3, minutes=-30))).isoformat())
print(aware.strftime("%H:%M %z %Z"), time(1, 2, tzinfo=ist).isoformat(), time(1, 2, tzinfo=ist).utcoffset(), timezone(timedelta(0)) is utc)
print(timezone(timedelta(seconds=5400)).tzname(None), timezone(timedelta(hours=1), "CET").tzname(None), repr(timezone.min))
print(aware - datetime(2024, 3, 10, 6, 0, tzinfo=pst), hash(aware) == hash(aware.astimezone(pst)), aware.utctimetuple()[:6])
naive = datetime(2024, 3, 10, 12, 0)
print(naive == aware, naive != aware)
for op in (lambda: naive < aware, lambda: naive - aware, lambda: date(2024, 1, 1) < naive):
    try:
        op()
    except TypeError:
        print("TypeError")
try:
    timezone(timedelta(hours=24))
except ValueError:
    print("ValueError 24h")


class Fixed(tzinfo):
    def utcoffset(self, d):
        return timedelta(hours=2)

    def dst(self, d):
        return timedelta(0)

    def tzname(self, d):
        return "FIX"


f = datetime(2024, 6, 1, 10, tzinfo=Fixed())
print(f, f.tzname(), f.astimezone(utc), utc.fromutc(datetime(2024, 1, 1, tzinfo=utc)), MINYEAR, MAXYEAR)
print(dt.date(2020, 1, 1) == dt.date(2020, 1, 1), isinstance(x, date), issubclass(dt.datetime, dt.date))
