# Classes: attributes, methods, inheritance and the MRO, super, properties,
# static and class methods, special methods and operator overloading.
class Animal:
    kind = "animal"
    count = 0

    def __init__(self, name):
        self.name = name
        Animal.count += 1

    def speak(self):
        return "%s makes a sound" % self.name

    def __repr__(self):
        return "Animal(%r)" % self.name


class Dog(Animal):
    kind = "dog"

    def speak(self):
        return super().speak() + " (woof)"


class Puppy(Dog):
    def __init__(self, name, age):
        super().__init__(name)
        self.age = age


p = Puppy("rex", 1)
print(p.speak(), p.kind, p.age, Animal.count, repr(Animal("cat")), Animal.count)
print(isinstance(p, Animal), isinstance(p, Dog), issubclass(Puppy, Animal), issubclass(Animal, Dog))
print(type(p).__name__, Puppy.__name__, [c.__name__ for c in Puppy.__bases__])


class Vector:
    def __init__(self, x, y):
        self.x, self.y = x, y

    def __add__(self, other):
        return Vector(self.x + other.x, self.y + other.y)

    def __sub__(self, other):
        return Vector(self.x - other.x, self.y - other.y)

    def __mul__(self, k):
        return Vector(self.x * k, self.y * k)

    __rmul__ = __mul__

    def __neg__(self):
        return Vector(-self.x, -self.y)

    def __eq__(self, other):
        return isinstance(other, Vector) and (self.x, self.y) == (other.x, other.y)

    def __hash__(self):
        return hash((self.x, self.y))

    def __lt__(self, other):
        return (self.x, self.y) < (other.x, other.y)

    def __len__(self):
        return 2

    def __getitem__(self, i):
        return (self.x, self.y)[i]

    def __iter__(self):
        yield self.x
        yield self.y

    def __bool__(self):
        return bool(self.x or self.y)

    def __str__(self):
        return "(%d, %d)" % (self.x, self.y)

    def __contains__(self, v):
        return v in (self.x, self.y)

    def __call__(self, scale):
        return self * scale


a = Vector(1, 2)
b = Vector(3, 4)
print(a + b, a - b, a * 3, 2 * a, -a, a == Vector(1, 2), a != b, a < b)
print(len(a), a[1], list(a), bool(Vector(0, 0)), 2 in a, 5 in a, a(10))
print([str(v) for v in sorted([b, a])], {a: "a"}[Vector(1, 2)])
a += b
print(a)


class Temperature:
    def __init__(self):
        self._c = 0

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v

    @staticmethod
    def describe():
        return "temperature"

    @classmethod
    def make(cls, c):
        t = cls()
        t.celsius = c
        return t


t = Temperature.make(25)
print(t.celsius, Temperature.describe(), t.describe())
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)


class A:
    def who(self):
        return "A"

    def only_a(self):
        return "only in A"


class B(A):
    def who(self):
        return "B" + super().who()


class C:
    def who(self):
        return "C"

    def only_c(self):
        return "only in C"


class D(B, C):
    def who(self):
        return "D" + super().who()


print(D().who(), D().only_a(), D().only_c())


class Slotless:
    pass


s = Slotless()
s.x = 1
print(hasattr(s, "x"), hasattr(s, "y"), getattr(s, "y", "default"))
setattr(s, "y", 2)
delattr(s, "x")
print(hasattr(s, "x"), s.y)
try:
    s.missing
except AttributeError:
    print("AttributeError")


class Dynamic:
    def __getattr__(self, name):
        return "dynamic " + name


print(Dynamic().anything)


class Counter:
    instances = []

    def __init__(self):
        Counter.instances.append(self)


Counter()
Counter()
print(len(Counter.instances))


class ListLike(list):
    def total(self):
        return sum(self)


ll = ListLike([1, 2, 3])
ll.append(4)
print(ll.total(), len(ll), isinstance(ll, list))
