# A program may rebind any global name, BaseException too; the code that
# async with compiles to must stay sound whatever the name then means.
BaseException = KeyError


class A:
    async def __aenter__(self):
        return self

    async def __aexit__(self, t, v, tb):
        return False


async def raises():
    for i in iter([0, 1]):  # a heap iterator under the manager
        async with A():
            raise ValueError(i)


async def returns():
    for i in iter([0, 1, 2]):
        async with A():
            if i == 1:
                return i
            continue


try:
    raises().send(None)
except Exception:
    print("raised")
try:
    returns().send(None)
except StopIteration as e:
    print("returned", e.value)
