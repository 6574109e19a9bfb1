# print(file=...) into an in-memory file, and sys.stdout.write.
import io
import sys

s = io.StringIO()
print("a", 1, 2.5, None, file=s)
print("x", "y", sep="-", end="!\n", file=s)
print(file=s)
print("no end", end="", file=s)
print(*[1, 2, 3], sep="", file=s, flush=True)
print(repr(s.getvalue()))

# Objects print in their str form; nested containers use repr inside.
s = io.StringIO()
print([1, "two", (3,)], {"k": "v"}, "plain", file=s)
print(repr(s.getvalue()))

# Writes go at the position: printing after a seek overwrites.
s = io.StringIO("0123456789")
s.seek(3)
print("ab", end="", file=s)
print(s.getvalue(), s.tell())

# print(file=None) goes to standard output.
print("to stdout", file=None)

n = sys.stdout.write("written\n")
print(n)
print(sys.stdout.write(""), sys.stdout.write("e\n"))
sys.stdout.write("no newline")
sys.stdout.write(" then newline\n")
print("done", flush=True)

# Standard error is a stream of its own: none of this is program output.
print("to stderr", file=sys.stderr)
print(sys.stderr.write("err\n"))
print("after stderr")
