# Calls with * and ** arguments of every kind: tuples, lists, generators,
# ranges, dicts, user mappings with keys(), several of each, and errors.
def f(*args, **kw):
    return args, sorted(kw.items())
def g(a, b, c=3, *, d=4):
    return a, b, c, d

print(f(*[1, 2], **{'x': 3}))
print(f(*(1, 2), *[3], 4, *range(5, 7), *'ab', **{'x': 1}, y=2, **{'z': 3}))
def gen(n):
    for i in range(n):
        yield i * i
print(f(*gen(5)), f(*gen(0)), f(0, *gen(3), 9))
print(g(*[1, 2]), g(1, *[2, 3]), g(*[1], **{'b': 2, 'd': 5}), g(**{'a': 1, 'b': 2}))

class Mapping:
    def __init__(self, d):
        self.d = d
    def keys(self):
        return iter(sorted(self.d))
    def __getitem__(self, k):
        return self.d[k]
print(f(**Mapping({'p': 1, 'q': 2})), g(1, **Mapping({'b': 7, 'd': 8})))
print(f(*gen(3), **Mapping({'a': 1})) == f(0, 1, 4, a=1))

# a generator that grows a list passed later in the same call
later = [100]
def growing():
    for i in range(50):
        later.append(i)
    yield 'first'
r = f(*growing(), *later)
print(len(r[0]), r[0][:3], r[0][-1])

# a __len__ that promises far more than the iterator gives
class Liar:
    def __len__(self):
        return 1 << 28
    def __iter__(self):
        return iter([1, 2, 3])
print(f(*Liar()), f(*Liar(), *Liar()))

class Bigger:
    def __len__(self):
        return 1
    def __iter__(self):
        return iter(range(200))
print(len(f(*Bigger())[0]))

many = list(range(300))
print(len(f(*many, *many)[0]), sum(f(*many)[0]))

def err(fn):
    try:
        fn()
    except Exception as e:
        print(type(e).__name__)
err(lambda: f(**{1: 2}))
err(lambda: f(**Mapping({3: 4})))
err(lambda: f(*5))
err(lambda: g(*[1, 2, 3, 4]))
err(lambda: g(1, **{'a': 2, 'b': 3}))
err(lambda: g(**{'a': 1, 'b': 2, 'zz': 3}))
err(lambda: 5())
err(lambda: 'x'())
class KeysRaise:
    def keys(self):
        raise KeyError('from keys')
err(lambda: f(**KeysRaise()))
class NextRaise:
    def __iter__(self):
        return self
    def __next__(self):
        raise ValueError('from next')
err(lambda: f(*NextRaise()))

class C:
    def m(self, *a, **k):
        return type(self).__name__, a, sorted(k.items())
c = C()
print(c.m(*[1], **{'k': 2}), C.m(c, *(3,)), c.m(*gen(2)))
print(max(*[3, 9, 2]), min(*gen(4)), list(zip(*[[1, 2], [3, 4]])))
