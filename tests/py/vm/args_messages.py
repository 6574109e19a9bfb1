# The messages of argument-binding errors. This system words them its own
# way (a parameter is named by its number or its name), so the expected
# output is written out beside this file.


def show(fn, *args, **kw):
    try:
        fn(*args, **kw)
        print("no error")
    except TypeError as e:
        print(e)


def f(a, b=2):
    pass


def g(a, *, k):
    pass


def h(a, b):
    pass


def kd(a, *, b=1, c):
    pass


def star_kw(**kw):
    pass


show(f)
show(f, 1, 2, 3)
show(f, 1, a=1)
show(f, 1, c=3)
show(g, 1)
show(g, 1, x=2)
show(g, a=1)
show(h, b=1)
show(h, 1)
show(h)
show(h, a=1)
show(kd, 1, b=2)
show(star_kw, 1)
show(star_kw, **{"a": 1})


def outer():
    v = 1

    def inner(a, b):
        return v

    return inner


# The closed-over cell is passed in front and counts as parameter 0.
show(outer(), b=1)
show(outer(), 1)
show(outer(), 1, 2, 3)
