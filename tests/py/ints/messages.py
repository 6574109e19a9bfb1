# The int type's own error texts and the forms where this system's rules
# differ from CPython: underscores anywhere in digits, base 0 with a
# leading zero, single-precision float conversion, hashes of long values.
def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ':', e)

err(lambda: int('0x10'))
err(lambda: int('010', 0))
err(lambda: int('12a'))
err(lambda: int('', 16))
err(lambda: int('+'))
err(lambda: int('0x', 16))
err(lambda: int('9', 8))
err(lambda: int('1', 1))
err(lambda: int('1', 37))
err(lambda: int(float('nan')))
err(lambda: int(float('inf')))
err(lambda: int(float('-inf')))
err(lambda: int(None))
err(lambda: int([]))
err(lambda: int(1.5, 10))
err(lambda: pow(2, 10, 0))
err(lambda: pow(True, 2, 3))
err(lambda: pow(2.0, 2, 3))
err(lambda: (256).to_bytes(1, 'big'))
err(lambda: (2 ** 39).to_bytes(5, 'big', signed=True))
err(lambda: (2 ** 70).to_bytes(4, 'big'))
err(lambda: (-1).to_bytes(2, 'big'))
err(lambda: (-2 ** 70).to_bytes(20, 'big'))
err(lambda: (1).to_bytes(-1, 'big'))
err(lambda: (1).to_bytes(0, 'big'))
err(lambda: int.from_bytes(b'\x01', 'middle'))
err(lambda: int.from_bytes(b'\x01', 'big', signed=True))
err(lambda: [1, 2][2 ** 40])
err(lambda: 1 << 2 ** 40)
print(int('1__0'), int('_'), int('_1_'), int('000', 0), int('0_0', 0), int(' 0b1_1 ', 0))
print((0).to_bytes(0, 'big'), (5).to_bytes(2, 'middle'), pow(3, -1, 7), pow(5, 0, -3), pow(7, 3, 1), pow(-7, 3, -1))
print((1).to_bytes(), (65).to_bytes(), int.from_bytes(b'\x01\x02'))
# floats keep 22 stored mantissa bits; these values need fewer
print(int(float(3 * 2 ** 100)), int(float(-15 * 2 ** 40)), int(float(2 ** 24 + 1)), int(float(2 ** 127)) == 2 ** 127)
print(hash(2 ** 40), hash(-2 ** 40 - 5), hash(2 ** 31), hash(2 ** 30), hash(2 ** 30 + 2 ** 29), hash(7 + 2 ** 70 - 2 ** 70))
