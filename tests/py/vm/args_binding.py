# Argument binding: the shapes a call can bind to, and the errors of a bad
# call, printed by type (the messages are this system's own, see
# args_messages.py).


def call(fn, *args, **kw):
    try:
        print(fn(*args, **kw))
    except TypeError as e:
        print("TypeError")


def pos_default(a, b=2):
    return a, b


def kwonly(a, *, k):
    return a, k


def kwonly_default(a, *, b=1, c):
    return a, b, c


def star(*args, **kw):
    return args, sorted(kw.items())


def full(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, sorted(kw.items())


def many(a, b, c=3, d=4):
    return a, b, c, d


print("-- positional and defaults")
call(pos_default, 1)
call(pos_default, 1, 5)
call(pos_default, b=7, a=6)
call(pos_default)
call(pos_default, 1, 2, 3)
call(many, 1, 2)
call(many, 1, d=5)
call(many, 1, 2, 3, 4, 5)
call(many, d=5)
call(many, c=1)

print("-- keywords")
call(pos_default, 1, a=1)
call(pos_default, 1, c=3)
call(pos_default, **{"a": 3})
call(pos_default, 1, **{"b": 9})
call(pos_default, 1, **{"b": 9, "z": 1})

print("-- keyword-only")
call(kwonly, 1, k=2)
call(kwonly, 1)
call(kwonly, 1, x=2)
call(kwonly, a=1)
call(kwonly, 1, 2)
call(kwonly_default, 1, c=2)
call(kwonly_default, 1, b=3, c=2)
call(kwonly_default, 1)
call(kwonly_default, 1, b=3)

print("-- star parameters")
call(star)
call(star, 1, 2, x=3)
call(star, *range(3), **{"y": 1})
call(full, 1, c=3)
call(full, 1, 2, 3, 4, c=5, e=6)
call(full, 1, 2, 3, 4, d=5, e=6)
call(full, 1, **{"c": 3, "zz": 4})
call(full, 1, 2, c=3, a=0)


def only_kw(**kw):
    return sorted(kw.items())


call(only_kw)
call(only_kw, a=1, b=2)
call(only_kw, 1)


def star_only(*args):
    return args


call(star_only)
call(star_only, *[1, 2], *(3,))
call(star_only, x=1)

print("-- defaults are evaluated once")


def accumulate(x, acc=[]):
    acc.append(x)
    return acc


print(accumulate(1), accumulate(2))
print(accumulate(3, []))

print("-- methods and closures bind the same way")


class C:
    def m(self, a, b=2, *, k=3):
        return a, b, k


c = C()
call(c.m, 1)
call(c.m, 1, k=5)
call(c.m)
call(c.m, 1, 2, 3)
call(C.m, c, 1)


def outer():
    v = 10

    def inner(a, b=1):
        return v + a + b

    return inner


f = outer()
call(f, 1)
call(f, 1, 2)
call(f, b=1)
call(f, 1, 2, 3)
call(f, 1, a=2)

print("-- lambdas")
call(lambda: 1)
call(lambda x, *y: (x, y), 1, 2)
call(lambda *, k=4: k)
call(lambda: 1, 2)

print("-- generator arguments are bound at the call")


def gen(a, b):
    yield a + b


call(gen, 1)
g = gen(1, 2)
print(next(g))
