# __getattr__, __setattr__ and __delattr__, descriptors with __get__,
# __set__, __delete__ and __set_name__, instance and class dictionaries.


class Fallback:
    x = 1

    def __init__(self):
        self.y = 2

    def __getattr__(self, name):
        if name.startswith("auto_"):
            return name[5:].upper()
        raise AttributeError(name)


f = Fallback()
print(f.x, f.y, f.auto_abc, getattr(f, "auto_q"), hasattr(f, "auto_z"), hasattr(f, "missing"))
print(getattr(f, "missing", "default"))
try:
    f.missing
except AttributeError as e:
    print("AttributeError", e.args)


# __getattr__ is asked only after normal lookup fails.
class Counted:
    calls = 0
    known = "class attr"

    def __getattr__(self, name):
        Counted.calls += 1
        return 42


c = Counted()
c.mine = "own"
print(c.mine, c.known, c.anything, Counted.calls)


# __setattr__ sees every store and stores through object.__setattr__ or
# super(); __delattr__ sees every delete.
class Logged:
    def __init__(self):
        self.log = []

    def __setattr__(self, name, value):
        if name != "log":
            self.log.append(("set", name, value))
        object.__setattr__(self, name, value)

    def __delattr__(self, name):
        self.log.append(("del", name))
        super().__delattr__(name)


lg = Logged()
lg.a = 1
lg.b = "two"
setattr(lg, "c", 3)
del lg.a
delattr(lg, "b")
print(lg.log, hasattr(lg, "a"), lg.c)
try:
    del lg.zzz
except AttributeError as e:
    print("AttributeError")


class ReadOnly:
    def __init__(self, v):
        object.__setattr__(self, "v", v)

    def __setattr__(self, name, value):
        raise AttributeError("read-only " + name)


ro = ReadOnly(5)
try:
    ro.v = 6
except AttributeError as e:
    print(e.args, ro.v)


# A data descriptor: __get__ receives the instance and its class, __set__
# and __delete__ the instance; __set_name__ tells it its name in the class.
class Field:
    def __set_name__(self, owner, name):
        self.owner = owner.__name__
        self.name = name
        self.key = "_" + name

    def __get__(self, obj, objtype=None):
        return ("get", self.name, getattr(obj, self.key, None), objtype.__name__)

    def __set__(self, obj, value):
        obj.__dict__  # reading is allowed
        object.__setattr__(obj, self.key, value * 10)

    def __delete__(self, obj):
        object.__delattr__(obj, self.key)


class Rec:
    alpha = Field()
    beta = Field()


r = Rec()
r.alpha = 1
print(r.alpha, r.beta, Rec.__dict__["alpha"].name, Rec.__dict__["beta"].owner)
del r.alpha
print(r.alpha)


# A descriptor with only __get__ (a non-data descriptor) computes the value.
class Const:
    def __init__(self, v):
        self.v = v

    def __get__(self, obj, objtype=None):
        return self.v * 2


class UsesConst:
    k = Const(21)


print(UsesConst().k)


# __set_name__ runs for every member that has it, in the order of the
# class body, also for members made by type().
order = []


class Tag:
    def __init__(self, t):
        self.t = t

    def __set_name__(self, owner, name):
        order.append((self.t, name))


class Tagged:
    first = Tag(1)
    second = Tag(2)
    third = Tag(3)


print(sorted(order))
order.clear()
T2 = type("T2", (), {"z": Tag("z")})
print(order, T2.__dict__["z"].t)


# A class stored as a member is not a descriptor, whatever methods it has.
class Helper:
    def __get__(self, obj, objtype=None):
        return "called"

    def __set_name__(self, owner, name):
        raise RuntimeError("should not run")


class Holder:
    H = Helper


print(Holder.H is Helper, Holder().H is Helper)


# The instance __dict__ is a snapshot of its attributes.
class D:
    cls_attr = 1

    def __init__(self):
        self.a = 1
        self.b = 2


d = D()
print(sorted(d.__dict__.items()), "cls_attr" in d.__dict__)
d.c = 3
print(sorted(d.__dict__))


# Class attributes set, replaced and deleted at run time; methods added to
# a class reach existing instances.
class Late:
    pass


late = Late()
Late.v = 10
Late.m = lambda self: self.v + 1
print(late.v, late.m())
Late.v = 20
print(late.m())
del Late.v
try:
    late.m()
except AttributeError:
    print("AttributeError")
try:
    del Late.v
except AttributeError:
    print("AttributeError")
setattr(Late, "w", 5)
print(getattr(Late, "w"), hasattr(Late, "v"), late.w)


# getattr/setattr/delattr/hasattr with names built at run time.
class Dyn:
    pass


dy = Dyn()
for i in range(3):
    setattr(dy, "f%d" % i, i * i)
print([getattr(dy, "f%d" % i) for i in range(3)], sorted(vars(dy).items()) if False else sorted(dy.__dict__.items()))
delattr(dy, "f1")
print(hasattr(dy, "f1"), hasattr(dy, "f2"))
