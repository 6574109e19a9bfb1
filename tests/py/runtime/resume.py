# yield from over objects that are not generators: next/send, close()
# forwarded to the delegate, throw() forwarded or raised, StopIteration
# thrown in. Generators are kept alive so none is finalised meanwhile.
class It:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        return self.n
    def close(self):
        print('it closed')
class ItThrow(It):
    def throw(self, e):
        print('it throw', type(e).__name__)
        return 'thrown-value'
def d(x):
    r = yield from x
    print('delegate returned', r)
keep = []
def new(x):
    g = d(x)
    keep.append(g)
    return g
g = new(It())
print(next(g))
g.close()
print('closed')
g = new(It())
next(g)
try:
    g.throw(ValueError('v'))
except ValueError as e:
    print('propagated', e)
g = new(ItThrow())
next(g)
print(g.throw(KeyError('k')))
g = new(It())
next(g)
try:
    g.throw(StopIteration)
except RuntimeError as e:
    print('RuntimeError')
def gen_inner():
    try:
        yield 1
    except KeyError:
        yield 'handled'
    return 'inner done'
g = new(gen_inner())
next(g)
print(g.throw(KeyError))
try:
    next(g)
except StopIteration:
    print('finished')
print(list(new(iter([1, 2]))), list(new('xy')))
g = new(range(3))
print(g.send(None), g.send(None))
g = new(iter([1]))
next(g)
try:
    g.send(5)
except AttributeError:
    print('AttributeError: a list iterator has no send')
for g in keep:
    g.close()
print('all closed')
