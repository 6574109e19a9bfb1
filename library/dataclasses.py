"""Data classes: @dataclass adds __init__, __repr__, __eq__ (and on request
ordering, hashing and frozen instances) from the fields of a class.

The VM does not keep annotations, so fields are found from the class
body in definition order: every Field (from field()) and every public
name (not starting with "_") bound to a plain value; methods,
properties, classes and other descriptors are not fields. A field
without a default is written "x: int = field()" (CPython reads that the
same way); a bare "x: int" leaves no trace here. For the same reason
Field.type is None, and ClassVar, InitVar and KW_ONLY cannot be seen
(keep class constants out of the fields with a leading underscore; use
kw_only=True on the decorator or on field()). slots and weakref_slot are
accepted and ignored. asdict gives dicts that keep the field order.
Import cost: about 15300 bytes of heap (with copy).
"""
import copy

from _classes import is_descriptor, is_named_tuple

__all__ = ["dataclass", "field", "Field", "FrozenInstanceError", "MISSING", "fields", "asdict", "astuple",
           "replace", "is_dataclass", "make_dataclass"]


class FrozenInstanceError(AttributeError):
    pass


class _MISSING_TYPE:
    def __repr__(self):
        return "MISSING"


MISSING = _MISSING_TYPE()
_FIELDS = "__dataclass_fields__"
_PARAMS = "__dataclass_params__"


class Field:
    """One field of a data class: its name, default or default factory and
    what the generated methods do with it."""

    def __init__(self, default, default_factory, init, repr, hash, compare, metadata, kw_only):
        self.name = None
        self.type = None
        self.default = default
        self.default_factory = default_factory
        self.init = init
        self.repr = repr
        self.hash = hash
        self.compare = compare
        self.metadata = {} if metadata is None else metadata
        self.kw_only = kw_only

    def __repr__(self):
        return ("Field(name=%r,type=%r,default=%r,default_factory=%r,init=%r,repr=%r,hash=%r,compare=%r,"
                "metadata=%r,kw_only=%r)" % (self.name, self.type, self.default, self.default_factory, self.init,
                                             self.repr, self.hash, self.compare, self.metadata, self.kw_only))


def field(*, default=MISSING, default_factory=MISSING, init=True, repr=True, hash=None, compare=True,
          metadata=None, kw_only=MISSING):
    """A field with options: a default or a factory for it, whether
    __init__, __repr__, comparisons and the hash use it, metadata."""
    if default is not MISSING and default_factory is not MISSING:
        raise ValueError("cannot specify both default and default_factory")
    return Field(default, default_factory, init, repr, hash, compare, metadata, kw_only)


class _OrderedNamespace:
    pass


def _ordered_dict():
    # A plain dict that keeps insertion order: a copy of a class
    # namespace (the VM's class statement makes that dict ordered).
    d = _OrderedNamespace.__dict__.copy()
    d.clear()
    return d


def _mutable(value):
    if isinstance(value, (list, dict, set)):
        return True
    try:
        hash(value)
    except TypeError:
        return True
    return False


def _collect_fields(cls, kw_only):
    # The fields of the bases (first in order), then those of the class.
    found = _ordered_dict()
    for base in reversed(cls.__bases__):
        base_fields = getattr(base, _FIELDS, None)
        if base_fields is not None:
            for name, f in base_fields.items():
                found[name] = f
    for name, value in list(cls.__dict__.items()):
        if isinstance(value, Field):
            f = value
        elif name.startswith("_") or is_descriptor(value):
            continue
        else:
            f = field(default=value)
        f.name = name
        if f.kw_only is MISSING:
            f.kw_only = kw_only
        if f.default is not MISSING and _mutable(f.default):
            raise ValueError("mutable default %r for field %s is not allowed: use default_factory"
                             % (type(f.default), name))
        # The class attribute is the default, or nothing.
        if isinstance(value, Field):
            if f.default is MISSING:
                delattr(cls, name)
            else:
                setattr(cls, name, f.default)
        found[name] = f
    return found


def _fields_of(obj):
    flds = getattr(obj, _FIELDS, None)
    if flds is None:
        raise TypeError("must be called with a dataclass type or instance")
    return flds


def _names(names):
    quoted = ["'%s'" % n for n in names]
    if len(quoted) == 1:
        return quoted[0]
    if len(quoted) == 2:
        return quoted[0] + " and " + quoted[1]
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def _plural(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def _make_init(cls, flds, frozen):
    # A generic __init__: binds the arguments to the fields with the
    # messages of a generated one.
    pos = [f for f in flds.values() if f.init and not f.kw_only]
    by_name = {}
    for f in flds.values():
        if f.init:
            by_name[f.name] = f
    post_init = getattr(cls, "__post_init__", None) is not None
    required = 0
    for f in pos:
        if f.default is MISSING and f.default_factory is MISSING:
            required += 1
    qual = cls.__qualname__ + ".__init__()"
    setter = object.__setattr__ if frozen else setattr
    ordered = list(flds.values())

    def __init__(self, *args, **kwargs):
        if len(args) > len(pos):
            if required == len(pos):
                takes = _plural(len(pos) + 1, "positional argument")
            else:
                takes = "from %d to %d positional arguments" % (required + 1, len(pos) + 1)
            raise TypeError("%s takes %s but %d %s given"
                            % (qual, takes, len(args) + 1, "was" if len(args) == 0 else "were"))
        values = {}
        for f, a in zip(pos, args):
            values[f.name] = a
        for k, v in kwargs.items():
            if k not in by_name:
                raise TypeError("%s got an unexpected keyword argument '%s'" % (qual, k))
            if k in values:
                raise TypeError("%s got multiple values for argument '%s'" % (qual, k))
            values[k] = v
        for kw in (False, True):
            missing = [f.name for f in ordered if f.init and f.kw_only == kw and f.name not in values
                       and f.default is MISSING and f.default_factory is MISSING]
            if missing:
                kind = "keyword-only" if kw else "positional"
                raise TypeError("%s missing %s: %s" % (qual, _plural(len(missing), "required %s argument" % kind),
                                                       _names(missing)))
        for f in ordered:
            if f.init and f.name in values:
                v = values[f.name]
            elif f.default_factory is not MISSING:
                v = f.default_factory()
            elif f.default is not MISSING and f.init:
                v = f.default
            else:
                continue  # init=False with a default: the class attribute serves
            setter(self, f.name, v)
        if post_init:
            self.__post_init__()

    return __init__


_repr_running = set()


def _make_repr(flds):
    shown = [f.name for f in flds.values() if f.repr]

    def __repr__(self):
        key = id(self)
        if key in _repr_running:
            return "..."
        _repr_running.add(key)
        try:
            parts = ["%s=%r" % (n, getattr(self, n)) for n in shown]
        finally:
            _repr_running.discard(key)
        return "%s(%s)" % (type(self).__qualname__, ", ".join(parts))

    return __repr__


def _compare_tuple(obj, names):
    return tuple(getattr(obj, n) for n in names)


def _make_compare(names, op):
    def compare(self, other):
        if other.__class__ is self.__class__:
            return op(_compare_tuple(self, names), _compare_tuple(other, names))
        return NotImplemented

    return compare


_ORDER_OPS = (("__lt__", lambda a, b: a < b), ("__le__", lambda a, b: a <= b),
              ("__gt__", lambda a, b: a > b), ("__ge__", lambda a, b: a >= b))


def _frozen_setattr(cls, names):
    def __setattr__(self, name, value):
        if type(self) is cls or name in names:
            raise FrozenInstanceError("cannot assign to field %r" % (name,))
        object.__setattr__(self, name, value)

    def __delattr__(self, name):
        if type(self) is cls or name in names:
            raise FrozenInstanceError("cannot delete field %r" % (name,))
        object.__delattr__(self, name)

    return __setattr__, __delattr__


def _set_new(cls, name, value):
    # Adds a method unless the class defines it itself (then it is kept).
    if name in cls.__dict__:
        return False
    setattr(cls, name, value)
    return True


def _process_class(cls, init, repr, eq, order, unsafe_hash, frozen, match_args, kw_only):
    if order and not eq:
        raise ValueError("eq must be true if order is true")
    for base in cls.__bases__:
        params = getattr(base, _PARAMS, None)
        if params is not None:
            if params["frozen"] and not frozen:
                raise TypeError("cannot inherit non-frozen dataclass from a frozen one")
            if frozen and not params["frozen"]:
                raise TypeError("cannot inherit frozen dataclass from a non-frozen one")
    flds = _collect_fields(cls, kw_only)
    setattr(cls, _FIELDS, flds)
    setattr(cls, _PARAMS, {"init": init, "repr": repr, "eq": eq, "order": order, "unsafe_hash": unsafe_hash,
                           "frozen": frozen})
    if init:
        seen_default = False
        for f in flds.values():
            if f.init and not f.kw_only:
                if f.default is MISSING and f.default_factory is MISSING:
                    if seen_default:
                        raise TypeError("non-default argument '%s' follows default argument" % f.name)
                else:
                    seen_default = True
        _set_new(cls, "__init__", _make_init(cls, flds, frozen))
    if repr:
        _set_new(cls, "__repr__", _make_repr(flds))
    compared = [f.name for f in flds.values() if f.compare]
    if eq:
        _set_new(cls, "__eq__", _make_compare(compared, lambda a, b: a == b))
    if order:
        for name, op in _ORDER_OPS:
            if not _set_new(cls, name, _make_compare(compared, op)):
                raise TypeError("Cannot overwrite attribute %s in class %s. Consider using functools.total_ordering"
                                % (name, cls.__name__))
    if frozen:
        setter, deleter = _frozen_setattr(cls, [f.name for f in flds.values()])
        for name, fn in (("__setattr__", setter), ("__delattr__", deleter)):
            if not _set_new(cls, name, fn):
                raise TypeError("Cannot overwrite attribute %s in class %s" % (name, cls.__name__))
    explicit_hash = cls.__dict__.get("__hash__", MISSING) not in (MISSING, None)
    hashed = [f.name for f in flds.values() if (f.compare if f.hash is None else f.hash)]
    if unsafe_hash or (eq and frozen):
        if explicit_hash and unsafe_hash:
            raise TypeError("Cannot overwrite attribute __hash__ in class %s" % cls.__name__)
        if not explicit_hash:
            cls.__hash__ = lambda self: hash(_compare_tuple(self, hashed))
    elif eq and not explicit_hash:
        cls.__hash__ = None
    if match_args:
        _set_new(cls, "__match_args__", tuple(f.name for f in flds.values() if f.init and not f.kw_only))
    return cls


def dataclass(cls=None, *, init=True, repr=True, eq=True, order=False, unsafe_hash=False, frozen=False,
              match_args=True, kw_only=False, slots=False, weakref_slot=False):
    """@dataclass or @dataclass(...): adds the methods the options ask for."""

    def wrap(cls):
        return _process_class(cls, init, repr, eq, order, unsafe_hash, frozen, match_args, kw_only)

    return wrap if cls is None else wrap(cls)


def fields(class_or_instance):
    """The fields of a data class or instance, in order."""
    return tuple(_fields_of(class_or_instance).values())


def is_dataclass(obj):
    """True for a data class or an instance of one."""
    cls = obj if isinstance(obj, type) else type(obj)
    return hasattr(cls, _FIELDS)


def _is_instance(obj):
    return not isinstance(obj, type) and hasattr(type(obj), _FIELDS)


def _tuple_like(obj, items):
    cls = type(obj)
    return cls(*items) if is_named_tuple(cls) else cls(items)


def _inner(obj, factory, as_dict):
    # asdict/astuple of a value: data class instances become dicts (pairs
    # for the factory) or tuples, containers are rebuilt, the rest copied.
    if _is_instance(obj):
        values = [_inner(getattr(obj, f.name), factory, as_dict) for f in fields(obj)]
        return factory([(f.name, v) for f, v in zip(fields(obj), values)] if as_dict else values)
    if isinstance(obj, tuple):
        return _tuple_like(obj, [_inner(v, factory, as_dict) for v in obj])
    if isinstance(obj, list):
        return type(obj)(_inner(v, factory, as_dict) for v in obj)
    if isinstance(obj, dict):
        out = obj.copy() if type(obj) is dict else type(obj)()
        out.clear()
        for k, v in obj.items():
            out[_inner(k, factory, as_dict)] = _inner(v, factory, as_dict)
        return out
    return copy.deepcopy(obj)


def _ordered_from_pairs(pairs):
    d = _ordered_dict()
    for k, v in pairs:
        d[k] = v
    return d


def asdict(obj, *, dict_factory=dict):
    """A data class instance as a dict of its fields (recursing into data
    classes, lists, tuples and dicts; other values deep-copied)."""
    if not _is_instance(obj):
        raise TypeError("asdict() should be called on dataclass instances")
    return _inner(obj, _ordered_from_pairs if dict_factory is dict else dict_factory, True)


def astuple(obj, *, tuple_factory=tuple):
    """A data class instance as a tuple of its fields (recursing as asdict)."""
    if not _is_instance(obj):
        raise TypeError("astuple() should be called on dataclass instances")
    return _inner(obj, tuple_factory, False)


def replace(obj, **changes):
    """A new instance like obj with some fields changed (through __init__)."""
    if not _is_instance(obj):
        raise TypeError("replace() should be called on dataclass instances")
    for f in _fields_of(obj).values():
        if not f.init:
            if f.name in changes:
                raise ValueError("field %s is declared with init=False, it cannot be specified with replace()"
                                 % f.name)
            continue
        if f.name not in changes:
            changes[f.name] = getattr(obj, f.name)
    return obj.__class__(**changes)


def make_dataclass(cls_name, fields, *, bases=(), namespace=None, init=True, repr=True, eq=True, order=False,
                   unsafe_hash=False, frozen=False, match_args=True, kw_only=False, slots=False,
                   weakref_slot=False, module=None):
    """A new data class from a list of names, (name, type) or
    (name, type, field()) items."""
    ns = _ordered_dict()
    if namespace:
        for k, v in namespace.items():
            ns[k] = v
    seen = set()
    for item in fields:
        if isinstance(item, str):
            name, spec = item, field()
        elif len(item) == 2:
            name, spec = item[0], field()
        elif len(item) == 3:
            name, spec = item[0], item[2]
            if not isinstance(spec, Field):
                spec = field(default=spec)
        else:
            raise TypeError("Invalid field: %r" % (item,))
        if not isinstance(name, str) or not name:
            raise TypeError("Field names must be valid identifiers: %r" % (name,))
        if name in seen:
            raise TypeError("Field name duplicated: %r" % (name,))
        seen.add(name)
        ns[name] = spec
    ns["__module__"] = module or "types"
    ns["__qualname__"] = cls_name
    cls = type(cls_name, tuple(bases), ns)
    return dataclass(cls, init=init, repr=repr, eq=eq, order=order, unsafe_hash=unsafe_hash, frozen=frozen,
                     match_args=match_args, kw_only=kw_only)
