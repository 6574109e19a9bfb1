# heapq: heap layouts after each operation (they follow CPython's order of
# moves exactly), merge, nlargest/nsmallest with keys and ties.
import heapq

h = []
for v in [5, 3, 8, 1, 9, 2, 7, 3, 3, 0]:
    heapq.heappush(h, v)
    print(h)
out = []
while h:
    out.append(heapq.heappop(h))
    print(h)
print(out)

x = [9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 5, 5]
heapq.heapify(x)
print(x)
print(heapq.heapreplace(x, 10), x)
print(heapq.heappushpop(x, -1), x)
print(heapq.heappushpop(x, 4), x)
print(heapq.heappushpop([], 3))
try:
    heapq.heappop([])
except IndexError:
    print("IndexError")
try:
    heapq.heapreplace([], 1)
except IndexError:
    print("IndexError")

# Items that compare equal keep their identity order in the heap.
pairs = [(1, "b"), (0, "z"), (1, "a"), (0, "y")]
heapq.heapify(pairs)
print(pairs, heapq.heappop(pairs))

print(list(heapq.merge([1, 3, 5], [2, 4, 6], [0, 7])))
print(list(heapq.merge()), list(heapq.merge([], [1])))
print(list(heapq.merge(["a", "bb"], ["c", "ddd"], key=len)))
print(list(heapq.merge([5, 3, 1], [6, 2], reverse=True)))
words = [("x", 2), ("y", 1), ("z", 2)]
print(list(heapq.merge(words, [("w", 2)], key=lambda p: p[1])))

data = [5, 1, 8, 3, 8, 2, 9, 1, 5]
for n in (0, 1, 3, 20):
    print(n, heapq.nlargest(n, data), heapq.nsmallest(n, data))
names = ["bob", "al", "christine", "ed", "dave", "jo"]
print(heapq.nlargest(3, names, key=len), heapq.nsmallest(3, names, key=len))
print(heapq.nsmallest(2, iter([(2, "a"), (1, "b"), (1, "c")]), key=lambda p: p[0]))
