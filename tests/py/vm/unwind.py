# return, break and continue leaving try/finally and with blocks, in and
# out of loops, and from inside finally code itself.


class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print("enter", self.name)
        return self.name

    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None, v.args if v else None)
        return self.swallow


def return_through_finally():
    try:
        return 1
    finally:
        print("finally runs")


def return_overridden():
    try:
        return 1
    finally:
        return 2


def return_swallows_exception():
    try:
        raise ValueError
    finally:
        return "swallowed"


def nested_finally_return():
    try:
        try:
            return "a"
        finally:
            print("inner")
    finally:
        print("outer")


def break_in_try():
    for i in range(3):
        try:
            if i == 1:
                break
            print("body", i)
        finally:
            print("fin", i)
    return i


def continue_in_try():
    for i in range(3):
        try:
            if i == 1:
                continue
            print("body", i)
        finally:
            print("fin", i)
    return i


def break_in_finally():
    for i in range(3):
        try:
            pass
        finally:
            break
    return i


def break_cancels_exception():
    for i in range(3):
        try:
            raise ValueError
        finally:
            if i == 1:
                break
            continue
    return i


def continue_cancels_return():
    for i in range(2):
        try:
            return i
        finally:
            continue
    return "end"


def break_cancels_return_then_outer():
    while True:
        try:
            try:
                return 1
            finally:
                break
        finally:
            print("outer finally")
    return 2


def nested_loops_finally():
    for i in range(2):
        for j in range(2):
            try:
                try:
                    if j == 1:
                        break
                finally:
                    print("inner fin", i, j)
            finally:
                print("outer fin", i, j)
    return (i, j)


def return_in_for_in_try():
    try:
        for x in range(3):
            return x
    finally:
        print("fin")


def return_in_for_in_finally():
    try:
        pass
    finally:
        for x in range(5, 8):
            return x


def return_in_for_in_finally_nested():
    try:
        try:
            raise KeyError
        finally:
            for x in range(5, 8):
                return x
    finally:
        print("outer")


def mixed_continue():
    r = []
    for i in range(4):
        try:
            try:
                if i % 2:
                    continue
                r.append(i)
            except Exception:
                pass
        finally:
            r.append(-i)
    return r


def handler_in_finally_breaks():
    out = []
    for i in range(3):
        try:
            out.append(i)
        finally:
            try:
                raise KeyError
            except KeyError:
                break
    return out, i


def handler_in_finally_continues():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            try:
                raise KeyError
            except KeyError:
                if i == 1:
                    break
                continue
    return i


def return_from_handler_in_finally():
    for i in range(3):
        try:
            return i
        finally:
            try:
                raise KeyError
            except KeyError:
                return "x%d" % i


def loops_inside_finally():
    for j in range(2):
        try:
            pass
        finally:
            for i in range(4, 8):
                try:
                    pass
                finally:
                    break
    return i, j


def continue_through_handler_finally():
    x = 0
    while x < 3:
        x += 1
        try:
            raise KeyError
        except KeyError:
            try:
                continue
            finally:
                print("fin", x)
    return x


def break_inner_continue_outer():
    for i in [10, 20]:
        try:
            for j in range(5, 8):
                try:
                    raise ValueError
                finally:
                    break
        finally:
            continue
    return i, j


def finally_after_handled():
    try:
        return 1
    finally:
        try:
            raise KeyError
        except KeyError:
            pass


print("-- try/finally")
for fn in (return_through_finally, return_overridden, return_swallows_exception, nested_finally_return,
           break_in_try, continue_in_try, break_in_finally, break_cancels_exception,
           continue_cancels_return, break_cancels_return_then_outer, nested_loops_finally,
           return_in_for_in_try, return_in_for_in_finally, return_in_for_in_finally_nested,
           mixed_continue, handler_in_finally_breaks, handler_in_finally_continues,
           return_from_handler_in_finally, loops_inside_finally, continue_through_handler_finally,
           break_inner_continue_outer, finally_after_handled):
    print(fn.__name__, fn())


def with_return():
    with CM("a") as x:
        return x


def with_break():
    for i in range(3):
        with CM(i):
            if i == 1:
                break
    return i


def with_continue():
    for i in range(3):
        with CM(i):
            if i == 0:
                continue
            print("after")
    return i


def with_swallow():
    with CM("s", True):
        1 / 0
    return "swallowed"


def with_propagates():
    try:
        with CM("n"):
            raise KeyError(1)
    except KeyError:
        return "propagated"


def with_nested_return():
    with CM("x"):
        with CM("y"):
            return "nested"


def with_finally_return():
    for i in range(3):
        with CM("w"):
            try:
                return i
            finally:
                print("fin")


def with_loop_mix():
    i = 0
    while i < 5:
        i += 1
        with CM(i, True):
            if i == 2:
                continue
            if i == 4:
                break
            raise ValueError(i)
    return i


def with_in_finally():
    for i in range(3):
        try:
            pass
        finally:
            with CM("f"):
                break
    return i


def with_handler_continue():
    for i in range(2):
        with CM(i):
            try:
                1 / 0
            except ZeroDivisionError:
                continue
    return i


class ExitRaises(CM):
    def __exit__(self, t, v, tb):
        print("exit raises, pending", t.__name__ if t else None)
        raise IndexError


def with_exit_raises():
    try:
        with ExitRaises("e"):
            raise KeyError
    except IndexError as e:
        return type(e.__context__).__name__


def with_exit_raises_on_return():
    try:
        with ExitRaises("e"):
            return "lost"
    except IndexError:
        return "exit error wins"


print("-- with")
for fn in (with_return, with_break, with_continue, with_swallow, with_propagates, with_nested_return,
           with_finally_return, with_loop_mix, with_in_finally, with_handler_continue, with_exit_raises,
           with_exit_raises_on_return):
    print(fn.__name__, fn())


def named_handler_in_finally():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            try:
                raise KeyError(i)
            except KeyError as e:
                if i == 1:
                    break
                continue
    return i


def return_from_loop_in_handler_in_finally():
    for i in range(3):
        try:
            return i
        finally:
            try:
                raise KeyError(i)
            except KeyError as e:
                for j in range(2):
                    if i == 1:
                        return ("r", i, j)
                continue
    return "end"


def continue_in_named_handler():
    out = []
    for i in range(3):
        try:
            raise ValueError
        except ValueError as e:
            try:
                continue
            finally:
                out.append(i)
    return out


def break_from_with_in_handler_in_with():
    for i in range(3):
        with CM("outer"):
            try:
                raise KeyError
            except KeyError as e:
                with CM("inner"):
                    break
    return i


print("-- handlers inside finally and with")
for fn in (named_handler_in_finally, return_from_loop_in_handler_in_finally, continue_in_named_handler,
           break_from_with_in_handler_in_with):
    print(fn.__name__, fn())

# Leaving running finally code with loop iterators of its own on the stack.
def ret_from_loop_in_finally():
    try:
        pass
    finally:
        try:
            pass
        finally:
            for i in range(3):
                for j in "ab":
                    return i, j
print(ret_from_loop_in_finally())


def ret_through_outer_finally():
    log = []
    try:
        try:
            return "body"
        finally:
            for i in range(2):
                log.append(i)
                return "inner"
    finally:
        log.append("outer")
        print(log)
print(ret_through_outer_finally())


def break_from_finally_loop():
    out = []
    for x in range(3):
        try:
            out.append(x)
        finally:
            for y in range(2):
                out.append(y)
            if x == 1:
                break
    return out
print(break_from_finally_loop())
