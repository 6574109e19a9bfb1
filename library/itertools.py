"""Iterator building blocks: infinite counters, slicing, grouping and
combinatorics, all lazy.

Everything of CPython's module but batched (newer than the language level
here). The iterators are generators, so they have no reprs of their own
and cannot be copied or pickled; isinstance(x, itertools.chain) and the
like are False (chain is a class only to carry from_iterable).
Import cost: about 5600 bytes of heap.
"""


def count(start=0, step=1):
    """start, start + step, start + 2 * step, ... for ever."""
    n = start
    while True:
        yield n
        n += step


def cycle(iterable):
    """The items of iterable, then the same again, for ever."""
    saved = []
    for x in iterable:
        yield x
        saved.append(x)
    while saved:
        for x in saved:
            yield x


def repeat(obj, times=None):
    """obj, times times (for ever without times)."""
    if times is None:
        while True:
            yield obj
    for _ in range(times):
        yield obj


def accumulate(iterable, func=None, *, initial=None):
    """Running totals (or running results of func)."""
    it = iter(iterable)
    total = initial
    if initial is None:
        for total in it:
            break
        else:
            return
    yield total
    for x in it:
        total = total + x if func is None else func(total, x)
        yield total


def _chain(iterables):
    for it in iterables:
        for x in it:
            yield x


class chain:
    """The items of each iterable in turn."""

    def __new__(cls, *iterables):
        return _chain(iterables)

    @staticmethod
    def from_iterable(iterables):
        return _chain(iterables)


def compress(data, selectors):
    """The items of data whose selector is true."""
    for d, s in zip(data, selectors):
        if s:
            yield d


def dropwhile(predicate, iterable):
    """The items from the first one for which predicate is false."""
    it = iter(iterable)
    for x in it:
        if not predicate(x):
            yield x
            break
    for x in it:
        yield x


def filterfalse(predicate, iterable):
    """The items for which predicate is false (falsy items when it is None)."""
    for x in iterable:
        if not (x if predicate is None else predicate(x)):
            yield x


def takewhile(predicate, iterable):
    """The items up to the first one for which predicate is false."""
    for x in iterable:
        if not predicate(x):
            return
        yield x


def starmap(function, iterable):
    """function(*args) for each args of iterable."""
    for args in iterable:
        yield function(*args)


def pairwise(iterable):
    """(a, b), (b, c), ... of a, b, c, ..."""
    it = iter(iterable)
    for a in it:
        for b in it:
            yield a, b
            a = b
        return


def _index(v, what):
    if v is None:
        return None
    if isinstance(v, int) and 0 <= v:
        return v
    raise ValueError(what + " for islice() must be None or an integer: 0 <= x <= sys.maxsize.")


def islice(iterable, *args):
    """islice(it, stop) or islice(it, start, stop[, step]): items by position,
    taking no more from the input than the slice needs."""
    if not 1 <= len(args) <= 3:
        raise TypeError("islice expected at most 4 arguments, got %d" % (len(args) + 1))
    if len(args) == 1:
        start, stop, step = 0, _index(args[0], "Stop argument"), 1
    else:
        start = _index(args[0], "Indices") or 0
        stop = _index(args[1], "Indices")
        step = args[2] if len(args) == 3 else None
        if step is None:
            step = 1
        elif not isinstance(step, int) or step <= 0:
            raise ValueError("Step for islice() must be a positive integer or None.")
    return _islice(iter(iterable), start, stop, step)


def _islice(it, want, stop, step):
    seen = 0
    while True:
        while seen < want:
            for _ in it:
                break
            else:
                return
            seen += 1
        if stop is not None and seen >= stop:
            return
        for x in it:
            break
        else:
            return
        seen += 1
        yield x
        want += step
        if stop is not None and want > stop:
            want = stop


def groupby(iterable, key=None):
    """(key, group) for each run of consecutive items with equal keys; a
    group is valid until the next one is taken."""
    state = [iter(iterable), None, None, None]  # input, item, its key, live group
    if not _step(state, key):
        return
    while True:
        target = state[2]
        token = object()
        state[3] = token
        yield target, _group(state, key, target, token)
        state[3] = None
        # The rest of the group is skipped, unless the group read past it.
        while state[2] == target:
            if not _step(state, key):
                return


def _step(state, key):
    # Takes the next item and its key; False (and no input) at the end.
    if state[0] is None:
        return False
    for x in state[0]:
        state[1] = x
        state[2] = x if key is None else key(x)
        return True
    state[0] = None
    return False


def _group(state, key, target, token):
    while state[3] is token:
        yield state[1]
        if state[3] is not token or not _step(state, key) or not state[2] == target:
            return


def tee(iterable, n=2):
    """n independent iterators over one input (each keeps what the others
    have taken from the input and it has not yet)."""
    if n < 0:
        raise ValueError("n must be >= 0")
    it = iter(iterable)
    buffers = [[] for _ in range(n)]
    return tuple(_tee(it, buffers, b) for b in buffers)


def _tee(it, buffers, mine):
    while True:
        if not mine:
            for x in it:
                break
            else:
                return
            for b in buffers:
                b.append(x)
        yield mine.pop(0)


def zip_longest(*iterables, fillvalue=None):
    """Like zip, going on to the longest input; fillvalue fills the gaps."""
    its = [iter(it) for it in iterables]
    active = len(its)
    if not active:
        return
    while True:
        row = []
        for i in range(len(its)):
            it = its[i]
            if it is not None:
                for x in it:
                    row.append(x)
                    break
                else:
                    its[i] = None
                    active -= 1
                    if not active:
                        return
                    row.append(fillvalue)
            else:
                row.append(fillvalue)
        yield tuple(row)


def product(*iterables, repeat=1):
    """The cartesian product, as nested for loops would give it."""
    pools = [tuple(p) for p in iterables] * repeat
    for p in pools:
        if not p:
            return
    idx = [0] * len(pools)
    while True:
        yield tuple(p[i] for p, i in zip(pools, idx))
        k = len(pools) - 1
        while k >= 0:
            idx[k] += 1
            if idx[k] < len(pools[k]):
                break
            idx[k] = 0
            k -= 1
        if k < 0:
            return


def permutations(iterable, r=None):
    """r-length orderings of the items, in lexicographic order of positions."""
    pool = tuple(iterable)
    n = len(pool)
    r = n if r is None else r
    if r < 0:
        raise ValueError("r must be non-negative")
    return _permutations(pool, n, r)


def _permutations(pool, n, r):
    if r > n:
        return
    idx = list(range(r))
    while True:
        yield tuple(pool[i] for i in idx)
        # The rightmost position that can take a larger unused index gets
        # the next one; the positions after it take the smallest left.
        for i in range(r - 1, -1, -1):
            taken = idx[:i]
            nxt = idx[i] + 1
            while nxt < n and nxt in taken:
                nxt += 1
            if nxt < n:
                idx[i] = nxt
                taken.append(nxt)
                idx[i + 1:] = [v for v in range(n) if v not in taken][:r - i - 1]
                break
        else:
            return


def combinations(iterable, r):
    """r-length subsequences of the items, in order of positions."""
    return _combine(iterable, r, False)


def combinations_with_replacement(iterable, r):
    """r-length subsequences in which an item may repeat."""
    return _combine(iterable, r, True)


def _combine(iterable, r, again):
    pool = tuple(iterable)
    n = len(pool)
    if r < 0:
        raise ValueError("r must be non-negative")
    return _combinations(pool, n, r, again)


def _combinations(pool, n, r, again):
    # Index tuples in lexicographic order: non-decreasing with repeats,
    # increasing without.
    if (n == 0 and r) if again else r > n:
        return
    idx = [0] * r if again else list(range(r))
    while True:
        yield tuple(pool[i] for i in idx)
        i = r - 1
        while i >= 0 and idx[i] == (n - 1 if again else n - r + i):
            i -= 1
        if i < 0:
            return
        idx[i] += 1
        for j in range(i + 1, r):
            idx[j] = idx[i] if again else idx[j - 1] + 1
