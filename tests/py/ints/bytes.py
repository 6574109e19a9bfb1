# int.to_bytes and int.from_bytes: byte orders, sign handling, overflow
# checks and the boundary where the long form takes over.
print((255).to_bytes(1, 'big'), (-1).to_bytes(4, 'little', signed=True), (-1).to_bytes(6, 'big', signed=True))
print((0).to_bytes(0, 'big'), (1).to_bytes(5, 'big'), (1).to_bytes(5, 'little'), (-2).to_bytes(5, 'little', signed=True))
print((0x123456).to_bytes(3, 'big'), (0x123456).to_bytes(3, 'little'), (2 ** 64 - 1).to_bytes(8, 'big'))
print((2 ** 70 + 5).to_bytes(10, 'little'), (-2 ** 70).to_bytes(10, 'big', signed=True), (-2 ** 63).to_bytes(8, 'big', signed=True))
print((127).to_bytes(1, 'big', signed=True), (-128).to_bytes(1, 'big', signed=True), (2 ** 31 - 1).to_bytes(4, 'big', signed=True))
for v, n, signed in ((256, 1, False), (128, 1, True), (-129, 1, True), (2 ** 39, 5, True), (2 ** 64, 8, False),
                     (1, 0, False), (2 ** 63, 8, True), (-2 ** 63 - 1, 8, True), (65536, 2, False)):
    try:
        v.to_bytes(n, 'big', signed=signed)
        print('fits', v, n)
    except OverflowError as e:
        print('OverflowError', v, n)
for v in (-1, -2 ** 70):
    try:
        v.to_bytes(10, 'big')
    except OverflowError as e:
        print('OverflowError', e)
try:
    (1).to_bytes(-1, 'big')
except ValueError:
    print('ValueError')
print(int.from_bytes(b'\x01\x00', 'little'), int.from_bytes(b'\x01\x00\x00\x00\x00', 'big'), int.from_bytes(b'', 'big'))
print(int.from_bytes(b'\xff' * 3, 'big'), int.from_bytes(b'\xff' * 4, 'big'), int.from_bytes(b'\x3f\xff\xff\xff', 'big'))
print(int.from_bytes(b'\x40\x00\x00\x00', 'big'), int.from_bytes(bytes(range(1, 20)), 'little'))
for v in (0, 1, 255, 2 ** 30, 2 ** 64 + 7, 12345678901234567890):
    for order in ('big', 'little'):
        n = (v.bit_length() + 7) // 8 + 1
        assert int.from_bytes(v.to_bytes(n, order), order) == v
print('round trip ok')
try:
    int.from_bytes(b'\x01', 'middle')
except ValueError:
    print('ValueError')
