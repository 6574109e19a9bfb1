# Binary and unary operators on user classes: reflected operands, in-place
# fallbacks, containment by iteration, comparisons and unsupported types.
class Num:
    def __init__(self, v):
        self.v = v
    def __add__(self, o):
        return Num(self.v + (o.v if isinstance(o, Num) else o))
    def __radd__(self, o):
        print('radd', o)
        return Num(o + self.v)
    def __sub__(self, o):
        return Num(self.v - o)
    def __rsub__(self, o):
        return Num(o - self.v)
    def __mul__(self, o):
        return NotImplemented
    def __neg__(self):
        return Num(-self.v)
    def __lt__(self, o):
        return self.v < o.v
    def __eq__(self, o):
        return isinstance(o, Num) and self.v == o.v
    def __hash__(self):
        return hash(self.v)
    def __repr__(self):
        return 'Num(%d)' % self.v

a = Num(3)
print(a + 1, 1 + a, a + a, 10 - a, a - 1, -a)
b = a
b += 5          # only __add__: the in-place form falls back to it
print(b, a, b is a)
b -= 1
print(b)
print(Num(1) < Num(2), Num(2) < Num(1), Num(1) == Num(1), Num(1) != Num(2), Num(1) == 1)
print(sorted([Num(3), Num(1), Num(2)]))

class InPlace:
    def __init__(self):
        self.items = []
    def __iadd__(self, o):
        self.items.append(o)
        return self
x = InPlace()
y = x
x += 1
x += 2
print(x is y, x.items)

class OnlyIter:
    def __iter__(self):
        return iter([1, 2, 3])
class OnlyGetitem:
    def __getitem__(self, i):
        if i < 4:
            return i * 10
        raise IndexError(i)
class Contains:
    def __contains__(self, item):
        return item == 'yes'
print(2 in OnlyIter(), 5 in OnlyIter(), 5 not in OnlyIter(), 20 in OnlyGetitem(), 25 in OnlyGetitem())
print('yes' in Contains(), 'no' in Contains(), 'no' not in Contains())

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)
err(lambda: 1 in 5)
err(lambda: 1 in object())
err(lambda: a * 2)
err(lambda: 2 * a)
err(lambda: 'a' + 1)
err(lambda: 1 + 'a')
err(lambda: [] - [])
err(lambda: {} + {})
err(lambda: -'a')
err(lambda: ~1.5)
err(lambda: +[])
err(lambda: abs('x'))
err(lambda: hash([]))
err(lambda: hash({}))
err(lambda: 1 @ 2)
err(lambda: None < 1)
err(lambda: Num(1) < 1)

# small ints: the fast path and its edges
print(-(-1073741824), abs(-1073741824), ~0, 1 << 31, 3 ** 40, -8 >> 100, 2 ** -1, 7 // -2, -7 % 3)
for f in (lambda: 7 // 0, lambda: 7 % 0, lambda: 7 / 0, lambda: divmod(7, 0), lambda: 1 << -1, lambda: 1 >> -1):
    err(f)
print(1 + 2.5, 3 * 1.5, 7 / 2, 2 ** 0.5 > 1.41, 1 + 2j, 2 * (1 + 1j), 1 < 1.5, 2 == 2.0)
print(not 0, not 1, not [], not [0], bool(Num(0)), hash('abc') == hash('ab' + 'c'), hash(5), hash(-5), hash(True))

class Truth:
    def __init__(self, v):
        self.v = v
    def __bool__(self):
        return self.v
class Length:
    def __len__(self):
        return 0
print(bool(Truth(False)), bool(Truth(True)), bool(Length()), not Length(), 'x' if Truth(True) else 'y')

# an in-place operator with a plain left operand falls back to the right
# operand's reflected method
y = 1
y += Num(2)
print(y)
z = 2 ** 40
z -= Num(1)
print(z)
lst = [1]
alias = lst
lst += (2, 3)
print(lst, alias is lst)
t = (1,)
t += (2,)
print(t)
