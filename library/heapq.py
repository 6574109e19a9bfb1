"""Heap queues: lists kept as binary min-heaps (heap[k] <= heap[2k+1], heap[2k+2]).

Everything of CPython's public interface: heappush, heappop, heapify,
heapreplace, heappushpop, merge, nlargest, nsmallest. Items are moved in the
same order as CPython moves them, so heaps come out item for item the same.
Left out: the underscore helpers of CPython's module (the max-heap ones).
Import cost: about 2100 bytes of heap.
"""


def _sift_up(heap, start, pos):
    # Moves heap[pos] towards the root (not above start) while it is smaller
    # than its parent.
    item = heap[pos]
    while pos > start:
        parent = (pos - 1) >> 1
        p = heap[parent]
        if item < p:
            heap[pos] = p
            pos = parent
        else:
            break
    heap[pos] = item


def _sift_down(heap, pos):
    # Bottom-up: the smaller child moves up all the way to a leaf, then the
    # item moves back up from there. This needs fewer comparisons than
    # stopping on the way down, as the item usually belongs near a leaf.
    end = len(heap)
    start = pos
    item = heap[pos]
    child = 2 * pos + 1
    while child < end:
        right = child + 1
        if right < end and not heap[child] < heap[right]:
            child = right
        heap[pos] = heap[child]
        pos = child
        child = 2 * pos + 1
    heap[pos] = item
    _sift_up(heap, start, pos)


def heappush(heap, item):
    """Pushes item onto heap."""
    heap.append(item)
    _sift_up(heap, 0, len(heap) - 1)


def heappop(heap):
    """Pops the smallest item; IndexError when heap is empty."""
    last = heap.pop()
    if heap:
        item = heap[0]
        heap[0] = last
        _sift_down(heap, 0)
        return item
    return last


def heapreplace(heap, item):
    """Pops the smallest item, then pushes item (the heap size stays)."""
    top = heap[0]
    heap[0] = item
    _sift_down(heap, 0)
    return top


def heappushpop(heap, item):
    """Pushes item, then pops the smallest item, in one step."""
    if heap and heap[0] < item:
        item, heap[0] = heap[0], item
        _sift_down(heap, 0)
    return item


def heapify(x):
    """Turns the list x into a heap, in place, in linear time."""
    for i in range(len(x) // 2 - 1, -1, -1):
        _sift_down(x, i)


def merge(*iterables, key=None, reverse=False):
    """Merges sorted inputs into one sorted stream; equal items come in the
    order of their inputs."""
    heads = []
    for it in iterables:
        it = iter(it)
        for v in it:
            heads.append([v if key is None else key(v), v, it])
            break
    while heads:
        best = 0
        for i in range(1, len(heads)):
            k = heads[i][0]
            if (heads[best][0] < k) if reverse else (k < heads[best][0]):
                best = i
        head = heads[best]
        yield head[1]
        for v in head[2]:
            head[0] = v if key is None else key(v)
            head[1] = v
            break
        else:
            del heads[best]


def _select(n, iterable, key, largest):
    # The n best items by key, kept sorted with their keys; an item takes
    # the place after those equal to it, so the result is that of a stable
    # sort.
    if n <= 0:
        return []
    keys = []
    items = []
    for v in iterable:
        k = v if key is None else key(v)
        if len(keys) == n and not ((keys[-1] < k) if largest else (k < keys[-1])):
            continue
        lo, hi = 0, len(keys)
        while lo < hi:
            mid = (lo + hi) // 2
            if (keys[mid] < k) if largest else (k < keys[mid]):
                hi = mid
            else:
                lo = mid + 1
        keys.insert(lo, k)
        items.insert(lo, v)
        if len(keys) > n:
            keys.pop()
            items.pop()
    return items


def nsmallest(n, iterable, key=None):
    """The n smallest items: sorted(iterable, key=key)[:n]."""
    return _select(n, iterable, key, False)


def nlargest(n, iterable, key=None):
    """The n largest items: sorted(iterable, key=key, reverse=True)[:n]."""
    return _select(n, iterable, key, True)
