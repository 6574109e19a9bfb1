"""Class helpers shared by the library's modules: the order in which the VM
looks attributes up through a class's bases, whether a class-body value is
a method-like descriptor, and whether a tuple class is a named tuple.

Import cost: about 800 bytes of heap.
"""


def class_order(cls):
    """cls and its bases in the VM's lookup order (depth first, each class
    once), object last."""
    order = []
    stack = [cls]
    while stack:
        c = stack.pop()
        if c not in order:
            order.append(c)
            stack.extend(reversed(c.__bases__))
    if object in order:
        order.remove(object)
        order.append(object)
    return order


def is_descriptor(value):
    """Whether a class-body value is a function, method wrapper, property,
    class or other descriptor, rather than plain data."""
    return (type(value).__name__ in ("function", "closure", "bound_method") or
            isinstance(value, (classmethod, staticmethod, property, type)) or hasattr(value, "__get__"))


def is_named_tuple(cls):
    """Whether cls is a named tuple class (or derives from one): those take
    their items one by one. The VM's named tuple classes have empty dicts."""
    for c in class_order(cls):
        if c is not tuple and issubclass(c, tuple) and not c.__dict__:
            return True
    return False
