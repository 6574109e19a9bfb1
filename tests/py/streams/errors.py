# Errors by type on in-memory files.
import io


def attempt(what, fn):
    try:
        print(what, repr(fn()))
    except Exception as e:
        print(what, type(e).__name__)


attempt("bad read size", lambda: io.StringIO("abc").read("x"))
attempt("bad seek offset", lambda: io.BytesIO(b"abc").seek("x"))
attempt("bad seek whence", lambda: io.BytesIO(b"abc").seek(0, "x"))
attempt("too many args", lambda: io.StringIO("a", "b", "c"))
attempt("readinto bytes", lambda: io.BytesIO(b"abc").readinto(b"xy"))
attempt("readinto str", lambda: io.BytesIO(b"abc").readinto("xy"))
attempt("write int", lambda: io.BytesIO().write(5))
attempt("write None", lambda: io.StringIO().write(None))
attempt("StringIO from int list", lambda: io.BytesIO([1, 2]))
attempt("readline bad size", lambda: io.BytesIO(b"a\n").readline("2"))
attempt("no such method", lambda: io.StringIO().fileno2())
