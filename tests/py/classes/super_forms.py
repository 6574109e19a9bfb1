# super() in its forms: zero-argument in methods, class methods, static
# __new__ and properties; two-argument with a class or instance; __init__
# chains across several levels and multiple bases.


class A:
    def __init__(self, x):
        self.trail = ["A"]
        self.x = x

    def who(self):
        return "A"

    @classmethod
    def create(cls, x):
        return cls(x)

    @property
    def label(self):
        return "label-A"


class B(A):
    def __init__(self, x, y):
        super().__init__(x)
        self.trail.append("B")
        self.y = y

    def who(self):
        return "B>" + super().who()

    @classmethod
    def create(cls, x):
        obj = super().create(x)
        obj.made_by = cls.__name__
        return obj

    def __init_helper(self):
        return "private"

    def call_private(self):
        return self.__init_helper()


class C(B):
    def __init__(self):
        super(C, self).__init__(1, 2)
        self.trail.append("C")

    def who(self):
        return "C>" + super(C, self).who()

    def skip(self):
        return super(B, self).who()

    @property
    def label(self):
        return super().label + "+C"


c = C()
print(c.trail, c.x, c.y, c.who(), c.skip(), c.label, c.call_private())


class B2(A):
    def __init__(self, x):
        super().__init__(x)

    @classmethod
    def create(cls, x):
        obj = super().create(x)
        obj.made_by = cls.__name__
        return obj


class B3(B2):
    pass


obj = B3.create(7)
print(type(obj).__name__, obj.x, obj.made_by)


# super() with an explicit class on a class object gives plain functions.
print(super(B, C).who(c), super(C, C).create.__name__ if hasattr(super(C, C).create, "__name__") else "bound")


# super() reaches object: __init__ with no arguments, __setattr__.
class Plain:
    def __init__(self):
        super().__init__()
        super().__setattr__("v", 1)


print(Plain().v)
try:
    class Bad:
        def __init__(self):
            super().__init__(1)

    Bad()
except TypeError as e:
    print(type(e).__name__)


# __new__ with super().__new__, returning a cached instance or another
# object (then __init__ is not run).
class Single:
    _inst = None
    inits = 0

    def __new__(cls):
        if cls._inst is None:
            cls._inst = super().__new__(cls)
        return cls._inst

    def __init__(self):
        Single.inits += 1


print(Single() is Single(), Single.inits)


class NotMine:
    def __new__(cls, v):
        return v * 2

    def __init__(self, v):
        raise RuntimeError("not called")


print(NotMine(21), type(NotMine("ab")).__name__)


class WithArgs:
    def __new__(cls, a, b=0):
        self = object.__new__(cls)
        self.sum = a + b
        return self

    def __init__(self, a, b=0):
        self.prod = a * b


w = WithArgs(3, b=4)
print(w.sum, w.prod)


# Several bases: each __init__ called by name, and super() through a chain
# of single bases in each branch.
class Left:
    def __init__(self):
        self.left = True

    def side(self):
        return "left"


class Right:
    def __init__(self):
        self.right = True

    def side(self):
        return "right"

    def only_right(self):
        return "only right"


class Both(Left, Right):
    def __init__(self):
        Left.__init__(self)
        Right.__init__(self)

    def side(self):
        return "both:" + super().side()


bo = Both()
print(bo.left, bo.right, bo.side(), bo.only_right())


# super() inside a nested function and a comprehension of a method.
class Outer(A):
    def who(self):
        def inner():
            return super(Outer, self).who()

        return [inner() for _ in range(2)]


print(Outer(0).who())


# super() errors.
for f in (lambda: super(1, A(0)), lambda: super(B, A(0))):
    try:
        f()
    except TypeError as e:
        print(type(e).__name__)


# Descriptors and properties reached through super() apply to the instance.
class Desc:
    def __get__(self, obj, objtype=None):
        return ("desc", type(obj).__name__, objtype.__name__)


class HasDesc:
    d = Desc()

    @property
    def p(self):
        return "p of " + type(self).__name__

    w = property(None, lambda self, v: None)


class UsesDesc(HasDesc):
    d = "shadowed"
    p = "shadowed"

    def via_super(self):
        return super().d, super().p

    def unreadable(self):
        return super().w


print(UsesDesc().via_super(), UsesDesc().d)
try:
    UsesDesc().unreadable()
except AttributeError:
    print("AttributeError")
