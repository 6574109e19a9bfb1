def f(xs):
    out = []
    for x in xs:
        try:
            if x == 1:
                continue
            if x == 2:
                break
            try:
                out.append(x)
            finally:
                for y in range(2):
                    if y:
                        return out
        except ValueError as e:
            out.append(e)
        finally:
            out.append(-x)
    else:
        out.append("else")
    with open_it() as (a, b), other():
        while True:
            try:
                break
            finally:
                pass
    return out


async def g(m):
    async with m as x, m:
        async for y in x:
            if y:
                return y
            continue
    return [z for z in m]


def gen(n):
    x = yield n
    yield from range(x)
    return (lambda *a, k=1, **kw: (a, k, kw))(*[1], **{"k": 2})


class C(object):
    def m(self):
        return super().m(), __class__
