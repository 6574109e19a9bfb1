# io.BytesIO: reads and writes of bytes, seeks past the end.
import io

b = io.BytesIO(b"abc")
print(b.read(2), b.read(5), b.read(), b.tell())

# A write past the end fills the gap with zero bytes.
b = io.BytesIO()
print(b.seek(4), b.write(b"x"), b.getvalue(), b.tell())
b = io.BytesIO(b"12")
b.seek(5)
print(b.read(), b.tell(), b.getvalue())
b.write(b"ab")
print(b.getvalue(), len(b.getvalue()))

# Relative seeks before the start stop at the start.
b = io.BytesIO(b"ab")
print(b.seek(-1, 2), b.seek(-10, 1), b.seek(1, 1), b.seek(3, 2), b.seek(0, 2), b.tell())

# The bytes given are borrowed until the first write, then copied.
src = b"hello"
b = io.BytesIO(src)
b.seek(1)
b.write(b"EL")
print(b.getvalue(), src)

# write gives the count.
b = io.BytesIO()
print(b.write(b"12"), b.write(b"345"), b.write(b""), b.getvalue())

# Binary data passes unchanged.
data = bytes(range(256))
b = io.BytesIO()
b.write(data)
b.seek(0)
print(b.read() == data, b.tell())
b.seek(250)
print(list(b.read(10)))
