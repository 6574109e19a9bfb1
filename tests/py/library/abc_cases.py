# abc: abstract methods block instantiation until every one is overridden,
# through several levels, with the other abstract kinds and register().
from abc import ABC, abstractmethod, abstractproperty, abstractclassmethod, abstractstaticmethod
import abc


class Shape(ABC):
    @abstractmethod
    def area(self):
        ...

    @abstractmethod
    def perimeter(self):
        ...

    def describe(self):
        return "%s with area %s" % (type(self).__name__, self.area())


class Half(Shape):
    def area(self):
        return 1


class Square(Half):
    def __init__(self, side):
        self.side = side

    def area(self):
        return self.side * self.side

    def perimeter(self):
        return 4 * self.side


class Again(Square):
    @abstractmethod
    def area(self):
        return 0


for cls in (Shape, Half, Again):
    try:
        cls()
    except TypeError as e:
        print("TypeError", type(e).__name__, sorted(cls.__abstractmethods__))
sq = Square(3)
print(sq.describe(), sq.perimeter(), isinstance(sq, Shape), isinstance(sq, ABC), sorted(Square.__abstractmethods__))
print(Square(2).side, Square(side=5).area())


class Kinds(ABC):
    @abstractproperty
    def name(self):
        ...

    @abstractclassmethod
    def make(cls):
        ...

    @abstractstaticmethod
    def helper():
        ...


class Concrete(Kinds):
    @property
    def name(self):
        return "concrete"

    @classmethod
    def make(cls):
        return cls()

    @staticmethod
    def helper():
        return 42


try:
    Kinds()
except TypeError:
    print("TypeError", sorted(Kinds.__abstractmethods__))
c = Concrete.make()
print(c.name, c.helper(), Concrete.helper())


class Late(ABC):
    pass


print(type(Late()).__name__)


def fill(cls):
    cls.area = lambda self: 9
    cls.perimeter = lambda self: 0
    return abc.update_abstractmethods(cls)


@fill
class Filled(Shape):
    pass


print(Filled().area(), sorted(Filled.__abstractmethods__))


class Plain:
    pass


print(Shape.register(Plain) is Plain, isinstance(abc.get_cache_token(), int))
