"""Enumerations: Enum, IntEnum, StrEnum, Flag, IntFlag, auto, unique,
member and nonmember.

The VM has no metaclasses, so the members are made by a hook around the
class statement (builtins.__build_class__, installed when this module is
first imported): every class statement that defines a subclass of Enum
turns its members into instances, in definition order, with aliases,
auto(), _ignore_, _missing_, _generate_next_value_, member __init__ and
__new__, and mixed-in types (IntEnum, class C(str, Enum)). Lookups by
value (Color(1)) work; Flag members combine with | & ^ ~, iterate, and
test with in. Left out, for want of a metaclass: iterating, len(), in
and [name] on the enum class itself: use Color.__members__ (name to
member, aliases included; .values() for the members), which CPython
offers too. Members can be reassigned on the class, and the format
spec of f-strings is not consulted (str() is used). The functional API
Enum('Name', 'A B') works. Flag boundaries are not enforced. Members of
a str-mixed enum do not find the str keys of a dict (the VM reads only
exact str as text there): use .value.
Import cost: about 11400 bytes of heap.
"""
import builtins
from collections import OrderedDict

from _classes import class_order, is_descriptor

__all__ = ["Enum", "IntEnum", "StrEnum", "Flag", "IntFlag", "ReprEnum", "auto", "unique", "member", "nonmember"]

_auto_null = object()


class auto:
    """A member value made by _generate_next_value_ (the next int, by default)."""

    def __init__(self, value=_auto_null):
        self.value = value

    def __repr__(self):
        return "auto(%r)" % (self.value,)


class member:
    """Makes a value a member even where it would not be (a function, ...)."""

    def __init__(self, value):
        self.value = value


class nonmember:
    """Keeps a value out of the members."""

    def __init__(self, value):
        self.value = value


def _is_dunder(name):
    return len(name) > 4 and name[:2] == name[-2:] == "__" and name[2] != "_" and name[-3] != "_"


def _is_sunder(name):
    return len(name) > 2 and name[0] == name[-1] == "_" and name[1] != "_" and name[-2] != "_"


_creating = []  # the enum classes whose members are being made


def _enum_new(cls, *args, **kwds):
    # __new__ of every enum class. While the members are made it makes a
    # bare instance (the class statement's machinery fills in the native
    # part of a mixed-in type); afterwards it looks a value up.
    if cls in _creating:
        new = getattr(cls, "_new_member_", None)
        if new is not None:
            return new(cls, *args, **kwds)
        return object.__new__(cls)
    if not cls.__dict__.get("_member_names_") and (len(args) > 1 or kwds or cls in _BASES):
        return _functional(cls, *args, **kwds)
    if len(args) != 1 or kwds:
        raise TypeError("%s() takes exactly one argument" % cls.__name__)
    return cls._lookup(args[0])


def _no_init(self, *args, **kwds):
    pass


def _functional(cls, value, names=None, *, module=None, qualname=None, type=None, start=1, boundary=None):
    # Enum('Color', 'RED GREEN'), with names as a string, a list of names or
    # of (name, value) pairs, or a mapping.
    if names is None:
        raise TypeError("%s() takes exactly one argument" % cls.__name__)
    if isinstance(names, str):
        names = names.replace(",", " ").split()
    ns = OrderedDict()
    items = names.items() if hasattr(names, "items") else names
    last = []
    for item in items:
        if isinstance(item, str):
            v = cls._generate_next_value_(item, start, len(last), last[:])
            ns[item] = v
        else:
            ns[item[0]] = v = item[1]
        last.append(v)
    ns["__module__"] = module or "__main__"
    if qualname is not None:
        ns["__qualname__"] = qualname
    bases = (cls,) if type is None else (type, cls)
    return _make_enum(builtins.type(value, bases, ns))


def _mixin_type(cls):
    # The first class among the bases that is not an enum (int for an
    # IntEnum), or None.
    for c in class_order(cls):
        if c is not object and not _is_enum_class(c):
            return c
    return None


def _inherit_from_enum(cls, names):
    # A mixed-in type comes before the enum classes in the lookup order, so
    # its own printing would win; the enum's is copied into the class.
    for name in names:
        if name in cls.__dict__:
            continue
        for c in class_order(cls):
            if _is_enum_class(c) and name in c.__dict__:
                setattr(cls, name, c.__dict__[name])
                break


def _is_enum_class(c):
    try:
        return issubclass(c, Enum)
    except NameError:
        return False


def _make_enum(cls):
    # Turns the class dict's member entries into members.
    for base in cls.__bases__:
        if _is_enum_class(base) and base.__dict__.get("_member_names_"):
            raise TypeError("<enum %r> cannot extend <enum %r>" % (cls.__name__, base.__name__))
    ignore = cls.__dict__.get("_ignore_", ())
    if isinstance(ignore, str):
        ignore = ignore.replace(",", " ").split()
    found = []
    for name, value in list(cls.__dict__.items()):
        if name in ignore or name == "_ignore_":
            if name in cls.__dict__:
                delattr(cls, name)
            continue
        if isinstance(value, nonmember):
            setattr(cls, name, value.value)
            continue
        if isinstance(value, member):
            found.append((name, value.value))
            continue
        if _is_dunder(name) or _is_sunder(name) or name.startswith("_%s__" % cls.__name__):
            continue
        if is_descriptor(value):
            continue
        found.append((name, value))
    mixin = _mixin_type(cls)
    if mixin is not None:
        _inherit_from_enum(cls, ("__repr__", "__str__", "_missing_", "_generate_next_value_"))
        # The VM's native comparisons refuse an instance of a subclass as
        # the right operand: members compare through their values.
        for name, f in _ORDER:
            if name not in cls.__dict__:
                setattr(cls, name, f)
    own_new = cls.__dict__.get("__new__")
    if own_new is not None:
        cls._new_member_ = own_new
    cls.__new__ = staticmethod(_enum_new)
    cls._member_names_ = []
    cls._member_map_ = OrderedDict()
    cls._value2member_map_ = {}
    cls._unhashable_values_ = []
    cls._member_type_ = mixin or object
    is_flag = issubclass(cls, Flag)
    values = []
    _creating.append(cls)
    try:
        for name, value in found:
            if isinstance(value, auto):
                if value.value is _auto_null:
                    value.value = cls._generate_next_value_(name, 1, len(values), values[:])
                value = value.value
            values.append(value)
            args = value if isinstance(value, tuple) else (value,)
            alias = cls._find(value)
            if alias is not None:
                setattr(cls, name, alias)
                cls._member_map_[name] = alias
                continue
            m = cls(*args)
            if "_value_" not in m.__dict__:
                m._value_ = value if mixin is None else mixin(*args)
            m._name_ = name
            canonical = not is_flag or _is_single_bit(m._value_)
            if canonical:
                cls._member_names_.append(name)
            cls._member_map_[name] = m
            try:
                cls._value2member_map_[m._value_] = m
            except TypeError:
                cls._unhashable_values_.append(m)
            setattr(cls, name, m)
    finally:
        _creating.remove(cls)
    if found:
        cls.__init__ = _no_init
    cls.__members__ = OrderedDict(cls._member_map_)
    return cls


def _plain(v):
    return v._value_ if isinstance(v, Enum) else v


_ORDER = (("__lt__", lambda a, b: a._value_ < _plain(b)), ("__le__", lambda a, b: a._value_ <= _plain(b)),
          ("__gt__", lambda a, b: a._value_ > _plain(b)), ("__ge__", lambda a, b: a._value_ >= _plain(b)))


def _is_single_bit(v):
    return isinstance(v, int) and v > 0 and v & (v - 1) == 0


_BASES = []
_ALL_ENUM_BASES = []


class Enum:
    """Base of enumerations: class Color(Enum): RED = 1 makes Color.RED a
    member with .name 'RED' and .value 1."""

    @staticmethod
    def _generate_next_value_(name, start, count, last_values):
        for v in reversed(last_values):
            try:
                return v + 1
            except TypeError:
                pass
        return start

    @classmethod
    def _missing_(cls, value):
        return None

    @classmethod
    def _find(cls, value):
        # The member whose value equals value, or None.
        try:
            return cls._value2member_map_.get(value)
        except TypeError:
            for m in cls._unhashable_values_:
                if m._value_ == value:
                    return m
        return None

    @classmethod
    def _lookup(cls, value):
        if isinstance(value, cls):
            return value
        found = cls._find(value)
        if found is not None:
            return found
        found = cls._missing_(value)
        if isinstance(found, cls):
            return found
        if found is not None:
            raise TypeError("error in %s._missing_: returned %r instead of None or a valid member"
                            % (cls.__name__, found))
        raise ValueError("%r is not a valid %s" % (value, cls.__qualname__))

    @property
    def name(self):
        return self._name_

    @property
    def value(self):
        return self._value_

    def __repr__(self):
        return "<%s.%s: %r>" % (type(self).__name__, self._name_, self._value_)

    def __str__(self):
        return "%s.%s" % (type(self).__name__, self._name_)

    def __hash__(self):
        return hash(self._name_)

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self


class ReprEnum(Enum):
    """An enum whose str() is that of its mixed-in type."""

    def __str__(self):
        return str(self._value_)


class IntEnum(int, ReprEnum):
    """An enum whose members are ints."""

    def __str__(self):
        return str(self._value_)


class StrEnum(str, ReprEnum):
    """An enum whose members are strs; auto() gives the lower-case name."""

    @staticmethod
    def _generate_next_value_(name, start, count, last_values):
        return name.lower()

    def __str__(self):
        return self._value_


class Flag(Enum):
    """An enum of bit flags: members combine with |, & and ^, and ~ gives
    the complement within the defined flags."""

    @staticmethod
    def _generate_next_value_(name, start, count, last_values):
        high = 0
        for v in last_values:
            if isinstance(v, int) and v > high:
                high = v
        return 1 if not high else 1 << high.bit_length()

    @classmethod
    def _all_bits(cls):
        bits = 0
        for m in cls._member_map_.values():
            bits |= m._value_
        return bits

    @classmethod
    def _missing_(cls, value):
        if not isinstance(value, int):
            return None
        return cls._pseudo(value)

    @classmethod
    def _pseudo(cls, value):
        # A composite member for a value made of several flags (or none).
        found = cls._value2member_map_.get(value)
        if found is not None:
            return found
        m = object.__new__(cls) if cls._member_type_ is object else _pseudo_native(cls, value)
        m._value_ = value
        names = [n for n in cls._member_names_ if cls._member_map_[n]._value_ & value]
        extra = value & ~cls._all_bits()
        if extra:
            names.append(str(extra))
        m._name_ = "|".join(names) if names else None
        cls._value2member_map_[value] = m
        return m

    def _members_of(self):
        cls = type(self)
        return [cls._member_map_[n] for n in cls._member_names_ if cls._member_map_[n]._value_ & self._value_]

    def __iter__(self):
        return iter(self._members_of())

    def __len__(self):
        return len(self._members_of())

    def __contains__(self, other):
        if not isinstance(other, type(self)):
            raise TypeError("unsupported operand type(s) for 'in': '%s' and '%s'"
                            % (type(other).__name__, type(self).__name__))
        return other._value_ & self._value_ == other._value_

    def __bool__(self):
        return bool(self._value_)

    def _operand(self, other):
        if isinstance(other, type(self)):
            return other._value_
        if type(self)._member_type_ is int and isinstance(other, int):
            return other
        return None

    def __or__(self, other):
        v = self._operand(other)
        return NotImplemented if v is None else type(self)._pseudo(self._value_ | v)

    def __and__(self, other):
        v = self._operand(other)
        return NotImplemented if v is None else type(self)._pseudo(self._value_ & v)

    def __xor__(self, other):
        v = self._operand(other)
        return NotImplemented if v is None else type(self)._pseudo(self._value_ ^ v)

    def __invert__(self):
        cls = type(self)
        return cls._pseudo(cls._all_bits() & ~self._value_)

    def __repr__(self):
        if self._name_ is None:
            return "<%s: %r>" % (type(self).__name__, self._value_)
        return "<%s.%s: %r>" % (type(self).__name__, self._name_, self._value_)

    def __str__(self):
        if self._name_ is None:
            return "%s(%r)" % (type(self).__name__, self._value_)
        return "%s.%s" % (type(self).__name__, self._name_)


def _pseudo_native(cls, value):
    _creating.append(cls)
    try:
        return cls(value)
    finally:
        _creating.remove(cls)


class IntFlag(int, ReprEnum, Flag):
    """A Flag whose members are ints (and combine with ints)."""

    def __str__(self):
        return str(self._value_)

    _missing_ = Flag.__dict__["_missing_"]
    _generate_next_value_ = Flag.__dict__["_generate_next_value_"]
    __or__ = Flag.__or__
    __and__ = Flag.__and__
    __xor__ = Flag.__xor__
    __invert__ = Flag.__invert__
    __repr__ = Flag.__repr__
    __iter__ = Flag.__iter__
    __len__ = Flag.__len__
    __contains__ = Flag.__contains__
    __bool__ = Flag.__bool__


def unique(enumeration):
    """Class decorator: ValueError when two names share a value."""
    duplicates = [(name, m.name) for name, m in enumeration.__members__.items() if name != m.name]
    if duplicates:
        detail = ", ".join("%s -> %s" % pair for pair in duplicates)
        raise ValueError("duplicate values found in <enum %r>: %s" % (enumeration.__name__, detail))
    return enumeration


_ALL_ENUM_BASES.extend((Enum, ReprEnum, IntEnum, StrEnum, Flag, IntFlag))
_BASES.extend(_ALL_ENUM_BASES)
for _base in _ALL_ENUM_BASES:
    _base.__new__ = staticmethod(_enum_new)
    _base._member_names_ = []
    _base._member_map_ = OrderedDict()
    _base._value2member_map_ = {}
    _base._unhashable_values_ = []
    _base._member_type_ = object
    _base.__members__ = OrderedDict()
IntEnum._member_type_ = IntFlag._member_type_ = int
StrEnum._member_type_ = str
EnumType = EnumMeta = type

_build_class = builtins.__build_class__


def _enum_build_class(body, name, *bases):
    cls = _build_class(body, name, *bases)
    if isinstance(cls, type) and _is_enum_class(cls):
        _make_enum(cls)
    return cls


builtins.__build_class__ = _enum_build_class
