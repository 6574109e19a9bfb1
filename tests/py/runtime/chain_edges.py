# Printing chains at their edges: an exception whose message form (its
# __repr__, which the message line of a traceback uses) raises while it is
# printed inside a chain (the marks must be cleared for the next print),
# a long chain of contexts, and re-raising one exception object many times.
import traceback

class BadRepr(Exception):
    def __repr__(self):
        raise KeyError('repr failed')

top = ValueError('top')
top.__context__ = BadRepr()
for i in range(2):
    try:
        traceback.format_exception(top)
    except KeyError as e:
        print('KeyError while printing', i)
top.__context__ = None
print(traceback.format_exception(top))
bad = BadRepr()
bad.__context__ = top
top.__context__ = bad
try:
    traceback.format_exception(top)
except KeyError:
    print('KeyError again')
top.__context__ = None
print(traceback.format_exception(top))

prev = None
for i in range(3000):
    e = ValueError(i)
    e.__context__ = prev
    prev = e
text = traceback.format_exception(prev)[0]
print(text.endswith('ValueError: 2999\n'), text.count('During handling') > 10)

shared = ValueError('again')
def thrower():
    raise shared
for i in range(25000):
    try:
        thrower()
    except ValueError:
        pass
shared.__traceback__ = None
print(traceback.format_exception(shared))
