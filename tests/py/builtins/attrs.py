# Attribute built-ins: getattr (with and without a default), setattr,
# hasattr, delattr, callable, isinstance and issubclass with tuples, id,
# type, dir.
class Base:
    kind = "base"
    def hello(self):
        return "hello from " + self.kind

class Child(Base):
    kind = "child"

class Prop:
    @property
    def broken(self):
        raise KeyError("inside")
    @property
    def fine(self):
        return 42

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)

c = Child()
print(getattr(c, "kind"), getattr(c, "missing", None), getattr(c, "missing", 0))
m = getattr(c, "hello")
print(m(), getattr(c, "hello", None)())
show("getattr missing", lambda: getattr(c, "missing"))
show("getattr 5", lambda: getattr(c, 5))
show("getattr 5 default", lambda: getattr(c, 5, None))
# Only AttributeError turns into the default.
show("getattr broken default", lambda: getattr(Prop(), "broken", "dflt"))
print(getattr(Prop(), "fine", 0), getattr(1, "to_bytes") is not None, getattr("ab", "upper")())

setattr(c, "extra", 5)
print(c.extra, hasattr(c, "extra"), hasattr(c, "nope"), hasattr(c, "hello"))
show("hasattr broken", lambda: hasattr(Prop(), "broken"))
show("hasattr 5", lambda: hasattr(c, 5))
delattr(c, "extra")
print(hasattr(c, "extra"))
show("delattr again", lambda: delattr(c, "extra"))
show("setattr int", lambda: setattr(5, "x", 1))
show("setattr name", lambda: setattr(c, 5, 1))
setattr(Child, "kind", "changed")
print(c.kind, Base.kind)

print(callable(len), callable(Child), callable(c.hello), callable(c), callable(5), callable(lambda: 0))
class Calls:
    def __call__(self):
        return 1
print(callable(Calls()))

print(isinstance(c, Child), isinstance(c, Base), isinstance(c, (int, Base)), isinstance(c, (int, str)))
print(isinstance(1, (str, int)), isinstance(1, bool), isinstance("s", ()))
print(issubclass(Child, Base), issubclass(Base, Child), issubclass(Child, (int, Base)))
print(issubclass(Child, object), isinstance(Child, type), isinstance(type, object))
show("isinstance 5", lambda: isinstance(c, 5))
show("issubclass 1", lambda: issubclass(1, int))

a = [1]
b = [1]
print(id(a) == id(a), id(a) != id(b), type(id(a)).__name__)
print(type(c) is Child, type(5).__name__, type(type).__name__)

# dir() lists what the object has.
d = dir(c)
print("hello" in d, "kind" in d, "nothing_here" in d)
print("append" in dir([]), "upper" in dir("s"), "keys" in dir({}))
import sys
print("path" in dir(sys), "argv" in dir(sys))
class WithDir:
    def __dir__(self):
        return ["b", "a"]
print(sorted(dir(WithDir())))
