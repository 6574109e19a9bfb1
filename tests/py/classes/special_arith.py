# Operator special methods of user classes: plain, reflected and in-place
# arithmetic, unary operators, NotImplemented and the fallbacks between the
# in-place, plain and reflected forms.


class N:
    def __init__(self, v):
        self.v = v

    def __repr__(self):
        return "N(%r)" % (self.v,)

    def __add__(self, o):
        return N(self.v + (o.v if isinstance(o, N) else o))

    def __sub__(self, o):
        return N(self.v - (o.v if isinstance(o, N) else o))

    def __mul__(self, o):
        return N(self.v * (o.v if isinstance(o, N) else o))

    def __truediv__(self, o):
        return N(self.v / o)

    def __floordiv__(self, o):
        return N(self.v // o)

    def __mod__(self, o):
        return N(self.v % o)

    def __pow__(self, o):
        return N(self.v ** o)

    def __lshift__(self, o):
        return N(self.v << o)

    def __rshift__(self, o):
        return N(self.v >> o)

    def __and__(self, o):
        return N(self.v & o)

    def __or__(self, o):
        return N(self.v | o)

    def __xor__(self, o):
        return N(self.v ^ o)

    def __matmul__(self, o):
        return "matmul %r" % (o,)

    def __divmod__(self, o):
        return divmod(self.v, o)

    def __radd__(self, o):
        return N(o + self.v)

    def __rsub__(self, o):
        return N(o - self.v)

    def __rmul__(self, o):
        return N(o * self.v)

    def __rtruediv__(self, o):
        return N(o / self.v)

    def __rfloordiv__(self, o):
        return N(o // self.v)

    def __rmod__(self, o):
        return N(o % self.v)

    def __rpow__(self, o):
        return N(o ** self.v)

    def __rlshift__(self, o):
        return N(o << self.v)

    def __rrshift__(self, o):
        return N(o >> self.v)

    def __rand__(self, o):
        return N(o & self.v)

    def __ror__(self, o):
        return N(o | self.v)

    def __rxor__(self, o):
        return N(o ^ self.v)

    def __neg__(self):
        return N(-self.v)

    def __pos__(self):
        return "pos"

    def __invert__(self):
        return N(~self.v)

    def __abs__(self):
        return N(abs(self.v))


a = N(12)
print(a + 1, a - 2, a * 3, a / 4, a // 5, a % 5, a ** 2)
print(a << 2, a >> 1, a & 10, a | 1, a ^ 5, a @ 7, divmod(a, 5))
print(a + N(3), a - N(3), a * N(2))
print(1 + a, 20 - a, 3 * a, 24 / a, 100 // a, 100 % a, 2 ** N(5))
print(1 << N(3), 256 >> N(2), 7 & N(5), 8 | N(1), 6 ^ N(3))
print(-a, +a, ~a, abs(N(-4)))
print("text" * N(2) if False else N(2) * "ab")


# In-place operators: __iadd__ and __isub__ when defined, the plain operator
# otherwise; the in-place method may mutate and return self.
class Acc:
    def __init__(self):
        self.items = []

    def __iadd__(self, x):
        self.items.append(x)
        return self

    def __isub__(self, x):
        self.items.remove(x)
        return self


acc = Acc()
same = acc
acc += 1
acc += 2
acc += 3
acc -= 2
print(acc is same, acc.items)

b = N(5)
before = b
b += 10
b -= 1
b *= 2
b //= 3
b %= 5
b **= 3
b <<= 2
b >>= 1
b |= 16
b &= 31
b ^= 1
print(b, before, b is before)
x = 5
x += N(1)
print(x)
x = 10
x *= N(3)
print(x)


# NotImplemented from the left operand gives the reflected method of the
# right one a turn; both declining is a TypeError.
class Left:
    def __add__(self, o):
        return NotImplemented

    def __mul__(self, o):
        return NotImplemented


class Right:
    def __radd__(self, o):
        return "Right.__radd__"

    def __rmul__(self, o):
        return NotImplemented


print(Left() + Right())
for f in (lambda: Left() * Right(), lambda: Left() + 1, lambda: 1 - Left(), lambda: -Left(),
          lambda: Left() / 2, lambda: abs(Right())):
    try:
        f()
        print("no error")
    except TypeError as e:
        print(type(e).__name__)


# An operator method that raises propagates its own exception.
class Bad:
    def __add__(self, o):
        raise ValueError("no adding")

    def __neg__(self):
        raise KeyError("neg")


for f in (lambda: Bad() + 1, lambda: -Bad()):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e.args)


# Special methods are looked up on the class: an instance attribute of the
# same name does not change the operator.
class OnClass:
    def __add__(self, o):
        return "class add"


oc = OnClass()
oc.__add__ = lambda o: "instance add"
print(oc + 1, oc.__add__(1))


# Methods inherited through a chain and overridden part way down.
class Base:
    def __add__(self, o):
        return "Base.add"

    def __sub__(self, o):
        return "Base.sub"


class Mid(Base):
    def __sub__(self, o):
        return "Mid.sub"


class Leaf(Mid):
    pass


print(Leaf() + 1, Leaf() - 1)
