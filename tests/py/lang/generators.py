# Generators: yield, send, throw, close, yield from, return values,
# generator expressions and StopIteration handling.
def gen(n):
    for i in range(n):
        yield i * i

print(list(gen(5)), sum(gen(4)))

def echo():
    received = []
    while True:
        x = yield len(received)
        if x is None:
            break
        received.append(x)
    return received

g = echo()
print(next(g), g.send("a"), g.send("b"))
try:
    g.send(None)
except StopIteration as e:
    print("returned", e.value)

def inner():
    yield 1
    yield 2
    return "inner done"

def outer():
    r = yield from inner()
    print("got", r)
    yield 3

print(list(outer()))

def guarded():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup")

g = guarded()
print(next(g))
g.close()

def catcher():
    while True:
        try:
            yield
        except ValueError as e:
            print("caught", e)

g = catcher()
next(g)
g.throw(ValueError("boom"))
g.throw(ValueError("again"))

try:
    next(iter([]))
except StopIteration:
    print("empty iterator")

def first_send():
    yield 1
g = first_send()
try:
    g.send(5)
except TypeError:
    print("TypeError on first send")

def raises_stop():
    yield 1
    raise StopIteration
try:
    list(raises_stop())
except RuntimeError:
    print("RuntimeError from StopIteration")

squares = (x * x for x in range(6) if x % 2)
print(list(squares), list(squares))
print(sorted(x for x in "hello"))
it = iter(range(3))
print(next(it), next(it), next(it), next(it, "default"))

def countdown(n):
    while n > 0:
        yield n
        n -= 1
print(list(zip(countdown(3), "abc")), list(enumerate(countdown(2), 1)))
