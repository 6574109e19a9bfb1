# Runaway recursion is caught by type (RuntimeError here; CPython's
# RecursionError is a subclass of it) and the program carries on.


def attempt(label, fn, *args):
    try:
        fn(*args)
        print(label, "returned")
    except RuntimeError:
        print(label, "caught")


def plain(n):
    return plain(n + 1)


def with_finally(n):
    try:
        return with_finally(n + 1)
    finally:
        pass


def with_handler(n):
    try:
        return with_handler(n + 1)
    except KeyError:
        return None


def star_args(n, *a, **k):
    return star_args(n + 1, *a, **k)


def yield_from_self():
    yield from yield_from_self()


def loop_over_self(n):
    for x in loop_over_self(n + 1):
        yield x
    yield n


class Attr:
    def __getattr__(self, n):
        return getattr(self, n)


def closures():
    f = lambda: f()
    return f()


def mutual_a(n):
    return mutual_b(n + 1)


def mutual_b(n):
    return mutual_a(n + 1)


attempt("plain", plain, 0)
attempt("finally", with_finally, 0)
attempt("handler", with_handler, 0)
attempt("star args", lambda: star_args(0, 1, 2, x=3))
attempt("yield from", next, yield_from_self())
attempt("generator loop", list, loop_over_self(0))
attempt("getattr", lambda: Attr().x)
attempt("closures", closures)
attempt("mutual", mutual_a, 0)

# Still usable after each of them: the stacks were unwound.
print(sum(range(10)), plain.__name__)


def depth(n):
    return 0 if n == 0 else 1 + depth(n - 1)


print(depth(50))
