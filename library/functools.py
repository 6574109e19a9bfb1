"""Higher-order functions: reduce, partial application, caches, wrappers,
ordering helpers and single dispatch.

Functions on this VM carry no attributes of their own: update_wrapper and
wraps copy what the wrapper can take (a class instance takes all; a plain
function keeps its own name), and the objects that need attributes
(partial, lru_cache, singledispatch) are class instances that bind as
methods. Left out, since the VM lacks what they rest on: register() from
annotations in singledispatch (annotations are not kept; pass the class),
and C3 method order in dispatch (the VM's own depth-first order is used).
lru_cache treats keyword arguments in any order as the same call.
Import cost: about 10600 bytes of heap.
"""
from collections import OrderedDict, namedtuple

from _classes import class_order

WRAPPER_ASSIGNMENTS = ("__module__", "__name__", "__qualname__", "__doc__", "__annotations__")
WRAPPER_UPDATES = ("__dict__",)

_initial_missing = object()


def reduce(function, iterable, initial=_initial_missing):
    """Folds iterable from the left: reduce(f, [a, b, c]) is f(f(a, b), c)."""
    it = iter(iterable)
    value = initial
    if initial is _initial_missing:
        for value in it:
            break
        else:
            raise TypeError("reduce() of empty iterable with no initial value")
    for x in it:
        value = function(value, x)
    return value


def update_wrapper(wrapper, wrapped, assigned=WRAPPER_ASSIGNMENTS, updated=WRAPPER_UPDATES):
    """Makes wrapper look like wrapped (what the wrapper can take), and sets
    wrapper.__wrapped__."""
    for name in assigned:
        try:
            value = getattr(wrapped, name)
        except AttributeError:
            continue
        try:
            setattr(wrapper, name, value)
        except (AttributeError, TypeError):
            pass
    for name in updated:
        try:
            source = getattr(wrapped, name)
            for k in source:
                setattr(wrapper, k, source[k])
        except (AttributeError, TypeError):
            pass
    try:
        wrapper.__wrapped__ = wrapped
    except (AttributeError, TypeError):
        pass
    return wrapper


def wraps(wrapped, assigned=WRAPPER_ASSIGNMENTS, updated=WRAPPER_UPDATES):
    """Decorator form of update_wrapper."""
    return partial(update_wrapper, wrapped=wrapped, assigned=assigned, updated=updated)


class partial:
    """partial(func, *args, **keywords): a callable that calls func with
    these arguments first (later keywords override)."""

    def __init__(self, func, *args, **keywords):
        if not callable(func):
            raise TypeError("the first argument must be callable")
        if isinstance(func, partial):
            args = func.args + args
            kw = dict(func.keywords)
            kw.update(keywords)
            keywords = kw
            func = func.func
        self.func = func
        self.args = args
        self.keywords = keywords

    def __call__(self, *args, **keywords):
        kw = dict(self.keywords)
        kw.update(keywords)
        return self.func(*self.args, *args, **kw)

    def __repr__(self):
        parts = [repr(self.func)]
        parts.extend(repr(a) for a in self.args)
        parts.extend("%s=%r" % kv for kv in self.keywords.items())
        return "functools.partial(%s)" % ", ".join(parts)


class partialmethod:
    """partial for methods: the instance is passed first, then the fixed
    arguments."""

    def __init__(self, func, *args, **keywords):
        self.func = func
        self.args = args
        self.keywords = keywords

    def __get__(self, obj, cls=None):
        get = getattr(self.func, "__get__", None)
        if get is not None and obj is not None:
            return partial(get(obj, cls), *self.args, **self.keywords)
        if obj is None:
            return partial(self.func, *self.args, **self.keywords)
        return partial(self.func, obj, *self.args, **self.keywords)


CacheInfo = namedtuple("CacheInfo", ["hits", "misses", "maxsize", "currsize"])


class _Bound:
    # A cache or dispatch wrapper bound to an instance, like a method.
    def __init__(self, wrapper, obj):
        self.__wrapped__ = wrapper
        self.__self__ = obj

    def __call__(self, *args, **kwargs):
        return self.__wrapped__(self.__self__, *args, **kwargs)

    def __getattr__(self, name):
        return getattr(self.__wrapped__, name)


class _CacheWrapper:
    def __init__(self, func, maxsize, typed):
        self.__wrapped__ = func
        self._maxsize = maxsize
        self._typed = typed
        self._cache = {} if maxsize is None else OrderedDict()
        self._hits = self._misses = 0
        update_wrapper(self, func)

    def _key(self, args, kwargs):
        key = args
        if kwargs:
            key += (_initial_missing,) + tuple(sorted(kwargs.items()))
        if self._typed:
            key += tuple(type(v) for v in args)
            if kwargs:
                key += tuple(type(kwargs[k]) for k in sorted(kwargs))
        return key

    def __call__(self, *args, **kwargs):
        maxsize = self._maxsize
        if maxsize == 0:
            self._misses += 1
            return self.__wrapped__(*args, **kwargs)
        key = self._key(args, kwargs)
        cache = self._cache
        if key in cache:
            self._hits += 1
            if maxsize is not None:
                cache.move_to_end(key)
            return cache[key]
        self._misses += 1
        result = self.__wrapped__(*args, **kwargs)
        if key not in cache:
            cache[key] = result
            if maxsize is not None and len(cache) > maxsize:
                del cache[next(iter(cache))]
        return result

    def __get__(self, obj, cls=None):
        return self if obj is None else _Bound(self, obj)

    def cache_info(self):
        return CacheInfo(self._hits, self._misses, self._maxsize, len(self._cache))

    def cache_clear(self):
        self._cache.clear()
        self._hits = self._misses = 0

    def cache_parameters(self):
        return {"maxsize": self._maxsize, "typed": self._typed}


def lru_cache(maxsize=128, typed=False):
    """Caches results by arguments, dropping the least recently used beyond
    maxsize (None: no limit). @lru_cache and @lru_cache(...) both work."""
    if callable(maxsize) and not isinstance(maxsize, (int, bool)):
        return _CacheWrapper(maxsize, 128, False)
    if maxsize is not None:
        if not isinstance(maxsize, int):
            raise TypeError("Expected first argument to be an integer, a callable, or None")
        if maxsize < 0:
            maxsize = 0
    return lambda func: _CacheWrapper(func, maxsize, typed)


def cache(user_function):
    """An unbounded cache: lru_cache(maxsize=None)."""
    return _CacheWrapper(user_function, None, False)


class cached_property:
    """A property computed once per instance, then kept as the instance's
    own attribute."""

    def __init__(self, func):
        self.func = func
        self.attrname = None
        update_wrapper(self, func)

    def __set_name__(self, owner, name):
        if self.attrname is None:
            self.attrname = name
        elif name != self.attrname:
            raise TypeError("Cannot assign the same cached_property to two different names (%r and %r)."
                            % (self.attrname, name))

    def __get__(self, instance, owner=None):
        if instance is None:
            return self
        if self.attrname is None:
            raise TypeError("Cannot use cached_property instance without calling __set_name__ on it.")
        value = self.func(instance)
        setattr(instance, self.attrname, value)
        return value


_ORDER_SWAPS = {
    # For each given operation, the others in terms of it and ==.
    "__lt__": (("__gt__", lambda s, o, op: _rev(op(s, o), s, o, False)),
               ("__le__", lambda s, o, op: _or_eq(op(s, o), s, o)),
               ("__ge__", lambda s, o, op: _not(op(s, o)))),
    "__le__": (("__ge__", lambda s, o, op: _rev(op(s, o), s, o, True)),
               ("__lt__", lambda s, o, op: _and_ne(op(s, o), s, o)),
               ("__gt__", lambda s, o, op: _not(op(s, o)))),
    "__gt__": (("__lt__", lambda s, o, op: _rev(op(s, o), s, o, False)),
               ("__ge__", lambda s, o, op: _or_eq(op(s, o), s, o)),
               ("__le__", lambda s, o, op: _not(op(s, o)))),
    "__ge__": (("__le__", lambda s, o, op: _rev(op(s, o), s, o, True)),
               ("__gt__", lambda s, o, op: _and_ne(op(s, o), s, o)),
               ("__lt__", lambda s, o, op: _not(op(s, o)))),
}


def _not(r):
    return r if r is NotImplemented else not r


def _or_eq(r, s, o):
    return r if r is NotImplemented else (r or s == o)


def _and_ne(r, s, o):
    return r if r is NotImplemented else (r and s != o)


def _rev(r, s, o, inclusive):
    # a > b is "not (a < b) and a != b"; a >= b is "not (a <= b) or a == b".
    if r is NotImplemented:
        return r
    return (not r or s == o) if inclusive else (not r and s != o)


def _derived(op, rule):
    return lambda self, other: rule(self, other, op)


def total_ordering(cls):
    """Fills in the rich comparisons a class lacks from the one it defines
    (with __eq__)."""
    roots = [name for name in ("__lt__", "__le__", "__gt__", "__ge__") if getattr(cls, name, None) is not None]
    if not roots:
        raise ValueError("must define at least one ordering operation: < > <= >=")
    root = roots[0] if "__lt__" not in roots else "__lt__"
    op = getattr(cls, root)
    for name, rule in _ORDER_SWAPS[root]:
        if name not in roots:
            setattr(cls, name, _derived(op, rule))
    return cls


def cmp_to_key(mycmp):
    """A key class for sorted() and friends from an old cmp(a, b) function."""

    class K:
        __hash__ = None

        def __init__(self, obj):
            self.obj = obj

        def __lt__(self, other):
            return mycmp(self.obj, other.obj) < 0

        def __gt__(self, other):
            return mycmp(self.obj, other.obj) > 0

        def __eq__(self, other):
            return mycmp(self.obj, other.obj) == 0

        def __le__(self, other):
            return mycmp(self.obj, other.obj) <= 0

        def __ge__(self, other):
            return mycmp(self.obj, other.obj) >= 0

    return K


class singledispatch:
    """Turns a function into one that picks an implementation by the class
    of its first argument; more are added with .register(cls)."""

    def __init__(self, func):
        self.registry = {object: func}
        self._cache = {}
        self.__wrapped__ = func
        update_wrapper(self, func)

    def dispatch(self, cls):
        impl = self._cache.get(cls)
        if impl is None:
            for c in class_order(cls):
                impl = self.registry.get(c)
                if impl is not None:
                    break
            self._cache[cls] = impl
        return impl

    def register(self, cls, func=None):
        if not isinstance(cls, type):
            raise TypeError("Invalid first argument to `register()`: %r. "
                            "Use register(cls) or register(cls, func): annotations are not kept." % (cls,))
        if func is None:
            return lambda f: self.register(cls, f)
        self.registry[cls] = func
        self._cache.clear()
        return func

    def __call__(self, *args, **kwargs):
        if not args:
            raise TypeError("%s requires at least 1 positional argument" % getattr(self, "__name__", "singledispatch function"))
        return self.dispatch(type(args[0]))(*args, **kwargs)

    def __get__(self, obj, cls=None):
        return self if obj is None else _Bound(self, obj)


class singledispatchmethod:
    """singledispatch for methods: dispatches on the first argument after
    self."""

    def __init__(self, func):
        self.dispatcher = singledispatch(func)
        self.func = func

    def register(self, cls, method=None):
        return self.dispatcher.register(cls, method)

    def __get__(self, obj, cls=None):
        dispatcher = self.dispatcher

        def method(*args, **kwargs):
            impl = dispatcher.dispatch(type(args[0]))
            if obj is None:
                return impl(*args, **kwargs)
            return impl(obj, *args, **kwargs)

        return method
