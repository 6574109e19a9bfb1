# Forms this system's type table fixes: generator and coroutine factories
# print as their type names (not as functions), and slice cannot be a base.
def gen():
    yield 1


async def coro():
    pass


print(gen, coro, type(gen).__name__, repr(gen) == str(gen))
print(str(gen()).startswith("<generator object 'gen' at 0x"), list(gen()))
try:
    class S(slice):
        pass
    print("created")
except NotImplementedError as e:
    print("NotImplementedError", e)
try:
    S2 = type("S2", (slice,), {})
    print("created")
except NotImplementedError as e:
    print("NotImplementedError", e)
print(slice(1, 2), slice(3))
