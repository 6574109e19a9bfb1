# int() from text in bases 2..36, prefixes, underscores, whitespace and
# signs; int() of floats and other objects; int to text in other bases.
digits = '0123456789abcdefghijklmnopqrstuvwxyz'
for base in range(2, 37):
    text = digits[:base] * 3
    print(base, int(text, base), int(text.upper(), base), int('-' + text, base), int('10', base))
for s, b in (('0x10', 0), ('0o17', 0), ('0b101', 0), ('0X1F', 16), ('0B11', 2), ('0O7', 8), ('000', 0), ('0', 0),
             (' -12 ', 10), ('+7', 10), ('1_000', 10), ('1_000_000_000_000_000_000', 10), ('ff', 16), ('z', 36),
             ('\t\n 42\n', 10), ('-0x_ff', 0), ('0x_ff', 16), ('12345678901234567890123', 10), ('-1073741824', 10),
             ('1073741824', 10), ('ZZZZZZZZZZZZZZZ', 36)):
    print(repr(s), b, int(s, b))
for s, b in (('0x10', 10), ('010', 0), ('', 10), ('+', 10), ('0x', 16), ('12a', 10), ('1 2', 10), ('2', 2),
             ('9', 8), ('-', 10), ('0b', 0)):
    try:
        print(repr(s), b, int(s, b))
    except ValueError as e:
        print(repr(s), b, 'ValueError')
for b in (1, 37, -1):
    try:
        int('1', b)
    except ValueError:
        print('bad base', b)
print(int(), int(2.9), int(-2.9), int(-0.0), int(1e6), int(2.0 ** 40), int(-(2.0 ** 70)), int(True), int(b'17'))
print(int(16777216.0), int(2.0 ** 100) == 2 ** 100, int(1.5e10) == 15000000512)
for v in (float('nan'), float('inf'), float('-inf')):
    try:
        int(v)
    except (ValueError, OverflowError) as e:
        print(type(e).__name__)
class I:
    def __int__(self):
        return 42
print(int(I()))
for v in (None, [], 1j):
    try:
        int(v)
    except TypeError:
        print('TypeError', type(v).__name__)
print(float(2 ** 24) == 16777216.0, float(-2 ** 24) == -16777216.0, float(2 ** 100) == 2.0 ** 100, float(2 ** 30) == 2.0 ** 30, float(12345), 2 ** 10 + 0.5)
print(2 ** 70 == 2.0 ** 70, 2 ** 70 < 2.0 ** 71, 3 < 3.5, 2 ** 70 + 1.0 == 2.0 ** 70)
print(hex(-255), hex(2 ** 70), oct(-8), oct(2 ** 40), bin(-5), bin(2 ** 33), hex(0), bin(0))
print('%x %X %o %d' % (2 ** 70 - 1, 255, 2 ** 40, -2 ** 65), '{:_x}'.format(0xabcdef), '{:,}'.format(1234567), '{:,}'.format(-2 ** 70))
print(str(2 ** 200), repr(-2 ** 99), str(10 ** 30 - 1))
print(int(str(7 ** 77)) == 7 ** 77, int(hex(7 ** 77), 16) == 7 ** 77, int(bin(-7 ** 55), 0) == -7 ** 55)
# Decimal text of small ints at the edges of the small range, through every
# path that prints one (str, repr, %d with widths, format specs, join).
for v in (0, -1, 9, -10, 1073741823, -1073741824, 999999999, -999999999, 1000000000):
    print(str(v), repr(v), '%d|%12d|%-13d|%+d' % (v, v, v, v), '{:>14}|{:014d}|{: d}'.format(v, v, v), ','.join([str(v)] * 2))
