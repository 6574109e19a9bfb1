# Attribute loads, stores and deletes: errors by type, __class__, methods
# looked up through their class, properties, static and class methods.
def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

print((1).__class__, 'a'.__class__, [].__class__, int.__class__, None.__class__)
print(str.upper('abc'), callable(list.append))
err(lambda: str.upper(5))
err(lambda: (1).foo)
err(lambda: 'x'.foo)
err(lambda: int.foo)
err(lambda: None.foo)
def set_attr(o, name, v):
    setattr(o, name, v)
err(lambda: set_attr(1, 'x', 2))
err(lambda: set_attr('s', 'upper', 2))
err(lambda: set_attr([], 'x', 2))

class P:
    def __init__(self):
        self._v = 1
    @property
    def ro(self):
        return self._v
    @property
    def rw(self):
        return self._v
    @rw.setter
    def rw(self, v):
        self._v = v
    @rw.deleter
    def rw(self):
        print('deleted')
    @staticmethod
    def st(x):
        return ('st', x)
    @classmethod
    def cm(cls, x):
        return (cls.__name__, x)
p = P()
print(p.ro, p.rw)
p.rw = 5
print(p.ro)
del p.rw
err(lambda: set_attr(p, 'ro', 3))
def del_ro():
    del p.ro
err(del_ro)
print(P.st(1), p.st(2), P.cm(3), p.cm(4), type(P.ro).__name__)
class Q(P):
    pass
print(Q.cm(5), Q().cm(6))
m = p.st
print(m(7))
bound = [1, 2].append
bound(3)
print(getattr(p, 'missing', 'dflt'), hasattr(p, 'ro'), hasattr(p, 'zz'))
s = 'hello'
meth = s.upper
print(meth())
c = complex(1, 2)
print(c.real, c.imag)
err(lambda: set_attr(c, 'real', 3))

# hasattr and getattr with a default swallow AttributeError only
class Getters:
    @property
    def bad(self):
        raise ValueError('in getter')
    @property
    def missing(self):
        raise AttributeError('nope')
gt = Getters()
print(hasattr(gt, 'missing'), getattr(gt, 'missing', 'd'))
try:
    hasattr(gt, 'bad')
except ValueError as e:
    print('ValueError', e)
class Dyn:
    def __getattr__(self, name):
        if name == 'dyn':
            return 42
        raise AttributeError(name)
dy = Dyn()
print(dy.dyn, hasattr(dy, 'x'), getattr(dy, 'y', 0))
print((5).__class__ is int, type.__class__, Getters.__class__, gt.__class__.__name__)
