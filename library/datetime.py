"""Dates, times and their arithmetic: date, time, datetime, timedelta,
tzinfo and timezone (fixed offsets), in the proleptic Gregorian calendar.

All arithmetic is on integers, so nothing drifts; floats are single
precision here, so a float timestamp near today is only good to about two
minutes (timestamp() returns one, as in CPython: prefer ints, and
fromtimestamp takes ints exactly). Left out: zones other than fixed
offsets (no zoneinfo), locale-dependent formats (strftime and strptime
use the C locale), the %U/%W/%j/%Z fields of strptime, and pickling.
now(), today(), utcnow() and the local-time conversions need the
built-in time module; local time is the board's clock time (no time
zone).
Import cost: about 31200 bytes of heap.
"""

from collections import namedtuple

MINYEAR = 1
MAXYEAR = 9999

_DAYS_IN_MONTH = (0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)
_DAYS_BEFORE_MONTH = (0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334)
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
_MONTH_NAMES = ("January", "February", "March", "April", "May", "June", "July", "August", "September",
                "October", "November", "December")
_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_DAY_NAMES = ("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")
_MAX_ORDINAL = 3652059  # 9999-12-31


def _is_leap(y):
    return y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)


def _days_in_month(y, m):
    return 29 if m == 2 and _is_leap(y) else _DAYS_IN_MONTH[m]


def _days_before_year(y):
    y -= 1
    return y * 365 + y // 4 - y // 100 + y // 400


def _ymd_to_ord(y, m, d):
    return _days_before_year(y) + _DAYS_BEFORE_MONTH[m] + (m > 2 and _is_leap(y)) + d


def _ord_to_ymd(n):
    # The year from the 400-year cycle (146097 days), then the month.
    n -= 1
    cycles, n = divmod(n, 146097)
    y = cycles * 400 + 1
    centuries, n = divmod(n, 36524)
    quads, n = divmod(n, 1461)
    years, n = divmod(n, 365)
    y += centuries * 100 + quads * 4 + years
    if years == 4 or centuries == 4:
        return y - 1, 12, 31
    m = (n + 50) >> 5
    before = _DAYS_BEFORE_MONTH[m] + (m > 2 and _is_leap(y))
    if before > n:
        m -= 1
        before -= _days_in_month(y, m)
    return y, m, n - before + 1


def _check_int(v):
    if isinstance(v, int):
        return v
    if isinstance(v, bool):
        return int(v)
    raise TypeError("'%s' object cannot be interpreted as an integer" % type(v).__name__)


def _check_date(y, m, d):
    y, m, d = _check_int(y), _check_int(m), _check_int(d)
    if not MINYEAR <= y <= MAXYEAR:
        raise ValueError("year %d is out of range" % y)
    if not 1 <= m <= 12:
        raise ValueError("month must be in 1..12")
    if not 1 <= d <= _days_in_month(y, m):
        raise ValueError("day is out of range for month")
    return y, m, d


def _check_time(h, mi, s, us, fold):
    h, mi, s, us = _check_int(h), _check_int(mi), _check_int(s), _check_int(us)
    if not 0 <= h <= 23:
        raise ValueError("hour must be in 0..23")
    if not 0 <= mi <= 59:
        raise ValueError("minute must be in 0..59")
    if not 0 <= s <= 59:
        raise ValueError("second must be in 0..59")
    if not 0 <= us <= 999999:
        raise ValueError("microsecond must be in 0..999999")
    if fold not in (0, 1):
        raise ValueError("fold must be either 0 or 1")
    return h, mi, s, us


def _check_tzinfo(tz):
    if tz is not None and not isinstance(tz, tzinfo):
        raise TypeError("tzinfo argument must be None or of a tzinfo subclass, not type '%s'" % type(tz).__name__)


def _cmp(a, b):
    return 0 if a == b else 1 if a > b else -1


def _exact(x):
    # An int or float as an exact (numerator, denominator).
    if isinstance(x, int):
        return x, 1
    if isinstance(x, float):
        if x != x or x in (float("inf"), float("-inf")):
            raise ValueError("cannot convert float %r to integer" % x)
        d = 1
        while x != int(x):
            x *= 2
            d *= 2
        return int(x), d
    raise TypeError("unsupported type for timedelta component: %s" % type(x).__name__)


def _div(n, d):
    # n / d as a float, without rounding n and d to floats first.
    q, r = divmod(n, d)
    return q + r / d if r else float(q)


def _round_div(n, d):
    # n / d rounded to the nearest int, halves to even.
    q, r = divmod(n, d)
    r2 = 2 * r
    if r2 > d or (r2 == d and q % 2):
        q += 1
    return q


# ---- timedelta


def _unordered(a, b, op):
    # The answer for operands that do not compare: == gives NotImplemented
    # (so False), an ordering raises.
    if op == "==":
        return None
    if isinstance(a, date) and isinstance(b, date):
        raise TypeError("can't compare %s to %s" % (type(a).__name__, type(b).__name__))
    raise TypeError("'%s' not supported between instances of '%s' and '%s'"
                    % (op, type(a).__name__, type(b).__name__))


class _Comparable:
    # The comparisons, from _compare(other, op): -1, 0, 1 or None.
    def __eq__(self, other):
        c = self._compare(other, "==")
        return NotImplemented if c is None else c == 0

    def __lt__(self, other):
        return self._compare(other, "<") < 0

    def __le__(self, other):
        return self._compare(other, "<=") <= 0

    def __gt__(self, other):
        return self._compare(other, ">") > 0

    def __ge__(self, other):
        return self._compare(other, ">=") >= 0


class timedelta(_Comparable):
    """A duration: days, seconds (0..86399) and microseconds (0..999999)."""

    def __new__(cls, days=0, seconds=0, microseconds=0, milliseconds=0, minutes=0, hours=0, weeks=0):
        # Everything in microseconds, exactly, then rounded once.
        total_n, total_d = 0, 1
        for value, scale in ((days, 86400000000), (seconds, 1000000), (microseconds, 1), (milliseconds, 1000),
                             (minutes, 60000000), (hours, 3600000000), (weeks, 604800000000)):
            if value:
                n, d = _exact(value)
                total_n = total_n * d + n * scale * total_d
                total_d *= d
        return cls._make(_round_div(total_n, total_d))

    @classmethod
    def _make(cls, us):
        days, rest = divmod(us, 86400000000)
        if abs(days) > 999999999:
            raise OverflowError("days=%d; must have magnitude <= 999999999" % days)
        self = object.__new__(cls)
        self._days = days
        self._seconds, self._microseconds = divmod(rest, 1000000)
        return self

    days = property(lambda self: self._days)
    seconds = property(lambda self: self._seconds)
    microseconds = property(lambda self: self._microseconds)

    def _us(self):
        return (self._days * 86400 + self._seconds) * 1000000 + self._microseconds

    def total_seconds(self):
        """The duration in seconds, as a float."""
        return _div(self._us(), 1000000)

    def __repr__(self):
        args = []
        for name, v in (("days", self._days), ("seconds", self._seconds), ("microseconds", self._microseconds)):
            if v:
                args.append("%s=%d" % (name, v))
        return "%s.%s(%s)" % ("datetime", type(self).__name__, ", ".join(args) or "0")

    def __str__(self):
        mm, ss = divmod(self._seconds, 60)
        hh, mm = divmod(mm, 60)
        s = "%d:%02d:%02d" % (hh, mm, ss)
        if self._days:
            s = "%d day%s, " % (self._days, "" if abs(self._days) == 1 else "s") + s
        if self._microseconds:
            s += ".%06d" % self._microseconds
        return s

    def __add__(self, other):
        if isinstance(other, timedelta):
            return timedelta._make(self._us() + other._us())
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return timedelta._make(self._us() - other._us())
        return NotImplemented

    def __rsub__(self, other):
        if isinstance(other, timedelta):
            return -self + other
        return NotImplemented

    def __neg__(self):
        return timedelta._make(-self._us())

    def __pos__(self):
        return self

    def __abs__(self):
        return -self if self._days < 0 else self

    def __mul__(self, other):
        if isinstance(other, int):
            return timedelta._make(self._us() * other)
        if isinstance(other, float):
            n, d = _exact(other)
            return timedelta._make(_round_div(self._us() * n, d))
        return NotImplemented

    __rmul__ = __mul__

    def __floordiv__(self, other):
        if isinstance(other, timedelta):
            return self._us() // other._us()
        if isinstance(other, int):
            return timedelta._make(self._us() // other)
        return NotImplemented

    def __truediv__(self, other):
        if isinstance(other, timedelta):
            return _div(self._us(), other._us())
        if isinstance(other, int):
            return timedelta._make(_round_div(self._us(), other) if other > 0 else _round_div(-self._us(), -other))
        if isinstance(other, float):
            n, d = _exact(other)
            if n < 0:
                n, d = -n, -d
            return timedelta._make(_round_div(self._us() * d, n))
        return NotImplemented

    def __mod__(self, other):
        if isinstance(other, timedelta):
            return timedelta._make(self._us() % other._us())
        return NotImplemented

    def __divmod__(self, other):
        if isinstance(other, timedelta):
            q, r = divmod(self._us(), other._us())
            return q, timedelta._make(r)
        return NotImplemented

    def _compare(self, other, op):
        if isinstance(other, timedelta):
            return _cmp(self._us(), other._us())
        return _unordered(self, other, op)

    def __hash__(self):
        return hash(self._us())

    def __bool__(self):
        return self._us() != 0


timedelta.min = timedelta(-999999999)
timedelta.max = timedelta(days=999999999, hours=23, minutes=59, seconds=59, microseconds=999999)
timedelta.resolution = timedelta(microseconds=1)


# ---- formatting helpers


def _format_offset(off, sep=":"):
    # +HH:MM[:SS[.ffffff]] of a timedelta, or "" for None.
    if off is None:
        return ""
    sign = "+"
    if off._days < 0:
        sign = "-"
        off = -off
    hh, rest = divmod(off._seconds + off._days * 86400, 3600)
    mm, ss = divmod(rest, 60)
    s = "%s%02d%s%02d" % (sign, hh, sep, mm)
    if ss or off._microseconds:
        s += "%s%02d" % (sep, ss)
        if off._microseconds:
            s += ".%06d" % off._microseconds
    return s


def _format_time(h, m, s, us, timespec):
    if timespec == "auto":
        timespec = "microseconds" if us else "seconds"
    if timespec == "hours":
        return "%02d" % h
    if timespec == "minutes":
        return "%02d:%02d" % (h, m)
    if timespec == "seconds":
        return "%02d:%02d:%02d" % (h, m, s)
    if timespec == "milliseconds":
        return "%02d:%02d:%02d.%03d" % (h, m, s, us // 1000)
    if timespec == "microseconds":
        return "%02d:%02d:%02d.%06d" % (h, m, s, us)
    raise ValueError("Unknown timespec value")


def _strftime(fmt, y, mo, d, h, mi, s, us, wday, yday, obj):
    out = []
    i = 0
    n = len(fmt)
    while i < n:
        c = fmt[i]
        if c != "%" or i + 1 == n:
            out.append(c)
            i += 1
            continue
        k = fmt[i + 1]
        i += 2
        if k == "a":
            out.append(_DAYS[wday])
        elif k == "A":
            out.append(_DAY_NAMES[wday])
        elif k == "w":
            out.append(str((wday + 1) % 7))
        elif k == "d":
            out.append("%02d" % d)
        elif k == "b" or k == "h":
            out.append(_MONTHS[mo - 1])
        elif k == "B":
            out.append(_MONTH_NAMES[mo - 1])
        elif k == "m":
            out.append("%02d" % mo)
        elif k == "y":
            out.append("%02d" % (y % 100))
        elif k == "Y":
            out.append("%d" % y)
        elif k == "H":
            out.append("%02d" % h)
        elif k == "I":
            out.append("%02d" % (h % 12 or 12))
        elif k == "p":
            out.append("AM" if h < 12 else "PM")
        elif k == "M":
            out.append("%02d" % mi)
        elif k == "S":
            out.append("%02d" % s)
        elif k == "f":
            out.append("%06d" % us)
        elif k == "z":
            off = obj.utcoffset() if hasattr(obj, "utcoffset") else None
            out.append(_format_offset(off, ""))
        elif k == "Z":
            name = obj.tzname() if hasattr(obj, "tzname") else None
            out.append(name or "")
        elif k == "j":
            out.append("%03d" % yday)
        elif k == "U":
            out.append("%02d" % ((yday + 6 - (wday + 1) % 7) // 7))
        elif k == "W":
            out.append("%02d" % ((yday + 6 - wday) // 7))
        elif k == "c":
            out.append("%s %s %2d %02d:%02d:%02d %d" % (_DAYS[wday], _MONTHS[mo - 1], d, h, mi, s, y))
        elif k == "x":
            out.append("%02d/%02d/%02d" % (mo, d, y % 100))
        elif k == "X":
            out.append("%02d:%02d:%02d" % (h, mi, s))
        elif k in "GuV":
            iy, iw, iwd = _iso_calendar(y, mo, d)
            out.append("%d" % iy if k == "G" else "%d" % iwd if k == "u" else "%02d" % iw)
        elif k == "%":
            out.append("%")
        else:
            out.append("%" + k)
    return "".join(out)


def _iso_week1_monday(year):
    first = _ymd_to_ord(year, 1, 1)
    wd = (first + 6) % 7
    monday = first - wd
    if wd > 3:
        monday += 7
    return monday


def _iso_calendar(y, m, d):
    o = _ymd_to_ord(y, m, d)
    week1 = _iso_week1_monday(y)
    if o < week1:
        y -= 1
        week1 = _iso_week1_monday(y)
    elif o >= _iso_week1_monday(y + 1):
        y += 1
        week1 = _iso_week1_monday(y)
    week, day = divmod(o - week1, 7)
    return y, week + 1, day + 1


class IsoCalendarDate(namedtuple("IsoCalendarDate", ["year", "week", "weekday"])):
    """(year, week, weekday) of the ISO calendar, with names."""

    def __repr__(self):
        return "datetime.IsoCalendarDate(year=%d, week=%d, weekday=%d)" % (self[0], self[1], self[2])

    __str__ = __repr__


def _parse_digits(s, i, n, what):
    part = s[i:i + n]
    if len(part) != n or not part.isdigit():
        raise ValueError(what)
    return int(part)


def _parse_iso_date(s, full):
    # YYYY-MM-DD, YYYYMMDD, YYYY-Www[-D] or YYYYWww[D]; returns (y, m, d, end).
    bad = "Invalid isoformat string: %r" % (full,)
    y = _parse_digits(s, 0, 4, bad)
    dash = s[4:5] == "-"
    i = 5 if dash else 4
    if s[i:i + 1] == "W":
        w = _parse_digits(s, i + 1, 2, bad)
        i += 3
        wd = 1
        if s[i:i + 1] == "-" and dash:
            wd = _parse_digits(s, i + 1, 1, bad)
            i += 2
        elif not dash and s[i:i + 1].isdigit():
            wd = _parse_digits(s, i, 1, bad)
            i += 1
        return _from_iso_calendar(y, w, wd) + (i,)
    m = _parse_digits(s, i, 2, bad)
    i += 2
    if dash:
        if s[i:i + 1] != "-":
            raise ValueError(bad)
        i += 1
    d = _parse_digits(s, i, 2, bad)
    return y, m, d, i + 2


def _from_iso_calendar(y, w, d):
    if not MINYEAR <= y <= MAXYEAR:
        raise ValueError("Year is out of range: %d" % y)
    last = 53 if _iso_calendar(y, 12, 28)[1] == 53 else 52
    if not 0 < w <= last:
        raise ValueError("Invalid week: %d" % w)
    if not 0 < d < 8:
        raise ValueError("Invalid weekday: %d (range is [1, 7])" % d)
    o = _iso_week1_monday(y) + (w - 1) * 7 + d - 1
    return _ord_to_ymd(o)


def _parse_iso_time(s, full):
    # HH[:MM[:SS[.f...]]] or HH[MM[SS[.f...]]], then +HH:MM[:SS[.ffffff]],
    # -... or Z; returns (h, m, s, us, tz).
    bad = "Invalid isoformat string: %r" % (full,)
    tz = None
    for mark in ("+", "-", "Z"):
        k = s.find(mark)
        if k >= 0:
            tz = _parse_offset(s[k:], bad)
            s = s[:k]
            break
    fields = [0, 0, 0, 0]
    sep = ":" if s[2:3] == ":" else ""
    i = 0
    count = 0
    while count < 3 and i < len(s):
        if count and sep:
            if s[i] != ":":
                break
            i += 1
        fields[count] = _parse_digits(s, i, 2, bad)
        i += 2
        count += 1
    if i < len(s):
        frac = s[i + 1:]
        if count < 3 or s[i] not in ".," or not frac.isdigit():
            raise ValueError(bad)
        fields[3] = int((frac + "000000")[:6])
    if not count:
        raise ValueError(bad)
    return fields[0], fields[1], fields[2], fields[3], tz


def _parse_offset(s, bad):
    if s == "Z":
        return timezone.utc
    sign = -1 if s[0] == "-" else 1
    h, m, sec, us, _ = _parse_iso_time(s[1:], bad) if len(s) > 1 else (None,) * 5
    if h is None:
        raise ValueError(bad)
    return timezone(sign * timedelta(hours=h, minutes=m, seconds=sec, microseconds=us))


# ---- date


class date(_Comparable):
    """A date (year, month, day) of the proleptic Gregorian calendar."""

    def __new__(cls, year, month=None, day=None):
        self = object.__new__(cls)
        self._year, self._month, self._day = _check_date(year, month, day)
        return self

    year = property(lambda self: self._year)
    month = property(lambda self: self._month)
    day = property(lambda self: self._day)

    @classmethod
    def today(cls):
        import time

        return cls.fromtimestamp(time.time())

    @classmethod
    def fromtimestamp(cls, t):
        y, m, d = _local(t)[:3]
        return cls(y, m, d)

    @classmethod
    def fromordinal(cls, n):
        if not 1 <= n <= _MAX_ORDINAL:
            raise ValueError("ordinal must be >= 1")
        return cls(*_ord_to_ymd(n))

    @classmethod
    def fromisoformat(cls, s):
        if not isinstance(s, str):
            raise TypeError("fromisoformat: argument must be str")
        y, m, d, end = _parse_iso_date(s, s)
        if end != len(s):
            raise ValueError("Invalid isoformat string: %r" % (s,))
        return cls(y, m, d)

    @classmethod
    def fromisocalendar(cls, year, week, day):
        return cls(*_from_iso_calendar(year, week, day))

    def __repr__(self):
        return "datetime.%s(%d, %d, %d)" % (type(self).__name__, self._year, self._month, self._day)

    def isoformat(self):
        return "%04d-%02d-%02d" % (self._year, self._month, self._day)

    __str__ = isoformat

    def ctime(self):
        return "%s %s %2d 00:00:00 %04d" % (_DAYS[self.weekday()], _MONTHS[self._month - 1], self._day, self._year)

    def strftime(self, fmt):
        return _strftime(fmt, self._year, self._month, self._day, 0, 0, 0, 0, self.weekday(), self._yday(), None)

    def __format__(self, fmt):
        return self.strftime(fmt) if fmt else str(self)

    def _yday(self):
        return _DAYS_BEFORE_MONTH[self._month] + (self._month > 2 and _is_leap(self._year)) + self._day

    def timetuple(self):
        return (self._year, self._month, self._day, 0, 0, 0, self.weekday(), self._yday(), -1)

    def toordinal(self):
        return _ymd_to_ord(self._year, self._month, self._day)

    def weekday(self):
        return (self.toordinal() + 6) % 7

    def isoweekday(self):
        return self.weekday() + 1

    def isocalendar(self):
        return IsoCalendarDate(*_iso_calendar(self._year, self._month, self._day))

    def replace(self, year=None, month=None, day=None):
        return type(self)(self._year if year is None else year, self._month if month is None else month,
                          self._day if day is None else day)

    def _key(self):
        return (self._year, self._month, self._day)

    def _compare(self, other, op):
        if isinstance(other, date) and not isinstance(other, datetime) and not isinstance(self, datetime):
            return _cmp(self._key(), other._key())
        return _unordered(self, other, op)

    def __hash__(self):
        return hash(self._key())

    def __add__(self, other):
        if isinstance(other, timedelta):
            o = self.toordinal() + other._days
            if not 1 <= o <= _MAX_ORDINAL:
                raise OverflowError("date value out of range")
            return type(self).fromordinal(o)
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return self + timedelta(-other._days)
        if isinstance(other, date) and not isinstance(other, datetime):
            return timedelta(self.toordinal() - other.toordinal())
        return NotImplemented


date.min = date(1, 1, 1)
date.max = date(9999, 12, 31)
date.resolution = timedelta(days=1)


# ---- tzinfo and timezone


class tzinfo:
    """Base of time zone descriptions: utcoffset, dst and tzname."""

    def tzname(self, dt):
        raise NotImplementedError("tzinfo subclass must override tzname()")

    def utcoffset(self, dt):
        raise NotImplementedError("tzinfo subclass must override utcoffset()")

    def dst(self, dt):
        raise NotImplementedError("tzinfo subclass must override dst()")

    def fromutc(self, dt):
        if not isinstance(dt, datetime):
            raise TypeError("fromutc() requires a datetime argument")
        if dt.tzinfo is not self:
            raise ValueError("dt.tzinfo is not self")
        off = dt.utcoffset()
        dst = dt.dst()
        if off is None or dst is None:
            raise ValueError("fromutc() requires a non-None utcoffset() and dst() result")
        dt += off - dst
        dst = dt.dst()
        return dt + dst if dst else dt


class timezone(tzinfo):
    """A fixed offset from UTC, with an optional name."""

    def __new__(cls, offset, name=None):
        if not isinstance(offset, timedelta):
            raise TypeError("offset must be a timedelta")
        if name is not None and not isinstance(name, str):
            raise TypeError("name must be a string")
        if not -timedelta(hours=24) < offset < timedelta(hours=24):
            raise ValueError("offset must be a timedelta strictly between -timedelta(hours=24) and "
                             "timedelta(hours=24), not %r." % (offset,))
        if name is None and not offset and cls is timezone and _utc is not None:
            return _utc
        self = object.__new__(cls)
        self._offset = offset
        self._name = name
        return self

    def utcoffset(self, dt):
        return self._offset

    def dst(self, dt):
        return None

    def tzname(self, dt):
        if self._name is not None:
            return self._name
        if not self._offset:
            return "UTC"
        return "UTC" + _format_offset(self._offset)

    def fromutc(self, dt):
        if not isinstance(dt, datetime):
            raise TypeError("fromutc() argument must be a datetime instance or None")
        if dt.tzinfo is not self:
            raise ValueError("fromutc: dt.tzinfo is not self")
        return dt + self._offset

    def __repr__(self):
        if self is timezone.utc:
            return "datetime.timezone.utc"
        if self._name is None:
            return "datetime.timezone(%r)" % (self._offset,)
        return "datetime.timezone(%r, %r)" % (self._offset, self._name)

    def __str__(self):
        return self.tzname(None)

    def __eq__(self, other):
        if isinstance(other, timezone):
            return self._offset == other._offset
        return NotImplemented

    def __hash__(self):
        return hash(self._offset)


_utc = None
timezone.utc = _utc = timezone(timedelta(0))
timezone.min = timezone(-timedelta(hours=23, minutes=59))
timezone.max = timezone(timedelta(hours=23, minutes=59))
UTC = timezone.utc


def _offset_of(tz, dt):
    if tz is None:
        return None
    off = tz.utcoffset(dt)
    if off is not None and not isinstance(off, timedelta):
        raise TypeError("tzinfo.utcoffset() must return None or timedelta, not '%s'" % type(off).__name__)
    return off


# ---- time


def _time_args(t):
    # The time fields of a repr: hour and minute always, then what is set.
    args = "%d, %d" % (t._hour, t._minute)
    if t._second or t._microsecond:
        args += ", %d" % t._second
    if t._microsecond:
        args += ", %d" % t._microsecond
    if t._tzinfo is not None:
        args += ", tzinfo=%r" % (t._tzinfo,)
    if t._fold:
        args += ", fold=1"
    return args


class _TimeFields:
    # The time-of-day fields that time and datetime share.
    hour = property(lambda self: self._hour)
    minute = property(lambda self: self._minute)
    second = property(lambda self: self._second)
    microsecond = property(lambda self: self._microsecond)
    tzinfo = property(lambda self: self._tzinfo)
    fold = property(lambda self: self._fold)

    def _set_time(self, hour, minute, second, microsecond, tzinfo, fold):
        self._hour, self._minute, self._second, self._microsecond = _check_time(hour, minute, second, microsecond,
                                                                                fold)
        _check_tzinfo(tzinfo)
        self._tzinfo = tzinfo
        self._fold = fold


class time(_TimeFields, _Comparable):
    """A time of day (hour, minute, second, microsecond, tzinfo, fold)."""

    def __new__(cls, hour=0, minute=0, second=0, microsecond=0, tzinfo=None, *, fold=0):
        self = object.__new__(cls)
        self._set_time(hour, minute, second, microsecond, tzinfo, fold)
        return self

    @classmethod
    def fromisoformat(cls, s):
        if not isinstance(s, str):
            raise TypeError("fromisoformat: argument must be str")
        if s.startswith("T"):
            s = s[1:]
        h, m, sec, us, tz = _parse_iso_time(s, s)
        return cls(h, m, sec, us, tz)

    def utcoffset(self):
        return _offset_of(self._tzinfo, None)

    def dst(self):
        return None if self._tzinfo is None else self._tzinfo.dst(None)

    def tzname(self):
        return None if self._tzinfo is None else self._tzinfo.tzname(None)

    def isoformat(self, timespec="auto"):
        return _format_time(self._hour, self._minute, self._second, self._microsecond, timespec) + \
            _format_offset(self.utcoffset())

    __str__ = isoformat

    def strftime(self, fmt):
        return _strftime(fmt, 1900, 1, 1, self._hour, self._minute, self._second, self._microsecond, 0, 1, self)

    def __format__(self, fmt):
        return self.strftime(fmt) if fmt else str(self)

    def __repr__(self):
        return "datetime.%s(%s)" % (type(self).__name__, _time_args(self))

    def replace(self, hour=None, minute=None, second=None, microsecond=None, tzinfo=True, *, fold=None):
        return type(self)(self._hour if hour is None else hour, self._minute if minute is None else minute,
                          self._second if second is None else second,
                          self._microsecond if microsecond is None else microsecond,
                          self._tzinfo if tzinfo is True else tzinfo, fold=self._fold if fold is None else fold)

    def _key(self):
        us = ((self._hour * 60 + self._minute) * 60 + self._second) * 1000000 + self._microsecond
        off = self.utcoffset()
        return us - (off._us() if off is not None else 0), off is not None

    def _compare(self, other, op):
        if not isinstance(other, time):
            return _unordered(self, other, op)
        a, aware_a = self._key()
        b, aware_b = other._key()
        if aware_a != aware_b:
            if op == "==":
                return 1
            raise TypeError("can't compare offset-naive and offset-aware times")
        return _cmp(a, b)

    def __hash__(self):
        return hash(self._key())

    def __bool__(self):
        return True


time.min = time(0, 0, 0)
time.max = time(23, 59, 59, 999999)
time.resolution = timedelta(microseconds=1)


# ---- datetime

_EPOCH_ORD = 719163  # 1970-01-01


def _local(t):
    # (y, m, d, hh, mm, ss, us) of a timestamp as the board's clock shows it.
    n, d = _exact(t)
    us = _round_div(n * 1000000, d)
    try:
        import time as _time

        lt = _time.localtime(us // 1000000)
        return tuple(lt[:6]) + (us % 1000000,)
    except (ImportError, AttributeError):
        return _utc_fields(us)


def _utc_fields(us):
    days, rest = divmod(us, 86400000000)
    y, m, d = _ord_to_ymd(days + _EPOCH_ORD)
    secs, micro = divmod(rest, 1000000)
    hh, rest = divmod(secs, 3600)
    mm, ss = divmod(rest, 60)
    return y, m, d, hh, mm, ss, micro


class datetime(date, _TimeFields):
    """A date and a time of day, with an optional tzinfo."""

    def __new__(cls, year, month=None, day=None, hour=0, minute=0, second=0, microsecond=0, tzinfo=None, *,
                fold=0):
        self = object.__new__(cls)
        self._year, self._month, self._day = _check_date(year, month, day)
        self._set_time(hour, minute, second, microsecond, tzinfo, fold)
        return self

    @classmethod
    def _from_us(cls, us, tz=None):
        # A datetime from microseconds since 0001-01-01 00:00 (day 1).
        days, rest = divmod(us, 86400000000)
        if not 1 <= days <= _MAX_ORDINAL:
            raise OverflowError("date value out of range")
        y, m, d = _ord_to_ymd(days)
        secs, micro = divmod(rest, 1000000)
        hh, rest = divmod(secs, 3600)
        mm, ss = divmod(rest, 60)
        return cls(y, m, d, hh, mm, ss, micro, tz)

    def _local_us(self):
        return ((self.toordinal() * 24 + self._hour) * 60 + self._minute) * 60000000 + \
            self._second * 1000000 + self._microsecond

    @classmethod
    def now(cls, tz=None):
        import time as _time

        return cls.fromtimestamp(_time.time(), tz)

    @classmethod
    def utcnow(cls):
        import time as _time

        return cls.utcfromtimestamp(_time.time())

    @classmethod
    def today(cls):
        return cls.now()

    @classmethod
    def fromtimestamp(cls, t, tz=None):
        _check_tzinfo(tz)
        if tz is None:
            return cls(*_local(t))
        n, d = _exact(t)
        us = _round_div(n * 1000000, d)
        utc = cls._from_us(us + _EPOCH_ORD * 86400000000, tz)
        return tz.fromutc(utc)

    @classmethod
    def utcfromtimestamp(cls, t):
        n, d = _exact(t)
        return cls(*_utc_fields(_round_div(n * 1000000, d)))

    @classmethod
    def combine(cls, date, time, tzinfo=True):
        return cls(date.year, date.month, date.day, time.hour, time.minute, time.second, time.microsecond,
                   time.tzinfo if tzinfo is True else tzinfo, fold=time.fold)

    @classmethod
    def fromisoformat(cls, s):
        if not isinstance(s, str):
            raise TypeError("fromisoformat: argument must be str")
        y, m, d, end = _parse_iso_date(s, s)
        if end == len(s):
            return cls(y, m, d)
        rest = s[end + 1:]
        if not rest:
            raise ValueError("Invalid isoformat string: %r" % (s,))
        h, mi, sec, us, tz = _parse_iso_time(rest, s)
        return cls(y, m, d, h, mi, sec, us, tz)

    @classmethod
    def strptime(cls, text, fmt):
        return cls(*_strptime(text, fmt))

    def date(self):
        return date(self._year, self._month, self._day)

    def time(self):
        return time(self._hour, self._minute, self._second, self._microsecond, fold=self._fold)

    def timetz(self):
        return time(self._hour, self._minute, self._second, self._microsecond, self._tzinfo, fold=self._fold)

    def utcoffset(self):
        return _offset_of(self._tzinfo, self)

    def dst(self):
        return None if self._tzinfo is None else self._tzinfo.dst(self)

    def tzname(self):
        return None if self._tzinfo is None else self._tzinfo.tzname(self)

    def timetuple(self):
        dst = self.dst()
        flag = -1 if dst is None else (1 if dst else 0)
        return (self._year, self._month, self._day, self._hour, self._minute, self._second, self.weekday(),
                self._yday(), flag)

    def utctimetuple(self):
        off = self.utcoffset()
        dt = self - off if off else self
        return dt.replace(tzinfo=None).timetuple()[:8] + (0,)

    def timestamp(self):
        """Seconds since 1970-01-01 UTC, as a float (local time when naive)."""
        off = self.utcoffset()
        us = self._local_us() - _EPOCH_ORD * 86400000000 - (off._us() if off is not None else 0)
        return _div(us, 1000000)

    def astimezone(self, tz=None):
        if tz is None:
            tz = timezone.utc if self._tzinfo is None else self._tzinfo
        _check_tzinfo(tz)
        off = self.utcoffset()
        if off is None:
            off = timedelta(0)
        if tz is self._tzinfo:
            return self
        utc = (self - off).replace(tzinfo=tz)
        return tz.fromutc(utc)

    def replace(self, year=None, month=None, day=None, hour=None, minute=None, second=None, microsecond=None,
                tzinfo=True, *, fold=None):
        return type(self)(self._year if year is None else year, self._month if month is None else month,
                          self._day if day is None else day, self._hour if hour is None else hour,
                          self._minute if minute is None else minute, self._second if second is None else second,
                          self._microsecond if microsecond is None else microsecond,
                          self._tzinfo if tzinfo is True else tzinfo, fold=self._fold if fold is None else fold)

    def isoformat(self, sep="T", timespec="auto"):
        return "%04d-%02d-%02d%s" % (self._year, self._month, self._day, sep) + \
            _format_time(self._hour, self._minute, self._second, self._microsecond, timespec) + \
            _format_offset(self.utcoffset())

    def __str__(self):
        return self.isoformat(" ")

    def ctime(self):
        return "%s %s %2d %02d:%02d:%02d %04d" % (_DAYS[self.weekday()], _MONTHS[self._month - 1], self._day,
                                                  self._hour, self._minute, self._second, self._year)

    def strftime(self, fmt):
        return _strftime(fmt, self._year, self._month, self._day, self._hour, self._minute, self._second,
                         self._microsecond, self.weekday(), self._yday(), self)

    def __repr__(self):
        return "datetime.%s(%d, %d, %d, %s)" % (type(self).__name__, self._year, self._month, self._day,
                                                _time_args(self))

    def _utc_key(self):
        off = self.utcoffset()
        return self._local_us() - (off._us() if off is not None else 0), off is not None

    def _compare(self, other, op):
        if not isinstance(other, datetime):
            return _unordered(self, other, op)
        if self._tzinfo is other._tzinfo:
            return _cmp(self._local_us(), other._local_us())
        a, aware_a = self._utc_key()
        b, aware_b = other._utc_key()
        if aware_a != aware_b:
            if op == "==":
                return 1
            raise TypeError("can't compare offset-naive and offset-aware datetimes")
        return _cmp(a, b)

    def __hash__(self):
        return hash(self._utc_key()[0])

    def __add__(self, other):
        if isinstance(other, timedelta):
            return type(self)._from_us(self._local_us() + other._us(), self._tzinfo)
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return self + -other
        if isinstance(other, datetime):
            if self._tzinfo is other._tzinfo:
                return timedelta._make(self._local_us() - other._local_us())
            a, aware_a = self._utc_key()
            b, aware_b = other._utc_key()
            if aware_a != aware_b:
                raise TypeError("can't subtract offset-naive and offset-aware datetimes")
            return timedelta._make(a - b)
        return NotImplemented


datetime.min = datetime(1, 1, 1)
datetime.max = datetime(9999, 12, 31, 23, 59, 59, 999999)
datetime.resolution = timedelta(microseconds=1)


# ---- strptime


def _take_int(text, i, most, what):
    j = i
    while j < len(text) and j - i < most and text[j].isdigit():
        j += 1
    if j == i:
        raise ValueError(what)
    return int(text[i:j]), j


def _take_name(text, i, names, what):
    low = text[i:].lower()
    for k, name in enumerate(names):
        if low.startswith(name.lower()):
            return k, i + len(name)
    raise ValueError(what)


def _strptime(text, fmt):
    # (year, month, day, hour, minute, second, microsecond, tzinfo) of text.
    bad = "time data %r does not match format %r" % (text, fmt)
    y, mo, d, h, mi, s, us, tz = 1900, 1, 1, 0, 0, 0, 0, None
    pm = None
    i = 0
    k = 0
    while k < len(fmt):
        c = fmt[k]
        if c != "%":
            if c.isspace():
                while i < len(text) and text[i].isspace():
                    i += 1
            elif i < len(text) and text[i] == c:
                i += 1
            else:
                raise ValueError(bad)
            k += 1
            continue
        if k + 1 >= len(fmt):
            raise ValueError("stray %% in format %r" % (fmt,))
        f = fmt[k + 1]
        k += 2
        if f == "Y":
            y, i = _take_int(text, i, 4, bad)
        elif f == "y":
            v, i = _take_int(text, i, 2, bad)
            y = v + (2000 if v < 69 else 1900)
        elif f == "m":
            mo, i = _take_int(text, i, 2, bad)
        elif f == "d":
            d, i = _take_int(text, i, 2, bad)
        elif f == "H":
            h, i = _take_int(text, i, 2, bad)
        elif f == "I":
            h, i = _take_int(text, i, 2, bad)
            pm = pm if pm is not None else False
        elif f == "M":
            mi, i = _take_int(text, i, 2, bad)
        elif f == "S":
            s, i = _take_int(text, i, 2, bad)
        elif f == "f":
            start = i
            v, i = _take_int(text, i, 6, bad)
            us = int((text[start:i] + "000000")[:6])
        elif f == "p":
            v, i = _take_name(text, i, ("AM", "PM"), bad)
            pm = v == 1
        elif f in "bh":
            v, i = _take_name(text, i, _MONTHS, bad)
            mo = v + 1
        elif f == "B":
            v, i = _take_name(text, i, _MONTH_NAMES, bad)
            mo = v + 1
        elif f == "a":
            _, i = _take_name(text, i, _DAYS, bad)
        elif f == "A":
            _, i = _take_name(text, i, _DAY_NAMES, bad)
        elif f == "z":
            if text[i:i + 1] == "Z":
                tz = timezone.utc
                i += 1
            else:
                sign = {"+": 1, "-": -1}.get(text[i:i + 1])
                if sign is None:
                    raise ValueError(bad)
                hh, i = _take_int(text, i + 1, 2, bad)
                if text[i:i + 1] == ":":
                    i += 1
                mm, i = _take_int(text, i, 2, bad)
                tz = timezone(sign * timedelta(hours=hh, minutes=mm))
        elif f == "%":
            if text[i:i + 1] != "%":
                raise ValueError(bad)
            i += 1
        else:
            raise ValueError("'%s' is a bad directive in format %r" % (f, fmt))
    if i != len(text):
        raise ValueError("unconverted data remains: %s" % text[i:])
    if pm is not None:
        if not 1 <= h <= 12:
            raise ValueError(bad)
        h = h % 12 + (12 if pm else 0)
    return y, mo, d, h, mi, s, us, tz
