# Special methods that are instances whose class's __call__ is an instance
# again: every use recurses in C until the stack check stops it with the
# recursion error, which the program can catch and go on.
def recursing(name, use):
    class A:
        pass
    setattr(A, name, A())
    A.__call__ = A()
    try:
        use(A)
        print(name, "returned")
    except RuntimeError:
        print(name, "too deep")


recursing("__call__", lambda A: A()())
recursing("__getattr__", lambda A: A().missing)
recursing("__eq__", lambda A: A() == A())
recursing("__lt__", lambda A: A() < A())
recursing("__hash__", lambda A: hash(A()))
recursing("__str__", lambda A: str(A()))
recursing("__repr__", lambda A: repr([A()]))
recursing("__iter__", lambda A: iter(A()))
recursing("__len__", lambda A: len(A()))
recursing("__bool__", lambda A: bool(A()))
recursing("__add__", lambda A: A() + 1)
recursing("__getitem__", lambda A: A()[0])


def with_a(A):
    A.__exit__ = lambda self, *a: None
    with A():
        pass


recursing("__enter__", with_a)


# Two classes calling each other.
class B:
    pass


class C:
    pass


B.__call__ = C()
C.__call__ = B()
try:
    B()()
except RuntimeError:
    print("mutual too deep")
print("still running")

# Containers compare their items in C: two dicts holding each other.
a = {}
b = {}
a[1] = b
b[1] = a
try:
    print(a == b)
except RuntimeError:
    print("dict cycle too deep")

# A frozenset's hash asks its items (this system keeps no hash in the
# set): nested deep enough, building one more level raises the recursion
# error rather than overflowing the stack.
s = frozenset()
try:
    for i in range(8000):
        s = frozenset([s])
except RuntimeError:
    pass
print("frozensets nested")
