"""Abstract base classes: a class derived from ABC cannot be instantiated
while it has abstract methods left.

Functions here take no attributes, so abstractmethod records the
functions it marks in a set instead of setting __isabstractmethod__ on
them; a class's abstract methods are worked out when it is first
instantiated (and kept in __abstractmethods__ then). Left out, since the
VM has no metaclasses: ABCMeta as a metaclass (the name exists as ABC's
class, for code that refers to it), and register()'s virtual subclasses
(register records the class and returns it, but isinstance and
issubclass do not consult it: there is no __instancecheck__). A property,
classmethod or staticmethod does not show the function it wraps here, so
@property over @abstractmethod is not seen as abstract: write
@abstractproperty, @abstractclassmethod or @abstractstaticmethod (which
CPython still accepts) instead.
Import cost: about 2800 bytes of heap.
"""

from _classes import class_order

_abstract = set()


def abstractmethod(funcobj):
    """Marks a method abstract: ABC subclasses must override it."""
    _abstract.add(funcobj)
    return funcobj


def abstractproperty(fget=None, fset=None, fdel=None, doc=None):
    """An abstract property."""
    return abstractmethod(property(fget, fset, fdel))


def abstractclassmethod(callable):
    """An abstract class method."""
    return abstractmethod(classmethod(callable))


def abstractstaticmethod(callable):
    """An abstract static method."""
    return abstractmethod(staticmethod(callable))


def _is_abstract(value):
    try:
        return value in _abstract
    except TypeError:
        return False


def _abstract_names(cls):
    # A name is abstract when the first class in lookup order that defines
    # it defines it abstract.
    seen = set()
    names = []
    for c in class_order(cls):
        for name, value in c.__dict__.items():
            if name in seen:
                continue
            seen.add(name)
            if _is_abstract(value):
                names.append(name)
    return frozenset(names)


def update_abstractmethods(cls):
    """Works out cls.__abstractmethods__ again (after methods were added
    or replaced) and returns cls."""
    cls.__abstractmethods__ = _abstract_names(cls)
    return cls


class ABC:
    """Base of abstract classes; instantiating a subclass that still has
    abstract methods raises TypeError."""

    def __new__(cls, *args, **kwargs):
        names = cls.__dict__.get("__abstractmethods__")
        if names is None:
            names = _abstract_names(cls)
            cls.__abstractmethods__ = names
        if names:
            names = sorted(names)
            raise TypeError("Can't instantiate abstract class %s with abstract method%s %s"
                            % (cls.__name__, "s" if len(names) > 1 else "", ", ".join(names)))
        return object.__new__(cls)

    @classmethod
    def register(cls, subclass):
        """Records subclass as a virtual subclass (isinstance does not see it)."""
        _registry.setdefault(cls, []).append(subclass)
        return subclass


_registry = {}
ABCMeta = type(ABC)


def get_cache_token():
    """A token that changes when a virtual subclass is registered."""
    return sum(len(v) for v in _registry.values())
