"""The names of type hints, so that annotated code imports and runs.

The VM does not keep annotations, so hints check nothing and cost nothing
at run time: every name of CPython's typing module exists, subscripts
(List[int], Callable[[int], str], Optional["Node"]) give alias objects
with get_origin/get_args, and the helpers (cast, overload, final,
NewType, TypeVar, ...) behave as they do at run time in CPython.
Generic[T] and Protocol (bare or subscripted) work as the first base or
as any base when subscripted. Left out, since they need the annotations:
get_type_hints (always {}), the class form of NamedTuple (the call form
NamedTuple("P", [("x", int)]) works) and TypedDict's checks (a TypedDict
is a dict). isinstance against a hint is not supported (no
__instancecheck__), nor subscripting your own generic class (Stack[int]:
classes have no __class_getitem__ here). The special forms are made on
first use, so importing costs little.
Import cost: about 9400 bytes of heap.
"""
import sys

TYPE_CHECKING = False

# The plain special forms and abstract collections, made on first use.
_FORMS = (" Any NoReturn Never Self LiteralString ClassVar Final Union Optional Literal Annotated"
          " TypeAlias TypeGuard Concatenate Required NotRequired Unpack Callable Tuple Type List Dict"
          " DefaultDict OrderedDict Counter ChainMap Deque Set FrozenSet Iterable Iterator Reversible"
          " Generator AsyncGenerator AsyncIterable AsyncIterator Awaitable Coroutine Collection"
          " Container Hashable Sized Sequence MutableSequence Mapping MutableMapping AbstractSet"
          " MutableSet MappingView KeysView ItemsView ValuesView ContextManager AsyncContextManager"
          " ByteString Pattern Match IO TextIO BinaryIO SupportsAbs SupportsBytes SupportsComplex"
          " SupportsFloat SupportsIndex SupportsInt SupportsRound ")
_made = {}


def _type_repr(obj):
    if isinstance(obj, type):
        module = getattr(obj, "__module__", "builtins")
        return obj.__name__ if module == "builtins" else module + "." + obj.__name__
    if obj is Ellipsis:
        return "..."
    if isinstance(obj, list):
        return "[%s]" % ", ".join(_type_repr(a) for a in obj)
    if type(obj).__name__ == "function":
        return obj.__name__
    return repr(obj)


class _Form:
    # A special form or an abstract collection: subscripting gives an alias.
    def __init__(self, name):
        self._name = name

    def __repr__(self):
        return "typing." + self._name

    def __getitem__(self, params):
        if not isinstance(params, tuple):
            params = (params,)
        if self._name == "Optional":
            return _Alias(_form("Union"), params + (type(None),), "Optional")
        return _Alias(self, params)

    def __call__(self, *args, **kwargs):
        name = self._name
        if name == "Any":
            raise TypeError("Any cannot be instantiated")
        if name in _ORIGINS:
            raise TypeError("Type %s cannot be instantiated; use %s() instead" % (name, _ORIGINS[name].__name__))
        raise TypeError("Cannot instantiate typing.%s" % name)


class _Alias:
    # A subscripted hint, such as List[int]: __origin__ and __args__.
    def __init__(self, origin, args, name=None):
        self.__origin__ = origin
        self.__args__ = args
        self._name = name

    def __repr__(self):
        if self._name == "Optional":
            return "typing.Optional[%s]" % _type_repr(self.__args__[0])
        return "%r[%s]" % (self.__origin__, ", ".join(_type_repr(a) for a in self.__args__))

    def __getitem__(self, params):
        if not isinstance(params, tuple):
            params = (params,)
        return _Alias(self.__origin__, params)

    def __eq__(self, other):
        return isinstance(other, _Alias) and self.__origin__ is other.__origin__ and self.__args__ == other.__args__

    def __hash__(self):
        return hash((id(self.__origin__), self.__args__))

    def __call__(self, *args, **kwargs):
        return self.__origin__(*args, **kwargs)


def _form(name):
    made = _made.get(name)
    if made is None:
        made = _made[name] = _Form(name)
    return made


def __getattr__(name):
    if " " + name + " " in _FORMS:
        return _form(name)
    raise AttributeError("module 'typing' has no attribute '%s'" % name)


class TypeVar:
    """A type variable: TypeVar('T'), with constraints, bound and variance."""

    def __init__(self, name, *constraints, bound=None, covariant=False, contravariant=False, infer_variance=False):
        self.__name__ = name
        self.__constraints__ = constraints
        self.__bound__ = bound
        self.__covariant__ = covariant
        self.__contravariant__ = contravariant

    def __repr__(self):
        return ("+" if self.__covariant__ else "-" if self.__contravariant__ else "~") + self.__name__


class ParamSpec(TypeVar):
    """A variable for the parameters of a callable (P.args, P.kwargs)."""

    def __init__(self, name, *, bound=None, covariant=False, contravariant=False):
        TypeVar.__init__(self, name, bound=bound, covariant=covariant, contravariant=contravariant)
        self.args = _Alias(self, ("args",))
        self.kwargs = _Alias(self, ("kwargs",))


class TypeVarTuple(TypeVar):
    """A variadic type variable."""


AnyStr = TypeVar("AnyStr", bytes, str)
Text = str


class _BaseMaker:
    # Generic and Protocol. Subscripted, they give a real base class; used
    # bare as the first base of a class statement, the class statement
    # calls this object's class (the class of the first base), and the
    # class is made here with the real base in its place.
    def __new__(cls, name, bases=None, ns=None):
        if bases is None:
            self = object.__new__(cls)
            self._base = type(name, (), {"__module__": "typing"})
            return self
        real = []
        for b in bases:
            real.append(b._base if isinstance(b, _BaseMaker) else b)
        return type(name, tuple(real), ns)

    def __init__(self, name, bases=None, ns=None):
        pass

    def __getitem__(self, params):
        return self._base

    def __repr__(self):
        return "<class 'typing.%s'>" % self._base.__name__


Generic = _BaseMaker("Generic")
Protocol = _BaseMaker("Protocol")


def cast(typ, val):
    """Returns val unchanged (the hint is for checkers)."""
    return val


def assert_type(val, typ):
    """Returns val unchanged."""
    return val


def assert_never(arg):
    """Raises AssertionError: the code should never get here."""
    raise AssertionError("Expected code to be unreachable, but got: %r" % (arg,))


def reveal_type(obj):
    """Prints the runtime type of obj on stderr and returns obj."""
    print("Runtime type is %r" % type(obj).__name__, file=sys.stderr)
    return obj


_overloads = {}


def overload(func):
    """Marks a signature for checkers; calling it raises NotImplementedError."""
    _overloads.setdefault(func.__name__, []).append(func)

    def _overload_dummy(*args, **kwds):
        raise NotImplementedError("You should not call an overloaded function. "
                                  "A series of @overload-decorated functions outside a stub module "
                                  "should always be followed by an implementation that is not @overload-ed.")

    return _overload_dummy


def get_overloads(func):
    """The @overload signatures recorded for func's name."""
    return list(_overloads.get(func.__name__, ()))


def clear_overloads():
    _overloads.clear()


def _identity(f):
    return f


final = no_type_check = runtime_checkable = _identity


def no_type_check_decorator(decorator):
    return decorator


def dataclass_transform(**kwargs):
    return _identity


def get_type_hints(obj, globalns=None, localns=None, include_extras=False):
    """Always {}: the VM does not keep annotations."""
    return {}


def get_origin(tp):
    """List[int] -> List's class (list for List), Union[...] -> Union, else None."""
    if isinstance(tp, _Alias):
        return _ORIGINS.get(getattr(tp.__origin__, "_name", None), tp.__origin__)
    return None


def get_args(tp):
    """The arguments of a subscripted hint (Callable's as ([args], result))."""
    if isinstance(tp, _Alias):
        args = tp.__args__
        if getattr(tp.__origin__, "_name", None) == "Callable" and len(args) == 2 and isinstance(args[0], list):
            return (args[0], args[1])
        return args
    return ()


_ORIGINS = {"List": list, "Dict": dict, "Set": set, "FrozenSet": frozenset, "Tuple": tuple, "Type": type}


class NewType:
    """NewType('UserId', int): a callable that returns its argument, for
    checkers to tell the new type apart."""

    def __init__(self, name, tp):
        self.__name__ = name
        self.__supertype__ = tp

    def __call__(self, x):
        return x

    def __repr__(self):
        return "%s.%s" % (self.__module__, self.__name__)


class _ClassMaker:
    # NamedTuple and TypedDict: called, they make a class; as the first
    # base of a class statement, the statement calls this class instead.
    def __new__(cls, name, bases=None, ns=None):
        if bases is None:
            self = object.__new__(cls)
            self._name = name
            return self
        return bases[0]._make(name, None, None)

    def __init__(self, name, bases=None, ns=None):
        pass

    def __call__(self, typename, fields=None, **kwargs):
        return self._make(typename, fields, kwargs)

    def __repr__(self):
        return "typing." + self._name

    def _make(self, typename, fields, extra):
        if self._name == "TypedDict":
            return type(typename, (dict,), {})
        if extra is None or (fields is None and not extra):
            raise TypeError("the class form of NamedTuple needs annotations, which are not kept here: "
                            "use NamedTuple('%s', [('field', type), ...])" % typename)
        from collections import namedtuple

        if fields is None:
            fields = list(extra.items())
        return namedtuple(typename, [f for f, _ in fields])


NamedTuple = _ClassMaker("NamedTuple")
TypedDict = _ClassMaker("TypedDict")
