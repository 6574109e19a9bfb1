# traceback.print_exception and format_exception: frame lines in order,
# limits, a supplied traceback, chains by cause and by context, a cycle,
# output to a given stream, and the argument errors.
import io
import traceback

def inner():
    raise ValueError('deep')

def middle():
    inner()

def outer():
    middle()

def show(*args, **kw):
    s = io.StringIO()
    traceback.print_exception(*args, file=s, **kw)
    print(s.getvalue(), end='')
    print('--')

try:
    outer()
except ValueError as e:
    show(e)
    show(type(e), e, e.__traceback__)
    show(e, limit=1)
    show(e, limit=2)
    show(e, limit=-1)
    show(e, limit=10)
    show(type(e), e, None)
    show(None, e, e.__traceback__, limit=0)
    saved = e

def raise_other():
    raise KeyError('k')

try:
    raise_other()
except KeyError as k:
    # another exception's traceback shown with this one; its own is kept
    show(type(saved), saved, k.__traceback__)
    show(saved, limit=-2)

try:
    try:
        inner()
    except ValueError as v:
        raise TypeError('by cause') from v
except TypeError as t:
    show(t)
    show(t, chain=False)
    print(traceback.format_exception(t) == [traceback.format_exception(t)[0]], len(traceback.format_exception(t)))

try:
    try:
        1 // 0
    except ZeroDivisionError:
        raise RuntimeError('while handling')
except RuntimeError as r:
    show(r)

try:
    try:
        1 // 0
    except ZeroDivisionError:
        raise RuntimeError('suppressed') from None
except RuntimeError as r:
    show(r)

a = ValueError('a')
b = TypeError('b')
a.__context__ = b
b.__context__ = a
show(a)
show(ValueError('never raised'))
show(OSError(5, 'io'))

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e)
err(lambda: traceback.print_exception(ValueError(), ValueError()))
err(lambda: traceback.print_exception(5))
err(lambda: traceback.format_exception(ValueError(), file=io.StringIO()))
err(lambda: traceback.print_exception(None, ValueError(), 5, limit=1))
err(lambda: traceback.print_exception(ValueError(), file=5))
print(traceback.format_exception(ValueError('x')))
traceback.print_exception(KeyError(3))
