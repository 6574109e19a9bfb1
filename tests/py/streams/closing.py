# Closing: every transfer after close fails with ValueError; close twice is fine;
# the with statement closes.
import io


def attempt(what, fn):
    try:
        fn()
        print(what, "ok")
    except ValueError:
        print(what, "ValueError")


for make in (lambda: io.StringIO("data\nmore"), lambda: io.BytesIO(b"data\nmore")):
    f = make()
    print(f.close(), f.close())
    empty = b"" if isinstance(f, io.BytesIO) else ""
    some = b"x" if isinstance(f, io.BytesIO) else "x"
    attempt("read", lambda: f.read())
    attempt("read0", lambda: f.read(0))
    attempt("read3", lambda: f.read(3))
    attempt("readline", lambda: f.readline())
    attempt("readline0", lambda: f.readline(0))
    attempt("readlines", lambda: f.readlines())
    attempt("write", lambda: f.write(some))
    attempt("write0", lambda: f.write(empty))
    attempt("getvalue", lambda: f.getvalue())
    attempt("seek", lambda: f.seek(0))
    attempt("tell", lambda: f.tell())
    attempt("iter", lambda: list(f))

with io.StringIO("in with") as s:
    print(s.read())
attempt("after with", lambda: s.read())

with io.BytesIO() as b:
    print(b.write(b"kept"), b.getvalue())
attempt("after with", lambda: b.getvalue())

# An exception leaving the with block still closes the file.
try:
    with io.StringIO("x") as s:
        raise RuntimeError("boom")
except RuntimeError as e:
    print("RuntimeError", e)
attempt("after raise", lambda: s.read())
