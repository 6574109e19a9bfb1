"""Shallow and deep copies: copy(x) and deepcopy(x[, memo]).

Copies the built-in containers, named tuples, instances of user classes
(attributes, __getstate__/__setstate__, __copy__/__deepcopy__), and
subclasses of list, dict, set and the exceptions. Left out: the pickle
protocol (__reduce_ex__, __reduce__ and copyreg), which the VM does not
have; other built-in objects with state of their own (such as a StringIO)
raise copy.Error. Immutable values and classes, functions and modules are
returned as they are.
Import cost: about 3600 bytes of heap.
"""
import builtins
from collections import OrderedDict

from _classes import class_order, is_named_tuple


class Error(Exception):
    pass


error = Error

_ATOMIC = (type(None), int, float, bool, complex, str, bytes, range, type, type(len), type(lambda: 0),
           type(builtins), type(Ellipsis), type(NotImplemented))
# The built-in classes, to find the native base of a user class.
_BUILTIN_TYPES = [v for v in builtins.__dict__.values() if isinstance(v, type)] + [OrderedDict]


def copy(x):
    """A shallow copy of x: a new container holding the same items."""
    cls = type(x)
    if isinstance(x, _ATOMIC) and cls in _ATOMIC or cls in (tuple, frozenset):
        return x
    if cls is list:
        return x[:]
    if cls in (dict, set):
        return x.copy()
    if cls is OrderedDict:
        return OrderedDict(x)
    copier = getattr(cls, "__copy__", None)
    if copier is not None:
        return copier(x)
    return _reconstruct(x, None)


def deepcopy(x, memo=None, _nil=[]):
    """A deep copy of x: its items are copied too, each object once (shared
    and cyclic parts stay shared and cyclic)."""
    if memo is None:
        memo = {}
    d = id(x)
    y = memo.get(d, _nil)
    if y is not _nil:
        return y
    cls = type(x)
    if isinstance(x, _ATOMIC) and cls in _ATOMIC:
        return x
    if cls is list:
        y = []
        memo[d] = y
        for v in x:
            y.append(deepcopy(v, memo))
    elif cls is tuple:
        items = [deepcopy(v, memo) for v in x]
        # A tuple may have been copied meanwhile through a cycle.
        if d in memo:
            return memo[d]
        same = True
        for a, b in zip(x, items):
            if a is not b:
                same = False
                break
        y = x if same else tuple(items)
    elif cls in (dict, OrderedDict):
        y = cls()
        memo[d] = y
        for k, v in x.items():
            y[deepcopy(k, memo)] = deepcopy(v, memo)
    elif cls in (set, frozenset):
        y = cls(deepcopy(v, memo) for v in x)
    else:
        copier = getattr(x, "__deepcopy__", None)
        if copier is not None:
            y = copier(memo)
        else:
            y = _reconstruct(x, memo)
    if y is not x:
        memo[d] = y
        # Keeps x alive for as long as the memo, so that its id is not reused.
        memo.setdefault(id(memo), []).append(x)
    return y


def _native_base(cls):
    # (the built-in class an instance's native part belongs to, the user
    # class just above it), or (None, None) for a plain user class.
    for c in class_order(cls):
        for b in c.__bases__:
            if b in _BUILTIN_TYPES and b is not object:
                return b, c
    return None, None


def _reconstruct(x, memo):
    cls = type(x)
    deep = memo is not None
    if isinstance(x, tuple):
        # Made again from its (copied) items: a named tuple (whose class
        # has an empty dict) takes them one by one.
        items = [deepcopy(v, memo) for v in x] if deep else list(x)
        return cls(*items) if is_named_tuple(cls) else cls(items)
    if cls in _BUILTIN_TYPES:
        raise Error("un%scopyable object of type %s" % ("deep" if deep else "", cls.__name__))
    native, above = _native_base(cls)
    new = getattr(cls, "__new__", None)
    y = object.__new__(cls) if new is None else new(cls)
    if deep:
        memo[id(x)] = y
    if native is not None:
        if issubclass(native, BaseException):
            args = x.args
        elif issubclass(native, dict):
            args = (dict(x.items()),)
        elif issubclass(native, (list, set)):
            args = (native(x),)
        else:
            raise Error("un%scopyable object of type %s" % ("deep" if deep else "", cls.__name__))
        if deep:
            args = deepcopy(args, memo)
        super(above, y).__init__(*args)
    getstate = getattr(x, "__getstate__", None)
    state = getstate() if getstate is not None else x.__dict__
    if deep:
        state = deepcopy(state, memo)
    setstate = getattr(y, "__setstate__", None)
    if setstate is not None:
        setstate(state)
    elif state:
        for k, v in state.items():
            object.__setattr__(y, k, v)
    return y
