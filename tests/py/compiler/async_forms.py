# async def, await, async for and async with, driven by hand with send()
# (no event loop): awaitables here complete without suspending, or suspend
# by yielding from a plain generator.
class Ready:
    def __init__(self, v):
        self.v = v
    def __await__(self):
        return self.v
        yield

class Pause:
    def __await__(self):
        got = yield "paused"
        return got

def run(co, *sends):
    out = []
    try:
        v = co.send(None)
        out.append(v)
        for s in sends:
            v = co.send(s)
            out.append(v)
    except StopIteration as e:
        out.append(("done", e.value))
    return out

async def add(a, b):
    x = await Ready(a)
    y = await Ready(b)
    return x + y
print(run(add(2, 3)))

async def pausing():
    a = await Pause()
    b = await Pause()
    return a, b
print(run(pausing(), "A", "B"))

async def calls_other():
    return await add(10, 20) * 2
print(run(calls_other()))

class AIter:
    def __init__(self, n):
        self.n = n
        self.i = 0
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.i >= self.n:
            raise StopAsyncIteration
        self.i += 1
        return await Ready(self.i)

async def loop(n):
    got = []
    async for v in AIter(n):
        if v == 4:
            break
        if v == 2:
            continue
        got.append(v)
    else:
        got.append("else")
    return got
print(run(loop(3)), run(loop(6)))

log = []
class ACtx:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    async def __aenter__(self):
        log.append("enter " + self.name)
        return self.name.upper()
    async def __aexit__(self, t, v, tb):
        log.append(("exit", self.name, t.__name__ if t else None, str(v)))
        return self.swallow

async def with_forms():
    async with ACtx("a") as x, ACtx("b") as y:
        log.append(x + y)
    async with ACtx("c", swallow=True):
        raise ValueError("gone")
    try:
        async with ACtx("d"):
            raise IndexError("kept")
    except IndexError:
        log.append("caught")
    for i in range(3):
        async with ACtx("e%d" % i):
            if i == 1:
                break
    return "end"
print(run(with_forms()))
for entry in log:
    print(entry)

async def ret_inside():
    async with ACtx("r"):
        return "from with"
log.clear()
print(run(ret_inside()), log)

co = add(1, 1)
print(type(co).__name__)
co.close()
try:
    compile("def f():\n    async for x in y: pass", "<s>", "exec")
except SyntaxError as e:
    print(type(e).__name__)
