# Nested exception handlers: which exception a new one records as its
# __context__ (raised by a statement or by an operation, in except and
# finally code, across calls and generators), __cause__, bare raise, and
# the variable of an except clause.


def name(e):
    return None if e is None else type(e).__name__


def show(e):
    print(name(e), "context:", name(e.__context__), "cause:", name(e.__cause__), e.__suppress_context__)


def run(fn):
    try:
        fn()
        print(fn.__name__, "no error")
    except Exception as e:
        print(fn.__name__, end=": ")
        show(e)


def op_in_except():
    try:
        raise ValueError
    except ValueError:
        1 / 0


def op_in_finally():
    try:
        raise ValueError
    finally:
        [][1]


def raise_in_except():
    try:
        raise ValueError
    except ValueError:
        raise TypeError


def raise_in_finally():
    try:
        raise ValueError
    finally:
        raise TypeError


def helper_fails():
    1 / 0


def call_in_except():
    try:
        raise ValueError
    except ValueError:
        helper_fails()


def callee_handles():
    try:
        raise KeyError
    except KeyError:
        raise TypeError


def context_kept_from_callee():
    try:
        raise ValueError
    except ValueError:
        try:
            callee_handles()
        except TypeError as e:
            raise e


def inner_try_in_handler():
    try:
        raise ValueError
    except ValueError:
        try:
            raise KeyError
        except KeyError:
            pass
        raise TypeError


def handled_then_new():
    try:
        raise ValueError
    except ValueError:
        pass
    raise TypeError


def finally_without_exception():
    try:
        pass
    finally:
        raise TypeError


def from_exception():
    try:
        raise ValueError
    except ValueError as e:
        raise TypeError from e


def from_none():
    try:
        raise ValueError
    except ValueError:
        raise TypeError from None


def from_class():
    raise TypeError from KeyError


def deep_chain():
    try:
        try:
            try:
                raise KeyError
            except KeyError:
                raise ValueError
        except ValueError:
            raise IndexError
    except IndexError:
        raise TypeError


def reraise_same_in_own_handler():
    try:
        raise ValueError
    except ValueError as e:
        raise e


def loop_of_contexts():
    try:
        raise ValueError("a")
    except ValueError as a:
        try:
            raise KeyError("b")
        except KeyError:
            raise a


for fn in (op_in_except, op_in_finally, raise_in_except, raise_in_finally, call_in_except,
           context_kept_from_callee, inner_try_in_handler, handled_then_new, finally_without_exception,
           from_exception, from_none, from_class, deep_chain, reraise_same_in_own_handler,
           loop_of_contexts):
    run(fn)

try:
    deep_chain()
except TypeError as e:
    chain = []
    while e is not None:
        chain.append(name(e))
        e = e.__context__
    print(chain)

try:
    loop_of_contexts()
except ValueError as a:
    # The loop a -> b -> a is cut where it would close.
    print(a.args, a.__context__.args, a.__context__.__context__)

print("-- bare raise")


def reraise_outer_after_inner():
    try:
        raise KeyError
    except KeyError:
        try:
            raise ValueError
        except ValueError:
            pass
        try:
            raise
        except KeyError:
            return "outer re-raised"


def reraise_inner():
    try:
        raise KeyError
    except KeyError:
        try:
            raise ValueError
        except ValueError:
            try:
                raise
            except ValueError:
                return "inner re-raised"


def reraise_nothing():
    try:
        raise ValueError
    except ValueError:
        pass
    try:
        raise
    except RuntimeError:
        return "nothing to re-raise"


def reraise_in_finally():
    try:
        try:
            raise KeyError
        finally:
            pass
    except KeyError:
        return "finally passed it on"


for fn in (reraise_outer_after_inner, reraise_inner, reraise_nothing, reraise_in_finally):
    print(fn())

print("-- the except variable")


def var_deleted():
    try:
        raise ValueError
    except ValueError as e:
        pass
    try:
        e
    except NameError:
        return "deleted after the handler"


print(var_deleted())


def var_in_loop():
    out = []
    for i in range(3):
        try:
            if i != 1:
                raise KeyError(i)
        except KeyError as e:
            out.append(e.args[0])
        else:
            out.append("else")
    return out


print(var_in_loop())

print("-- generators and contexts")


def gen_raises():
    try:
        yield 1
    except KeyError:
        raise ValueError


try:
    try:
        raise TypeError
    except TypeError:
        g = gen_raises()
        next(g)
        g.throw(KeyError)
except ValueError as v:
    print(name(v.__context__))


def gen_plain():
    yield 1
    raise IndexError


try:
    try:
        raise TypeError
    except TypeError:
        list(gen_plain())
except IndexError as e:
    print(name(e.__context__))

print("-- matching")


def match(exc):
    try:
        raise exc
    except (KeyError, IndexError) as e:
        return "lookup " + name(e)
    except ArithmeticError:
        return "arith"
    except Exception as e:
        return "other " + name(e)


for exc in (KeyError, IndexError, ZeroDivisionError, OverflowError, TypeError("t")):
    print(match(exc))

try:
    try:
        raise KeyError
    except ValueError:
        print("wrong handler")
except KeyError:
    print("no match passes it on")
