# Unpacking into several targets, with and without a starred target, from
# tuples, lists, strings, ranges, generators and user iterators.
a, b = 1, 2
print(a, b)
a, b, c = [1, 2, 3]
a, b = 'xy'
print(a, b)
a, *b, c = range(5)
print(a, b, c)
*a, b = [1]
print(a, b)
a, *b = (1,)
print(a, b)
a, *b, c = 'abcdef'
print(a, b, c)
def gen(n):
    yield from range(n)
a, *b, c, d = gen(6)
print(a, b, c, d)
a, b, c = gen(3)
print(a, b, c)
(a, b), c = (1, 2), 3
print(a, b, c)
for x, *y in [(1, 2, 3), (4,)]:
    print(x, y)
d = {'k': 1}
(k, v), = d.items()
print(k, v)

def err(f):
    try:
        f()
    except ValueError as e:
        print('ValueError')
    except TypeError as e:
        print('TypeError')
def u2(s):
    a, b = s
def u3(s):
    a, b, c = s
def ustar(s):
    a, *b, c, d = s
for s in ((1, 2, 3), [1], [], 'abc', gen(1), gen(3), iter([1, 2, 3])):
    err(lambda: u2(s))
err(lambda: u3([1]))
err(lambda: u3(gen(2)))
err(lambda: ustar([1, 2]))
err(lambda: ustar(gen(2)))
err(lambda: u2(5))
err(lambda: u2(None))
