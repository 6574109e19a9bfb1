# Lines: readline with and without a size, readlines and iteration.
import io

b = io.BytesIO(b"a\nb")
print(b.readline(), b.readline(), b.readline())
print(io.BytesIO(b"a\nb").readlines(), io.BytesIO(b"").readlines())
print(list(io.StringIO("a\nb")), list(io.StringIO("a\nb\n")), list(io.StringIO("")))

s = io.StringIO("first line\nsecond\n\nlast")
print(repr(s.readline(3)), repr(s.readline(-1)), repr(s.readline(0)), repr(s.readline(100)))
print(repr(s.readline()), repr(s.readline()), repr(s.readline()))

# A size counts characters on a text stream.
u = io.StringIO("\u00e9\u00e8\u00ea\n\u00fc")
print(repr(u.readline(2)), repr(u.readline()), u.readlines())

# Iteration yields lines with their line ends, from the current position.
s = io.StringIO("one\ntwo\nthree")
s.readline()
for line in s:
    print(repr(line))
print(repr(s.read()))
for n, line in enumerate(io.BytesIO(b"x\n\ny\n")):
    print(n, line)

# Lines of every length, including ones longer than the first buffer.
text = "".join("%s\n" % ("z" * n) for n in range(0, 40, 7))
print([len(l) for l in io.StringIO(text)])
print([len(l) for l in io.StringIO(text).readlines()])
