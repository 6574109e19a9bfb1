# The chaining attributes of user exception classes: stored, read back,
# and used when the exception is raised and caught.
class AppError(Exception):
    pass


e = AppError("outer")
cause = ValueError("inner")
e.__cause__ = cause
print(e.__cause__ is cause, e.__suppress_context__)
e.__suppress_context__ = False
print(e.__suppress_context__)
e.__context__ = KeyError("k")
print(type(e.__context__).__name__)
try:
    e.__cause__ = 5
except TypeError:
    print("TypeError for a non-exception cause")
e.__cause__ = None
print(e.__cause__)

try:
    try:
        raise KeyError("first")
    except KeyError as first:
        raise AppError("second") from first
except AppError as err:
    print(type(err.__cause__).__name__, err.__suppress_context__, type(err.__context__).__name__)

try:
    try:
        raise AppError("a")
    except AppError:
        raise IndexError("b")
except IndexError as err:
    print(type(err.__context__).__name__, err.__context__.args)
