# The built-in exception classes: the parent relations shared with
# CPython, matching in except clauses (also by tuple and subclass), and
# user subclasses.
pairs = [
    (Exception, BaseException), (GeneratorExit, BaseException), (KeyboardInterrupt, BaseException),
    (SystemExit, BaseException), (ArithmeticError, Exception), (AssertionError, Exception),
    (AttributeError, Exception), (EOFError, Exception), (ImportError, Exception), (LookupError, Exception),
    (MemoryError, Exception), (NameError, Exception), (OSError, Exception), (RuntimeError, Exception),
    (StopAsyncIteration, Exception), (StopIteration, Exception), (SyntaxError, Exception), (TypeError, Exception),
    (ValueError, Exception), (Warning, Exception), (OverflowError, ArithmeticError),
    (ZeroDivisionError, ArithmeticError), (IndexError, LookupError), (KeyError, LookupError),
    (ConnectionError, OSError), (TimeoutError, OSError), (BrokenPipeError, ConnectionError),
    (NotImplementedError, RuntimeError), (IndentationError, SyntaxError), (UnicodeError, ValueError),
    (FutureWarning, Warning),
]
for child, parent in pairs:
    print(child.__name__, issubclass(child, parent), issubclass(child, BaseException), issubclass(parent, child))
print(issubclass(KeyboardInterrupt, Exception), issubclass(SystemExit, Exception), issubclass(GeneratorExit, Exception))
print(issubclass(KeyError, IndexError), issubclass(ZeroDivisionError, ValueError), issubclass(BaseException, Exception))

def catch(exc, clause):
    try:
        raise exc
    except clause:
        return 'caught'
    except BaseException:
        return 'passed on'
print(catch(KeyError('k'), LookupError), catch(KeyError, (ValueError, LookupError)), catch(IndexError(), KeyError))
print(catch(ZeroDivisionError, ArithmeticError), catch(KeyboardInterrupt, Exception), catch(BrokenPipeError, OSError))
print(catch(ValueError, ((TypeError, ValueError),)) if False else catch(ValueError, (TypeError, ValueError)))

class MyError(ValueError):
    pass
class Sub(MyError):
    def __init__(self, code):
        super().__init__('code', code)
        self.code = code
print(issubclass(Sub, ValueError), issubclass(Sub, Exception), isinstance(Sub(1), MyError))
print(catch(Sub(3), ValueError), catch(Sub(3), MyError), catch(MyError(), Sub), catch(Sub, TypeError))
try:
    raise Sub(7)
except ValueError as e:
    print(type(e).__name__, e.args, e.code, str(e))
try:
    raise MyError('m')
except MyError as e:
    print(type(e).__name__, e.args)
try:
    raise 5
except TypeError as e:
    print('TypeError on raise of an int')
try:
    raise object
except TypeError as e:
    print('TypeError on raise of a class that is not an exception')
try:
    try:
        raise ValueError
    except (5, ValueError):
        print('no')
except TypeError:
    print('TypeError for a non-class in the clause')
