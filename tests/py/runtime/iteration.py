# The iteration protocols: __iter__/__next__ classes, the __getitem__
# fallback, StopIteration values, iterators of built-in types, next() with
# a default, and yield from over non-generator iterators.
class Count:
    def __init__(self, n):
        self.i = 0
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i
print(list(Count(3)), [x * 2 for x in Count(2)], sum(Count(4)), tuple(Count(0)))

class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return 'abc'[i]
print(list(Seq()), 'b' in Seq(), [c for c in Seq()])

it = iter([1, 2])
print(next(it), next(it), next(it, 'end'))
try:
    next(it)
except StopIteration as e:
    print('StopIteration', e.args)
print(next(iter('x')), next(iter(range(3))), next(iter({'k': 1})), next(iter((5,))))

def gen():
    x = yield 1
    print('got', x)
    yield 2
    return 'done'
g = gen()
print(next(g), g.send('s'))
try:
    next(g)
except StopIteration as e:
    print('return value', e.value, e.args)

def deleg():
    r = yield from Count(2)
    print('count returned', r)
    r = yield from gen()
    print('gen returned', r)
    yield from [7, 8]
    yield from 'ab'
print(list(deleg()))

class Sendable:
    def __init__(self):
        self.log = []
    def __iter__(self):
        return self
    def __next__(self):
        self.log.append('next')
        if len(self.log) > 3:
            raise StopIteration('fin')
        return len(self.log)
    def send(self, v):
        self.log.append(('send', v))
        return 'sent'
def outer(s):
    r = yield from s
    yield ('result', r)
s = Sendable()
o = outer(s)
print(next(o), o.send(None), o.send(5), next(o), next(o))
print(s.log)

def err(f):
    try:
        f()
    except TypeError as e:
        print('TypeError')
err(lambda: iter(5))
err(lambda: next([1]))
err(lambda: next(5))
class BadIter:
    def __iter__(self):
        return 5
err(lambda: list(BadIter()))
err(lambda: [x for x in None])
class NoNext:
    def __iter__(self):
        return self
err(lambda: list(NoNext()))
def stopper():
    yield 1
    raise StopIteration
try:
    list(stopper())
except RuntimeError as e:
    print('RuntimeError')
