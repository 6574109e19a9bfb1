# The runtime's own error texts (they differ from CPython's), and the
# printed forms of exceptions under this system's rules.
def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ':', e)

class C:
    pass
def setter(o, name):
    setattr(o, name, 1)
def deleter(o, name):
    delattr(o, name)
def unpack2(s):
    a, b = s
def unpack3(s):
    a, b, c = s
def unpack_star(s):
    a, *b, c, d = s
def gen(n):
    yield from range(n)
def f(*a, **k):
    return a, k
class Keyed:
    def keys(self):
        return [1]
    def __getitem__(self, k):
        return k

err(lambda: undefined_name)
err(lambda: (1).nope)
err(lambda: int.nope)
err(lambda: C.nope)
err(lambda: C().nope)
err(lambda: setter(1, 'x'))
err(lambda: deleter(1, 'real'))
err(lambda: setter(1j, 'real'))
err(lambda: 1 + 'a')
err(lambda: 'a' - 'b')
err(lambda: [] < 1)
err(lambda: 2 @ 3)
err(lambda: -'a')
err(lambda: ~[])
err(lambda: hash([]))
err(lambda: 5())
err(lambda: iter(5))
err(lambda: next(5))
err(lambda: 1 in 5)
err(lambda: unpack2((1, 2, 3)))
err(lambda: unpack3([1]))
err(lambda: unpack2(gen(1)))
err(lambda: unpack2(gen(3)))
err(lambda: unpack_star([1, 2]))
err(lambda: unpack_star(gen(2)))
err(lambda: 1 << -1)
err(lambda: 1 >> -1)
err(lambda: 2 ** 80 << -1)
err(lambda: 7 // 0)
err(lambda: 7 % 0)
err(lambda: 7 / 0)
err(lambda: divmod(7, 0))
err(lambda: 2 ** 70 // 0)
err(lambda: 2 ** 70 / 0)
err(lambda: str.upper(5))
err(lambda: f(**5))
err(lambda: f(**{1: 2}))
err(lambda: f(**Keyed()))
def raise_int():
    raise 5
err(raise_int)
def match_bad():
    try:
        raise ValueError
    except 5:
        pass
err(match_bad)
def imp():
    from sys import no_such_name
err(imp)

# exception forms
for e in (ValueError(), ValueError('a'), ValueError('a', 1), KeyError('k'), OSError(2), OSError(2, 'x'),
          OSError(9999), OSError('text'), StopIteration(7)):
    print(repr(e), '|', str(e), '|', e.args)
print(OSError(5).errno, OSError(5).strerror, OSError(2, 'x', 'fn').args, OSError(9999).strerror)
try:
    ValueError('x').value
except AttributeError as e:
    print('AttributeError:', e)
e = ValueError('v')
for attr, value in (('__cause__', 5), ('__context__', 'x'), ('__traceback__', 5)):
    err(lambda: setattr(e, attr, value))
err(lambda: setattr(e, 'args', ()))
