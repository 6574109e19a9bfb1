# An exception with no recorded traceback holds the shared empty traceback
# object (not None); storing None puts it back; raising records a new one.
e = ValueError("v")
tb = e.__traceback__
print(type(tb).__name__, tb is ValueError().__traceback__, bool(tb), str(tb).startswith("<traceback object at 0x"))
e.__traceback__ = None
print(type(e.__traceback__).__name__, e.__traceback__ is tb)
try:
    raise e
except ValueError as err:
    print(type(err.__traceback__).__name__, err.__traceback__ is tb)
