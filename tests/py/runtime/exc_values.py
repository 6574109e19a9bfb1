# Exception objects: args, str and repr where CPython agrees, StopIteration
# value, OSError attributes, and the chaining attributes.
for e in (ValueError(), ValueError('a'), ValueError('a', 1), KeyError(1), Exception(1, 2, 3), TypeError(None),
          RuntimeError(''), StopIteration(7), OSError('x'), IndexError([1])):
    print(type(e).__name__, e.args, repr(str(e)))
print(repr(ValueError()), repr(ValueError('a', 1)), repr(Exception(1, 2, 3)))
print(StopIteration(7).value, StopIteration().value, StopIteration(1, 2).value)
print(hasattr(ValueError('x'), 'value'))
e = OSError(2, 'No file', 'name.txt')
print(e.errno, e.strerror, e.filename, e.filename2)
print(OSError().errno, OSError().strerror, OSError().filename)

e = ValueError('v')
print(e.__cause__, e.__context__, e.__suppress_context__)
e.__cause__ = None
print(e.__suppress_context__)
e.__suppress_context__ = False
e.__cause__ = KeyError('c')
print(type(e.__cause__).__name__, e.__cause__.args, e.__suppress_context__)
e.__context__ = TypeError('t')
print(type(e.__context__).__name__)
e.__context__ = None
print(e.__context__)
for attr, value in (('__cause__', 5), ('__context__', 'x'), ('__traceback__', 5)):
    try:
        setattr(e, attr, value)
    except TypeError:
        print('TypeError', attr)
e.__traceback__ = None

def raiser():
    raise ValueError('tb')
try:
    raiser()
except ValueError as err:
    tb = err.__traceback__
    print(type(tb).__name__)
    e2 = KeyError('other')
    e2.__traceback__ = tb
    print(e2.__traceback__ is tb)

try:
    try:
        1 / 0
    except ZeroDivisionError as inner:
        raise KeyError('outer') from inner
except KeyError as e:
    print(type(e.__cause__).__name__, type(e.__context__).__name__, e.__suppress_context__)
try:
    try:
        1 / 0
    except ZeroDivisionError:
        raise KeyError('during')
except KeyError as e:
    print(e.__cause__, type(e.__context__).__name__, e.__suppress_context__)
try:
    try:
        1 / 0
    except ZeroDivisionError:
        raise KeyError('none') from None
except KeyError as e:
    print(e.__cause__, type(e.__context__).__name__, e.__suppress_context__)
try:
    raise ValueError('plain')
except ValueError as e:
    print(e.__cause__, e.__context__)
def reraise():
    try:
        raise ValueError('first')
    except ValueError:
        raise
try:
    reraise()
except ValueError as e:
    print(e.args, e.__context__)
