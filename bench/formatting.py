# String formatting: % with several directives, str.format with specs, f-strings.
out = 0
for i in range(20000):
    a = "%d:%5s|%-4x" % (i, "ab", i & 255)
    b = "{:>6}/{:<3}/{:04d}".format(i % 97, "z", i % 1000)
    c = f"{i}-{i * 3}"
    out += len(a) + len(b) + len(c)
print(out, a, b, c)
