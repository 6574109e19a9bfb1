# Running out of heap: the MemoryError can still be raised, caught and
# printed, and everything works again once the memory is released.
# (Fills the whole heap, so it is checked against its .exp file only.)
# oxbow: -X heapmax=16m
import traceback
hoard = []
try:
    while True:
        hoard.append([0] * 1000)
except MemoryError as e:
    err = e
print(type(err).__name__, len(hoard) > 10)
def depth(n):
    if n == 0:
        raise ValueError('at the bottom')
    depth(n - 1)
try:
    depth(5)
except ValueError as e:
    print('raised with the heap full:', type(e).__name__)
hoard = None
try:
    depth(5)
except ValueError as e:
    print(traceback.format_exception(e)[0].count('in depth'), e)
try:
    [0] * (1 << 28)
except MemoryError:
    print('MemoryError for one huge list')
print(sum(range(100)))
