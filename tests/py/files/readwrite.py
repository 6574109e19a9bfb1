# drive: 512
# Reading, writing and seeking files in text and binary mode.
import os

with open("a.txt", "w") as f:
    print(f.write("first line\n"), f.write("last"))
    f.write("\nzweite Zeile: äöü\n")
with open("a.txt") as f:
    print(repr(f.read()))
with open("a.txt") as f:
    print(repr(f.readline()), repr(f.readline()), repr(f.readline()), repr(f.readline()))
with open("a.txt") as f:
    print(f.readlines())
with open("a.txt") as f:
    print([line for line in f])
with open("a.txt", "rb") as f:
    print(f.read(5), f.tell(), f.read(), f.tell())

# Appending always writes at the end, wherever the position was moved.
with open("a.txt", "a") as f:
    f.write("\nappended")
with open("a.txt", "a+") as f:
    f.seek(0)
    print(repr(f.read(5)))
    f.write("!")
with open("a.txt") as f:
    print(repr(f.read()))

# "w" empties, "r+" keeps and overwrites in place.
with open("b.bin", "wb") as f:
    f.write(bytes(range(20)))
with open("b.bin", "r+b") as f:
    f.seek(5)
    f.write(b"XY")
    f.seek(-3, 2)
    print(f.read())
    f.seek(2)
    f.seek(3, 1)
    print(f.read(3), f.tell())
with open("b.bin", "rb") as f:
    print(f.read())
with open("b.bin", "w+b") as f:
    print(f.read(), f.tell())
print(os.stat("b.bin")[6])

# Seeking past the end moves only the position; a write there fills the
# gap with zeros.
with open("gap.bin", "wb") as f:
    print(f.seek(1000), f.tell())
print(os.stat("gap.bin")[6])
with open("gap.bin", "wb") as f:
    f.seek(3000)
    f.write(b"end")
with open("gap.bin", "rb") as f:
    data = f.read()
print(len(data), data[:4], data[2995:], data.count(0))
with open("gap.bin", "rb") as f:
    print(f.seek(5000), f.read())

# Positions below zero are refused and leave the position where it was.
with open("gap.bin", "rb") as f:
    f.seek(10)
    for offset, whence in ((-11, 1), (-4000, 2), (-1, 0)):
        try:
            f.seek(offset, whence)
        except OSError as e:
            print("seek", offset, whence, "errno", e.errno, f.tell())

with open("c.bin", "wb") as f:
    f.write(b"abcdef")
print(open("c.bin", "rb").read(2))

# Using a closed file.
f = open("c.bin", "rb")
f.close()
f.close()
for op in (lambda: f.read(), lambda: f.seek(0), lambda: f.tell()):
    try:
        op()
    except ValueError as e:
        print("ValueError")

# Large writes in pieces and back.
with open("big.bin", "wb") as f:
    for i in range(40):
        f.write(bytes([i]) * 1000)
with open("big.bin", "rb") as f:
    f.seek(25500)
    print(f.read(3), os.stat("big.bin")[6])
    f.seek(0)
    print(sum(len(f.read(777)) for _ in range(60)))
