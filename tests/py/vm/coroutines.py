# Coroutines: calling an async function makes a coroutine object without
# running it; await delegates to another coroutine or to an object's
# __await__ iterator, with send, throw and close passed along.


async def inner():
    return 5


async def outer():
    v = await inner()
    return v + 1


def run(coro, *sends):
    try:
        print("yielded", coro.send(None))
        for s in sends:
            print("yielded", coro.send(s))
    except StopIteration as e:
        print("result", e.value)


c = outer()
print(type(c).__name__)
run(c)


class Awaitable:
    def __await__(self):
        x = yield "from awaitable"
        return x * 2


async def use():
    return await Awaitable()


run(use(), 21)


async def catches():
    try:
        await Awaitable()
    except KeyError:
        return "caught"


c = catches()
print(c.send(None))
try:
    c.throw(KeyError)
except StopIteration as e:
    print("result", e.value)

c = use()
c.send(None)
c.close()
print("closed")


async def fails():
    raise ValueError("in coroutine")


try:
    fails().send(None)
except ValueError as e:
    print("ValueError", e.args)


async def chain(n):
    if n == 0:
        return await Awaitable()
    return await chain(n - 1)


run(chain(5), 4)
