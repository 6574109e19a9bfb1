# A class dict lists its names in the order the class body wrote them, and
# __set_name__ runs in that order; names stored later come after them.
class Named:
    def __set_name__(self, owner, name):
        print("set_name", name)


class C:
    zeta = 1
    alpha = 2
    late = Named()

    def method(self):
        pass

    early = Named()
    mid = 3


print([k for k in C.__dict__ if not k.startswith("__")])
C.added = 4
print([k for k in C.__dict__ if not k.startswith("__")][-2:])
del C.alpha
print([k for k in C.__dict__ if not k.startswith("__")])
print(C.zeta, C.mid, C.added, hasattr(C, "alpha"))


class D(C):
    y = 1
    x = 2


print([k for k in D.__dict__ if not k.startswith("__")], D.zeta)
