# What a generator's close() throws in can be kept and given attributes;
# they survive collections.
import gc


def gen(saved):
    try:
        yield 1
    except GeneratorExit as e:
        saved.append(e)
        raise


saved = []
it = gen(saved)
next(it)
it.close()
e = saved[0]
print(type(e).__name__)
e.__context__ = ValueError("x" * 50)
e.__cause__ = KeyError("k" * 40)
gc.collect()
junk = [str(i) * 20 for i in range(3000)]
gc.collect()
print(type(e.__context__).__name__, e.__context__.args[0] == "x" * 50, e.__cause__.args[0] == "k" * 40)
