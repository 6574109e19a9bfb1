# Source lines recorded in the line table: gaps of every size (one- and
# two-byte entries, gaps beyond 2047 lines, long runs of code without a new
# line), multi-line statements, and lines inside nested functions.
import io
import sys
import traceback

def lines_of(src, fn="f"):
    ns = {}
    exec(src, ns)
    try:
        ns[fn]()
    except Exception as e:
        buf = io.StringIO()
        traceback.print_exception(e, file=buf)
        return [ln.strip() for ln in buf.getvalue().split("\n") if "<string>" in ln]

for gap in (0, 1, 2, 3, 4, 6, 7, 8, 31, 32, 100, 2047, 2048, 2049, 5000):
    src = "def f():\n    x = 1\n" + "\n" * gap + "    x = x + 1\n    raise ValueError\n"
    print(gap, lines_of(src))

# Many bytes on one line, then an error on the next.
src = "def f():\n    x = [" + ", ".join(str(i * 1000) for i in range(200)) + "]\n    return x[999]\n"
print(lines_of(src))

# A multi-line call: the error is reported at a line of the statement.
src = "def f():\n    return g(\n        1,\n        2)\ndef g(a, b):\n    return (a +\n        b +\n        None)\n"
print(lines_of(src))

src = ("def f():\n"
       "    def inner():\n"
       "\n"
       "        raise KeyError\n"
       "    for i in range(3):\n"
       "        if i == 2:\n"
       "            inner()\n")
print(lines_of(src))
